// The last segment of a path or location ("a/b/c" → "c"), the one rule that package names,
// asset object names and the dependency package's folder name are taken by.
#pragma once

#include <string_view>

namespace keel::engine {

// The text after the last separator; trailing separators are ignored ("a/b/" → "b"). With
// `backslash` a "\" separates too (locations typed on any platform).
inline std::string_view LastPathSegment(std::string_view path, bool backslash = false) {
    const std::string_view separators = backslash ? "/\\" : "/";
    while (!path.empty() && separators.find(path.back()) != std::string_view::npos)
        path.remove_suffix(1);
    const auto cut = path.find_last_of(separators);
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace keel::engine
