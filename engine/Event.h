// A list of handlers that UI elements and the scene manager invoke. Handlers are added and removed
// by the id `Add` returns, or by the plain function they were added as; removal while invoking is
// safe. Handlers are game code: one that throws is logged and the others still hear the event.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/UserCallback.h"

namespace keel::engine {

template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;
    using FunctionPointer = void (*)(Args...);
    using Id = uint64_t;

    // A plain function is remembered as such, so it can be removed by its address.
    template <class F>
    Id Add(F&& handler) {
        if constexpr (std::is_same_v<std::decay_t<F>, FunctionPointer>) {
            return Insert(handler, Handler(handler));
        } else {
            return Insert(nullptr, Handler(std::forward<F>(handler)));
        }
    }

    // Adds `function` unless it is already there (class-level handlers registered once).
    Id AddOnce(FunctionPointer function) {
        for (auto& entry : entries) {
            if (entry.function == function) return entry.id;
        }
        return Add(function);
    }

    void Remove(Id id) {
        std::erase_if(entries, [id](const Entry& e) { return e.id == id; });
    }
    void Remove(FunctionPointer function) {
        std::erase_if(entries, [function](const Entry& e) { return e.function == function; });
    }
    void RemoveAll() { entries.clear(); }

    bool Contains(FunctionPointer function) const {
        return std::any_of(entries.begin(), entries.end(),
                           [function](const Entry& e) { return e.function == function; });
    }
    size_t count() const { return entries.size(); }

    // Calls every handler present when the call starts and not removed before its turn.
    void Invoke(Args... args) {
        if (entries.empty()) return;
        std::vector<Id> ids;
        ids.reserve(entries.size());
        for (auto& e : entries)
            ids.push_back(e.id);
        for (Id id : ids) {
            auto it = std::find_if(entries.begin(), entries.end(),
                                   [id](const Entry& e) { return e.id == id; });
            if (it == entries.end()) continue;
            Handler handler = it->handler;  // a copy: the handler may remove itself
            CallUser("exception in event handler", [&] { handler(args...); });
        }
    }

    // Engine-style names for UI events.
    Id AddListener(Handler handler) { return Add(std::move(handler)); }
    void RemoveListener(Id id) { Remove(id); }
    void RemoveAllListeners() { RemoveAll(); }

private:
    struct Entry {
        Id id;
        FunctionPointer function;
        Handler handler;
    };

    Id Insert(FunctionPointer function, Handler handler) {
        Id id = ++lastId;
        entries.push_back(Entry{id, function, std::move(handler)});
        return id;
    }

    std::vector<Entry> entries;
    Id lastId = 0;
};

}  // namespace keel::engine
