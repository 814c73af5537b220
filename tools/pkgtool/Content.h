// Reading a content folder into packages: which files become which assets, and the small
// per-package dependency file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/package/PackageWriter.h"

namespace keel::pkgtool {

// One package folder of the content: its name and its files (paths relative to the folder).
struct ContentPackage {
    std::string name;    // lower-cased folder name
    std::string folder;  // absolute path
    std::vector<std::string> dependencies;
    std::vector<std::string> files;  // sorted, '/' separated
};

// The "_p" folders of `contentDir`, sorted by name. Throws std::runtime_error.
std::vector<ContentPackage> ScanContent(const std::string& contentDir);

// Adds every asset of the package to `writer`. With a signing key, each module (".so" asset)
// gets its detached signature beside it as "<path>.sig".
void AddAssets(const ContentPackage& package, engine::PackageWriter& writer,
               const std::optional<std::vector<uint8_t>>& signingSeed);

std::vector<uint8_t> ReadBinary(const std::string& path);
void WriteBinary(const std::string& path, const std::vector<uint8_t>& bytes,
                 bool privateFile = false);

// Ed25519 helpers over a 32-byte private seed.
std::vector<uint8_t> PublicKeyOf(const std::vector<uint8_t>& seed);
std::vector<uint8_t> Sign(const std::vector<uint8_t>& seed, const std::vector<uint8_t>& message);
// Key files say what they are: a first line naming the kind, then the key as 64 hex digits, so
// that a public key is never taken for a private one (both are 32 bytes).
enum class KeyKind { Private, Public };
inline constexpr const char* kPrivateKeyHeader =
    "keel private key (Ed25519): signs game-logic modules; keep it secret";
inline constexpr const char* kPublicKeyHeader =
    "keel public key (Ed25519): its digits are the setting module.publicKey";
std::string KeyFileText(KeyKind kind, const std::vector<uint8_t>& key);
// Read a key file of that kind; the other kind or a file that does not say is refused.
// Throw std::runtime_error.
std::vector<uint8_t> ReadKeyFile(const std::string& path);
std::vector<uint8_t> ReadPublicKeyFile(const std::string& path);
std::string Hex(const std::vector<uint8_t>& bytes);

}  // namespace keel::pkgtool
