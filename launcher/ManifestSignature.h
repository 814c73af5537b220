// The detached signature of an update manifest, served beside it as "UpdateManifest.txt.sig":
// a JSON object {"Sequence":N,"Expires":T,"Signature":"<128 hex digits>"}. The Ed25519 signature
// covers a fixed prefix, the sequence, the expiry (seconds since 1970, UTC) and the manifest's
// bytes, so none of them can be changed, or paired with another manifest, without the key.
// `pkgtool sign-manifest` writes it; the launcher checks it when `launcher.manifestPublicKey`
// is set.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keel {

struct ManifestSignature {
    int64_t Sequence = 0;  // higher is newer; a launcher refuses one lower than it has accepted
    int64_t Expires = 0;   // seconds since 1970 (UTC) after which the manifest is refused
    std::vector<uint8_t> Signature;  // 64 bytes

    // Throws engine::FormatError for anything but the format above.
    static ManifestSignature Parse(std::string_view text);
    std::string ToJson() const;

    // The bytes the signature covers.
    static std::vector<uint8_t> SignedBytes(int64_t sequence, int64_t expires,
                                            std::string_view manifest);
};

// Why a signed manifest is refused, or none when it is accepted. `signatureText` is none when
// the server has no signature; `highestSequence` the highest sequence accepted before (none
// before the first).
std::optional<std::string> CheckManifestSignature(std::string_view manifest,
                                                  const std::optional<std::string>& signatureText,
                                                  std::span<const uint8_t> publicKey,
                                                  std::chrono::system_clock::time_point now,
                                                  std::optional<int64_t> highestSequence,
                                                  int64_t* acceptedSequence = nullptr);

// The highest sequence accepted, kept in the data folder ("UpdateManifest.sequence") so that a
// restart cannot be made to take an older manifest again.
class ManifestSequenceRecord {
public:
    // Under `dataFolder` (Application::persistentDataPath() when empty).
    explicit ManifestSequenceRecord(std::string dataFolder = "");
    // None when nothing was accepted yet; a damaged record is logged and read as none.
    std::optional<int64_t> Read() const;
    // Replaces the record, durably (written whole and flushed). Throws engine::IOError.
    void Write(int64_t sequence) const;
    const std::string& path() const { return file; }

private:
    std::string file;
};

}  // namespace keel
