// Toggle followers: each listens to the toggle on its own element and shows objects
// (ToggleChange_BottomUI, ToggleChange_BottomUIs) or recolours graphics (ToggleColorChange) or a
// text (ToggleTextChange) for on and off. Without a toggle on the element they do nothing;
// destroyed targets are skipped. Objects, graphics, texts and colours are set on the UI template
// or by code; the colours start white (ToggleTextChange's as well).
#pragma once

#include <vector>

#include "engine/Component.h"
#include "engine/Handle.h"
#include "engine/Math.h"

namespace keel::engine {
class Graphic;
class SceneObject;
class Text;
class Toggle;
}  // namespace keel::engine

namespace keel {

// Calls OnToggle on every value change of the element's toggle while the listener lives.
class ToggleListener : public engine::Component {
public:
    void Awake() override;
    void OnDestroy() override;

protected:
    virtual void OnToggle(bool isOn) = 0;

private:
    engine::Handle<engine::Toggle> toggle;
    uint64_t changedId = 0;
};

class ToggleChange_BottomUI : public ToggleListener {
public:
    engine::Handle<engine::SceneObject> Object;

protected:
    void OnToggle(bool isOn) override;
};

class ToggleChange_BottomUIs : public ToggleListener {
public:
    std::vector<engine::Handle<engine::SceneObject>> Objects;

protected:
    void OnToggle(bool isOn) override;
};

class ToggleColorChange : public ToggleListener {
public:
    engine::Color on = engine::Color::white, off = engine::Color::white;
    std::vector<engine::Handle<engine::Graphic>> gs;

    // Applies the colours as a change of the toggle to `isOn` would.
    void Notify(bool isOn);

protected:
    void OnToggle(bool isOn) override { Notify(isOn); }
};

class ToggleTextChange : public ToggleListener {
public:
    engine::Color on = engine::Color::white, off = engine::Color::white;
    engine::Handle<engine::Text> text;

protected:
    void OnToggle(bool isOn) override;
};

}  // namespace keel
