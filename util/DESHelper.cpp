/*
 * Turns short texts into DES-CBC ciphertext in Base64 and back, under one key and IV shared by the
 * whole process. Both directions get the pair from Keys, which keeps it once read, so later
 * changes to the settings have no effect. Decryption undoes the text replacements, then the
 * Base64, then the cipher, and tidies the UTF-8 last.
 */
#include "util/DESHelper.h"

#include <optional>

#include "engine/Errors.h"
#include "engine/Hex.h"
#include "engine/Settings.h"
#include "engine/ThreadSafety.h"
#include "util/DesCbc.h"
#include "util/extend/Bytes.h"
#include "util/text/Utf8.h"

namespace keel {
namespace {

constexpr const char* kKeySetting = "util.desHelper.key";
constexpr const char* kIvSetting = "util.desHelper.iv";

struct KeyPair {
    std::array<std::uint8_t, 8> key;
    std::array<std::uint8_t, 8> iv;
};

std::array<std::uint8_t, 8> ReadSetting(const char* name) {
    const auto value = engine::Settings::Global().Find(name);
    if (!value) throw engine::Error(std::string("DESHelper needs the setting ") + name);
    auto bytes = DESHelper::ParseKeySetting(*value);
    if (!bytes) {
        throw engine::Error(std::string("The setting ") + name +
                            " must be 8 bytes: 16 hex digits or an 8-byte text");
    }
    return *bytes;
}

// Set once, on the first use that finds both settings; a failed read is retried next time.
const KeyPair& Keys() {
    static engine::Mutex mutex;
    static std::optional<KeyPair> keys KEEL_GUARDED_BY(mutex);
    engine::MutexLock lock(mutex);
    // Both reads finish before `keys` is assigned, so an exception from either leaves it empty.
    if (!keys) keys = KeyPair{ReadSetting(kKeySetting), ReadSetting(kIvSetting)};
    // The reference outlives the lock because the static pair never changes once set.
    return *keys;
}

// `from` must not be empty, or the search would match at `pos` forever. With "_%_" to "/", "a_%_b"
// hits at 1, resumes at 4 and gives "a/b".
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string_view::npos;
         pos = hit + from.size()) {
        out.append(text.substr(pos, hit - pos));
        out.append(to);
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace

std::optional<std::array<std::uint8_t, 8>> DESHelper::ParseKeySetting(std::string_view value) {
    std::array<std::uint8_t, 8> out{};
    // Hex is tried first; "12345678" has too few digits for it, so its character codes 0x31 to
    // 0x38 become the bytes.
    if (engine::ParseHexInto(value, out)) return out;  // 16 hex digits
    if (value.size() != 8) return std::nullopt;
    for (std::size_t i = 0; i < 8; ++i)
        out[i] = static_cast<std::uint8_t>(value[i]);
    return out;
}

std::span<const std::uint8_t, 8> DESHelper::_KEY() {
    return Keys().key;
}
std::span<const std::uint8_t, 8> DESHelper::_IV() {
    return Keys().iv;
}

std::string DESHelper::DesEncrypt(std::string_view normalTxt) {
    const KeyPair& keys = Keys();
    return extend::ByteCodecs::ToBase64(
        DesCbc::Encrypt(extend::AsBytes(normalTxt), keys.key, keys.iv));
}

std::optional<std::string> DESHelper::DesDecrypt(std::string_view securityTxt) {
    const std::string text = ReplaceAll(ReplaceAll(securityTxt, "_%_", "/"), "-%-", "#");
    extend::Bytes cipher;
    try {
        cipher = extend::ByteCodecs::Base64ToBytes(text);
    } catch (const engine::FormatError&) {
        return std::nullopt;
    }
    // Fetched after the Base64 check, so a text that is not Base64 gives none even when the
    // settings are missing.
    const KeyPair& keys = Keys();
    const extend::Bytes plain = DesCbc::Decrypt(cipher, keys.key, keys.iv);
    std::string_view body = extend::AsText(plain);
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    return text::SanitizeUtf8(body);
}

}  // namespace keel
