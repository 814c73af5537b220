// The script a simulated SDK side follows: what it answers the next times it is asked, then a
// default answer for ever after. Written as comma-separated steps, each
//   outcome[:value][@seconds]
// e.g. "fail:no fill,fail,ok@0.2" (two failed loads, then a success after 0.2 s). The value runs
// to the "@" (it may hold ":" but no "," or "@"); the delay defaults to the fallback's.
#pragma once

#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>

namespace keel::sdk {

struct ScriptStep {
    std::string outcome;
    std::string value;
    double delay = 0;
};

class Script {
public:
    Script() = default;
    // Parses `text`; an outcome outside `outcomes` or a bad delay is a FormatError naming
    // `what` (the setting it came from).
    static Script Parse(std::string_view text, ScriptStep fallback,
                        std::initializer_list<std::string_view> outcomes,
                        const std::string& what = "script");
    // The setting `key` parsed the same way (the fallback alone when the setting is absent).
    static Script FromSetting(const std::string& key, ScriptStep fallback,
                              std::initializer_list<std::string_view> outcomes);

    // The next step: the first scripted one left, else the fallback.
    ScriptStep Next();
    size_t stepsLeft() const { return steps.size(); }

private:
    std::deque<ScriptStep> steps;
    ScriptStep fallback;
};

}  // namespace keel::sdk
