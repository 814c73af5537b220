/*
 * Turns a comma-separated text into a queue of steps and hands them out one at a time. Parse
 * checks each step before it returns, so a malformed script throws FormatError and yields no
 * partial result. FromSetting feeds it from the global settings, and Next consumes the queue, then
 * repeats the fallback.
 */
#include "sdk/Script.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/Errors.h"
#include "engine/Settings.h"

namespace keel::sdk {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

double ParseDelay(std::string_view text, const std::string& what) {
    // Decimal only: strtod would read "0x10" as 16 s.
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds,
                                              std::chars_format::general);
    // The end check rejects trailing text such as "0.5s", which from_chars would accept up to the
    // "s". from_chars also reads "nan", for which both range comparisons are false, so isfinite
    // has to catch it.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(seconds) || seconds < 0 || seconds > 86400) {
        throw engine::FormatError(what + ": bad delay \"" + std::string(text) +
                                  "\" (decimal seconds, 0 to 86400)");
    }
    return seconds;
}

}  // namespace

Script Script::Parse(std::string_view text, ScriptStep fallback,
                     std::initializer_list<std::string_view> outcomes, const std::string& what) {
    Script script;
    script.fallback = std::move(fallback);
    text = Trim(text);
    while (!text.empty()) {
        const size_t comma = text.find(',');
        std::string_view step = Trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (step.empty()) throw engine::FormatError(what + ": an empty step");
        ScriptStep parsed;
        parsed.delay = script.fallback.delay;
        if (const size_t at = step.find('@'); at != std::string_view::npos) {
            parsed.delay = ParseDelay(Trim(step.substr(at + 1)), what);
            step = Trim(step.substr(0, at));
        }
        if (const size_t colon = step.find(':'); colon != std::string_view::npos) {
            parsed.value = std::string(step.substr(colon + 1));
            step = Trim(step.substr(0, colon));
        }
        // The fallback's own outcome is not checked against this list; only steps from the text
        // are.
        if (std::find(outcomes.begin(), outcomes.end(), step) == outcomes.end()) {
            std::string known;
            for (auto o : outcomes)
                known += (known.empty() ? "" : ", ") + std::string(o);
            throw engine::FormatError(what + ": unknown outcome \"" + std::string(step) +
                                      "\" (one of " + known + ")");
        }
        parsed.outcome = std::string(step);
        script.steps.push_back(std::move(parsed));
    }
    return script;
}

Script Script::FromSetting(const std::string& key, ScriptStep fallback,
                           std::initializer_list<std::string_view> outcomes) {
    return Parse(engine::Settings::Global().GetString(key), std::move(fallback), outcomes,
                 "setting " + key);
}

// The fallback is returned by copy and stays in place, so it can answer any number of calls.
ScriptStep Script::Next() {
    if (steps.empty()) return fallback;
    ScriptStep step = std::move(steps.front());
    steps.pop_front();
    return step;
}

}  // namespace keel::sdk
