// A small UI scene for the interaction-layer tests: an event system, canvases with casters,
// image boxes placed in pixels from their parent's lower-left corner, triggers that record the
// events they get, and touch and mouse input one frame at a time.
#pragma once

#include <string>
#include <vector>

#include "engine/Input.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "engine/test/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/PointerEventTrigger.h"
#include "engine/ui/UIRaycaster.h"

namespace keel::engine::uitest {

inline const char* EventName(UIEventType type) {
    static const char* const names[kUIEventTypeCount] = {
        "enter",  "exit",     "down", "up",   "click", "drag", "drop",   "scroll", "updateSelected",
        "select", "deselect", "move", "init", "begin", "end",  "submit", "cancel"};
    return names[static_cast<int>(type)];
}

inline constexpr UIEventType kPointerTypes[] = {
    UIEventType::PointerEnter, UIEventType::PointerExit,  UIEventType::PointerDown,
    UIEventType::PointerUp,    UIEventType::PointerClick, UIEventType::InitializePotentialDrag,
    UIEventType::BeginDrag,    UIEventType::Drag,         UIEventType::EndDrag,
    UIEventType::Drop,         UIEventType::Scroll};

class UIScene {
public:
    static constexpr int kWidth = 1280, kHeight = 720;

    UIScene() {
        Screen::SetSize(kWidth, kHeight);
        events = SceneObject::Create("EventSystem")->AddComponent<EventSystem>();
    }

    test::World world;
    EventSystem* events;
    std::vector<std::string> log;

    // A screen-overlay root canvas with its caster.
    Canvas* AddCanvas(const std::string& name, int order = 0) {
        SceneObject* object = SceneObject::CreateUI(name);
        auto* canvas = object->AddComponent<Canvas>();
        canvas->SetSortingOrder(order);
        object->AddComponent<UIRaycaster>();
        return canvas;
    }

    // An image box of `size` at `at` from the parent's lower-left corner.
    SceneObject* AddBox(const std::string& name, Component* parent, Vector2 at, Vector2 size) {
        SceneObject* object = SceneObject::CreateUI(name, parent->transform());
        RectTransform* rect = object->rectTransform();
        rect->SetAnchorMin(Vector2::zero);
        rect->SetAnchorMax(Vector2::zero);
        rect->SetPivot(Vector2::zero);
        rect->SetSizeDelta(size);
        rect->SetAnchoredPosition(at);
        object->AddComponent<Image>();
        return object;
    }
    SceneObject* AddBox(const std::string& name, SceneObject* parent, Vector2 at, Vector2 size) {
        return AddBox(name, parent->transform(), at, size);
    }

    // Entries on the object's trigger that log "<event> <object>".
    void Record(SceneObject* object, std::initializer_list<UIEventType> types) {
        auto* trigger = object->GetComponent<PointerEventTrigger>();
        if (!trigger) trigger = object->AddComponent<PointerEventTrigger>();
        for (UIEventType type : types) {
            PointerEventTrigger::Entry entry;
            entry.eventType = type;
            const std::string name = object->name();
            entry.callbacks.push_back([this, type, name](UIEventData&) {
                log.push_back(std::string(EventName(type)) + " " + name);
            });
            trigger->entries().push_back(std::move(entry));
        }
    }
    void RecordPointer(SceneObject* object) {
        for (UIEventType type : kPointerTypes)
            Record(object, {type});
    }

    // One frame each.
    void Down(Vector2 p, int finger = 0) {
        Input::TouchDown(finger, p);
        world.Step();
    }
    void Move(Vector2 p, int finger = 0) {
        Input::TouchMove(finger, p);
        world.Step();
    }
    void Up(int finger = 0) {
        Input::TouchUp(finger);
        world.Step();
        world.Step();  // the ended touch goes
    }
    // Taken from the log since the last call.
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(log);
        return taken;
    }
};

}  // namespace keel::engine::uitest
