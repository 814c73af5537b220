// A growable list whose backing arrays come from, and go back to, a pool shared by all lists of
// the same element type, kept by exact array length. Plain doubling reuses pooled arrays, so a
// list released and rebuilt every frame allocates nothing once warm. Pooled arrays whose length
// is not a power of two are dropped after collectCondition frames without use (one length looked
// at per frame). Main thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "engine/Errors.h"
#include "engine/Time.h"
#include "util/BufferPoolNodeList.h"
#include "util/PooledArray.h"

namespace keel {

template <class T>
class BetterList {
public:
    using Array = PooledArray<T>;  // its size is the array length; never 0 while held

    // Left and right element; above 0 means the left one belongs after the right one.
    using CompareFunc = std::function<int(const T&, const T&)>;

    // One record per array length: the free arrays of that length, oldest first.
    struct BufferPoolNode {
        int bufferLength = 0;
        int lastUsedFrame = 0;
        std::list<Array> bufferPool;
    };

    struct PoolNodeCompare {
        int Compare(const BufferPoolNode& a, const BufferPoolNode& b) const {
            return a.bufferLength - b.bufferLength;
        }
    };

    Array buffer;  // empty: no array
    int size = 0;

    BetterList() = default;
    ~BetterList() { Release(); }
    BetterList(const BetterList&) = delete;
    BetterList& operator=(const BetterList&) = delete;

    // Checked against the array's length, not against `size`.
    T& operator[](int i) { return At(i); }
    const T& operator[](int i) const { return const_cast<BetterList*>(this)->At(i); }

    // Elements 0 to size - 1, with `size` read again at every step.
    class Iterator {
    public:
        Iterator(BetterList* owner, int index) : list(owner), i(index) {}
        T& operator*() const { return list->buffer[static_cast<std::size_t>(i)]; }
        Iterator& operator++() {
            ++i;
            return *this;
        }
        bool operator!=(const Iterator&) const { return !list->buffer.empty() && i < list->size; }
        bool operator==(const Iterator& other) const { return !(*this != other); }

    private:
        BetterList* list;
        int i;
    };
    Iterator begin() { return Iterator(this, 0); }
    Iterator end() { return Iterator(this, 0); }
    Iterator GetEnumerator() { return begin(); }

    void Reserve(int capacity) {
        RefuseWhileSorting();
        if (buffer.empty() || length() < capacity) ResizeBuffer(true, capacity);
    }

    void Clear() {
        RefuseWhileSorting();
        size = 0;
    }

    void Release() {
        RefuseWhileSorting();
        size = 0;
        RecycleBuffer(std::move(buffer));
        buffer = Array();
    }

    void Add(const T& item) {
        RefuseWhileSorting();
        if (buffer.empty() || size == length()) {
            T copy = item;  // `item` may live in the array that is about to move
            ResizeBuffer(true, 1);
            buffer[static_cast<std::size_t>(size++)] = std::move(copy);
            return;
        }
        buffer[static_cast<std::size_t>(size++)] = item;
    }

    void AddRange(std::span<const T> collection, int rangeCount) {
        InsertRange(size, 0, collection, rangeCount);
    }

    // An index outside 0 to size - 1 appends.
    void Insert(int index, const T& item) {
        RefuseWhileSorting();
        T copy = item;
        if (buffer.empty() || size == length()) ResizeBuffer(true, 1);
        if (index >= 0 && index < size) {
            auto* data = buffer.data();
            std::move_backward(data + index, data + size, data + size + 1);
            data[index] = std::move(copy);
            ++size;
        } else {
            Add(copy);
        }
    }

    void InsertRange(int index, std::span<const T> collection, int rangeCount) {
        InsertRange(index, 0, collection, rangeCount);
    }

