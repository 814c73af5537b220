#include "engine/package/Package.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "engine/AsciiCase.h"
#include "engine/Errors.h"
#include "engine/package/Crc32.h"
#include "engine/package/DependencyManifest.h"
#include "engine/package/detail/PackageFormat.h"
#include "engine/sprite/Sprite.h"
#include "engine/sprite/Texture.h"
#include "engine/template/Template.h"

namespace keel::engine {

namespace pf = package_format;

// The switch has no default, so compilers that warn about unhandled enum values can point out a
// new kind. The last return covers numbers outside the enum.
const char* AssetKindName(AssetKind kind) {
    switch (kind) {
        case AssetKind::Text:
            return "Text";
        case AssetKind::Template:
            return "Template";
        case AssetKind::Texture:
            return "Texture";
        case AssetKind::Sprite:
            return "Sprite";
        case AssetKind::Manifest:
            return "Manifest";
    }
    return "Unknown";
}

namespace {

// Every open package holds its file (its assets are read at random), so a launch of a thousand
// packages holds a thousand descriptors. The kernel grows a process's descriptor table by
// doubling, and once the process has threads each growth waits for an RCU grace period (10 to
// 20 ms here, four times on the way to a thousand). Growing it once while the library loads,
// before any thread of ours exists, costs nothing; the table is never made smaller.
const bool descriptorTableGrown = [] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    const rlim_t want = std::min<rlim_t>(limit.rlim_cur, 4096);
    if (want < 2) return false;
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe < 0) return false;
    const int high = ::fcntl(probe, F_DUPFD_CLOEXEC, static_cast<int>(want - 1));
    if (high >= 0) ::close(high);
    ::close(probe);
    return high >= 0;
}();

