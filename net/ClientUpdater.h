// What the per-frame companions of the two network clients have in common: the flags the
// client's background threads raise for the main thread, the one-shot connected and disconnected
// callbacks and the failure step that fires the latter, and the binding to a host object that
// outlives its scene.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "engine/Component.h"

namespace keel {

// Values a client's background threads share with its updater; they outlive the component.
// Only plain flags: whichever thread lets go of it last releases nothing of the game's.
struct UpdaterLink {
    std::atomic<bool> connectError{false};
    std::atomic<int> HeartBeatNoReply{0};
};

// Moves the host object of `updater` to the scene root and keeps it across scene changes.
void KeepHostAcrossScenes(engine::Component& updater);
// engine::Destroy for an updater, kept out of this header.
void DestroyUpdater(engine::Component& updater);

class ClientUpdater : public engine::Component {
public:
    void SetOnConnected(std::function<void()> a) { connected = std::move(a); }
    void ListenDisConnected(std::function<void()> dis) { disconnected = std::move(dis); }
    void ConnectedFailed() { link->connectError = true; }
    // The failure step: fires the disconnected callback (one-shot) and clears the flags.
    void OnConnectedFailed();

    int HeartBeatNoReply() const { return link->HeartBeatNoReply.load(); }
    bool connectError() const { return link->connectError.load(); }
    bool init() const { return initFlag; }
    const std::shared_ptr<UpdaterLink>& shared() const { return link; }
    // Its client lets go of it: it does nothing more and is destroyed.
    void Retire();

protected:
    ClientUpdater() : link(std::make_shared<UpdaterLink>()) {}

    // The common part of binding a client: a fresh start on a root host that outlives the scene
    // in which the client was made. A failure reported for an earlier connection is forgotten.
    void PrepareBinding();
    // Takes the connected callback (one-shot) and runs it; false when the callback destroyed
    // this updater.
    bool RunConnected();

    std::function<void()> connected;
    std::function<void()> disconnected;
    bool initFlag = false;
    bool released = false;  // set by Retire
    std::shared_ptr<UpdaterLink> link;
};

}  // namespace keel