    // `collection` with no data is none (nothing happens). Throws engine::ArgumentRangeError,
    // before changing anything, for an index below 0 or above `size`, for a start index above
    // `size` or below 0, and for a range that runs past the end of the collection.
    void InsertRange(int index, int collectionStartIndex, std::span<const T> collection,
                     int rangeCount) {
        RefuseWhileSorting();
        if (collection.data() == nullptr) return;
        if (index < 0 || index > size) {
            throw engine::ArgumentRangeError("index", "Index must be within the list.");
        }
        const int n = static_cast<int>(std::min<std::size_t>(
            collection.size(), static_cast<std::size_t>(std::max(rangeCount, 0))));
        if (n <= 0) return;
        if (collectionStartIndex < 0 || collectionStartIndex > size) {
            throw engine::ArgumentRangeError("collectionStartIndex",
                                             "The start index must be within the list.");
        }
        if (static_cast<std::size_t>(collectionStartIndex) + static_cast<std::size_t>(n) >
            collection.size()) {
            throw engine::ArgumentRangeError("rangeCount",
                                             "The range runs past the end of the collection.");
        }
        const T* source = collection.data() + collectionStartIndex;
        Array aliasCopy;
        if (!buffer.empty() && source >= buffer.data() && source < buffer.data() + buffer.size()) {
            aliasCopy = Array(static_cast<std::size_t>(n));  // inserting a list into itself
            std::copy(source, source + n, aliasCopy.data());
            source = aliasCopy.data();
        }
        if (static_cast<int64_t>(size) + n > std::numeric_limits<int>::max()) {
            throw engine::ArgumentRangeError("rangeCount", "The list would be too long.");
        }
        if (buffer.empty() || size + n > length()) ResizeBuffer(true, size + n);
        auto* data = buffer.data();
        if (index < size) std::move_backward(data + index, data + size, data + size + n);
        std::copy(source, source + n, data + index);
        size += n;
    }

    bool Contains(const T& item) const {
        if (buffer.empty()) return false;
        return IndexOfIn(item) >= 0;
    }

    // Throws engine::ArgumentError when the list has no array.
    int IndexOf(const T& item) const {
        if (buffer.empty()) throw engine::ArgumentError("array");
        return IndexOfIn(item);
    }

    bool Remove(const T& item) {
        if (buffer.empty()) return false;
        const int i = IndexOfIn(item);
        if (i < 0) return false;
        RemoveAt(i);
        return true;
    }

    void RemoveAt(int index) {
        RefuseWhileSorting();
        if (index < 0 || buffer.empty() || index >= size) return;
        --size;
        auto* data = buffer.data();
        std::move(data + index + 1, data + size + 1, data + index);
        data[size] = T{};
    }

    // The last element, removed; a value-initialised T when there is none.
    T Pop() {
        RefuseWhileSorting();
        if (buffer.empty() || size == 0) return T{};
        --size;
        T item = std::move(buffer[static_cast<std::size_t>(size)]);
        buffer[static_cast<std::size_t>(size)] = T{};
        return item;
    }

    // Trims, then gives the list's own array (empty when the list is): valid until the list next
    // grows, trims or is released.
    std::span<T> ToArray() {
        Trim();
        return std::span<T>(buffer.data(), buffer.size());
    }

