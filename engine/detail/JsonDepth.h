// JSON from outside (manifests, templates, settings, game data) is parsed through here, so that a
// document nested deeper than any real one is refused before it is built: copying or walking a
// value nested 100,000 levels deep overflows the stack.
#pragma once

#include <nlohmann/json.hpp>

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
template <class Json>
Json ParseJsonBounded(std::string_view text, bool allowExceptions = true,
                      int maxDepth = kJsonMaxDepth) {
    using Event = typename Json::parse_event_t;
    auto limit = [maxDepth](int depth, Event event, Json&) {
        if ((event == Event::object_start || event == Event::array_start) && depth >= maxDepth)
            throw FormatError("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), limit, allowExceptions);
    } catch (const FormatError&) {
        if (allowExceptions) throw;
        return Json(Json::value_t::discarded);
    }
}

}  // namespace keel::engine::detail
