// Messages sent by name to a named scene object, the way a platform side (the Android runtime)
// talks to game components: queued from any thread, delivered on the main thread in the next
// frame (the first whose frame count is past the sending one) to every component of the first
// active object of that name that takes the message.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace keel::engine {

// Mixed into a component that takes messages; the component names each message it takes.
class MessageReceiver {
public:
    using Handler = std::function<void(const std::string& argument)>;
    virtual ~MessageReceiver() = default;

    // The handler of `method`, or none.
    const Handler* FindMessage(const std::string& method) const;

protected:
    void AcceptMessage(std::string method, Handler handler);

private:
    std::map<std::string, Handler> handlers;
};

// Queues `method` with its text argument (empty when the message has none) for the object named
// `objectName`. Safe from any thread; a message sent off the main thread is delivered once the
// main thread runs the queue (it does from its first message or bridge call on).
void SendMessage(std::string objectName, std::string method, std::string argument = {});

// Main thread: records it as the thread messages are delivered on, and makes sure the current
// engine delivers them. The Android bridge calls it on every use, so the answers to a call may
// come from any thread.
void StartMessageDelivery();

// Messages queued and not yet delivered (for tests and diagnostics).
size_t pendingMessageCount();

}  // namespace keel::engine
