// What the widget tests share: a world with a screen-overlay canvas and an event system, scroll
// rect lists built as a game UI would have them, item templates, and a finger that drives the
// pointer frame by frame through injected touches.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/Input.h"
#include "engine/Math.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "engine/template/Template.h"
#include "engine/test/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRaycaster.h"

namespace keel::uitest {

using engine::RectTransform;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;

inline RectTransform* Element(const std::string& name, engine::Transform* parent, Vector2 anchorMin,
                              Vector2 anchorMax, Vector2 pivot, Vector2 position, Vector2 size) {
    RectTransform* rect = SceneObject::CreateUI(name, parent)->rectTransform();
    rect->SetAnchorMin(anchorMin);
    rect->SetAnchorMax(anchorMax);
    rect->SetPivot(pivot);
    rect->SetAnchoredPosition(position);
    rect->SetSizeDelta(size);
    return rect;
}

// An element of `size` with its lower-left corner at `at` in its parent's lower-left corner.
inline RectTransform* Box(const std::string& name, engine::Transform* parent, Vector2 at,
                          Vector2 size) {
    return Element(name, parent, {0, 0}, {0, 0}, {0, 0}, at, size);
}

// A screen of 1000 x 1000 pixels with one overlay canvas and the event system.
class UiWorld {
public:
    UiWorld() {
        engine::Screen::SetSize(1000, 1000);
        SceneObject* root = SceneObject::CreateUI("Canvas");
        root->AddComponent<engine::Canvas>();
        root->AddComponent<engine::UIRaycaster>();
        canvas = root->rectTransform();
        SceneObject::Create("EventSystem")->AddComponent<engine::EventSystem>();
    }
    ~UiWorld() { engine::Screen::SetSize(1280, 720); }

    engine::test::World world;
    RectTransform* canvas = nullptr;
};

// A scroll list: `List` (the scroll rect's object, lower-left corner at `at`, `size` big) with a
// full-size `Viewport` whose first child is `Content`, hanging from the viewport's top (vertical)
// or its left edge (horizontal).
struct ScrollList {
    RectTransform* list = nullptr;
    RectTransform* viewport = nullptr;
    RectTransform* content = nullptr;
    engine::ScrollRect* scroll = nullptr;
};

// With `fromEnd` the content hangs from the bottom (vertical) or the right edge instead.
inline ScrollList MakeScrollList(RectTransform* canvas, bool vertical, Vector2 at, Vector2 size,
                                 bool fromEnd = false) {
    ScrollList s;
    s.list = Element("List", canvas, {0, 0}, {0, 0}, {0, 0}, at, size);
    s.list->sceneObject()->AddComponent<engine::Image>();
    s.viewport = Element("Viewport", s.list, {0, 0}, {1, 1}, {0, 1}, {0, 0}, {0, 0});
    const float edge = fromEnd ? 0.f : 1.f;
    if (vertical) {
        s.content =
            Element("Content", s.viewport, {0, edge}, {1, edge}, {0.5f, edge}, {0, 0}, {0, 0});
    } else {
        s.content = Element("Content", s.viewport, {1 - edge, 0}, {1 - edge, 1}, {1 - edge, 0.5f},
                            {0, 0}, {0, 0});
    }
    s.scroll = s.list->sceneObject()->AddComponent<engine::ScrollRect>();
    s.scroll->SetContent(s.content);
    s.scroll->SetViewport(s.viewport);
    s.scroll->SetHorizontal(!vertical);
    s.scroll->SetVertical(vertical);
    return s;
}

// An item view template: an image (so the pointer hits items) with a text child "label".
inline std::shared_ptr<engine::Template> ItemTemplate(Vector2 size = {100, 100}) {
    engine::TemplateNode root;
    root.name = "Item";
    root.ui = true;
    root.sizeDelta = size;
    root.components.push_back({"Image", true, {}});
    engine::TemplateNode label;
    label.name = "label";
    label.ui = true;
    label.anchorMin = {0, 0};
    label.anchorMax = {1, 1};
    label.sizeDelta = {0, 0};
    label.components.push_back({"Text", true, {}});
    root.children.push_back(label);
    return std::make_shared<engine::Template>(root);
}

// One finger on the screen: each call injects what the finger does, and the next frame latches it.
class Finger {
public:
    explicit Finger(engine::test::World& w, int id = 0) : world(w), finger(id) {}

    void Down(Vector2 at) {
        position = at;
        engine::Input::TouchDown(finger, at);
        world.Step();
    }
    void MoveBy(Vector2 delta, int frames = 1, const std::function<void()>& everyFrame = {}) {
        for (int i = 0; i < frames; ++i) {
            position += delta;
            engine::Input::TouchMove(finger, position);
            world.Step();
            if (everyFrame) everyFrame();
        }
    }
    void Hold(int frames, const std::function<void()>& everyFrame = {}) {
        MoveBy(Vector2::zero, frames, everyFrame);
    }
    void Up() {
        engine::Input::TouchUp(finger);
        world.Step();
    }
    Vector2 at() const { return position; }

private:
    engine::test::World& world;
    int finger;
    Vector2 position;
};

}  // namespace keel::uitest
