#include "engine/module/ModuleLoader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <nettle/eddsa.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

#include "engine/Hex.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/package/Hash128.h"
#include "engine/package/Package.h"

namespace keel::engine {

const char* MetadataModeName(MetadataMode mode) {
    switch (mode) {
        case MetadataMode::Consistent:
            return "Consistent";
        case MetadataMode::Superset:
            return "Superset";
    }
    // Reached only by a value cast into the enum from outside its listed names.
    return "Unknown";
}

const char* MetadataResultName(MetadataResult result) {
    switch (result) {
        case MetadataResult::Ok:
            return "Ok";
        case MetadataResult::EmptyImage:
            return "EmptyImage";
        case MetadataResult::BadImageFormat:
            return "BadImageFormat";
        case MetadataResult::UnsupportedMode:
            return "UnsupportedMode";
        case MetadataResult::AlreadyRegistered:
            return "AlreadyRegistered";
    }
    return "Unknown";
}

void* Module::GetSymbol(const std::string& symbol) const {
    return handle ? ::dlsym(handle, symbol.c_str()) : nullptr;
}

namespace {

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#else
// On other architectures an image matches only if its header itself says EM_NONE, so images built
// for a real machine are refused.
constexpr uint16_t kMachine = EM_NONE;
#endif

// Testing the offset first keeps the subtraction from wrapping: in a 100-byte image, an 8-byte
// read at 96 finds 4 bytes left and fails. memcpy allows unaligned offsets.
template <class T>
bool ReadAt(std::span<const uint8_t> image, uint64_t offset, T* out) {
    if (offset > image.size() || image.size() - offset < sizeof(T)) return false;
    std::memcpy(out, image.data() + offset, sizeof(T));
    return true;
}

// Checks the ELF header and program headers; `soname` receives DT_SONAME when there is one.
bool ValidateElf(std::span<const uint8_t> image, std::string* soname) {
    Elf64_Ehdr eh;
    if (!ReadAt(image, 0, &eh)) return false;
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_ident[EI_VERSION] != EV_CURRENT ||
        eh.e_type != ET_DYN || eh.e_machine != kMachine || eh.e_phentsize != sizeof(Elf64_Phdr) ||
        eh.e_phnum == 0 || eh.e_phnum > 4096)
        return false;
    // Dividing the remaining bytes avoids an overflowing multiplication. With 56-byte headers
    // starting at 64, a 120-byte image has room for exactly one.
    if (eh.e_phoff > image.size() || (image.size() - eh.e_phoff) / sizeof(Elf64_Phdr) < eh.e_phnum)
        return false;
    std::vector<Elf64_Phdr> ph(eh.e_phnum);
    std::memcpy(ph.data(), image.data() + eh.e_phoff, ph.size() * sizeof(Elf64_Phdr));
    // Points into ph, so that vector must not be resized from here on.
    const Elf64_Phdr* dynamic = nullptr;
    bool hasLoad = false;
    for (auto& p : ph) {
        if (p.p_type == PT_LOAD) {
            hasLoad = true;
            if (p.p_offset > image.size() || p.p_filesz > image.size() - p.p_offset) return false;
        }
        if (p.p_type == PT_DYNAMIC) dynamic = &p;
    }
    if (!hasLoad) return false;
    // An image without a dynamic section is valid but has no name; the caller then derives one
    // from the hash.
    if (!dynamic) return true;
    if (dynamic->p_offset > image.size() || dynamic->p_filesz > image.size() - dynamic->p_offset)
        return false;
    // DT_STRTAB holds a virtual address, but the image is only a flat file here. A segment with
    // p_vaddr 0x2000 and p_offset 0x1000 maps address 0x2010 to offset 0x1010; addresses outside
    // file-backed bytes give none.
    auto toOffset = [&](uint64_t vaddr) -> std::optional<uint64_t> {
        for (auto& p : ph)
            if (p.p_type == PT_LOAD && vaddr >= p.p_vaddr && vaddr - p.p_vaddr < p.p_filesz)
                return p.p_offset + (vaddr - p.p_vaddr);
        return std::nullopt;
    };
    // DT_SONAME is an offset into the string table and may precede DT_STRTAB, so both are
    // collected before either is resolved. UINT64_MAX marks the name as absent.
    uint64_t strtab = 0, sonameOffset = UINT64_MAX;
    bool haveStrtab = false;
    for (uint64_t off = 0; off + sizeof(Elf64_Dyn) <= dynamic->p_filesz; off += sizeof(Elf64_Dyn)) {
        Elf64_Dyn d;
        ReadAt(image, dynamic->p_offset + off, &d);
        if (d.d_tag == DT_NULL) break;
        if (d.d_tag == DT_STRTAB) {
            strtab = d.d_un.d_ptr;
            haveStrtab = true;
        }
        if (d.d_tag == DT_SONAME) sonameOffset = d.d_un.d_val;
    }
    if (haveStrtab && sonameOffset != UINT64_MAX) {
        auto base = toOffset(strtab);
        // The base lies inside a segment already checked against the image size, so this
        // subtraction cannot wrap.
        if (!base || sonameOffset > image.size() - *base) return false;
        uint64_t start = *base + sonameOffset;
        // The name must end with a zero byte inside the image; otherwise the image is rejected.
        auto end = std::find(image.begin() + static_cast<ptrdiff_t>(start), image.end(), 0);
        if (end == image.end()) return false;
        soname->assign(image.begin() + static_cast<ptrdiff_t>(start), end);
    }
    return true;
}

std::map<std::string, Hash128>& MetadataRegistry() {
    static std::map<std::string, Hash128> r;
    return r;
}

}  // namespace

