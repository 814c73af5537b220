// Copies a live scene object with its children and the components that can be copied (see
// Component::Clone): item views, list rows and other repeated UI are made from a template object
// this way.
#pragma once

#include <unordered_map>

#include "engine/Object.h"

namespace keel::engine {

class SceneObject;
class Transform;

// During a copy: the copy of each object and component of the original hierarchy.
class CloneMap {
public:
    // The copy of `original` when it lies inside the copied hierarchy, else `original` itself.
    template <class T>
    T* Find(T* original) const {
        if (!original) return nullptr;
        auto it = copies.find(static_cast<const Object*>(original));
        return it == copies.end() ? original : static_cast<T*>(const_cast<Object*>(it->second));
    }
    void Add(const Object* original, Object* copy) { copies[original] = copy; }

private:
    std::unordered_map<const Object*, Object*> copies;
};

// A copy of `original` below `parent` (none: a root of the active scene), with the same name,
// layer, tag, active flag and local placement; with `worldPositionStays` it keeps the original's
// world position, rotation and scale instead. The copies wake (creation and enable hooks) only
// once the whole hierarchy is copied. Throws ArgumentError for a null or destroyed original.
SceneObject* Instantiate(const SceneObject* original, Transform* parent = nullptr,
                         bool worldPositionStays = false);

}  // namespace keel::engine
