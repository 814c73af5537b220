#include "engine/RepeatedLog.h"

#include <atomic>
#include <mutex>
#include <set>

#include "engine/Time.h"

namespace keel::engine {
namespace {

// A second, less a microsecond: clock readings in seconds lose that much in their differences.
constexpr double kSecond = 1.0 - 1e-6;

// Every RepeatedLog alive, for FlushAll; `owed` counts those with lines left out, so a frame
// with nothing owed costs one atomic read.
struct Registry {
    std::mutex mutex;
    std::set<RepeatedLog*> logs;
    std::atomic<int> owed{0};
};

Registry& Logs() {
    static Registry* registry = new Registry;  // outlives the static RepeatedLogs that use it
    return *registry;
}

double Now() {
    return Time::clock().RealSeconds();
}

}  // namespace

RepeatedLog::RepeatedLog(LogLevel lineLevel) : level(lineLevel) {
    Registry& r = Logs();
    std::lock_guard lock(r.mutex);
    r.logs.insert(this);
}

RepeatedLog::~RepeatedLog() {
    {
        Registry& r = Logs();
        std::lock_guard lock(r.mutex);
        r.logs.erase(this);
    }
    uint64_t count = 0;
    {
        MutexLock lock(mutex);
        count = Take();
    }
    if (count > 0) Log(level, Summary(count));
}

std::string RepeatedLog::Summary(uint64_t count) {
    return "… " + std::to_string(count) + " more in the last second";
}

uint64_t RepeatedLog::TakeEnded(double now) {
    // A clock that went back (another one installed) ends the second too.
    if (!open || (now >= openedAt && now - openedAt < kSecond)) return 0;
    return Take();
}

uint64_t RepeatedLog::Take() {
    open = false;
    uint64_t count = leftOut;
    if (count > 0) --Logs().owed;
    leftOut = 0;
    return count;
}

bool RepeatedLog::Admit() {
    const double now = Now();
    uint64_t ended = 0;
    bool write = false;
    {
        MutexLock lock(mutex);
        ended = TakeEnded(now);
        if (!open) {
            open = true;
            openedAt = now;
            write = true;
        } else if (leftOut++ == 0) {
            ++Logs().owed;
        }
    }
    // Written outside the lock: the sink may take its time, and lines keep their order (the
    // summary of the last second before the first line of this one).
    if (ended > 0) Log(level, Summary(ended));
    return write;
}

void RepeatedLog::Write(std::string_view text) {
    if (Admit()) Log(level, text);
}

void RepeatedLog::Flush() {
    uint64_t count = 0;
    {
        MutexLock lock(mutex);
        count = TakeEnded(Now());
    }
    if (count > 0) Log(level, Summary(count));
}

void RepeatedLog::FlushAll() {
    Registry& r = Logs();
    if (r.owed.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard lock(r.mutex);
    for (RepeatedLog* log : r.logs)
        log->Flush();
}

}  // namespace keel::engine
