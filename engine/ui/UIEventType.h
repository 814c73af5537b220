// The kinds of UI event, numbered as the game code stores them in pointer-event triggers.
#pragma once

namespace keel::engine {

enum class UIEventType : int {
    PointerEnter = 0,
    PointerExit = 1,
    PointerDown = 2,
    PointerUp = 3,
    PointerClick = 4,
    Drag = 5,
    Drop = 6,
    Scroll = 7,
    UpdateSelected = 8,
    Select = 9,
    Deselect = 10,
    Move = 11,
    InitializePotentialDrag = 12,
    BeginDrag = 13,
    EndDrag = 14,
    Submit = 15,
    Cancel = 16,
};

constexpr int kUIEventTypeCount = 17;

// Whether events of `type` carry pointer data (position, buttons, the objects pressed and dragged).
constexpr bool IsPointerEvent(UIEventType type) {
    switch (type) {
        case UIEventType::PointerEnter:
        case UIEventType::PointerExit:
        case UIEventType::PointerDown:
        case UIEventType::PointerUp:
        case UIEventType::PointerClick:
        case UIEventType::Drag:
        case UIEventType::Drop:
        case UIEventType::Scroll:
        case UIEventType::InitializePotentialDrag:
        case UIEventType::BeginDrag:
        case UIEventType::EndDrag:
            return true;
        default:
            return false;
    }
}

}  // namespace keel::engine
