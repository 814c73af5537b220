// What the per-frame companions of the two network clients have in common: the flags the
// client's background threads raise for the main thread, the one-shot disconnected callback and
// the failure step that fires it, and the binding to a host object that outlives its scene.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "engine/Component.h"

namespace keel {

// Values a client's background threads share with its updater; they outlive the component.
struct UpdaterFlags {
    std::atomic<bool> connectError{false};
    std::atomic<int> HeartBeatNoReply{0};
};

// Moves the host object of `updater` to the scene root and keeps it across scene changes.
void KeepHostAcrossScenes(engine::Component& updater);
// engine::Destroy for an updater, kept out of this header.
void DestroyUpdater(engine::Component& updater);

// `Link` is the client's UpdaterLink: UpdaterFlags and whatever else that client shares.
template <class Link>
class ClientUpdater : public engine::Component {
public:
    void ListenDisConnected(std::function<void()> dis) { disconnected = std::move(dis); }
    void ConnectedFailed() { link->connectError = true; }
    // The failure step: fires the disconnected callback (one-shot) and clears the flags.
    void OnConnectedFailed() {
        // Everything is cleared before the callback runs, so a callback that arms it again
        // (through Reconnect or OnDisconnected) stays armed.
        std::function<void()> callback = std::move(disconnected);
        disconnected = nullptr;
        link->connectError = false;
        link->HeartBeatNoReply = 0;
        if (callback) callback();
    }

    int HeartBeatNoReply() const { return link->HeartBeatNoReply.load(); }
    bool connectError() const { return link->connectError.load(); }
    bool init() const { return initFlag; }
    const std::shared_ptr<Link>& shared() const { return link; }

protected:
    ClientUpdater() : link(std::make_shared<Link>()) {}

    // The common part of binding a client: a fresh start on a root host that outlives the scene
    // in which the client was made.
    void PrepareBinding() {
        initFlag = false;
        released = false;
        KeepHostAcrossScenes(*this);
    }
    // Its client lets go of it: it does nothing more and is destroyed.
    void Retire() {
        released = true;
        DestroyUpdater(*this);
    }

    std::function<void()> disconnected;
    bool initFlag = false;
    bool released = false;  // set by Retire
    std::shared_ptr<Link> link;
};

}  // namespace keel
