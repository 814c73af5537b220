// Every setting Keel reads, in one table, checked once when the launcher starts: unknown keys
// under Keel's own sections are named with the nearest known key, and a value of the wrong type
// or range is named once and its default used (or the program stops, where going on would do
// the wrong thing).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/Settings.h"

namespace keel::launcher_app {

// The problem with a value ("is -5, not 0 to 86400"), none when it is good.
using SettingCheck = std::optional<std::string> (*)(const std::string& value);

struct KnownSetting {
    std::string_view key;
    SettingCheck check;
    // What a bad value becomes ("the default 30 is used"); empty: the program stops.
    std::string_view instead;
};

// The table: a new setting is added here (and in docs/settings.md).
std::span<const KnownSetting> KnownSettings();

// The known key nearest to `key` (differences of case count least), when one is close enough.
std::optional<std::string_view> NearestKnownSetting(std::string_view key);

// Logs one warning per unknown key under Keel's sections and per bad value; a bad value is
// removed (also from the environment) so that what reads it later finds its default. False
// when a bad value stops the program (logged as an error).
bool CheckSettings(engine::Settings& settings);

}  // namespace keel::launcher_app
