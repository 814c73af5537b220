// Counts every allocation of a benchmark program by replacing the global operator new. Include it
// in exactly one source file of the program and read keel::bench::allocationCount() around the
// work measured.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// The counting operators pair malloc with free themselves; GCC cannot see that through the
// replaced operators and warns at every delete of the program.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace keel::bench {

inline std::atomic<size_t> allocationCounter{0};

inline size_t allocationCount() {
    return allocationCounter.load(std::memory_order_relaxed);
}

namespace detail {

inline void* CountedAllocate(std::size_t size) noexcept {
    allocationCounter.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

inline void* CountedAllocateAligned(std::size_t size, std::align_val_t align) noexcept {
    allocationCounter.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(align);
    return std::aligned_alloc(a, (size + a - 1) / a * a);
}

inline void* OrThrow(void* p) {
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace detail
}  // namespace keel::bench

void* operator new(std::size_t size) {
    return keel::bench::detail::OrThrow(keel::bench::detail::CountedAllocate(size));
}
void* operator new[](std::size_t size) {
    return keel::bench::detail::OrThrow(keel::bench::detail::CountedAllocate(size));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return keel::bench::detail::CountedAllocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return keel::bench::detail::CountedAllocate(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return keel::bench::detail::OrThrow(keel::bench::detail::CountedAllocateAligned(size, align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return keel::bench::detail::OrThrow(keel::bench::detail::CountedAllocateAligned(size, align));
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
