// The minimal growable array in which BetterList's pool keeps its per-length records: doubling
// from 4, elements moved (never copied) when it grows.
#pragma once

#include <memory>
#include <utility>

namespace keel {

// Slots from size up to capacity hold value-initialized or moved-from elements, so T needs a
// default constructor and move assignment. Indexing is unchecked: the caller keeps i within 0 to
// size - 1.
template <class T>
class BufferPoolNodeList {
public:
    std::unique_ptr<T[]> buffer;
    int size = 0;
    int capacity = 0;

    void Add(T item) {
        if (!buffer || size == capacity) EnsureCapacity();
        buffer[size++] = std::move(item);
    }

    void Insert(int index, T item) {
        // Growing comes first so that the shift below has a free slot at buffer[size].
        if (!buffer || size == capacity) EnsureCapacity();
        // An index outside the current elements, size itself included, appends instead.
        if (index >= 0 && index < size) {
            // Runs from the end down so that no element is overwritten before it has moved.
            for (int i = size; i > index; --i)
                buffer[i] = std::move(buffer[i - 1]);
            buffer[index] = std::move(item);
            ++size;
        } else {
            Add(std::move(item));
        }
    }

    int Count() const { return size; }

    void EnsureCapacity() {
        const int grown = buffer ? capacity * 2 : 4;
        auto next = std::make_unique<T[]>(static_cast<std::size_t>(grown));
        for (int i = 0; i < size; ++i)
            next[i] = std::move(buffer[i]);
        buffer = std::move(next);
        capacity = grown;
    }

    T& operator[](int i) { return buffer[i]; }
    const T& operator[](int i) const { return buffer[i]; }
};

}  // namespace keel
