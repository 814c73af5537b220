/*
 * Builds the update screen in code and registers it ahead of the main scene, whose builder the
 * caller supplies. Small helpers create an element under its parent and give it a coloured image
 * or a centred label; the scene builder combines them into a progress block and a hidden failure
 * dialog. The launcher component goes on the root object, and that is where the lookup at the end
 * searches for it.
 */
#include "launcher/UpdateScene.h"

#include <string>

#include "engine/RectTransform.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRaycaster.h"
#include "launcher/HotUpdate.h"

namespace keel {

namespace {

using engine::SceneObject;

SceneObject* Element(const char* name, SceneObject* parent, engine::Vector2 position,
                     engine::Vector2 size) {
    SceneObject* object = SceneObject::CreateUI(name, parent->transform());
    if (auto* rect = object->rectTransform()) {
        rect->SetAnchoredPosition(position);
        rect->SetSizeDelta(size);
    }
    return object;
}

// The update screen's colours: a dark backdrop, the bar's track and fill, the dialog's panel.
constexpr engine::Color kBackdrop(0.09f, 0.1f, 0.13f), kTrack(0.22f, 0.24f, 0.3f),
    kFill(0.95f, 0.65f, 0.2f), kPanel(0.17f, 0.19f, 0.25f), kOk(0.25f, 0.55f, 0.35f),
    kCancel(0.45f, 0.25f, 0.25f);

engine::Image* Filled(SceneObject* object, const engine::Color& colour) {
    auto* image = object->AddComponent<engine::Image>();
    image->SetColor(colour);
    return image;
}

engine::Text* Label(const char* name, SceneObject* parent, engine::Vector2 position,
                    const std::string& text) {
    auto* label = Element(name, parent, position, {600, 40})->AddComponent<engine::Text>();
    label->SetText(text);
    label->SetFontSize(24);
    label->SetAlignment(engine::TextAnchor::MiddleCenter);
    // Wider than a button: a hit on it would go to whichever button it lies in.
    label->SetRaycastTarget(false);
    return label;
}

}  // namespace

void BuildUpdateScene(engine::Scene&) {
    SceneObject* root = SceneObject::CreateUI(kLauncherObjectName);
    root->AddComponent<engine::Canvas>();
    // The screen is pressed as a phone's would be: the dialog's buttons take pointer clicks.
    root->AddComponent<engine::UIRaycaster>();
    // An event system that is already current is kept, so building this scene does not add a
    // second one.
    if (!engine::EventSystem::current())
        SceneObject::Create("EventSystem")->AddComponent<engine::EventSystem>();
    Filled(root, kBackdrop)->SetRaycastTarget(false);

    SceneObject* downloader = Element("pgsDownloader", root, {0, -200}, {800, 120});
    Filled(Element("track", downloader, {0, 0}, {760, 24}), kTrack)->SetRaycastTarget(false);
    auto* bar = Filled(Element("val", downloader, {0, 0}, {760, 24}), kFill);
    // A filled image shows progress by the part it draws, so the bar's rectangle keeps the track's
    // 760 by 24 units at every stage.
    bar->SetType(engine::Image::Type::Filled);
    bar->SetFillMethod(engine::Image::FillMethod::Horizontal);
    Label("txtProgress", downloader, {0, 36}, "");
    // Label returns the text component, so the way to hide the line is through its object.
    Label("txtSpeed", downloader, {0, -36}, "")->sceneObject()->SetActive(false);

    SceneObject* dialog = Element("Dialog", root, {0, 0}, {640, 360});
    Filled(dialog, kPanel);
    Label("txtTitle", dialog, {0, 120}, "Update failed");
    Label("txtMessage", dialog, {0, 40}, "Check the network connection, then press OK to retry.");
    // The centres lie at -140 and 140, 280 apart; with buttons 200 wide this leaves a gap of 80.
    for (const char* name : {"btnOk", "btnCancel"}) {
        SceneObject* button = Element(
            name, dialog, {std::string(name) == "btnOk" ? -140.0f : 140.0f, -110}, {200, 60});
        Filled(button, std::string(name) == "btnOk" ? kOk : kCancel);
        button->AddComponent<engine::Button>();
        Label("Text", button, {0, 0}, std::string(name) == "btnOk" ? "OK" : "Cancel");
    }
    // Hiding the panel hides its labels and buttons with it, so they need no calls of their own.
    dialog->SetActive(false);

    // Last, so that its first frame finds the screen complete.
    root->AddComponent<HotUpdate>();
}

void SetLauncherBuildList(std::function<void(engine::Scene&)> buildMain) {
    // Replaces the build list with two scenes, "Update" first and "main" second; the caller's
    // builder is moved into the list.
    engine::SceneManager::SetBuildList({
        engine::SceneDefinition{"Update", BuildUpdateScene},
        engine::SceneDefinition{"main", std::move(buildMain)},
    });
}

// Returns the first match, or null when no loaded scene has one. The caller does not own the
// result, which belongs to its scene object.
HotUpdate* FindLauncher() {
    for (engine::Scene* scene : engine::SceneManager::loadedScenes()) {
        if (!scene->isLoaded()) continue;
        // Looks at root objects without descending to children, so the launcher must stay on the
        // screen's root to be found.
        for (SceneObject* root : scene->GetRootObjects()) {
            if (auto* launcher = root->GetComponent<HotUpdate>()) return launcher;
        }
    }
    return nullptr;
}

}  // namespace keel
