// Calling game code from the engine and the framework: an exception escaping a callback is written
// to the error log and the caller goes on with its next step, and a callback may destroy the very
// object that called it, so the caller asks whether that object still lives before it goes on.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "engine/Handle.h"
#include "engine/Log.h"

namespace keel::engine {

// Runs `call`; an exception is logged as "<what>: <message>". Returns whether it returned normally.
template <class F>
bool CallUser(std::string_view what, F&& call) noexcept {
    try {
        std::forward<F>(call)();
        return true;
    } catch (const std::exception& e) {
        LogError(std::string(what) + ": " + e.what());
    } catch (...) {
        LogError(std::string(what) + ": unknown exception");
    }
    return false;
}

// Runs `call` as CallUser does, then tells whether `owner` still lives: the caller must not touch
// the owner's state when this is false (the callback destroyed it immediately).
template <class Owner, class F>
[[nodiscard]] bool CallUserThenAlive(const Handle<Owner>& owner, std::string_view what,
                                     F&& call) noexcept {
    CallUser(what, std::forward<F>(call));
    return static_cast<bool>(owner);
}

}  // namespace keel::engine
