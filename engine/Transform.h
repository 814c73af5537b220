// The position, rotation and scale of a scene object, and its place in the hierarchy.
// Children are kept in order; a child's world values compose with its parent's.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Component.h"
#include "engine/Math.h"

namespace keel::engine {

class SceneObject;

// Counts the changes that can move, hide or reorder a UI element (UI rect values, the hierarchy,
// activity, components added, enabled or destroyed), so UI caches can tell when to rebuild.
// Counted in all, and per hierarchy at its root (Transform::hierarchyLayoutVersion).
uint64_t UILayoutVersion();
// Records such a change in the hierarchy of `where` (none: in no hierarchy in particular).
void MarkUILayoutChanged(const SceneObject* where);

class Transform : public Component {
public:
    virtual Vector3 localPosition() const { return localPos; }
    virtual void SetLocalPosition(const Vector3& value) {
        localPos = value;
        Changed();
    }
    const Quaternion& localRotation() const { return localRot; }
    void SetLocalRotation(const Quaternion& value) {
        localRot = value;
        Changed();
    }
    const Vector3& localScale() const { return localScl; }
    void SetLocalScale(const Vector3& value) {
        localScl = value;
        Changed();
    }
    Vector3 localEulerAngles() const { return localRot.eulerAngles(); }
    void SetLocalEulerAngles(const Vector3& degrees) {
        SetLocalRotation(Quaternion::Euler(degrees));
    }

    Vector3 position() const;
    void SetPosition(const Vector3& world);
    Quaternion rotation() const;
    void SetRotation(const Quaternion& world);
    Vector3 eulerAngles() const { return rotation().eulerAngles(); }
    void SetEulerAngles(const Vector3& degrees) { SetRotation(Quaternion::Euler(degrees)); }
    Vector3 lossyScale() const;

    Vector3 forward() const { return rotation() * Vector3::forward; }
    Vector3 right() const { return rotation() * Vector3::right; }
    Vector3 up() const { return rotation() * Vector3::up; }

    Vector3 TransformPoint(const Vector3& local) const;
    Vector3 InverseTransformPoint(const Vector3& world) const;
    Vector3 TransformDirection(const Vector3& local) const { return rotation() * local; }
    Vector3 InverseTransformDirection(const Vector3& world) const {
        return Quaternion::Inverse(rotation()) * world;
    }
    void Translate(const Vector3& delta, bool worldSpace = false);
    void Rotate(const Vector3& eulerDegrees, bool worldSpace = false);
    void LookAt(const Vector3& worldPoint, const Vector3& worldUp = Vector3::up);

    // The layout changes recorded anywhere in this transform's hierarchy (counted at its root).
    uint64_t hierarchyLayoutVersion() const { return root()->rootLayoutVersion; }

    // Hierarchy.
    Transform* parent() const;
    Transform* root() const;
    // Moves this object below `newParent` (none: to the scene root), at the end of its children.
    // With `worldPositionStays` the world position, rotation and scale are kept.
    void SetParent(Transform* newParent, bool worldPositionStays = true);
    int childCount() const;
    Transform* GetChild(int index) const;
    // The descendant at "a/b/c" (names of children at each step, first match), or none.
    Transform* Find(const std::string& path) const;
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    bool IsChildOf(const Transform* other) const;
    void DetachChildren();

protected:
    // A UI rect, or a plain transform directly below one, moved: UI caches must rebuild. World
    // objects moving every frame leave them alone.
    void Changed() {
        if (uiRect || ParentIsUIRect()) MarkUILayoutChanged(sceneObject());
    }
    bool ParentIsUIRect() const;

    Vector3 localPos = Vector3::zero;
    bool uiRect = false;

private:
    friend void MarkUILayoutChanged(const SceneObject* where);

    Quaternion localRot = Quaternion::identity;
    Vector3 localScl = Vector3::one;
    uint64_t rootLayoutVersion = 0;
};

}  // namespace keel::engine
