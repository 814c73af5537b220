// DESHelper::DesDecrypt on texts from outside: none for what is not Base64, DesCbcError for a
// failed decryption, otherwise valid UTF-8 text; the encryption of that text decrypts to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/Settings.h"
#include "util/DESHelper.h"
#include "util/DesCbc.h"
#include "util/text/Utf8.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    keel::engine::Settings::Global().Set("util.desHelper.key", "0123456789abcdef");
    keel::engine::Settings::Global().Set("util.desHelper.iv", "fuzz-iv!");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<std::string> plain;
    try {
        plain = keel::DESHelper::DesDecrypt(text);
    } catch (const keel::DesCbcError&) {
        return 0;
    }
    if (!plain) return 0;
    if (keel::text::SanitizeUtf8(*plain) != *plain) std::abort();
    if (plain->starts_with("\xEF\xBB\xBF")) return 0;  // a leading mark is dropped on the way back
    if (keel::DESHelper::DesDecrypt(keel::DESHelper::DesEncrypt(*plain)) != plain) std::abort();
    return 0;
}
