// A 128-bit content hash: the first 16 bytes of the SHA-256 digest of a package file, written as
// 32 lower-case hex digits. Manifests, the bundle cache and pkgtool all use this one definition.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace keel::engine {

struct Hash128 {
    std::array<uint8_t, 16> bytes{};

    // Parses exactly 32 hex digits (either case); none for anything else.
    static std::optional<Hash128> Parse(std::string_view hex);
    // The content hash of `data`.
    static Hash128 Compute(std::span<const uint8_t> data);
    // The content hash of a whole file; throws IOError when it cannot be read.
    static Hash128 ComputeFile(const std::string& path);

    // An all-zero hash names no content; requests treat it as "no hash".
    bool isValid() const;
    std::string ToString() const;  // 32 lower-case hex digits

    friend bool operator==(const Hash128&, const Hash128&) = default;
    friend auto operator<=>(const Hash128&, const Hash128&) = default;
};

// Incremental form of Hash128::Compute, for bodies that arrive in pieces.
class Hash128Builder {
public:
    Hash128Builder();
    ~Hash128Builder();
    Hash128Builder(const Hash128Builder&) = delete;
    Hash128Builder& operator=(const Hash128Builder&) = delete;

    void Update(std::span<const uint8_t> data);
    void Update(const void* data, size_t size) {
        Update(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size));
    }
    Hash128 Finish();  // also resets the builder

private:
    struct State;
    State* state;
};

}  // namespace keel::engine
