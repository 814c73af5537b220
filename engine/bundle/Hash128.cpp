#include "engine/bundle/Hash128.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/Errors.h"

namespace keel::engine {

namespace {
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<Hash128> Hash128::Parse(std::string_view hex) {
    if (hex.size() != 32) return std::nullopt;
    Hash128 h;
    for (size_t i = 0; i < 16; ++i) {
        int hi = HexValue(hex[2 * i]), lo = HexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        h.bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return h;
}

bool Hash128::isValid() const {
    for (uint8_t b : bytes)
        if (b) return true;
    return false;
}

std::string Hash128::ToString() const {
    static const char* digits = "0123456789abcdef";
    std::string s(32, '0');
    for (size_t i = 0; i < 16; ++i) {
        s[2 * i] = digits[bytes[i] >> 4];
        s[2 * i + 1] = digits[bytes[i] & 15];
    }
    return s;
}

struct Hash128Builder::State {
    sha256_ctx ctx;
};

Hash128Builder::Hash128Builder() : state(new State) {
    sha256_init(&state->ctx);
}
Hash128Builder::~Hash128Builder() {
    delete state;
}

void Hash128Builder::Update(std::span<const uint8_t> data) {
    sha256_update(&state->ctx, data.size(), data.data());
}

Hash128 Hash128Builder::Finish() {
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&state->ctx, sizeof digest, digest);  // also re-initialises
    Hash128 h;
    std::memcpy(h.bytes.data(), digest, 16);
    return h;
}

Hash128 Hash128::Compute(std::span<const uint8_t> data) {
    Hash128Builder b;
    b.Update(data);
    return b.Finish();
}

Hash128 Hash128::ComputeFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw IOError("cannot open " + path + ": " + std::strerror(errno));
    Hash128Builder b;
    std::vector<uint8_t> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            throw IOError("cannot read " + path + ": " + std::strerror(e));
        }
        if (n == 0) break;
        b.Update(buffer.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    return b.Finish();
}

uint32_t Crc32(std::span<const uint8_t> data, uint32_t crc) {
    uLong c = crc;
    const uint8_t* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        uInt chunk = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
        c = crc32(c, p, chunk);
        p += chunk;
        left -= chunk;
    }
    return static_cast<uint32_t>(c);
}

}  // namespace keel::engine
