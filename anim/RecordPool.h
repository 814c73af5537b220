// Storage for tween records: `RecordAllocator` hands `std::allocate_shared` fixed-size slots cut
// from large chunks, so records made one after another lie side by side in memory (a pass over
// them walks it in order) and the slot of a record whose last owner let go is given to the next
// record instead of going back to the heap. Main thread only, like the records themselves.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

#include <sys/mman.h>

namespace keel::MyTween {

// Slots of `Size` bytes rounded up to `Align`; with the default, every slot starts on a cache
// line, so a record's first lines never share one with its neighbour. Chunks are kept for the life
// of the process: a population that shrinks leaves free slots for the next one to grow into. Each
// new chunk adds a quarter of the slots there are, so a population whose peaks creep upwards soon
// stops asking the heap for more. Chunks of a large population are whole huge pages where the
// system offers them: a pass over a hundred thousand records then misses the address cache far
// less often.
template <std::size_t Size, std::size_t Align = 64>
class SlotPool {
public:
    static constexpr std::size_t kLine = 64;
    static constexpr std::size_t kSlot = (Size + Align - 1) / Align * Align;
    static constexpr std::size_t kMinChunkSlots = 256;
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    static_assert(kSlot >= sizeof(void*) && Align % alignof(void*) == 0 && Align <= kLine);

    // One per slot size; never destroyed, so records released during static destruction (a
    // handle kept in a static) still find it.
    static SlotPool& Instance() {
        static SlotPool* pool = new SlotPool;
        return *pool;
    }

    void* Take() {
        if (!free) Grow();
        Free* slot = free;
        free = slot->next;
        return slot;
    }

    void Give(void* slot) noexcept { free = ::new (slot) Free{free}; }

private:
    struct Free {
        Free* next;
    };

    // A new chunk's slots are handed out in address order: the free list is built back to front.
    void Grow() {
        std::size_t slots = std::max(kMinChunkSlots, total / 4);
        std::byte* chunk;
        if (slots * kSlot >= kHugePage) {
            const std::size_t bytes = (slots * kSlot + kHugePage - 1) / kHugePage * kHugePage;
            chunk = Allocate<kHugePage>(bytes);
#ifdef MADV_HUGEPAGE
            madvise(chunk, bytes, MADV_HUGEPAGE);  // only advice: nothing to do when refused
#endif
            slots = bytes / kSlot;
        } else {
            chunk = Allocate<kLine>(slots * kSlot);
        }
        total += slots;
        for (std::size_t i = slots; i-- > 0;)
            Give(chunk + i * kSlot);
    }

    template <std::size_t A>
    struct alignas(A) Block {
        std::byte bytes[A];
    };

    // `bytes` rounded up to whole blocks of `A`, starting on a multiple of `A`.
    template <std::size_t A>
    static std::byte* Allocate(std::size_t bytes) {
        return reinterpret_cast<std::byte*>(new Block<A>[(bytes + A - 1) / A]);
    }

    Free* free = nullptr;
    std::size_t total = 0;  // slots in all chunks
};

// For std::allocate_shared: single objects come from the pool of their size.
template <class T>
class RecordAllocator {
public:
    using value_type = T;

    RecordAllocator() = default;
    template <class U>
    RecordAllocator(const RecordAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= Pool::kLine);
        if (n != 1) return std::allocator<T>().allocate(n);
        return static_cast<T*>(Pool::Instance().Take());
    }

    void deallocate(T* p, std::size_t n) noexcept {
        if (n != 1) {
            std::allocator<T>().deallocate(p, n);
            return;
        }
        Pool::Instance().Give(p);
    }

    template <class U>
    friend bool operator==(const RecordAllocator&, const RecordAllocator<U>&) noexcept {
        return true;
    }

private:
    using Pool = SlotPool<sizeof(T)>;
};

}  // namespace keel::MyTween
