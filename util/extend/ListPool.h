// A process-wide pool of lists of one element type, safe from any thread: Get takes the oldest
// list kept (or a new empty one), Release clears a list and keeps it while fewer than `Capacity`
// (100) are kept, and drops it otherwise. Lists move in and out, so a kept list keeps its storage.
#pragma once

#include <deque>
#include <vector>

#include "engine/ThreadSafety.h"

namespace keel::extend {

template <class T>
class ListPoolOf {
public:
    ListPoolOf() = delete;

    static std::vector<T> Get() {
        auto& s = state();
        engine::MutexLock lock(s.mutex);
        if (s.pool.empty()) return {};
        std::vector<T> list = std::move(s.pool.front());
        s.pool.pop_front();
        return list;
    }

    static void Release(std::vector<T>&& l) {
        auto& s = state();
        engine::MutexLock lock(s.mutex);
        if (static_cast<int>(s.pool.size()) >= s.capacity) return;  // dropped as it is
        l.clear();
        s.pool.push_back(std::move(l));
    }

    // Takes effect at the next Release; lists already kept stay.
    static void SetCapacity(int capa) {
        auto& s = state();
        engine::MutexLock lock(s.mutex);
        s.capacity = capa;
    }
    static int Capacity() {
        auto& s = state();
        engine::MutexLock lock(s.mutex);
        return s.capacity;
    }
    static int count() {
        auto& s = state();
        engine::MutexLock lock(s.mutex);
        return static_cast<int>(s.pool.size());
    }

private:
    struct State {
        engine::Mutex mutex;
        std::deque<std::vector<T>> pool KEEL_GUARDED_BY(mutex);
        int capacity KEEL_GUARDED_BY(mutex) = 100;
    };
    static State& state() {
        static State s;
        return s;
    }
};

}  // namespace keel::extend
