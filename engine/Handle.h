// A weak handle to a scene object or component: tests as none once the target is destroyed.
#pragma once

#include <memory>
#include <type_traits>

#include "engine/Object.h"

namespace keel::engine {

template <class T>
class Handle {
public:
    Handle() = default;
    Handle(std::nullptr_t) {}
    Handle(T* target) : ptr(target) {
        if (target) life = static_cast<const Object*>(target)->lifeFlag();
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Handle(const Handle<U>& other) : Handle(other.get()) {}

    // None when never set or when the target is destroyed.
    T* get() const { return ptr && life && *life ? ptr : nullptr; }
    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    void reset() {
        ptr = nullptr;
        life.reset();
    }

    friend bool operator==(const Handle& a, const Handle& b) { return a.get() == b.get(); }
    friend bool operator==(const Handle& a, const T* b) { return a.get() == b; }

private:
    T* ptr = nullptr;
    std::shared_ptr<bool> life;
};

}  // namespace keel::engine
