/*
 * Builds the update screen in code and registers the launcher's two scenes. Element and Label
 * create the objects, and BuildUpdateScene assembles them under one root that also carries
 * HotUpdate. Object names are a contract: HotUpdate finds its widgets by path, so renaming one
 * here breaks the lookup there.
 */
#include "launcher/UpdateScene.h"

#include <string>

#include "engine/RectTransform.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "launcher/HotUpdate.h"

namespace keel {

namespace {

using engine::SceneObject;

// The parent must not be null. Position and size are skipped when the object has no rect
// transform.
SceneObject* Element(const char* name, SceneObject* parent, engine::Vector2 position,
                     engine::Vector2 size) {
    SceneObject* object = SceneObject::CreateUI(name, parent->transform());
    if (auto* rect = object->rectTransform()) {
        rect->SetAnchoredPosition(position);
        rect->SetSizeDelta(size);
    }
    return object;
}

engine::Text* Label(const char* name, SceneObject* parent, engine::Vector2 position,
                    const std::string& text) {
    auto* label = Element(name, parent, position, {600, 40})->AddComponent<engine::Text>();
    label->SetText(text);
    label->SetFontSize(24);
    label->SetAlignment(engine::TextAnchor::MiddleCenter);
    return label;
}

}  // namespace

void BuildUpdateScene(engine::Scene&) {
    SceneObject* root = SceneObject::CreateUI(kLauncherObjectName);
    root->AddComponent<engine::Canvas>();

    SceneObject* downloader = Element("pgsDownloader", root, {0, -200}, {800, 120});
    auto* bar = Element("val", downloader, {0, 0}, {760, 24})->AddComponent<engine::Image>();
    bar->SetType(engine::Image::Type::Filled);
    bar->SetFillMethod(engine::Image::FillMethod::Horizontal);
    Label("txtProgress", downloader, {0, 36}, "");
    Label("txtSpeed", downloader, {0, -36}, "")->sceneObject()->SetActive(false);

    SceneObject* dialog = Element("Dialog", root, {0, 0}, {640, 360});
    dialog->AddComponent<engine::Image>();
    Label("txtTitle", dialog, {0, 120}, "Update failed");
    Label("txtMessage", dialog, {0, 40}, "Check the network connection, then press OK to retry.");
    // The centres lie 280 apart and each button is 200 wide, which leaves a gap of 80. The name is
    // wrapped in std::string because comparing the bare pointers would not compare the text.
    for (const char* name : {"btnOk", "btnCancel"}) {
        SceneObject* button = Element(
            name, dialog, {std::string(name) == "btnOk" ? -140.0f : 140.0f, -110}, {200, 60});
        button->AddComponent<engine::Image>();
        button->AddComponent<engine::Button>();
        Label("Text", button, {0, 0}, std::string(name) == "btnOk" ? "OK" : "Cancel");
    }
    dialog->SetActive(false);

    // Last, so that its first frame finds the screen complete.
    root->AddComponent<HotUpdate>();
}

// Order and names both matter: HotUpdate loads the main scene by index 1, and its scene handlers
// recognise the scenes by "Update" and "main".
void SetLauncherBuildList(std::function<void(engine::Scene&)> buildMain) {
    engine::SceneManager::SetBuildList({
        engine::SceneDefinition{"Update", BuildUpdateScene},
        engine::SceneDefinition{"main", std::move(buildMain)},
    });
}

// Looks at root objects only, which suffices because BuildUpdateScene puts the component on the
// root. The caller does not own the result.
HotUpdate* FindLauncher() {
    for (engine::Scene* scene : engine::SceneManager::loadedScenes()) {
        if (!scene->isLoaded()) continue;
        for (SceneObject* root : scene->GetRootObjects()) {
            if (auto* launcher = root->GetComponent<HotUpdate>()) return launcher;
        }
    }
    return nullptr;
}

}  // namespace keel
