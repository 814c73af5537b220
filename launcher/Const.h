// The two server locations (settings) and the platform the device is.
#pragma once

#include <string>
#include <vector>

namespace keel {

enum class PlatForm { Android = 0, IOS = 1, PC = 2 };

class Const {
public:
    // The game server: host ":" port. Setting "launcher.ipUrl".
    static std::string& ipUrl();
    // The update server: host ":" port "/" path, no scheme. Setting "launcher.updateUrl".
    static std::string& updateUrl();
    // The update server's mirrors: the setting "launcher.updateUrls" (a JSON list of addresses
    // like updateUrl, or one text of addresses separated by commas or spaces). The launcher
    // tries updateUrl first, then the others in this order; updateUrl, when only the list is
    // set, is its first address.
    static std::vector<std::string>& updateUrls();
    // Reads such a list: a JSON list of texts, or texts separated by commas or white space.
    static std::vector<std::string> ParseUrlList(const std::string& text);

    // IOS for an iPhone player, Android for Android, PC for every other platform.
    static PlatForm GetCurPlatForm();
};

}  // namespace keel
