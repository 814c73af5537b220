#include "engine/RunLater.h"

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "engine/FrameTask.h"
#include "engine/ThreadSafety.h"
#include "engine/Time.h"
#include "engine/UserCallback.h"

namespace keel::engine {
namespace {

struct Later {
    std::function<void()> work;
    double due = 0;
    int64_t postedFrame = 0;
};

// The pump is an ownerless frame task of one engine; when that engine ends, the task's frame
// is destroyed and its guard tells the next caller to start a new pump in the next engine.
struct PumpState {
    Engine* engine = nullptr;
    bool running = false;
    std::vector<Later> queue;
    std::map<int, std::function<void()>> eachFrame;
    int lastId = 0;
};

PumpState& State() {
    static PumpState state;
    return state;
}

// Work handed over from other threads (an SDK calling back on its own); the main thread takes it
// into the queue at the start of its next pass, and its delay counts from there.
struct Inbox {
    Mutex mutex;
    std::vector<Later> items KEEL_GUARDED_BY(mutex);
    std::atomic<std::thread::id> mainThread{};
};

Inbox& Handover() {
    static Inbox inbox;
    return inbox;
}

bool OffTheMainThread() {
    const auto main = Handover().mainThread.load();
    return main != std::thread::id{} && main != std::this_thread::get_id();
}

void TakeHandedOver(PumpState& s, double now, int64_t frame) {
    std::vector<Later> handed;
    {
        auto& inbox = Handover();
        MutexLock lock(inbox.mutex);
        handed.swap(inbox.items);
    }
    for (auto& item : handed)
        s.queue.push_back(Later{std::move(item.work), now + item.due, frame});
}

struct PumpGuard {
    ~PumpGuard() {
        auto& s = State();
        s.running = false;
        s.engine = nullptr;
        s.queue.clear();
        std::vector<Later> dropped;
        auto& inbox = Handover();
        MutexLock lock(inbox.mutex);
        dropped.swap(inbox.items);
    }
};

void RunDue() {
    auto& s = State();
    Handover().mainThread = std::this_thread::get_id();
    TakeHandedOver(s, Time::clock().RealSeconds(), Time::frameCount());
    // Each-frame work may register or remove entries: walk a copy of the ids.
    std::vector<int> ids;
    for (const auto& entry : s.eachFrame)
        ids.push_back(entry.first);
    for (int id : ids) {
        auto found = s.eachFrame.find(id);
        if (found == s.eachFrame.end()) continue;
        auto work = found->second;
        CallUser("each-frame work", work);
    }
    const double now = Time::clock().RealSeconds();
    const int64_t frame = Time::frameCount();
    std::vector<Later> due;
    std::vector<Later> waiting;
    for (auto& item : s.queue) {
        (item.postedFrame < frame && item.due <= now ? due : waiting).push_back(std::move(item));
    }
    s.queue = std::move(waiting);
    for (auto& item : due)
        CallUser("queued work", item.work);
}

FrameTask Pump() {
    PumpGuard guard;
    for (;;) {
        co_await NextFrame{};
        RunDue();
    }
}

}  // namespace

void EnsureLaterWork() {
    auto& s = State();
    Handover().mainThread = std::this_thread::get_id();
    Engine* current = Engine::TryCurrent();
    if (!current || (s.running && s.engine == current)) return;
    s.running = true;
    s.engine = current;
    current->StartTask(Pump());
}

void RunLater(std::function<void()> work, double seconds) {
    if (OffTheMainThread()) {
        auto& inbox = Handover();
        MutexLock lock(inbox.mutex);
        inbox.items.push_back(Later{std::move(work), seconds, 0});
        return;
    }
    EnsureLaterWork();
    if (!Engine::TryCurrent()) return;
    State().queue.push_back(
        Later{std::move(work), Time::clock().RealSeconds() + seconds, Time::frameCount()});
}

int AddEachFrame(std::function<void()> work) {
    EnsureLaterWork();
    auto& s = State();
    s.eachFrame.emplace(++s.lastId, std::move(work));
    return s.lastId;
}

void RemoveEachFrame(int id) {
    State().eachFrame.erase(id);
}

}  // namespace keel::engine
