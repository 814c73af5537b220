// Small typed values kept across runs under text keys, stored as texts in the obscured
// preferences store: texts, 64- and 32-bit integers, unsigned 32- and 64-bit integers, doubles,
// characters (char: one byte; char32_t: one code point), booleans ("True"/"False") and floats.
// Any other type throws NotSupportedError "Not support this type <name>".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/Errors.h"

namespace keel {

// Chooses at compile time, from the static type of the value, how it is turned into text and back.
// StoreInPrefs and RestoreInPrefs are templates that pick a branch and pass the work to the
// private helpers, so the calls to the store itself stay out of the header. No type is recorded
// beside the text: a key may be restored as a different type from the one stored, and the text is
// simply parsed anew. For example, 3000000000 stored as int64_t restores as 0 when read as int.
// There are no instances; the state lives in the store.
class PlayerCache {
public:
    PlayerCache() = delete;

    // These are references because std::type_info cannot be copied; the objects they name last
    // until the program ends. A field here does not make its type storable: std::uint8_t and the
    // vectors still end in Unsupported.
    static inline const std::type_info& typeInt = typeid(int);
    static inline const std::type_info& typeIntArray = typeid(std::vector<int>);
    static inline const std::type_info& typeLong = typeid(int64_t);
    static inline const std::type_info& typeLongArray = typeid(std::vector<int64_t>);
    static inline const std::type_info& typeFloat = typeid(float);
    static inline const std::type_info& typeFloatArray = typeid(std::vector<float>);
    static inline const std::type_info& typeDouble = typeid(double);
    static inline const std::type_info& typeDoubleArray = typeid(std::vector<double>);
    static inline const std::type_info& typeBytes = typeid(std::uint8_t);
    static inline const std::type_info& typeBytesArray = typeid(std::vector<std::uint8_t>);

    template <class T>
    static void StoreInPrefs(const std::string& key, const T& value) {
        using V = std::remove_cvref_t<T>;
        // Float needs its own branch ahead of the others: IsSupported leaves it out, so without
        // this it would end in Unsupported.
        if constexpr (std::is_same_v<V, float>) {
            StoreFloat(key, value);
        } else if constexpr (std::is_convertible_v<const V&, std::string_view> &&
                             !std::is_same_v<V, std::nullptr_t>) {
            // Takes std::string, string_view, literals and const char*. A const char* must not be
            // null, because its length is found by reading to the terminator; for the same reason
            // a char array is stored only up to its first NUL.
            StoreText(key, std::string_view(value));
        } else if constexpr (IsSupported<V>()) {
            StoreText(key, TextOf(value));
        } else {
            // An unlisted type still compiles and fails only when the call runs.
            Unsupported(typeid(V));
        }
    }

    // The default value (0, false, "", none) when the key is not stored or its text does not
    // read as a T. std::optional<std::string> tells a missing key (none) from an empty text.
    template <class T>
    static T RestoreInPrefs(const std::string& key) {
        if constexpr (std::is_same_v<T, std::string> ||
                      std::is_same_v<T, std::optional<std::string>> || std::is_same_v<T, float> ||
                      IsSupported<T>()) {
            // ReadText gives "" for a missing key, so this test is what lets an optional come back
            // as none instead of as an empty text.
            if (!HasKey(key)) return T{};
            const std::string text = ReadText(key);
            if constexpr (std::is_same_v<T, std::string> ||
                          std::is_same_v<T, std::optional<std::string>>) {
                // Builds either a string or an optional holding one; an empty stored text gives an
                // optional that has a value.
                return T{text};
            } else if constexpr (std::is_same_v<T, float>) {
                return static_cast<float>(ParseDouble(text));
            } else {
                return Parse<T>(text);
            }
        } else {
            Unsupported(typeid(T));
        }
    }

    static bool HasKey(const std::string& key);
    static void RemoveKey(const std::string& key);

private:
    template <class T>
    static constexpr bool IsSupported() {
        // Matches exact types with no conversions, so short, for one, is refused. A type added
        // here also needs a TextOf overload and a Parse specialization. The list, the overloads
        // and the specializations name both int64_t and long long, which requires them to be
        // distinct types, as where int64_t is long.
        return std::is_same_v<T, int64_t> || std::is_same_v<T, long long> ||
               std::is_same_v<T, int> || std::is_same_v<T, double> || std::is_same_v<T, char> ||
               std::is_same_v<T, char32_t> || std::is_same_v<T, unsigned> ||
               std::is_same_v<T, uint64_t> || std::is_same_v<T, unsigned long long> ||
               std::is_same_v<T, bool>;
    }

    [[noreturn]] static void Unsupported(const std::type_info& type);
    static void StoreText(const std::string& key, std::string_view text);
    static void StoreFloat(const std::string& key, float value);
    static std::string ReadText(const std::string& key);
    static double ParseDouble(std::string_view text);

    static std::string TextOf(int64_t value);
    static std::string TextOf(long long value) { return TextOf(static_cast<int64_t>(value)); }
    // Widens to the 64-bit overload; without an exact match for int, the call would be ambiguous
    // among the other arithmetic overloads.
    static std::string TextOf(int value) { return TextOf(int64_t{value}); }
    static std::string TextOf(uint64_t value);
    static std::string TextOf(unsigned long long value) {
        return TextOf(static_cast<uint64_t>(value));
    }
    static std::string TextOf(unsigned value) { return TextOf(uint64_t{value}); }
    static std::string TextOf(double value);
    static std::string TextOf(char value) { return std::string(1, value); }
    static std::string TextOf(char32_t value);
    static std::string TextOf(bool value) { return value ? "True" : "False"; }

    // Declared without a general body: each supported type has its own specialization, and
    // RestoreInPrefs calls this only for types that IsSupported accepts.
    template <class T>
    static T Parse(std::string_view text);
};

// The specializations must be declared before RestoreInPrefs is instantiated with their types, so
// that each file including this header uses the definitions in PlayerCache.cpp.
template <>
int64_t PlayerCache::Parse<int64_t>(std::string_view text);
template <>
long long PlayerCache::Parse<long long>(std::string_view text);
template <>
int PlayerCache::Parse<int>(std::string_view text);
template <>
uint64_t PlayerCache::Parse<uint64_t>(std::string_view text);
template <>
unsigned long long PlayerCache::Parse<unsigned long long>(std::string_view text);
template <>
unsigned PlayerCache::Parse<unsigned>(std::string_view text);
template <>
double PlayerCache::Parse<double>(std::string_view text);
template <>
char PlayerCache::Parse<char>(std::string_view text);
template <>
char32_t PlayerCache::Parse<char32_t>(std::string_view text);
template <>
bool PlayerCache::Parse<bool>(std::string_view text);

}  // namespace keel
