// The frame parser over any byte stream cut at any points: the first input bytes choose where the
// stream is split into receives, the rest is the stream. Whatever the cuts, the parser must yield
// the frames of a single pass over the whole stream, in order, and leave the same tail.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/Log.h"
#include "net/NetFrame.h"

namespace {

struct Frame {
    int id;
    bool present;
    std::vector<uint8_t> payload;
    bool operator==(const Frame&) const = default;
};

const keel::NetCipher& Cipher() {
    static const keel::NetCipher cipher{
        {'f', 'u', 'z', 'z', 'k', 'e', 'y', '1'}, {'f', 'u', 'z', 'z', 'i', 'v', '0', '1'}, true};
    return cipher;
}

std::vector<uint8_t>& Buffer() {
    static std::vector<uint8_t> buffer(keel::NetFrame::BufferSize);
    return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        keel::engine::SetLogSink([](keel::engine::LogLevel, std::string_view) {});
        return true;
    }();
    (void)quiet;
    if (size < 2) return 0;
    size_t cuts = data[0] % 8;
    if (size < 1 + cuts) return 0;
    const uint8_t* cutBytes = data + 1;
    const uint8_t* stream = data + 1 + cuts;
    size_t length = size - 1 - cuts;
    if (length > keel::NetFrame::BufferSize) return 0;
    std::vector<uint8_t>& buffer = Buffer();

    auto collect = [](std::vector<Frame>& into) {
        return [&into](int id, keel::NetPayload p) {
            into.push_back({id, p.has_value(), p ? std::move(*p) : std::vector<uint8_t>{}});
        };
    };

    std::vector<Frame> whole;
    std::memcpy(buffer.data(), stream, length);
    size_t wholeLeft = keel::NetFrame::Parse(buffer.data(), length, Cipher(), collect(whole));
    std::vector<uint8_t> wholeTail(buffer.begin(), buffer.begin() + static_cast<long>(wholeLeft));

    std::vector<Frame> split;
    size_t offset = 0, left = 0;
    for (size_t i = 0; i <= cuts; ++i) {
        size_t part = i < cuts ? std::min<size_t>(cutBytes[i], length - offset) : length - offset;
        std::memcpy(buffer.data() + left, stream + offset, part);
        offset += part;
        left = keel::NetFrame::Parse(buffer.data(), left + part, Cipher(), collect(split));
        if (left > offset) std::abort();
    }
    std::vector<uint8_t> splitTail(buffer.begin(), buffer.begin() + static_cast<long>(left));
    if (split != whole || splitTail != wholeTail) std::abort();
    return 0;
}
