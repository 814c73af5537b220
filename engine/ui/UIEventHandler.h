// The one interface through which components take UI events: the pointer-event trigger, the
// scroll rect, scrollbars, buttons, toggles, text fields and the widgets built on them. The event
// system sends each event to the nearest object up the hierarchy that has an active, enabled
// component handling that event type, and there to every such component on it.
#pragma once

#include "engine/ui/PointerEventData.h"
#include "engine/ui/UIEventType.h"

namespace keel::engine {

class UIEventHandler {
public:
    virtual ~UIEventHandler() = default;
    // Whether this component takes events of `type`; routing passes over it for other types.
    virtual bool HandlesEvent(UIEventType type) const = 0;
    // Pointer event types (IsPointerEvent) always come with a PointerEventData.
    virtual void OnUIEvent(UIEventType type, UIEventData& data) = 0;
};

}  // namespace keel::engine
