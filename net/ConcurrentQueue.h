// A first-in first-out queue that any thread may push to and pop from; the network clients hand
// parsed frames to the main thread through it and pool their records in it.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace keel {

template <class T>
class ConcurrentQueue {
public:
    void Enqueue(T value) {
        std::lock_guard lock(mutex);
        items.push_back(std::move(value));
    }
    // The oldest item, or none when the queue is empty.
    std::optional<T> TryDequeue() {
        std::lock_guard lock(mutex);
        if (items.empty()) return std::nullopt;
        std::optional<T> front(std::move(items.front()));
        items.pop_front();
        return front;
    }
    bool IsEmpty() const {
        std::lock_guard lock(mutex);
        return items.empty();
    }
    size_t Count() const {
        std::lock_guard lock(mutex);
        return items.size();
    }

private:
    mutable std::mutex mutex;
    std::deque<T> items;
};

}  // namespace keel
