// Case folding of ASCII letters only: package names, asset paths, scene names and header names
// compare this way whatever the locale, and other bytes (UTF-8 included) stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace keel::engine {

inline std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

inline std::string AsciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace keel::engine
