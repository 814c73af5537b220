// A first-in first-out queue that any thread may push to and pop from; the network clients pool
// their receive records in it.
#pragma once

#include <deque>
#include <optional>
#include <utility>

#include "engine/ThreadSafety.h"

namespace keel {

template <class T>
class ConcurrentQueue {
public:
    void Enqueue(T value) {
        engine::MutexLock lock(mutex);
        items.push_back(std::move(value));
    }
    // The oldest item, or none when the queue is empty.
    std::optional<T> TryDequeue() {
        engine::MutexLock lock(mutex);
        if (items.empty()) return std::nullopt;
        std::optional<T> front(std::move(items.front()));
        items.pop_front();
        return front;
    }
    bool IsEmpty() const {
        engine::MutexLock lock(mutex);
        return items.empty();
    }
    size_t Count() const {
        engine::MutexLock lock(mutex);
        return items.size();
    }

private:
    mutable engine::Mutex mutex;
    std::deque<T> items KEEL_GUARDED_BY(mutex);
};

}  // namespace keel
