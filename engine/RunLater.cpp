#include "engine/RunLater.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "engine/FrameTask.h"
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

struct PumpGuard {
    ~PumpGuard() {
        auto& s = State();
        s.running = false;
        s.engine = nullptr;
        s.queue.clear();
    }
};

void RunDue() {
    auto& s = State();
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
    Engine* current = Engine::TryCurrent();
    if (!current || (s.running && s.engine == current)) return;
    s.running = true;
    s.engine = current;
    current->StartTask(Pump());
}

void RunLater(std::function<void()> work, double seconds) {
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
