/*
 * Passes the engine's two visibility callbacks on to the game's handlers through CallUser,
 * skipping a handler that isn't set.
 */
#include "ui/ListenVisable.h"

#include "engine/UserCallback.h"

namespace keel {

void ListenVisable::OnBecameVisible() {
    if (onVisable) engine::CallUser("ListenVisable onVisable", onVisable);
}

void ListenVisable::OnBecameInvisible() {
    if (onInvisable) engine::CallUser("ListenVisable onInvisable", onInvisable);
}

}  // namespace keel
