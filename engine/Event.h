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
            if (!entry.removed && entry.function == function) return entry.id;
        }
        return Add(function);
    }

    void Remove(Id id) {
        RemoveWhere([id](const Entry& e) { return e.id == id; });
    }
    void Remove(FunctionPointer function) {
        RemoveWhere([function](const Entry& e) { return e.function == function; });
    }
    void RemoveAll() {
        RemoveWhere([](const Entry&) { return true; });
    }

    bool Contains(FunctionPointer function) const {
        return std::any_of(entries.begin(), entries.end(), [function](const Entry& e) {
            return !e.removed && e.function == function;
        });
    }
    size_t count() const {
        return static_cast<size_t>(std::count_if(entries.begin(), entries.end(),
                                                 [](const Entry& e) { return !e.removed; }));
    }

    // Calls every handler present when the call starts and not removed before its turn. While
    // handlers run, removed entries are only marked (and dropped once the outermost call ends),
    // so the entries keep their places and invoking allocates nothing.
    void Invoke(Args... args) {
        const size_t present = entries.size();
        if (present == 0) return;
        struct Running {
            Event& event;
            explicit Running(Event& e) : event(e) { ++event.invoking; }
            ~Running() {
                if (--event.invoking == 0 && event.marked) event.DropMarked();
            }
        } running(*this);
        for (size_t i = 0; i < present; ++i) {
            if (entries[i].removed) continue;
            Handler handler = entries[i].handler;  // a copy: the handler may add handlers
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
        bool removed = false;
    };

    template <class Pred>
    void RemoveWhere(Pred pred) {
        if (invoking == 0) {
            std::erase_if(entries, pred);
            return;
        }
        for (auto& e : entries) {
            if (!e.removed && pred(e)) e.removed = marked = true;
        }
    }
    void DropMarked() {
        std::erase_if(entries, [](const Entry& e) { return e.removed; });
        marked = false;
    }

    Id Insert(FunctionPointer function, Handler handler) {
        Id id = ++lastId;
        entries.push_back(Entry{id, function, std::move(handler), false});
        return id;
    }

    std::vector<Entry> entries;
    Id lastId = 0;
    int invoking = 0;     // calls of Invoke under way (handlers may invoke again)
    bool marked = false;  // entries removed while invoking, to drop afterwards
};

}  // namespace keel::engine
