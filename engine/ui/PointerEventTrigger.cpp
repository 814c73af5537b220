/*
 * Matches events against the entry list and walks it by index, rechecking after each callback
 * because callbacks may edit it.
 */
#include "engine/ui/PointerEventTrigger.h"

#include "engine/UserCallback.h"

namespace keel::engine {

bool PointerEventTrigger::HandlesEvent(UIEventType type) const {
    for (const Entry& entry : list) {
        // An entry without callbacks still claims its type.
        if (entry.eventType == type) return true;
    }
    return false;
}

void PointerEventTrigger::OnUIEvent(UIEventType type, UIEventData& data) {
    // Turns empty if a callback destroys this trigger, so the loop returns before touching the
    // list again.
    const Handle<PointerEventTrigger> self(this);
    for (size_t e = 0; e < list.size(); ++e) {
        if (list[e].eventType != type) continue;
        for (size_t c = 0; c < list[e].callbacks.size(); ++c) {
            // A copy: the callback may replace or remove its own entry while it runs.
            Callback call = list[e].callbacks[c];
            if (!call) continue;
            if (!CallUserThenAlive(self, "exception in a pointer event callback",
                                   [&] { call(data); }))
                return;
            if (e >= list.size() || list[e].eventType != type) break;
        }
    }
}

}  // namespace keel::engine