    // Stable: equal elements keep their order, and the result is the one of an exchange sort that
    // swaps neighbours while the left belongs after the right. In place, so sorting takes no array
    // from the pool and leaves none behind: insertion-sorted blocks, merged through the array's
    // unused tail where it is long enough and by rotations where it is not.
    // The comparer must not change the list: a change it tries raises InvalidOperationError, and
    // an exception out of the comparer leaves the list holding all its elements, partly sorted.
    void Sort(const CompareFunc& comparer) { SortWith(comparer); }
    template <class F>
    void SortWith(F&& comparer) {
        const Index n = size;
        if (n < 2) return;
        RefuseWhileSorting();
        sorting = true;
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{sorting};
        // less(x, y): y belongs after x, the one question the comparer answers.
        auto less = [&](const T& x, const T& y) { return comparer(y, x) > 0; };
        T* data = buffer.data();
        constexpr Index kBlock = 20;
        for (Index a = 0; a < n; a += kBlock) {
            const Index b = std::min(a + kBlock, n);
            for (Index i = a + 1; i < b; ++i) {
                for (Index j = i; j > a && less(data[j], data[j - 1]); --j)
                    std::swap(data[j - 1], data[j]);
            }
        }
        // The array's unused tail (its contents are unspecified anyway) serves as the merge
        // buffer where it is long enough.
        T* const spare = data + n;
        const Index room = length() - n;
        for (Index block = kBlock; block < n; block *= 2) {
            for (Index a = 0; a + block < n; a += 2 * block) {
                const Index m = a + block;
                const Index b = std::min(a + 2 * block, n);
                if (!less(data[m], data[m - 1])) continue;  // the two runs are already in order
                if (block <= room) {
                    BufferedMerge(data, a, m, b, spare, less);
                } else {
                    SymMerge(data, a, m, b, less);
                }
            }
        }
    }

    // Makes the array exactly `size` long (none when empty).
    void Trim() {
        RefuseWhileSorting();
        if (size <= 0) {
            RecycleBuffer(std::move(buffer));
            buffer = Array();
        } else if (size < length()) {
            ResizeBuffer(false, size);
        }
    }

    // The array's length (the capacity); 0 without an array.
    int length() const { return static_cast<int>(buffer.size()); }

    // ---- the pool of this element type ----

    static inline int collectIndex = 0;
    static inline int lastCleanFrame = 0;
    static inline int collectCondition = 12000;

    static bool IsPowerOfTwo(int n) { return (n & (n - 1)) == 0; }

    // Free arrays per pooled length, ascending (for tests and diagnostics).
    static std::vector<std::pair<int, int>> PoolSnapshot() {
        std::vector<std::pair<int, int>> out;
        Pool& p = pool();
        for (int i = 0; i < p.bufferMap.Count(); ++i) {
            out.emplace_back(p.bufferMap[i]->bufferLength,
                             static_cast<int>(p.bufferMap[i]->bufferPool.size()));
        }
        return out;
    }
    static int FreeArrays(int arrayLength) {
        for (auto [len, count] : PoolSnapshot()) {
            if (len == arrayLength) return count;
        }
        return 0;
    }

private:
    struct Pool {
        std::list<Array> invalidNode;  // spare linked-list nodes holding no array
        BufferPoolNodeList<std::unique_ptr<BufferPoolNode>> bufferMap;
        BufferPoolNode cachedSerchNode;
        PoolNodeCompare poolCompare;
    };
    // Never destroyed: lists with static storage may give their arrays back during exit.
    static Pool& pool() {
        static Pool* p = new Pool;
        return *p;
    }

    // Sorting merges through the array's unused tail and keeps pointers into the array.
    void RefuseWhileSorting() const {
        if (sorting) [[unlikely]]
            ThrowSorting();
    }
    // Out of line, so the check costs the list's hot operations nothing but a test.
    [[noreturn, gnu::cold, gnu::noinline]] static void ThrowSorting() {
        throw engine::InvalidOperationError("The list cannot change while it is being sorted.");
    }
    bool sorting = false;

    static int CurrentFrame() { return static_cast<int>(engine::Time::frameCount()); }

    T& At(int i) {
        if (buffer.empty()) {
            throw engine::InvalidOperationError(
                "Object reference not set to an instance of an object.");
        }
        if (i < 0 || i >= length()) {
            throw engine::IndexError("Index was outside the bounds of the array.");
        }
        return buffer[static_cast<std::size_t>(i)];
    }

    int IndexOfIn(const T& item) const {
        for (int i = 0; i < size; ++i) {
            if (buffer[static_cast<std::size_t>(i)] == item) return i;
        }
        return -1;
    }

