// A first-in first-out queue that any thread may push to and pop from; the network clients pool
// their receive records in it.
#pragma once

#include <deque>
#include <optional>
#include <utility>
#include <vector>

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
    // Moves up to `most` of the oldest items to the back of `out`.
    void TryDequeueMany(std::vector<T>& out, size_t most) {
        engine::MutexLock lock(mutex);
        for (; most > 0 && !items.empty(); --most) {
            out.push_back(std::move(items.front()));
            items.pop_front();
        }
    }
    // Appends the last `count` items of `from`, taking them out of it.
    void EnqueueMany(std::vector<T>& from, size_t count) {
        engine::MutexLock lock(mutex);
        for (size_t i = from.size() - count; i < from.size(); ++i)
            items.push_back(std::move(from[i]));
        from.resize(from.size() - count);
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
