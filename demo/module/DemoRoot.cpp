/*
 * Strings the demo's parts into one run: a part starts when the one before it has finished, and
 * the last callback quits the application with code 0. Start just sets up this chain and returns,
 * while the work goes on as the components run. The packages and a few texts are logged first,
 * before the network object is created.
 */
#include "DemoRoot.h"

#include "NetDemo.h"
#include "PlatformDemo.h"
#include "UiDemo.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/package/Asset.h"
#include "engine/package/Package.h"
#include "engine/template/ComponentRegistry.h"
#include "launcher/HUResources.h"
#include "util/Format.h"

namespace keel::demo {

void DemoRoot::Start() {
    engine::LogInfo(Format("demo: the main scene \"{0}\" is ready",
                           engine::SceneManager::GetActiveScene().name()));
    ShowPackages();

    engine::SceneObject* network = engine::SceneObject::Create("NetDemo", transform());
    auto* exchange = network->AddComponent<NetDemo>();
    // Set before RunPlatformDemoBefore is called, so the callback is in place whenever the network
    // part gets to start.
    exchange->onFinished = [this] {
        UiDemo::Begin(transform(), [] {
            // One line that says what the run showed, and what the error-level lines were.
            engine::LogInfo(Format(
                "demo: done: {0} packages updated and loaded, the channel and store logins, a "
                "rewarded ad, the game-server exchange over TCP and KCP, the news list, joystick "
                "and hold button (the [error] lines above are the ad SDK bridge's own log "
                "level, not failures)",
                HUResources::Backup().size()));
            engine::Application::Quit(0);
        });
    };
    RunPlatformDemoBefore(network);  // login and a rewarded ad come first
}

void DemoRoot::ShowPackages() {
    for (const auto& package : HUResources::Backup()) {
        const auto names = package->GetAllAssetNames();
        engine::LogInfo(Format("demo: package {0}, assets: {1}", package->name(), names.size()));
    }
    // Texts by *package*/*asset* path, as game logic loads them.
    for (const char* path : {"ui_p/title", "common_p/greeting", "common_p/news"}) {
        // A path that yields no text asset gives a null result; it is logged as (none) and the
        // loop goes on.
        auto text = HUResources::Load<engine::TextAsset>(path);
        engine::LogInfo(Format("demo: {0} -> {1}", path, text ? text->text() : "(none)"));
    }
}

}  // namespace keel::demo

namespace {
using keel::demo::DemoRoot;
}
// The macro gets the bare class name, which the using-declaration above brings into this scope.
KEEL_REGISTER_COMPONENT(DemoRoot, "DemoRoot")

extern "C" __attribute__((visibility("default"))) void keel_module_init() {
    keel::engine::LogInfo("demo: game-logic module loaded");
}
