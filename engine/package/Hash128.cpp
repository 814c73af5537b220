#include "engine/package/Hash128.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/Errors.h"
#include "engine/Hex.h"

namespace keel::engine {

std::optional<Hash128> Hash128::Parse(std::string_view hex) {
    Hash128 h;
    if (!ParseHexInto(hex, h.bytes)) return std::nullopt;
    return h;
}

bool Hash128::isValid() const {
    for (uint8_t b : bytes)
        if (b) return true;
    return false;
}

std::string Hash128::ToString() const {
    return ToHex(bytes);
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

}  // namespace keel::engine
