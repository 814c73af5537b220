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
// Reads a private key file (64 hex digits); throws std::runtime_error.
std::vector<uint8_t> ReadKeyFile(const std::string& path);
std::string Hex(const std::vector<uint8_t>& bytes);

}  // namespace keel::pkgtool