    void ResizeBuffer(bool bExpand, int min) {
        int64_t minLength;
        int64_t desiredLength;
        BufferPoolNode* node;
        if (bExpand) {
            const int64_t current = length();
            if (buffer.empty()) {
                minLength = std::max<int64_t>(32, min);
                desiredLength = 32;
            } else {
                minLength = std::max<int64_t>({current + 1, 32, min});
                desiredLength = std::max<int64_t>(2 * current, 32);
            }
            if (desiredLength < min) desiredLength = std::max<int64_t>(32, min) / 32 * 64;
            if (desiredLength > std::numeric_limits<int>::max()) {
                desiredLength = std::max<int64_t>(minLength, std::numeric_limits<int>::max());
            }
            if (minLength > std::numeric_limits<int>::max()) {
                throw engine::ArgumentRangeError("min", "The list would be too long.");
            }
            node = GetCachedBufferPoolNode(static_cast<int>(minLength),
                                           static_cast<int>(desiredLength), false);
        } else {
            minLength = desiredLength = min;
            node = GetCachedBufferPoolNode(min, min, true);
        }
        Array next;
        Pool& p = pool();
        if (!node->bufferPool.empty()) {
            next = std::move(node->bufferPool.front());
            node->bufferPool.front() = Array();
            p.invalidNode.splice(p.invalidNode.end(), node->bufferPool, node->bufferPool.begin());
        } else {
            next = Array(static_cast<std::size_t>(node->bufferLength));
        }
        std::move(buffer.begin(), buffer.begin() + size, next.begin());
        RecycleBuffer(std::move(buffer));
        buffer = std::move(next);
    }

    using Index = std::ptrdiff_t;

    // Merges the sorted runs [a, m) and [m, b) stably through `buffer` (room for m - a).
    template <class Less>
    static void BufferedMerge(T* data, Index a, Index m, Index b, T* buffer, Less& less) {
        T* const bufferEnd = std::move(data + a, data + m, buffer);
        T* left = buffer;
        Index right = m, out = a;
        // The places out to right are free exactly as long as the buffer still holds left to
        // bufferEnd: what the buffer holds goes back there on the way out, a throwing comparer too.
        struct PutBack {
            T*& left;
            T* const end;
            T* const data;
            Index& out;
            ~PutBack() { std::move(left, end, data + out); }
        } putBack{left, bufferEnd, data, out};
        while (left < bufferEnd && right < b) {
            // The right one goes first only when the left one belongs after it.
            if (less(data[right], *left)) {
                data[out++] = std::move(data[right++]);
            } else {
                data[out++] = std::move(*left++);
            }
        }
    }

    // Merges the sorted runs [a, m) and [m, b) in place, stably: the larger of the two middle
    // pieces changes sides by one rotation and each side is merged again.
    template <class Less>
    static void SymMerge(T* data, Index a, Index m, Index b, Less& less) {
        if (m - a == 1) {  // one element on the left: it goes before the first that is not less
            Index i = m, j = b;
            while (i < j) {
                const Index h = i + (j - i) / 2;
                if (less(data[h], data[a])) {
                    i = h + 1;
                } else {
                    j = h;
                }
            }
            std::rotate(data + a, data + a + 1, data + i);
            return;
        }
        if (b - m == 1) {  // one element on the right: it goes after the last that is not more
            Index i = a, j = m;
            while (i < j) {
                const Index h = i + (j - i) / 2;
                if (!less(data[m], data[h])) {
                    i = h + 1;
                } else {
                    j = h;
                }
            }
            std::rotate(data + i, data + m, data + m + 1);
            return;
        }
        const Index mid = a + (b - a) / 2;
        const Index n = mid + m;
        Index start = m > mid ? n - b : a;
        Index r = m > mid ? mid : m;
        const Index p = n - 1;
        while (start < r) {
            const Index c = start + (r - start) / 2;
            if (!less(data[p - c], data[c])) {
                start = c + 1;
            } else {
                r = c;
            }
        }
        const Index end = n - start;
        if (start < m && m < end) std::rotate(data + start, data + m, data + end);
        if (a < start && start < mid) SymMerge(data, a, start, mid, less);
        if (mid < end && end < b) SymMerge(data, mid, end, b, less);
    }

