// Binds game callbacks to UI events on one object: an ordered list of entries, each an event type
// with the callbacks that receive the event data. It takes exactly the event types it has entries
// for, so a parent's scroll rect still receives the drags over an element bound only to clicks.
#pragma once

#include <functional>
#include <vector>

#include "engine/Component.h"
#include "engine/ui/UIEventHandler.h"

namespace keel::engine {

class PointerEventTrigger : public Component, public UIEventHandler {
public:
    using Callback = std::function<void(UIEventData&)>;
    struct Entry {
        UIEventType eventType = UIEventType::PointerClick;
        std::vector<Callback> callbacks;
    };

    // In order; game code edits the list directly.
    std::vector<Entry>& entries() { return list; }
    const std::vector<Entry>& entries() const { return list; }

    bool HandlesEvent(UIEventType type) const override;
    // Calls the callbacks of every entry of `type`, in order; an exception escaping one is logged
    // and the next runs. A callback may edit the entries or destroy this trigger: the pass then
    // stops at what is no longer there.
    void OnUIEvent(UIEventType type, UIEventData& data) override;

    // The copy has no entries: the callbacks were bound by code for the original (and would act
    // on it).
    std::unique_ptr<Component> Clone() const override {
        return std::make_unique<PointerEventTrigger>();
    }

private:
    std::vector<Entry> list;
};

}  // namespace keel::engine
