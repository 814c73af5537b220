/*
 * Drives the update screen and then brings up the downloaded game code. Start wires the dialog,
 * creates the updater and starts two tasks, one running the update and one showing its speed;
 * tryContinue links the error callback, the OK button and the updater's wait. Completion loads the
 * next scene, and from there the static scene handlers take over: the unload of "Update" loads the
 * script module and its metadata, the load of "main" creates the root object. They use no launcher
 * instance and find their packages through HUResources.
 */
#include "launcher/HotUpdate.h"

#include <exception>

#include "engine/Application.h"
#include "engine/AsciiCase.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/module/ModuleLoader.h"
#include "engine/package/Package.h"
#include "engine/template/Template.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "launcher/AOTDefine.h"
#include "launcher/Const.h"
#include "launcher/HUResources.h"
#include "util/Format.h"
#include "util/UtilsExtend.h"

namespace keel {

namespace {

using engine::LogError;
using engine::LogInfo;

}  // namespace

const std::string HotUpdate::PackageSuffix = "_p";
// Uses PackageSuffix, so it has to stay below it: strings in one source file are constructed in
// the order of their definitions.
const std::string HotUpdate::ScriptPackage = "scripts" + HotUpdate::PackageSuffix;
const std::string HotUpdate::ScriptName = "GameLogic.so";
const std::string HotUpdate::RootPrefabName = "Canvas";
std::shared_ptr<engine::Module> HotUpdate::mainAssembly;

void HotUpdate::OnEnable() {
    // Class-level handlers, registered once however often a launcher is enabled.
    engine::SceneManager::sceneUnloaded().AddOnce(&HotUpdate::OnSceneUnloaded);
    engine::SceneManager::sceneLoaded().AddOnce(&HotUpdate::OnSceneLoaded);
}

void HotUpdate::Start() {
    engine::Transform* root = transform();
    engine::Transform* val = root->Find("pgsDownloader/val");
    engine::Transform* dialog = root->Find("Dialog");
    engine::Transform* ok = dialog ? dialog->Find("btnOk") : nullptr;
    engine::Transform* cancel = dialog ? dialog->Find("btnCancel") : nullptr;
    engine::Image* image = val ? val->sceneObject()->GetComponent<engine::Image>() : nullptr;
    engine::Button* okButton = ok ? ok->sceneObject()->GetComponent<engine::Button>() : nullptr;
    engine::Button* cancelButton =
        cancel ? cancel->sceneObject()->GetComponent<engine::Button>() : nullptr;
    // A missing parent leaves its children null, so this one test covers the whole chain. Nothing
    // has been started yet, and the screen stays idle after the error.
    if (!image || !okButton || !cancelButton) {
        LogError(
            "HotUpdate: the update screen lacks pgsDownloader/val, Dialog/btnOk or "
            "Dialog/btnCancel");
        return;
    }

    progressImage = image;
    image->SetFillAmount(0);

    // Needs no null check: okButton can only be set when the dialog was found. The listener keeps
    // a handle and tests it at each click instead of holding a raw pointer.
    engine::Handle<engine::SceneObject> dialogObject(dialog->sceneObject());
    okButton->onClick().RemoveAllListeners();
    okButton->onClick().AddListener([this, dialogObject] {
        tryContinue = true;
        if (dialogObject) dialogObject->SetActive(false);
    });
    cancelButton->onClick().AddListener([] { engine::Application::Quit(); });

    assetBundleUpdate = std::make_unique<AssetBundleUpdate>(
        Const::updateUrl(), engine::Application::streamingAssetsPath());
    // Mirrors of the update server, the update server first.
    std::vector<std::string> mirrors = Const::updateUrls();
    // Erasing before inserting leaves the update server in the list once, at the front: with
    // server A, the list B, A becomes A, B. If A is the only one, no mirrors are set.
    std::erase(mirrors, Const::updateUrl());
    mirrors.insert(mirrors.begin(), Const::updateUrl());
    if (mirrors.size() > 1) assetBundleUpdate->SetMirrors(mirrors);

    // Started after assetBundleUpdate is created, since RunUpdate dereferences it.
    StartTask(RunUpdate());
    StartTask(Speed());
}

engine::FrameTask HotUpdate::RunUpdate() {
    engine::Transform* found = transform()->Find("pgsDownloader/txtProgress");
    engine::Handle<engine::Text> progressText(
        found ? found->sceneObject()->GetComponent<engine::Text>() : nullptr);

    // Named, not temporaries of the co_await expression: g++ 12 may destroy such temporaries
    // twice, and these hold handles.
    AssetBundleUpdate::UpdateCallback onUpdate = [this, progressText](const LoadingItem& item) {
        if (progressImage) {
            // Index counts from zero, so the first of 4 items shows 0.25 and "1/4" and the last
            // fills the bar. The casts avoid an integer division, which would give 0 until the
            // last item.
            progressImage->SetFillAmount(static_cast<float>(item.Index + 1) /
                                         static_cast<float>(item.Length));
        }
        if (progressText) progressText->SetText(Format("{0}/{1}", item.Index + 1, item.Length));
    };
    AssetBundleUpdate::CompleteCallback onComplete = [] {
        engine::SceneManager::LoadScene(1, engine::LoadSceneMode::Single);
    };
    AssetBundleUpdate::ExceptionCallback onException = [this](const std::string& error) {
        LogInfo(Const::updateUrl() + "-reason:" + error);
        // Cleared before the dialog appears, so an OK pressed for an earlier failure does not
        // count for this one.
        tryContinue = false;
        if (engine::Transform* dialog = transform()->Find("Dialog")) {
            dialog->sceneObject()->SetActive(true);
        }
        // Built once and handed over at every failure. It captures this rather than the flag's
        // value, so the updater sees the change when OK is pressed.
        if (!continuePredicate) continuePredicate = [this] { return tryContinue; };
        assetBundleUpdate->TryContinue = continuePredicate;
    };
    co_await assetBundleUpdate->Start(onUpdate, onComplete, onException);
}

// The loop has no end of its own and gives the frame back through NextFrame on each pass. The
// label is looked up until it is found, and while the speed is 0 its last text stays.
engine::FrameTask HotUpdate::Speed() {
    for (;;) {
        if (!speedText) {
            engine::Transform* found = transform()->Find("pgsDownloader/txtSpeed");
            speedText = found ? found->sceneObject()->GetComponent<engine::Text>() : nullptr;
        }
        if (AssetBundleUpdate::downloadSpeed != 0 && speedText) {
            if (!speedText->sceneObject()->activeSelf()) speedText->sceneObject()->SetActive(true);
            speedText->SetText(Convert(AssetBundleUpdate::downloadSpeed));
        }
        co_await engine::NextFrame{};
    }
}

// The divisions drop the remainder: 1536 gives 1 "k/s", 1048575 gives 1023 "k/s", and 1048576
// gives 1 "m/s".
std::string HotUpdate::Convert(int64_t value) {
    std::string unit;
    int64_t number = 0;
    if (value < 1024) {
        unit = "b/s";
        number = value;
    } else if (value < 1048576) {
        unit = "k/s";
        number = value / 1024;
    } else {
        unit = "m/s";
        number = value / 1048576;
    }
    // A nonzero curDataSize selects the download text with received and total size; zero selects
    // the unpacking text, which shows the rate alone.
    if (AssetBundleUpdate::curDataSize != 0) {
        return Format("下载速度 ({0}/{1} )  {2} {3}",
                      UtilsExtend::NumShow(AssetBundleUpdate::downloadSize),
                      UtilsExtend::NumShow(AssetBundleUpdate::curDataSize), number, unit);
    }
    return Format("解压中... (不消耗流量)速率:{0}{1}", number, unit);
}

void HotUpdate::OnSceneUnloaded(const engine::Scene& scene) {
    if (scene.name() != "Update") return;
    // The snapshot shares ownership of the packages, keeping them alive while the module is loaded
    // from one of them.
    const auto snapshot = HUResources::Backup();
    std::shared_ptr<engine::Package> scripts;
    // Lower-cased because the comparison below is exact.
    const std::string wanted = engine::AsciiLower(ScriptPackage);
    for (const auto& package : snapshot) {
        if (package && package->name() == wanted) {
            scripts = package;
            break;
        }
    }
    if (!scripts) {
        LogError("load Assembly failed: " + wanted + " is not loaded");
        return;
    }
    try {
        mainAssembly = engine::ModuleLoader::LoadFromPackage(*scripts, ScriptName);
    } catch (const std::exception& e) {
        LogError(std::string("load Assembly failed: ") + e.what());
        // Each early return skips the Remove at the end, so the handler stays subscribed and tries
        // again at the next unload of "Update".
        return;
    }
    LogInfo("load Assembly");
    try {
        LoadMetadataForAOTAssemblies(*scripts);
    } catch (const std::exception& e) {
        LogError(std::string("LoadMetadataForAOTAssembly failed: ") + e.what());
        return;
    }
    // Names still registered keep their places and get the same package again; names removed in
    // the meantime are appended.
    HUResources::AddRangeAssetBundle(snapshot);
    engine::SceneManager::sceneUnloaded().Remove(&HotUpdate::OnSceneUnloaded);
}

// The first missing image ends the loop with an IOError, which OnSceneUnloaded catches. The result
// of each metadata load is only written to the log.
void HotUpdate::LoadMetadataForAOTAssemblies(engine::Package& package) {
    const auto mode = engine::MetadataMode::Superset;
    for (const auto& name : AOTDefine::AOTMetaAssemblyNames()) {
        auto image = package.LoadAsset<engine::TextAsset>(name);
        if (!image) throw engine::IOError(name + " is missing from " + package.name());
        const auto result = engine::ModuleLoader::LoadMetadataForAOTAssembly(image->bytes(), mode);
        LogInfo(Format("LoadMetadataForAOTAssembly:{0}. mode:{1} ret:{2}", name,
                       engine::MetadataModeName(mode), engine::MetadataResultName(result)));
    }
}

void HotUpdate::OnSceneLoaded(const engine::Scene& scene, engine::LoadSceneMode) {
    // Case is ignored here, so "Main" matches too, whereas "Update" above must match exactly.
    if (engine::AsciiLower(scene.name()) != "main") return;
    // The first segment selects the package prefab_p, and Load lower-cases the whole path to
    // "prefab_p/canvas". It logs its own failures, so none is logged here.
    auto root = HUResources::Load<engine::Template>("prefab_p/" + RootPrefabName);
    if (!root) return;
    engine::SceneObject* instance = nullptr;
    try {
        instance = root->Instantiate();
    } catch (const std::exception& e) {
        LogError("Instantiate " + RootPrefabName + " failed: " + e.what());
        return;
    }
    instance->SetName(RootPrefabName);
    // Reached only once the root exists: a failed try is repeated at the next load of "main", and
    // a successful one is not.
    engine::SceneManager::sceneLoaded().Remove(&HotUpdate::OnSceneLoaded);
}

}  // namespace keel
