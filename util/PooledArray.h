// The fixed-length array a BetterList holds and its pool keeps: unlike std::vector<bool>, it gives
// real references for every element type, bool included.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

namespace keel {

template <class T>
class PooledArray {
public:
    PooledArray() = default;
    // `length` value-initialised elements.
    explicit PooledArray(std::size_t length)
        : items(length ? std::make_unique<T[]>(length) : nullptr), length(length) {}
    PooledArray(PooledArray&& other) noexcept
        : items(std::move(other.items)), length(std::exchange(other.length, 0)) {}
    PooledArray& operator=(PooledArray&& other) noexcept {
        items = std::move(other.items);
        length = std::exchange(other.length, 0);
        return *this;
    }

    bool empty() const { return length == 0; }
    std::size_t size() const { return length; }
    T* data() { return items.get(); }
    const T* data() const { return items.get(); }
    T& operator[](std::size_t i) { return items[i]; }
    const T& operator[](std::size_t i) const { return items[i]; }
    T* begin() { return data(); }
    T* end() { return data() + length; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + length; }

private:
    std::unique_ptr<T[]> items;
    std::size_t length = 0;
};

}  // namespace keel
