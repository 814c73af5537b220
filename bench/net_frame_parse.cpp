// Frame parsing and deciphering against nettle deciphering the same payload bytes, measured in
// the same run: streams of frames with 64-byte and 4 KiB payloads. The parser's work beyond the
// cipher (cutting frames, one payload array and one record hand-over per frame) should cost
// little: the ratio (parser throughput / nettle throughput) is printed, the goal is 0.85 or more.
#include <nettle/cbc.h>
#include <nettle/des.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/Log.h"
#include "net/NetFrame.h"
#include "util/DesCbc.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const Bytes kKey = {'b', 'e', 'n', 'c', 'h', 'k', 'e', 'y'};
const Bytes kIv = {'b', 'e', 'n', 'c', 'h', 'i', 'v', '8'};

void DecryptBlocks(const void* ctx, size_t length, uint8_t* dst, const uint8_t* src) {
    des_decrypt(static_cast<const des_ctx*>(ctx), length, dst, src);
}

struct Workload {
    Bytes stream;                 // the frames back to back
    std::vector<Bytes> payloads;  // the same enciphered payloads alone
};

Workload Make(size_t plainSize, size_t streamBytes) {
    Workload w;
    Bytes plain(plainSize);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 7);
    Bytes cipher = keel::DesCbc::Encrypt(plain, kKey, kIv);
    while (w.stream.size() < streamBytes) {
        auto length = keel::NetFrame::IntoBytesBigEnd(static_cast<int>(cipher.size() + 4));
        auto id = keel::NetFrame::IntoBytesBigEnd(1002);
        w.stream.insert(w.stream.end(), length.begin(), length.end());
        w.stream.insert(w.stream.end(), id.begin(), id.end());
        w.stream.insert(w.stream.end(), cipher.begin(), cipher.end());
        w.payloads.push_back(cipher);
    }
    return w;
}

// Nettle alone: a fresh key schedule per payload (as the clients make one per frame), CBC
// decryption into a reused buffer, the padding read.
double NettleSeconds(const Workload& w, size_t& check) {
    Bytes out(w.payloads.front().size());
    auto start = Clock::now();
    for (const Bytes& p : w.payloads) {
        des_ctx ctx;
        des_set_key(&ctx, kKey.data());
        uint8_t iv[8];
        std::memcpy(iv, kIv.data(), 8);
        cbc_decrypt(&ctx, DecryptBlocks, 8, iv, p.size(), out.data(), p.data());
        check += out.back();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The parser over the whole stream in a 3 MiB receive buffer, handing each frame on as a
// payload (what the clients queue).
double ParserSeconds(const Workload& w, Bytes& buffer, size_t& check) {
    keel::NetCipher cipher{kKey, kIv, true};
    auto start = Clock::now();
    size_t offset = 0, left = 0;
    const size_t chunk = 64 * 1024;  // one receive at a time
    while (offset < w.stream.size()) {
        size_t n = std::min(chunk, w.stream.size() - offset);
        std::memcpy(buffer.data() + left, w.stream.data() + offset, n);
        offset += n;
        left = keel::NetFrame::Parse(buffer.data(), left + n, cipher,
                                     [&](int, keel::NetPayload p) { check += p->size(); });
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    keel::engine::SetLogSink([](keel::engine::LogLevel, std::string_view) {});
    Bytes buffer(keel::NetFrame::BufferSize);
    bool allMet = true;
    std::printf("%-14s %14s %14s %8s\n", "payload", "parser MB/s", "nettle MB/s", "ratio");
    for (size_t plainSize : {size_t{64}, size_t{4096}}) {
        Workload w = Make(plainSize, 16 * 1024 * 1024);
        double mb = static_cast<double>(w.payloads.size() * w.payloads.front().size()) / 1e6;
        double bestParser = 1e9, bestNettle = 1e9;
        size_t check = 0;
        for (int round = 0; round < 7; ++round) {  // interleaved, best of each
            bestNettle = std::min(bestNettle, NettleSeconds(w, check));
            bestParser = std::min(bestParser, ParserSeconds(w, buffer, check));
        }
        double ratio = bestNettle / bestParser;
        allMet = allMet && ratio >= 0.85;
        std::printf("%-14s %14.1f %14.1f %8.3f   (%zu frames, check %zu)\n",
                    (std::to_string(plainSize) + " bytes").c_str(), mb / bestParser,
                    mb / bestNettle, ratio, w.payloads.size(), check % 10);
    }
    std::printf("goal: ratio >= 0.85 for both sizes: %s\n", allMet ? "met" : "NOT met");
    return 0;
}
