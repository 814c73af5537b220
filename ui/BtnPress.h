// A press-and-hold button: while the element is held it repeats its action every gapMills
// milliseconds (from the first frame after the press), punching its scale each time.
//
// OnPreeDown sets the callback for the press itself (`down`); OnPressStart the repeated action.
// Unset callbacks are skipped; gapMills is 0 until set (a repeat every frame the clock moves).
#pragma once

#include <cstdint>
#include <functional>

#include "engine/Component.h"
#include "engine/Math.h"

namespace keel::engine {
class UIEventData;
}

namespace keel {

class BtnPress : public engine::Component {
public:
    std::function<void()> press;  // the repeated action
    std::function<void()> up;     // released
    std::function<void()> down;   // pressed
    int64_t gapMills = 0;         // between repeats

    void Awake() override;
    void Update() override;

    void OnPressStart(std::function<void()> action, int64_t gap);
    void OnPreeDown(std::function<void()> a) { down = std::move(a); }
    void OnPressCancel(std::function<void()> a) { up = std::move(a); }
    // Ends the hold without the release callback.
    void PressOff() { onpree = false; }
    // Ends the hold, drops every pointer binding of the element and binds the press again.
    void ResetEvent();

    bool held() const { return onpree; }

private:
    void RegisterHandlers();
    // Whether a pointer event concerns the hold: any while idle, the pressing pointer's after.
    bool Concerns(engine::UIEventData& data) const;

    bool onpree = false;
    engine::Vector3 oldScale;
    int64_t last = 0;      // clock of the last repeat, milliseconds
    int pressPointer = 0;  // the pointer holding it
};

}  // namespace keel
