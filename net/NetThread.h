// A background thread of a network client that can be stopped promptly: Stop asks it to end,
// wakes it from its sleep and waits until it has ended, so a stopped thread does nothing more.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace keel {

class NetThread {
public:
    NetThread() = default;
    ~NetThread() { Stop(); }
    NetThread(const NetThread&) = delete;
    NetThread& operator=(const NetThread&) = delete;

    // Stops the running thread, if any, then runs body(std::stop_token) on a new one.
    template <class Body>
    void Start(Body&& body) {
        Stop();
        thread = std::jthread(std::forward<Body>(body));
    }

    void Stop() {
        if (!thread.joinable()) return;
        thread.request_stop();
        // A thread never waits for itself; it sees the request and ends on its own.
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }

    bool running() const { return thread.joinable(); }

    // Sleeps for `duration` or until a stop is requested; false when it was.
    static bool Sleep(const std::stop_token& stop, std::chrono::milliseconds duration) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, stop, duration, [] { return false; });
        return !stop.stop_requested();
    }

private:
    std::jthread thread;
};

}  // namespace keel
