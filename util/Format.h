// Composite formatting as the system's log lines and texts use it: "{0}", "{1:X2}", "{0,-8}",
// "{{" and "}}". keel::Format("({0})连接失败", host); values print in the invariant culture.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace keel {

// One value to format; it borrows text arguments, so it lives only for the call that formats it.
class FormatArg {
public:
    FormatArg(std::nullptr_t) {}
    FormatArg(bool value) : held(value) {}
    FormatArg(char value) : held(Char{static_cast<char32_t>(static_cast<unsigned char>(value))}) {}
    FormatArg(char32_t value) : held(Char{value}) {}
    FormatArg(char16_t value) : held(Char{value}) {}
    FormatArg(float value) : held(value) {}
    FormatArg(double value) : held(value) {}
    FormatArg(long double value) : held(static_cast<double>(value)) {}
    FormatArg(const char* text) {
        if (text) held = std::string_view(text);
    }
    FormatArg(std::string_view text) : held(text) {}
    FormatArg(const std::string& text) : held(std::string_view(text)) {}

    template <std::signed_integral T>
    requires(!std::same_as<T, char>) FormatArg(T number)
        : held(Signed{number, static_cast<int>(sizeof(T) * 8)}) {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t>)
        FormatArg(T number)
        : held(Unsigned{number, static_cast<int>(sizeof(T) * 8)}) {}
    template <class T>
    requires std::is_enum_v<T> FormatArg(T e)
        : FormatArg(static_cast<std::underlying_type_t<T>>(e)) {}
    // Any type with a `ToString()` member prints through it.
    template <class T>
    requires requires(const T& t) {
        { t.ToString() } -> std::convertible_to<std::string>;
    }
    FormatArg(const T& object) : held(std::string(object.ToString())) {}

    // The value's text under a number format specifier (ignored by texts, booleans and characters).
    std::string Text(std::string_view spec = {}) const;

private:
    struct Signed {
        int64_t value;
        int bits;
    };
    struct Unsigned {
        uint64_t value;
        int bits;
    };
    struct Char {
        char32_t value;
    };
    std::variant<std::monostate, bool, Char, Signed, Unsigned, float, double, std::string_view,
                 std::string>
        held;
};

// Throws engine::FormatError for a malformed format or an index past the arguments.
std::string FormatList(std::string_view format, std::span<const FormatArg> args);

template <class... Args>
std::string Format(std::string_view format, const Args&... args) {
    const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
    return FormatList(format, list);
}

// The default text form of a value: 42 → "42", true → "True", 1.5 → "1.5".
template <class T>
std::string ToText(const T& value) {
    return FormatArg(value).Text();
}

}  // namespace keel
