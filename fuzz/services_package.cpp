// Fuzzes the package reader: the table parser and the decoding of every asset kind.
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include "engine/package/Crc32.h"
#include "engine/package/Package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    // Mutations rarely keep the table CRC right: fix it (unless bit 0 of the reserved header
    // field is set), so the table parser itself is reached.
    if (size >= 40 && (data[36] & 1) == 0) {
        uint64_t offset, length;
        std::memcpy(&offset, data + 16, 8);
        std::memcpy(&length, data + 24, 8);
        if (offset <= size && length <= size - offset) {
            uint32_t crc = keel::engine::Crc32(std::span<const uint8_t>(data + offset, length));
            std::memcpy(bytes.data() + 32, &crc, 4);
        }
    }
    try {
        auto pkg = keel::engine::Package::LoadFromMemory(std::move(bytes));
        pkg->GetAllAssetNames();
        for (size_t i = 0; i < pkg->entries().size(); ++i) {
            try {
                pkg->LoadAssetWithSubAssets(pkg->entries()[i].path);
            } catch (const std::exception&) {
            }
        }
        pkg->Unload(true);
    } catch (const std::exception&) {
    }
    return 0;
}