    static void RecycleBuffer(Array&& dirtyBuffer) {
        if (dirtyBuffer.empty()) return;
        const int arrayLength = static_cast<int>(dirtyBuffer.size());
        BufferPoolNode* node = GetCachedBufferPoolNode(arrayLength, arrayLength, true);
        AppendBufferNode(node->bufferPool, std::move(dirtyBuffer));
    }

    static void AppendBufferNode(std::list<Array>& bufferPool, Array&& recyclingBuffer) {
        Pool& p = pool();
        if (!p.invalidNode.empty()) {
            auto last = std::prev(p.invalidNode.end());
            *last = std::move(recyclingBuffer);
            bufferPool.splice(bufferPool.end(), p.invalidNode, last);
        } else {
            bufferPool.push_back(std::move(recyclingBuffer));
        }
    }

    // Index of the node of exactly `arrayLength`, or the bitwise complement of the insertion point.
    static int Search(int arrayLength) {
        Pool& p = pool();
        p.cachedSerchNode.bufferLength = arrayLength;
        int lo = 0;
        int hi = p.bufferMap.Count() - 1;
        while (lo <= hi) {
            const int mid = lo + (hi - lo) / 2;
            const int c = p.poolCompare.Compare(*p.bufferMap[mid], p.cachedSerchNode);
            if (c == 0) return mid;
            if (c < 0) {
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        return ~lo;
    }

    static BufferPoolNode* GetCachedBufferPoolNode(int minLength, int desiredLength,
                                                   bool bStrictLength) {
        CleanOldBuffer();
        Pool& p = pool();
        const int frame = CurrentFrame();
        const int n = p.bufferMap.Count();
        if (n > 0) {
            const int r = Search(minLength);
            const int i = r >= 0 ? r : ~r;
            if (!bStrictLength) {
                for (int j = i; j < n; ++j) {
                    if (!p.bufferMap[j]->bufferPool.empty()) {
                        p.bufferMap[j]->lastUsedFrame = frame;
                        return p.bufferMap[j].get();
                    }
                }
            } else if (r >= 0) {
                p.bufferMap[r]->lastUsedFrame = frame;
                return p.bufferMap[r].get();
            }
        }
        int insertAt = n;
        if (n > 0) {
            const int r = Search(desiredLength);
            if (r >= 0) {
                p.bufferMap[r]->lastUsedFrame = frame;
                return p.bufferMap[r].get();
            }
            insertAt = ~r;
        }
        auto created = CreateNewNode(desiredLength);
        BufferPoolNode* raw = created.get();
        if (insertAt >= n) {
            p.bufferMap.Add(std::move(created));
        } else {
            p.bufferMap.Insert(insertAt, std::move(created));
        }
        return raw;
    }

    static std::unique_ptr<BufferPoolNode> CreateNewNode(int bufferLen) {
        auto node = std::make_unique<BufferPoolNode>();
        node->bufferLength = bufferLen;
        node->lastUsedFrame = CurrentFrame();
        return node;
    }

    // One node per frame at most, round robin; lengths that are powers of two stay pooled.
    static void CleanOldBuffer() {
        Pool& p = pool();
        const int frame = CurrentFrame();
        if (p.bufferMap.Count() == 0 || frame == lastCleanFrame) return;
        lastCleanFrame = frame;
        if (collectIndex >= p.bufferMap.Count()) collectIndex = 0;
        BufferPoolNode& node = *p.bufferMap[collectIndex++];
        if (IsPowerOfTwo(node.bufferLength)) return;
        if (frame - node.lastUsedFrame >= collectCondition) {
            node.lastUsedFrame = frame;
            // The arrays go; their linked-list nodes are kept as spares.
            for (Array& array : node.bufferPool)
                array = Array();
            p.invalidNode.splice(p.invalidNode.end(), node.bufferPool);
        }
    }
};

}  // namespace keel