bool ModuleLoader::VerifySignature(std::span<const uint8_t> bytes,
                                   std::span<const uint8_t> signature,
                                   std::span<const uint8_t> publicKey) {
    // The verify call takes bare pointers and reads fixed lengths, so both sizes must be checked
    // before it.
    if (signature.size() != ED25519_SIGNATURE_SIZE || publicKey.size() != ED25519_KEY_SIZE)
        return false;
    return ed25519_sha512_verify(publicKey.data(), bytes.size(), bytes.data(), signature.data()) ==
           1;
}

std::shared_ptr<Module> ModuleLoader::Load(std::span<const uint8_t> bytes,
                                           std::span<const uint8_t> signature,
                                           const std::string& name) {
    const std::string keyText = Settings::Global().GetString("module.publicKey");
    auto key = ParseHex(keyText);
    if (keyText.empty() || !key || key->size() != ED25519_KEY_SIZE)
        throw ModuleLoadError("module " + name +
                              " not loaded: the setting module.publicKey is missing or is not 64 "
                              "hex digits");
    if (bytes.empty()) throw ModuleLoadError("module " + name + " not loaded: it is empty");
    if (signature.empty())
        throw ModuleLoadError("module " + name + " not loaded: it has no signature");
    if (!VerifySignature(bytes, signature, *key))
        throw ModuleLoadError("module " + name + " not loaded: its signature does not verify");

    // dlopen wants a path, and an anonymous memory file provides one without writing to disk.
    // MFD_ALLOW_SEALING is required for the seals added below.
    int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) throw ModuleLoadError("module " + name + ": memfd_create: " + std::strerror(errno));
    size_t done = 0;
    // write may accept only part of the data, so the loop continues from done; an interrupted call
    // is simply repeated.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved because close can overwrite errno before the message is built.
            int e = errno;
            ::close(fd);
            throw ModuleLoadError("module " + name + ": write: " + std::strerror(e));
        }
        done += static_cast<size_t>(n);
    }
    // Sealed: what dlopen maps is exactly what was verified.
    ::fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
    // This path is valid only while fd is open, so close must come after dlopen; the mapping
    // itself does not need the descriptor.
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    // RTLD_NOW makes an unresolved function fail here rather than at its first call, and
    // RTLD_LOCAL keeps the module's symbols from resolving those of libraries loaded later.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ::close(fd);
    if (!handle) {
        const char* why = ::dlerror();
        throw ModuleLoadError("module " + name + " not loaded: " + (why ? why : "dlopen failed"));
    }
    // Runs after the static initialisers, which dlopen has already executed. A module without this
    // export is accepted as it is.
    if (auto init = reinterpret_cast<void (*)()>(::dlsym(handle, "keel_module_init"))) init();
    // Uses plain new because the private constructor is open to ModuleLoader as a friend, but not
    // to make_shared.
    return std::shared_ptr<Module>(new Module(name, handle));
}

std::shared_ptr<Module> ModuleLoader::LoadFromPackage(Package& package,
                                                      const std::string& assetName) {
    auto code = package.LoadAsset<TextAsset>(assetName);
    if (!code)
        throw ModuleLoadError("module " + assetName + " not found in package " + package.name());
    auto signature = package.LoadAsset<TextAsset>(assetName + ".sig");
    if (!signature)
        throw ModuleLoadError("module " + assetName + " not loaded: no signature asset " +
                              assetName + ".sig in package " + package.name());
    // Load receives views of the bytes, which the two local asset pointers keep alive until it
    // returns.
    return Load(code->bytes(), signature->bytes(), assetName);
}

MetadataResult ModuleLoader::LoadMetadataForAOTAssembly(std::span<const uint8_t> image,
                                                        MetadataMode mode) {
    // The mode is tested first, so a bad mode with an empty image reports UnsupportedMode.
    if (mode != MetadataMode::Consistent && mode != MetadataMode::Superset)
        return MetadataResult::UnsupportedMode;
    if (image.empty()) return MetadataResult::EmptyImage;
    std::string soname;
    if (!ValidateElf(image, &soname)) return MetadataResult::BadImageFormat;
    // The hash covers the whole image and serves both as its identity and as the fallback name, so
    // an unnamed image registered twice finds its own entry and returns Ok.
    Hash128 hash = Hash128::Compute(image);
    if (soname.empty()) soname = "image-" + hash.ToString();
    auto& registry = MetadataRegistry();
    auto it = registry.find(soname);
    if (it != registry.end()) {
        // The same image again is harmless; a different image under a taken name is refused.
        return it->second == hash ? MetadataResult::Ok : MetadataResult::AlreadyRegistered;
    }
    registry.emplace(soname, hash);
    return MetadataResult::Ok;
}

bool ModuleLoader::IsMetadataRegistered(const std::string& name) {
    return MetadataRegistry().count(name) > 0;
}

// Returns copies in the map's sorted key order, not in order of registration.
std::vector<std::string> ModuleLoader::RegisteredMetadata() {
    std::vector<std::string> names;
    for (auto& [name, hash] : MetadataRegistry())
        names.push_back(name);
    return names;
}

}  // namespace keel::engine
