// Frame parsing and deciphering against nettle deciphering the same payload bytes, measured in
// the same run: streams of frames with 64-byte and 4 KiB payloads. The parser's work beyond the
// cipher (cutting frames, one payload array and one record hand-over per frame) should cost
// little: the ratio (parser throughput / nettle throughput) is printed, the goal is 0.97 or more
// for both sizes, and the program exits non-zero on a miss.
//
// Both sides work on bytes already in the 3 MiB receive buffer: the stream arrives in receives
// of 64 KiB, copied in behind the unfinished tail as a socket would, and that copy is timed for
// neither (it is the socket's work, and the cipher alone would otherwise read its input straight
// from memory while the parser paid for a copy first). The figure with the copy timed on the
// parser's side is printed beside it.
#include <nettle/cbc.h>
#include <nettle/des.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "net/NetFrame.h"
#include "util/DesCbc.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const Bytes kKey = {'b', 'e', 'n', 'c', 'h', 'k', 'e', 'y'};
const Bytes kIv = {'b', 'e', 'n', 'c', 'h', 'i', 'v', '8'};
constexpr size_t kReceive = 64 * 1024;  // one receive at a time
constexpr double kGoal = 0.97;

void DecryptBlocks(const void* ctx, size_t length, uint8_t* dst, const uint8_t* src) {
    des_decrypt(static_cast<const des_ctx*>(ctx), length, dst, src);
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// One receive: where its bytes go in the buffer, and the payloads whole after it (offsets in
// the buffer).
struct Receive {
    size_t streamOffset = 0, size = 0, bufferOffset = 0;
    std::vector<size_t> payloads;
    size_t left = 0;  // the unfinished tail moved to the buffer's start afterwards
};

struct Workload {
    Bytes stream;  // the frames back to back
    size_t frames = 0, payloadSize = 0;
    std::vector<Receive> receives;
};

Workload Make(size_t plainSize, size_t streamBytes) {
    Workload w;
    Bytes plain(plainSize);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 7);
    Bytes cipher = keel::DesCbc::Encrypt(plain, kKey, kIv);
    w.payloadSize = cipher.size();
    while (w.stream.size() < streamBytes) {
        auto length = keel::NetFrame::IntoBytesBigEnd(static_cast<int>(cipher.size() + 4));
        auto id = keel::NetFrame::IntoBytesBigEnd(1002);
        w.stream.insert(w.stream.end(), length.begin(), length.end());
        w.stream.insert(w.stream.end(), id.begin(), id.end());
        w.stream.insert(w.stream.end(), cipher.begin(), cipher.end());
        ++w.frames;
    }
    // Where the whole frames stand after each receive (the layout is known, so this is not the
    // parser's work).
    const size_t frame = 8 + cipher.size();
    size_t left = 0;
    for (size_t offset = 0; offset < w.stream.size();) {
        Receive r;
        r.streamOffset = offset;
        r.size = std::min(kReceive, w.stream.size() - offset);
        r.bufferOffset = left;
        size_t filled = left + r.size, at = 0;
        for (; at + frame <= filled; at += frame)
            r.payloads.push_back(at + 8);
        r.left = filled - at;
        left = r.left;
        offset += r.size;
        w.receives.push_back(std::move(r));
    }
    return w;
}

// The bytes of receive `r` into the buffer behind the tail of the one before (untimed).
void Deliver(const Workload& w, const Receive& r, Bytes& buffer) {
    std::memcpy(buffer.data() + r.bufferOffset, w.stream.data() + r.streamOffset, r.size);
}
void KeepTail(const Receive& r, Bytes& buffer) {
    size_t filled = r.bufferOffset + r.size;
    std::memmove(buffer.data(), buffer.data() + filled - r.left, r.left);
}

// Nettle alone: a fresh key schedule per payload (as the clients make one per frame), CBC
// decryption into a reused buffer, the padding read.
double NettleSeconds(const Workload& w, Bytes& buffer, size_t& check) {
    Bytes out(w.payloadSize);
    double seconds = 0;
    for (const Receive& r : w.receives) {
        Deliver(w, r, buffer);
        auto start = Clock::now();
        for (size_t at : r.payloads) {
            des_ctx ctx;
            des_set_key(&ctx, kKey.data());
            uint8_t iv[8];
            std::memcpy(iv, kIv.data(), 8);
            cbc_decrypt(&ctx, DecryptBlocks, 8, iv, w.payloadSize, out.data(), buffer.data() + at);
            check += out.back();
        }
        seconds += Seconds(start);
        KeepTail(r, buffer);
    }
    return seconds;
}

// The parser over the same receives, handing each frame on as a payload (what the clients
// queue). `withCopy` times the copy of each receive too.
double ParserSeconds(const Workload& w, Bytes& buffer, size_t& check, bool withCopy) {
    keel::NetCipher cipher{kKey, kIv, true};
    double seconds = 0;
    size_t left = 0;
    for (const Receive& r : w.receives) {
        auto copyStart = Clock::now();
        Deliver(w, r, buffer);
        auto parseStart = Clock::now();
        left = keel::NetFrame::Parse(buffer.data(), left + r.size, cipher,
                                     [&](int, keel::NetPayload p) { check += p->size(); });
        seconds += Seconds(withCopy ? copyStart : parseStart);
    }
    return seconds;
}

}  // namespace

int main() {
    keel::engine::SetLogSink([](keel::engine::LogLevel, std::string_view) {});
    Bytes buffer(keel::NetFrame::BufferSize);
    bool allMet = true;
    std::printf("%-14s %14s %14s %8s %12s\n", "payload", "parser MB/s", "nettle MB/s", "ratio",
                "copy timed");
    for (size_t plainSize : {size_t{64}, size_t{4096}}) {
        Workload w = Make(plainSize, 16 * 1024 * 1024);
        double mb = static_cast<double>(w.frames * w.payloadSize) / 1e6;
        double bestParser = 1e9, bestNettle = 1e9, bestCopied = 1e9;
        size_t check = 0;
        for (int round = 0; round < 7; ++round) {  // interleaved, best of each
            bestNettle = std::min(bestNettle, NettleSeconds(w, buffer, check));
            bestParser = std::min(bestParser, ParserSeconds(w, buffer, check, false));
            bestCopied = std::min(bestCopied, ParserSeconds(w, buffer, check, true));
        }
        double ratio = bestNettle / bestParser;
        allMet = allMet && ratio >= kGoal;
        std::printf("%-14s %14.1f %14.1f %8.3f %12.3f   (%zu frames, check %zu)\n",
                    (std::to_string(plainSize) + " bytes").c_str(), mb / bestParser,
                    mb / bestNettle, ratio, bestNettle / bestCopied, w.frames, check % 10);
    }
    std::printf("goal: ratio >= %.2f for both sizes: %s\n", kGoal, allMet ? "met" : "NOT met");
    return allMet ? 0 : 1;
}
