/*
 * Sorts request locations by their prefix and converts between URL and local path form. Percent
 * escapes exist only in URLs, so text is decoded when a path is taken out of a URL and encoded
 * when one is put in; plain paths pass through unescaped.
 */
#include "engine/web/Location.h"

#include <cctype>
#include <filesystem>

#include "engine/Hex.h"
#include "engine/PathSegment.h"

namespace fs = std::filesystem;

namespace keel::engine::location {

bool IsRemote(std::string_view url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

bool IsFileUrl(std::string_view url) {
    return url.starts_with("file://");
}

// Also true for http, https and file, so a caller looking for unsupported schemes must rule those
// out first.
bool HasScheme(std::string_view url) {
    const auto p = url.find("://");
    if (p == std::string_view::npos || p == 0) return false;
    for (size_t i = 0; i < p; ++i)
        if (!std::isalnum(static_cast<unsigned char>(url[i]))) return false;
    return true;
}

std::string PercentEncode(std::string_view text, std::string_view keep) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' ||
            keep.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            AppendHexByte(out, c, true);
        }
    }
    return out;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41" gives "A", while a trailing "%4" is copied
        // as it is.
        const int hi = i + 2 < text.size() && text[i] == '%' ? HexDigitValue(text[i + 1]) : -1;
        const int lo = hi >= 0 ? HexDigitValue(text[i + 2]) : -1;
        if (lo >= 0) {
            out += static_cast<char>(hi << 4 | lo);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string LocalPath(const std::string& url) {
    if (!IsFileUrl(url)) return url;
    std::string rest = url.substr(7);
    if (rest.starts_with("localhost/")) rest = rest.substr(9);
    return PercentDecode(rest);
}

std::string FileUrl(const std::string& path) {
    std::error_code ec;
    const std::string abs = fs::absolute(path, ec).lexically_normal().string();
    return "file://" + PercentEncode(abs, "/");
}

std::string LastSegment(const std::string& url) {
    std::string path = url;
    if (IsRemote(url)) {
        // Cut before decoding, so an escaped "%3F" stays part of the name instead of starting a
        // query.
        const auto cut = path.find_first_of("?#");
        if (cut != std::string::npos) path.resize(cut);
        path = PercentDecode(path);
    } else {
        path = LocalPath(url);
    }
    return std::string(LastPathSegment(path, true));
}

std::string Join(const std::string& base, const std::string& name) {
    // A "/" in the name is escaped too: "a/b" becomes "a%2Fb", one segment.
    const std::string segment = IsRemote(base) ? PercentEncode(name) : name;
    if (base.empty()) return segment;
    if (base.back() == '/') return base + segment;
    return base + "/" + segment;
}

}  // namespace keel::engine::location
