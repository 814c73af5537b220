/*
 * Records the thread that made the engine and collects start functions asked for from any thread,
 * which the frame loop then takes as one batch and runs.
 */
#include "engine/MainThread.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "engine/ThreadSafety.h"

namespace keel::engine {
namespace {

std::atomic<std::thread::id> mainThread{};

struct Starts {
    Mutex mutex;
    std::vector<void (*)()> asked KEEL_GUARDED_BY(mutex);
    std::atomic<bool> any{false};  // lets a frame with nothing asked skip the lock
};

Starts& Pending() {
    static Starts starts;
    return starts;
}

}  // namespace

void NoteMainThread() {
    mainThread = std::this_thread::get_id();
}

bool OnMainThread() {
    const auto main = mainThread.load();
    return main == std::thread::id{} || main == std::this_thread::get_id();
}

void RunOnMainThreadSoon(void (*start)()) {
    auto& p = Pending();
    MutexLock lock(p.mutex);
    // Duplicates are found by function address, so two requests for the same function leave one
    // entry.
    if (std::find(p.asked.begin(), p.asked.end(), start) == p.asked.end()) p.asked.push_back(start);
    p.any = true;
}

void RunMainThreadStarts() {
    auto& p = Pending();
    if (!p.any.load()) return;
    std::vector<void (*)()> run;
    {
        MutexLock lock(p.mutex);
        // Taking the list out lets the functions run without the lock: one that calls
        // RunOnMainThreadSoon doesn't deadlock, and its request waits for the next pass.
        run.swap(p.asked);
        p.any = false;
    }
    for (auto start : run)
        start();
}

}  // namespace keel::engine
