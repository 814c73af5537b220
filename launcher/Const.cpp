/*
 * Turns settings into the server addresses and maps the engine's platform to the launcher's own
 * enum. Each address getter fills its own static on the first call and returns a reference to it:
 * later setting changes go unseen, while a write through the reference reaches later callers. The
 * single update address and the mirror list are separate copies, so replacing one leaves the other
 * as it was.
 */
#include "launcher/Const.h"

#include <nlohmann/json.hpp>

#include "engine/Application.h"
#include "engine/Settings.h"
#include "engine/detail/JsonDepth.h"

namespace keel {

// Read from the settings when first used; the launcher program may replace them before that.
std::string& Const::ipUrl() {
    static std::string value =
        engine::Settings::Global().GetString("launcher.ipUrl", "127.0.0.1:9000");
    return value;
}

std::string& Const::updateUrl() {
    static std::string value = [] {
        auto& settings = engine::Settings::Global();
        if (settings.Has("launcher.updateUrl") || !settings.Has("launcher.updateUrls"))
            return settings.GetString("launcher.updateUrl", "127.0.0.1:8080/game");
        // Only the mirrors are set: the first of them is the update server.
        auto mirrors = ParseUrlList(settings.GetString("launcher.updateUrls"));
        // A list that is set can still yield no address, as "[]" does, and front() needs one.
        return mirrors.empty() ? std::string("127.0.0.1:8080/game") : mirrors.front();
    }();
    return value;
}

std::vector<std::string>& Const::updateUrls() {
    static std::vector<std::string> value =
        ParseUrlList(engine::Settings::Global().GetString("launcher.updateUrls"));
    return value;
}

std::vector<std::string> Const::ParseUrlList(const std::string& text) {
    std::vector<std::string> out;
    auto json = engine::detail::ParseJsonBounded<nlohmann::json>(text, false);
    // An array is final even when nothing in it is usable; entries that are empty or no strings
    // are skipped.
    if (json.is_array()) {
        for (const auto& item : json)
            if (item.is_string() && !item.get<std::string>().empty())
                out.push_back(item.get<std::string>());
        return out;
    }
    std::string current;
    // The added comma ends the last address: "a:1, b:2" gives a:1 and b:2, and the space after the
    // first comma finds current empty and adds nothing.
    for (char c : text + ",") {
        if (c == ',' || c == ' ' || c == '\t' || c == '\n') {
            if (!current.empty()) out.push_back(std::move(current));
            // A moved-from string has unspecified content, so it is emptied before reuse.
            current.clear();
        } else {
            current += c;
        }
    }
    return out;
}

PlatForm Const::GetCurPlatForm() {
    switch (engine::Application::platform()) {
        case engine::RuntimePlatform::IPhonePlayer:
            return PlatForm::IOS;
        case engine::RuntimePlatform::Android:
            return PlatForm::Android;
        default:
            return PlatForm::PC;
    }
}

}  // namespace keel