// Bytes from 0x80 up pass, so UTF-8 text is accepted. The loop variable must be unsigned: as
// negative chars those bytes would fall below 0x20.
bool PlainText(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

// One pread may return fewer bytes than asked or be interrupted by a signal, hence the loop.
// Reaching the end of the file early counts as bad format, not as a read error.
void PreadAll(int fd, void* out, size_t size, uint64_t offset, const std::string& path) {
    auto* p = static_cast<uint8_t*>(out);
    while (size > 0) {
        ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw IOError("cannot read package " + path + ": " + std::strerror(errno));
        if (n == 0) throw FormatError("package " + path + " is truncated");
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
}

}  // namespace

uint64_t Package::TableEnd(std::span<const uint8_t> header, uint64_t fileSize) {
    static_assert(kHeaderSize == pf::kHeaderSize);
    if (header.size() < pf::kHeaderSize || std::memcmp(header.data(), pf::kMagic, 8) != 0)
        throw FormatError("not a package (bad signature)");
    pf::Reader h(header.subspan(8, pf::kHeaderSize - 8));
    const uint32_t version = h.U32();
    h.U32();
    const uint64_t tableOffset = h.U64();
    const uint64_t tableSize = h.U64();
    if (version < pf::kFirstVersion || version > pf::kVersion)
        throw FormatError("unsupported package format version " + std::to_string(version));
    if (tableOffset < pf::kHeaderSize || tableSize > pf::kMaxTableSize || tableOffset > fileSize ||
        tableSize > fileSize - tableOffset)
        throw FormatError("package table lies outside the file");
    return tableOffset + tableSize;
}

std::vector<Package::Entry> Package::ParseTable(std::span<const uint8_t> head, std::string* name,
                                                uint64_t fileSize, uint32_t* formatVersion) {
    // `head` holds at least the header; the table follows it at the stated offset.
    const uint64_t tableEnd = TableEnd(head, fileSize);
    pf::Reader h(head.subspan(8, pf::kHeaderSize - 8));
    const uint32_t version = h.U32();
    const uint32_t count = h.U32();
    const uint64_t tableOffset = h.U64();
    const uint64_t tableSize = h.U64();
    const uint32_t tableCrc = h.U32();
    if (tableEnd > head.size()) throw FormatError("package table is truncated");
    auto tableBytes = head.subspan(tableOffset, tableSize);
    if (Crc32(tableBytes) != tableCrc) throw FormatError("package table is damaged (CRC)");
    if (count > tableSize / pf::MinEntrySize(version))
        throw FormatError("package table is truncated");

    pf::Reader r(tableBytes);
    std::string packageName = r.Str();
    if (packageName.empty() || !PlainText(packageName) ||
        packageName.find_first_of("/\\") != std::string::npos || packageName == "." ||
        packageName == "..")
        throw FormatError("package has a bad name");
    std::vector<Entry> entries;
    entries.reserve(count);
    std::set<std::string> mainPaths;
    for (uint32_t i = 0; i < count; ++i) {
        Entry e;
        e.path = r.Str();
        e.objectName = r.Str();
        uint8_t kind = r.U8();
        e.compression = r.U8();
        e.flags = r.U8();
        r.U8();
        e.parent = r.U32();
        e.offset = r.U64();
        e.storedSize = r.U64();
        e.size = r.U64();
        e.crc = r.U32();
        if (version >= 2) r.Raw(e.hash.bytes.data(), e.hash.bytes.size());
        const std::string where = "package entry " + std::to_string(i);
        if (e.path.empty() || !PlainText(e.path) || e.path != AsciiLower(e.path))
            throw FormatError(where + " has a bad path");
        if (!PlainText(e.objectName)) throw FormatError(where + " has a bad name");
        if (kind < 1 || kind > 5) throw FormatError(where + " has an unknown kind");
        e.kind = static_cast<AssetKind>(kind);
        if (e.compression > 1) throw FormatError(where + " has an unknown compression");
        if (e.offset > fileSize || e.storedSize > fileSize - e.offset)
            throw FormatError(where + " lies outside the file");
        if (e.size > pf::kMaxAssetSize) throw FormatError(where + " is too large");
        if (e.compression == 0 && e.size != e.storedSize)
            throw FormatError(where + " has inconsistent sizes");
        // Deflate expands at most 1032-fold: a larger claimed size is a lie, refused before
        // anything is allocated for it.
        if (e.compression == 1 && e.size > e.storedSize * 1032 + 64)
            throw FormatError(where + " claims more data than it can hold");
        if (e.parent != kNoParent) {
            if (e.parent >= i) throw FormatError(where + " has a bad parent");
            const Entry& p = entries[e.parent];
            if (p.parent != kNoParent || p.path != e.path)
                throw FormatError(where + " has a bad parent");
        } else if (!mainPaths.insert(e.path).second) {
            throw FormatError(where + " repeats the path " + e.path);
        }
        entries.push_back(std::move(e));
    }
    if (r.left() != 0) throw FormatError("package table has trailing bytes");
    if (name) *name = std::move(packageName);
    if (formatVersion) *formatVersion = version;
    return entries;
}

std::shared_ptr<Package> Package::LoadFromFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw IOError("cannot open package " + path + ": " + std::strerror(errno));
    std::shared_ptr<Package> pkg(new Package);
    pkg->fd = fd;
    pkg->filePath = path;
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw IOError("cannot read package " + path);
    pkg->fileSize = static_cast<uint64_t>(st.st_size);
    if (pkg->fileSize < pf::kHeaderSize) throw FormatError("not a package (too short): " + path);
    std::vector<uint8_t> head(pf::kHeaderSize);
    PreadAll(fd, head.data(), head.size(), 0, path);
    if (std::memcmp(head.data(), pf::kMagic, 8) != 0)
        throw FormatError("not a package (bad signature): " + path);
    uint64_t tableOffset, tableSize;
    std::memcpy(&tableOffset, head.data() + 16, 8);
    std::memcpy(&tableSize, head.data() + 24, 8);
    if (tableOffset >= pf::kHeaderSize && tableSize <= pf::kMaxTableSize &&
        tableOffset <= pkg->fileSize && tableSize <= pkg->fileSize - tableOffset) {
        head.resize(tableOffset + tableSize);
        PreadAll(fd, head.data() + pf::kHeaderSize, head.size() - pf::kHeaderSize, pf::kHeaderSize,
                 path);
    }
    try {
        pkg->table = ParseTable(head, &pkg->packageName, pkg->fileSize, &pkg->version);
    } catch (const FormatError& e) {
        throw FormatError(std::string(e.what()) + ": " + path);
    }
    return pkg;
}

