/*
 * Holds the calls to the preferences store and the conversions between values and their stored
 * text. Writing runs through TextOf to StoreText, except for floats, which use the store's double
 * setter. Reading runs through ReadText to a Parse specialization, or straight to ParseDouble for
 * floats. Text that does not fit the requested type reads as zero, false or a null character
 * instead of raising an error.
 */
#include "util/PlayerCache.h"

#include <cxxabi.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "engine/prefs/PreferencesStore.h"
#include "util/Format.h"
#include "util/NumberParse.h"
#include "util/text/Utf8.h"

namespace keel {
namespace {

// __cxa_demangle returns a malloc'ed buffer, hence std::free as the deleter. If demangling fails,
// the raw type name stands in, so the error message still names the type.
std::string TypeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

std::string_view TrimWhite(std::string_view text) {
    // Unlike IsWhite in the number parser, this also strips NUL characters at both ends.
    auto white = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == '\0'; };
    while (!text.empty() && white(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && white(text.back()))
        text.remove_suffix(1);
    return text;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A number outside T's range gives 0, not the nearest limit: "2147483648" read as int is 0.
template <class T>
T SignedOrZero(std::string_view text) {
    return static_cast<T>(
        TryParseSigned(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max())
            .value_or(0));
}

// Negative text gives 0 too, as does a value above T's maximum.
template <class T>
T UnsignedOrZero(std::string_view text) {
    return static_cast<T>(TryParseUnsigned(text, std::numeric_limits<T>::max()).value_or(0));
}

}  // namespace

void PlayerCache::Unsupported(const std::type_info& type) {
    throw engine::NotSupportedError(Format("Not support this type {0}", TypeName(type)));
}

void PlayerCache::StoreText(const std::string& key, std::string_view text) {
    engine::ObscuredPreferences::SetString(key, std::string(text));
}

// The typed double setter; the store reads it back as its shortest round-trip text, which
// narrows to the same float.
void PlayerCache::StoreFloat(const std::string& key, float value) {
    engine::ObscuredPreferences::SetDouble(key, static_cast<double>(value));
}

std::string PlayerCache::ReadText(const std::string& key) {
    // A missing key reads as empty text here, so callers that must tell the two apart ask HasKey
    // first.
    return engine::ObscuredPreferences::GetString(key, "");
}

double PlayerCache::ParseDouble(std::string_view text) {
    if (const auto lenient = TryParseDouble(text)) return *lenient;
    // The store reads a value from its typed double setter back as the shortest round-trip
    // text, which spells the infinities and NaN "inf", "-inf" and "nan".
    double value = 0;
    const char* end = text.data() + text.size();
    // The whole text must be consumed, so "12abc" gives 0 and not 12.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end ? value : 0;
}

bool PlayerCache::HasKey(const std::string& key) {
    return engine::ObscuredPreferences::HasKey(key);
}

void PlayerCache::RemoveKey(const std::string& key) {
    engine::ObscuredPreferences::DeleteKey(key);
}

std::string PlayerCache::TextOf(int64_t value) {
    return std::to_string(value);
}
std::string PlayerCache::TextOf(uint64_t value) {
    return std::to_string(value);
}
// The shortest text that reads back as the same double; for every value that needs at most 15
// digits it is the default text ("1.5", "-3"), and the default's 15 digits would lose the rest.
std::string PlayerCache::TextOf(double value) {
    if (!std::isfinite(value)) return ToText(value);
    // The shortest form of a double takes at most 24 characters, as in "-2.2250738585072014e-308",
    // so the buffer cannot run out and the error code is not checked. std::to_chars writes no
    // terminator; result.ptr marks the end.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}
std::string PlayerCache::TextOf(char32_t value) {
    return text::EncodeUtf8(value);
}

template <>
int64_t PlayerCache::Parse<int64_t>(std::string_view text) {
    return SignedOrZero<int64_t>(text);
}
template <>
long long PlayerCache::Parse<long long>(std::string_view text) {
    return SignedOrZero<long long>(text);
}
template <>
int PlayerCache::Parse<int>(std::string_view text) {
    return SignedOrZero<int>(text);
}
template <>
uint64_t PlayerCache::Parse<uint64_t>(std::string_view text) {
    return UnsignedOrZero<uint64_t>(text);
}
template <>
unsigned long long PlayerCache::Parse<unsigned long long>(std::string_view text) {
    return UnsignedOrZero<unsigned long long>(text);
}
template <>
unsigned PlayerCache::Parse<unsigned>(std::string_view text) {
    return UnsignedOrZero<unsigned>(text);
}
template <>
double PlayerCache::Parse<double>(std::string_view text) {
    return ParseDouble(text);
}
template <>
char PlayerCache::Parse<char>(std::string_view text) {
    // The size must be exactly one byte: empty text, or a character that takes several bytes in
    // UTF-8, gives '\0'.
    return text.size() == 1 ? text[0] : '\0';
}
template <>
char32_t PlayerCache::Parse<char32_t>(std::string_view text) {
    if (text.empty()) return U'\0';
    std::size_t pos = 0;
    const char32_t cp = text::DecodeNext(text, pos);
    // pos shows how far DecodeNext read; anything left over means more than one code point, so
    // "ab" gives U'\0'.
    return pos == text.size() ? cp : U'\0';
}
template <>
bool PlayerCache::Parse<bool>(std::string_view text) {
    // Case and surrounding white space do not matter, so " TRUE " is true; other texts, "1"
    // included, are false.
    return EqualsIgnoreCase(TrimWhite(text), "True");
}

}  // namespace keel
