// The module loader: loads a native game-logic module (a shared library) from bytes with
// memfd + dlopen, and registers the "metadata images" a module needs.
//
// Downloaded code never runs unchecked: a module loads only when its detached Ed25519 signature
// verifies against the public key in the setting "module.publicKey" (64 hex digits). Otherwise
// Load throws ModuleLoadError before anything of the module runs. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/Errors.h"

namespace keel::engine {

class Package;

class ModuleLoadError : public Error {
public:
    using Error::Error;
};

// A loaded module; it stays loaded for the life of the process.
class Module {
public:
    const std::string& name() const { return moduleName; }
    // The address of an exported symbol, or none.
    void* GetSymbol(const std::string& symbol) const;

private:
    friend class ModuleLoader;
    Module(std::string name, void* library) : moduleName(std::move(name)), handle(library) {}
    std::string moduleName;
    void* handle;
};

enum class MetadataMode { Consistent, Superset };
enum class MetadataResult { Ok, EmptyImage, BadImageFormat, UnsupportedMode, AlreadyRegistered };
const char* MetadataModeName(MetadataMode mode);        // "Consistent", "Superset"
const char* MetadataResultName(MetadataResult result);  // "Ok", "EmptyImage", ...

class ModuleLoader {
public:
    // Verifies `signature` (64 bytes) over `bytes`, then loads the module: its static
    // initialisers run (registering its component types) and, when it exports
    // `extern "C" void keel_module_init()`, that is called. Throws ModuleLoadError.
    static std::shared_ptr<Module> Load(std::span<const uint8_t> bytes,
                                        std::span<const uint8_t> signature,
                                        const std::string& name = "module");
    // Loads the text asset `assetName` of `package` with its signature, the text asset
    // `assetName` + ".sig" beside it. Throws ModuleLoadError when either is missing.
    static std::shared_ptr<Module> LoadFromPackage(Package& package, const std::string& assetName);

    // Checks a detached Ed25519 signature; false for wrong sizes too.
    static bool VerifySignature(std::span<const uint8_t> bytes, std::span<const uint8_t> signature,
                                std::span<const uint8_t> publicKey);

    // Validates a metadata image (a 64-bit little-endian ELF shared object for this machine)
    // and registers it under its shared-object name (or "image-<hash>" without one).
    static MetadataResult LoadMetadataForAOTAssembly(std::span<const uint8_t> image,
                                                     MetadataMode mode);
    static bool IsMetadataRegistered(const std::string& name);
    static std::vector<std::string> RegisteredMetadata();
};

}  // namespace keel::engine