std::shared_ptr<Package> Package::LoadFromMemory(std::vector<uint8_t> bytes) {
    std::shared_ptr<Package> pkg(new Package);
    pkg->fileSize = bytes.size();
    pkg->filePath = "(memory)";
    pkg->table = ParseTable(bytes, &pkg->packageName, pkg->fileSize, &pkg->version);
    pkg->memory = std::move(bytes);
    return pkg;
}

Package::~Package() {
    if (fd >= 0) ::close(fd);
}

std::vector<std::string> Package::GetAllAssetNames() const {
    std::vector<std::string> names;
    for (auto& e : table)
        if (e.parent == kNoParent) names.push_back(e.path);
    return names;
}

bool Package::Contains(std::string_view name) const {
    return !Matches(name).empty();
}

void Package::CheckLoaded() const {
    if (!loaded) throw InvalidOperationError("package " + packageName + " is unloaded");
}

// The table size stands for "not found" in the main index. Without an exact match, "canvas" finds
// "prefab_p/canvas", and the first such row in table order wins. A name with a slash skips this
// fallback, as a last segment has none. The main row comes first in the result, then its
// sub-assets.
std::vector<size_t> Package::Matches(std::string_view name) const {
    const std::string wanted = AsciiLower(name);
    size_t main = table.size();
    for (size_t i = 0; i < table.size() && main == table.size(); ++i)
        if (table[i].parent == kNoParent && table[i].path == wanted) main = i;
    if (main == table.size() && wanted.find('/') == std::string::npos) {
        for (size_t i = 0; i < table.size() && main == table.size(); ++i)
            if (table[i].parent == kNoParent && pf::LastSegment(table[i].path) == wanted) main = i;
    }
    std::vector<size_t> out;
    if (main == table.size()) return out;
    out.push_back(main);
    for (size_t i = main + 1; i < table.size(); ++i)
        if (table[i].parent == main) out.push_back(i);
    return out;
}

// Gets the stored bytes from memory or the file, inflates them if needed, and compares the CRC of
// the final bytes, so one check covers both forms. Nothing is cached here; Load does that.
std::vector<uint8_t> Package::ReadEntryData(size_t index) const {
    CheckLoaded();
    const Entry& e = table.at(index);
    std::vector<uint8_t> stored(e.storedSize);
    if (e.storedSize == 0) {
        // An empty asset: nothing to copy (and no buffer to copy from).
    } else if (!memory.empty() || fd < 0) {
        std::memcpy(stored.data(), memory.data() + e.offset, e.storedSize);
    } else {
        PreadAll(fd, stored.data(), stored.size(), e.offset, filePath);
    }
    std::vector<uint8_t> data;
    if (e.compression == 0) {
        data = std::move(stored);
    } else {
        data.resize(e.size);
        // On entry this is the room in the buffer, on return the bytes produced. A stream that
        // ends early still returns Z_OK, so the size is compared as well.
        uLongf outSize = static_cast<uLongf>(e.size);
        int rc =
            ::uncompress(data.data(), &outSize, stored.data(), static_cast<uLong>(stored.size()));
        if (rc != Z_OK || outSize != e.size)
            Damaged("asset " + e.path + " of package " + packageName + " is damaged");
    }
    if (Crc32(data) != e.crc)
        Damaged("asset " + e.path + " of package " + packageName + " is damaged (CRC)");
    return data;
}

void Package::Damaged(const std::string& what) const {
    // The callback is taken out before it runs, so a second damaged asset does not call it again.
    if (auto report = std::exchange(onDamaged, nullptr)) report();
    throw FormatError(what);
}

