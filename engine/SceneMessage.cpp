/*
 * Queues messages to named scene objects from any thread and delivers them on the main thread.
 * SendMessage appends under the mutex; DeliverDue, registered as each-frame work, takes the due
 * ones out and passes them to the object's components. A sender off the main thread only queues,
 * so delivery has to be started from the main thread, by StartMessageDelivery or a send from
 * there.
 */
#include "engine/SceneMessage.h"

#include <atomic>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include "engine/Handle.h"
#include "engine/Log.h"
#include "engine/RunLater.h"
#include "engine/SceneObject.h"
#include "engine/ThreadSafety.h"
#include "engine/Time.h"
#include "engine/UserCallback.h"

namespace keel::engine {
namespace {

struct Message {
    std::string objectName;
    std::string method;
    std::string argument;
    int64_t sentFrame = -1;  // -1: sent off the main thread, deliverable in the next pass
};

struct MessageQueue {
    Mutex mutex;
    std::deque<Message> messages KEEL_GUARDED_BY(mutex);
    std::atomic<std::thread::id> mainThread{};
    // 0 means not registered yet; AddEachFrame hands out ids from 1.
    int pumpId = 0;
};

MessageQueue& Queue() {
    static MessageQueue queue;
    return queue;
}

void Deliver(const Message& message) {
    SceneObject* object = SceneObject::Find(message.objectName);
    if (!object) {
        LogWarning("message " + message.method + ": no active scene object named \"" +
                   message.objectName + "\"");
        return;
    }
    // A handler may destroy the object or its components: hold handles, re-check each.
    std::vector<Handle<Component>> targets;
    for (const auto& component : object->allComponents())
        targets.emplace_back(component.get());
    bool taken = false;
    for (const auto& target : targets) {
        auto* receiver = dynamic_cast<MessageReceiver*>(target.get());
        if (!receiver) continue;
        const MessageReceiver::Handler* handler = receiver->FindMessage(message.method);
        if (!handler) continue;
        // No break follows: every component with a handler for the method gets the message.
        taken = true;
        MessageReceiver::Handler call = *handler;  // the component may go away during the call
        CallUser("message " + message.method, [&] { call(message.argument); });
    }
    if (!taken) {
        LogWarning("message " + message.method + ": \"" + message.objectName +
                   "\" has no component that takes it");
    }
}

void DeliverDue() {
    auto& q = Queue();
    q.mainThread = std::this_thread::get_id();
    const int64_t frame = Time::frameCount();
    std::vector<Message> due;
    {
        MutexLock lock(q.mutex);
        // Stops at the first message that isn't due, which keeps the sending order. In frame 7, a
        // queue with sentFrame 6, 7, -1 gives up the 6; the -1 waits behind the 7 until frame 8.
        while (!q.messages.empty() && q.messages.front().sentFrame < frame) {
            due.push_back(std::move(q.messages.front()));
            q.messages.pop_front();
        }
    }
    // The lock is released by now, so a handler may call SendMessage; its message carries this
    // frame's number and waits for a later one.
    for (const auto& message : due)
        Deliver(message);
}

void EnsurePump() {
    auto& q = Queue();
    if (q.pumpId == 0) q.pumpId = AddEachFrame(DeliverDue);
    // Called even when already registered: the registration outlives an engine, but the pump that
    // runs it ends with its engine and must be started again in the next.
    EnsureLaterWork();
}

}  // namespace

const MessageReceiver::Handler* MessageReceiver::FindMessage(const std::string& method) const {
    auto found = handlers.find(method);
    return found == handlers.end() ? nullptr : &found->second;
}

// A second handler for the same method replaces the first.
void MessageReceiver::AcceptMessage(std::string method, Handler handler) {
    handlers[std::move(method)] = std::move(handler);
}

void SendMessage(std::string objectName, std::string method, std::string argument) {
    auto& q = Queue();
    const auto mainThread = q.mainThread.load();
    // Until a main thread is recorded, the calling thread counts as the main one and is recorded
    // below.
    const bool onMain = mainThread == std::thread::id{} || mainThread == std::this_thread::get_id();
    Message message{std::move(objectName), std::move(method), std::move(argument),
                    onMain ? Time::frameCount() : -1};
    {
        MutexLock lock(q.mutex);
        q.messages.push_back(std::move(message));
    }
    if (onMain) {
        q.mainThread = std::this_thread::get_id();
        EnsurePump();
    }
}

void StartMessageDelivery() {
    Queue().mainThread = std::this_thread::get_id();
    EnsurePump();
}

// Messages DeliverDue has taken out no longer count, even if their handlers haven't run yet.
size_t pendingMessageCount() {
    auto& q = Queue();
    MutexLock lock(q.mutex);
    return q.messages.size();
}

}  // namespace keel::engine
