#include "launcher/Const.h"

#include "engine/Application.h"
#include "engine/Settings.h"

namespace keel {

// Read from the settings when first used; the launcher program may replace them before that.
std::string& Const::ipUrl() {
    static std::string value =
        engine::Settings::Global().GetString("launcher.ipUrl", "127.0.0.1:9000");
    return value;
}

std::string& Const::updateUrl() {
    static std::string value =
        engine::Settings::Global().GetString("launcher.updateUrl", "127.0.0.1:8080/game");
    return value;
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