std::shared_ptr<Asset> Package::Load(size_t index) {
    if (auto it = loadedAssets.find(index); it != loadedAssets.end()) return it->second;
    const Entry& e = table[index];
    std::vector<uint8_t> data = ReadEntryData(index);
    std::shared_ptr<void> object;
    std::string objectName = e.objectName;
    switch (e.kind) {
        case AssetKind::Text:
            object = std::make_shared<TextAsset>(e.objectName, std::move(data));
            break;
        case AssetKind::Template: {
            auto t = Template::Parse(
                std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
            object = t;
            break;
        }
        case AssetKind::Texture: {
            pf::Reader r(data);
            uint32_t w = r.U32(), h = r.U32();
            if (w > 65536 || h > 65536 || static_cast<uint64_t>(w) * h * 4 != r.left())
                throw FormatError("texture " + e.path + " has a bad size");
            auto tex = std::make_shared<Texture>(static_cast<int>(w), static_cast<int>(h), true);
            std::vector<Color32> pixels(static_cast<size_t>(w) * h);
            std::memcpy(pixels.data(), data.data() + 8, pixels.size() * 4);
            tex->SetPixels32(std::move(pixels));
            tex->SetName(e.objectName);
            tex->SetReadable((e.flags & pf::kFlagReadable) != 0);
            object = tex;
            break;
        }
        case AssetKind::Sprite: {
            pf::Reader r(data);
            uint32_t texIndex = r.U32();
            float x = r.F32(), y = r.F32(), w = r.F32(), h = r.F32(), px = r.F32(), py = r.F32();
            if (texIndex >= table.size() || table[texIndex].kind != AssetKind::Texture)
                throw FormatError("sprite " + e.objectName + " names no texture");
            auto tex = Load(texIndex)->As<Texture>();
            auto sprite =
                std::make_shared<Sprite>(e.objectName, tex, Rect(x, y, w, h), Vector2(px, py));
            if (r.left() >= 16) {
                const float left = r.F32(), bottom = r.F32(), right = r.F32(), top = r.F32();
                sprite->SetBorder(Vector4(left, bottom, right, top));
            }
            object = sprite;
            break;
        }
        case AssetKind::Manifest:
            object = DependencyManifest::Parse(std::span<const uint8_t>(data));
            break;
    }
    auto asset = std::make_shared<Asset>(e.kind, e.path, objectName, std::move(object));
    loadedAssets[index] = asset;
    return asset;
}

std::shared_ptr<Asset> Package::Find(std::string_view name, std::optional<AssetKind> kind) {
    CheckLoaded();
    for (size_t i : Matches(name))
        if (!kind || table[i].kind == *kind) return Load(i);
    return nullptr;
}

std::vector<std::shared_ptr<Asset>> Package::All(std::optional<AssetKind> kind,
                                                 std::optional<std::string_view> name) {
    CheckLoaded();
    std::vector<size_t> indices;
    if (name) {
        indices = Matches(*name);
    } else {
        for (size_t i = 0; i < table.size(); ++i)
            indices.push_back(i);
    }
    std::vector<std::shared_ptr<Asset>> out;
    // The kind is tested on the row before loading, so other kinds are not decoded just to be
    // dropped. An exception from one asset ends the whole call.
    for (size_t i : indices)
        if (!kind || table[i].kind == *kind) out.push_back(Load(i));
    return out;
}

void Package::Unload(bool unloadAllLoadedObjects) {
    // A second call does nothing, so asking for destruction after a plain unload has no effect on
    // assets handed out earlier.
    if (!loaded) return;
    loaded = false;
    if (unloadAllLoadedObjects) {
        for (auto& [index, asset] : loadedAssets) {
            if (auto t = asset->As<TextAsset>()) t->Destroy();
            if (auto t = asset->As<Template>()) t->Destroy();
        }
    }
    loadedAssets.clear();
    if (fd >= 0) ::close(fd);
    // Keeps the destructor from closing the same descriptor number again.
    fd = -1;
    // Swapping with an empty vector gives the storage back, whereas clear() would keep the
    // capacity.
    std::vector<uint8_t>().swap(memory);
}

}  // namespace keel::engine
