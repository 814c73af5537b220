// JSON from outside (manifests, templates, settings, game data) is parsed through here, so that a
// document nested deeper than any real one is refused before it is built: copying or walking a
// value nested 100,000 levels deep overflows the stack.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <string_view>

#include "engine/Errors.h"

namespace keel::engine::detail {

// Deeper than any manifest, template or settings file needs; shallow enough that recursive code
// over the value stays far from the stack's end.
inline constexpr int kJsonMaxDepth = 256;

// Like Json::parse(text): a syntax error throws Json::parse_error, a document nested deeper than
// maxDepth throws FormatError. With allowExceptions false both give a discarded value instead, as
// Json::parse(text, nullptr, false) does.
// The deepest nesting of objects and arrays in `text`, read outside of strings; stops counting
// past `limit`. A scan of the bytes is much cheaper than the parser's per-event callback.
inline int JsonNesting(std::string_view text, int limit) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) break;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// Like Json::parse(text): a syntax error throws Json::parse_error, a document nested deeper than
// maxDepth throws FormatError. With allowExceptions false both give a discarded value instead, as
// Json::parse(text, nullptr, false) does.
template <class Json>
Json ParseJsonBounded(std::string_view text, bool allowExceptions = true,
                      int maxDepth = kJsonMaxDepth) {
    if (JsonNesting(text, maxDepth) > maxDepth) {
        if (!allowExceptions) return Json(Json::value_t::discarded);
        throw FormatError("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
    }
    return Json::parse(text.begin(), text.end(), nullptr, allowExceptions);
}

}  // namespace keel::engine::detail
