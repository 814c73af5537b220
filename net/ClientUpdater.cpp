/*
 * Implements the steps shared by the clients' per-frame updaters: binding to a lasting host,
 * firing the one-shot callbacks and retiring. Both callbacks are moved out of their member before
 * they run, so each registration fires at most once.
 */
#include "net/ClientUpdater.h"

#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/UserCallback.h"

namespace keel {

void KeepHostAcrossScenes(engine::Component& updater) {
    if (updater.transform() && updater.transform()->parent())
        updater.transform()->SetParent(nullptr);
    if (updater.sceneObject()) updater.sceneObject()->DontDestroyOnLoad();
}

void DestroyUpdater(engine::Component& updater) {
    engine::Destroy(&updater);
}

void ClientUpdater::OnConnectedFailed() {
    // Everything is cleared before the callback runs, so a callback that arms it again
    // (through Reconnect or OnDisconnected) stays armed.
    std::function<void()> callback = std::move(disconnected);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly.
    disconnected = nullptr;
    link->connectError = false;
    link->HeartBeatNoReply = 0;
    if (callback) engine::CallUser("network disconnected callback", callback);
}

// Resets the existing link instead of replacing it, so threads that share it stay connected;
// callbacks already set are kept.
void ClientUpdater::PrepareBinding() {
    initFlag = false;
    released = false;
    link->connectError = false;
    link->HeartBeatNoReply = 0;
    KeepHostAcrossScenes(*this);
}

void ClientUpdater::Retire() {
    released = true;
    DestroyUpdater(*this);
}

bool ClientUpdater::RunConnected() {
    std::function<void()> callback = std::move(connected);
    connected = nullptr;
    if (callback) engine::CallUser("network connected callback", callback);
    // Read after the callback, which may have called Retire.
    return !released;
}

}  // namespace keel
