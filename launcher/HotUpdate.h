// The launcher: the component on the update screen's object of the scene "Update". It wires the
// update screen, runs the update pipeline, shows progress, speed and the retry dialog, and
// switches to the main scene. Its class-level scene handlers load the hot module when the update
// scene goes away and instantiate the root template when the main scene arrives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/Component.h"
#include "engine/FrameTask.h"
#include "engine/Handle.h"
#include "engine/Scene.h"
#include "launcher/AssetBundleUpdate.h"

namespace keel::engine {
class Image;
class Text;
class Module;
class Package;
}  // namespace keel::engine

namespace keel {

class HotUpdate : public engine::Component {
public:
    static const std::string PackageSuffix;   // "_p"
    static const std::string ScriptPackage;   // "scripts_p"
    static const std::string ScriptName;      // the hot module's asset in "scripts_p"
    static const std::string RootPrefabName;  // "Canvas"
    // The loaded hot module; kept for the life of the process.
    static std::shared_ptr<engine::Module> mainAssembly;

    engine::Handle<engine::Image> progressImage;
    engine::Handle<engine::Text> speedText;
    // The answer to the failure dialog: false while it is open, true after OK.
    bool tryContinue = false;
    std::unique_ptr<AssetBundleUpdate> assetBundleUpdate;

    void OnEnable() override;
    void Start() override;

    // The speed line for `value` bytes per second.
    static std::string Convert(int64_t value);

    static void OnSceneUnloaded(const engine::Scene& scene);
    static void OnSceneLoaded(const engine::Scene& scene, engine::LoadSceneMode mode);
    // Supplements the metadata of every image of AOTDefine from `package`. Throws engine::Error
    // when an image asset is missing.
    static void LoadMetadataForAOTAssemblies(engine::Package& package);

    std::string typeName() const override { return "HotUpdate"; }

private:
    engine::FrameTask RunUpdate();
    engine::FrameTask Speed();

    // Created on the first failure and reused: reads tryContinue.
    std::function<bool()> continuePredicate;
};

}  // namespace keel
