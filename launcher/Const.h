// The two server locations (settings) and the platform the device is.
#pragma once

#include <string>

namespace keel {

enum class PlatForm { Android = 0, IOS = 1, PC = 2 };

class Const {
public:
    // The game server: host ":" port. Setting "launcher.ipUrl".
    static std::string& ipUrl();
    // The update server: host ":" port "/" path, no scheme. Setting "launcher.updateUrl".
    static std::string& updateUrl();

    // IOS for an iPhone player, Android for Android, PC for every other platform.
    static PlatForm GetCurPlatForm();
};

}  // namespace keel
