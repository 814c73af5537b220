#include "engine/Transform.h"

#include <algorithm>

#include "engine/Assert.h"
#include "engine/Errors.h"
#include "engine/Scene.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"

namespace keel::engine {
namespace {

// Divides axis by axis, and a zero divisor gives 0 instead of infinity or NaN: (6, 5, 8) by (2, 0,
// 4) is (3, 0, 2).
Vector3 Divide(const Vector3& a, const Vector3& b) {
    auto safe = [](float x, float y) { return y == 0 ? 0.0f : x / y; };
    return {safe(a.x, b.x), safe(a.y, b.y), safe(a.z, b.z)};
}

uint64_t uiLayoutVersion = 1;

}  // namespace

uint64_t UILayoutVersion() {
    return uiLayoutVersion;
}

void MarkUILayoutChanged(const SceneObject* where) {
    ++uiLayoutVersion;
    if (!where) return;
    if (Transform* root = where->rootObject()->transform()) ++root->rootLayoutVersion;
}

bool Transform::ParentIsUIRect() const {
    const SceneObject* self = sceneObject();
    const SceneObject* p = self ? self->parentObject() : nullptr;
    return p && p->transform() && p->transform()->uiRect;
}

Transform* Transform::parent() const {
    SceneObject* p = sceneObject()->parentObject();
    return p ? p->transform() : nullptr;
}

Transform* Transform::root() const {
    return sceneObject()->rootObject()->transform();
}

Vector3 Transform::position() const {
    Transform* p = parent();
    return p ? p->TransformPoint(localPosition()) : localPosition();
}

void Transform::SetPosition(const Vector3& world) {
    Transform* p = parent();
    SetLocalPosition(p ? p->InverseTransformPoint(world) : world);
}

Quaternion Transform::rotation() const {
    Transform* p = parent();
    return p ? p->rotation() * localRot : localRot;
}

void Transform::SetRotation(const Quaternion& world) {
    Transform* p = parent();
    // World is parent times local, so the parent's inverse goes on the left; the other order would
    // give a different rotation.
    localRot = p ? Quaternion::Inverse(p->rotation()) * world : world;
    Changed();
}

// Multiplies scales axis by axis and ignores rotations, so below a rotated, unevenly scaled parent
// it is only an approximation.
Vector3 Transform::lossyScale() const {
    Transform* p = parent();
    return p ? Vector3::Scale(p->lossyScale(), localScl) : localScl;
}

Vector3 Transform::TransformPoint(const Vector3& local) const {
    // Scale first, then rotation, then offset: with scale 2, no rotation and position (5, 0, 0),
    // the point (1, 0, 0) becomes (7, 0, 0) in the parent.
    const Vector3 inParent = localPosition() + localRot * Vector3::Scale(localScl, local);
    Transform* p = parent();
    return p ? p->TransformPoint(inParent) : inParent;
}

// Undoes TransformPoint from the outermost ancestor inwards: (7, 0, 0) less (5, 0, 0), divided by
// scale 2, is (1, 0, 0) again. An axis with zero scale comes back as 0.
Vector3 Transform::InverseTransformPoint(const Vector3& world) const {
    Transform* p = parent();
    const Vector3 inParent = p ? p->InverseTransformPoint(world) : world;
    return Divide(Quaternion::Inverse(localRot) * (inParent - localPosition()), localScl);
}

void Transform::Translate(const Vector3& delta, bool worldSpace) {
    SetPosition(position() + (worldSpace ? delta : TransformDirection(delta)));
}

void Transform::Rotate(const Vector3& eulerDegrees, bool worldSpace) {
    const Quaternion turn = Quaternion::Euler(eulerDegrees);
    if (worldSpace) {
        SetRotation(turn * rotation());
    } else {
        localRot = localRot * turn;
        Changed();
    }
}

void Transform::LookAt(const Vector3& worldPoint, const Vector3& worldUp) {
    const Vector3 direction = worldPoint - position();
    // At a distance under about 1e-6 there is no usable direction to face, so the rotation stays
    // as it is.
    if (direction.sqrMagnitude() < 1e-12f) return;
    SetRotation(Quaternion::LookRotation(direction, worldUp));
}

// ---- hierarchy ----

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    KEEL_ASSERT_MAIN_THREAD();
    SceneObject* self = sceneObject();
    if (newParent == parent()) return;
    for (Transform* t = newParent; t; t = t->parent()) {
        if (t == this)
            throw InvalidOperationError("cannot make \"" + self->name() + "\" a child of itself");
    }
    // Only when asked for: in a deep UI hierarchy they are worked out through every parent.
    const Vector3 worldPos = worldPositionStays ? position() : Vector3::zero;
    const Quaternion worldRot = worldPositionStays ? rotation() : Quaternion::identity;
    const Vector3 worldScale = worldPositionStays ? lossyScale() : Vector3::one;
    Scene* scene = self->scene();
    MarkUILayoutChanged(self);  // the hierarchy it leaves

    std::unique_ptr<SceneObject> owned = self->Detach();
    if (newParent) {
        SceneObject* p = newParent->sceneObject();
        self->parent = p;
        self->ownerScene = nullptr;
        p->children.push_back(std::move(owned));
    } else {
        if (!scene) scene = &SceneManager::GetActiveScene();
        self->parent = nullptr;
        self->ownerScene = scene;
        scene->roots.push_back(std::move(owned));
    }
    self->AdoptRoot();
    MarkUILayoutChanged(self);  // the hierarchy it joins
    if (worldPositionStays) {
        SetRotation(worldRot);
        Transform* p = parent();
        localScl = p ? Divide(worldScale, p->lossyScale()) : worldScale;
        Changed();
        SetPosition(worldPos);
    }
    self->RefreshActive();
}

int Transform::childCount() const {
    return static_cast<int>(sceneObject()->childObjects().size());
}

Transform* Transform::GetChild(int index) const {
    auto& children = sceneObject()->childObjects();
    if (index < 0 || index >= static_cast<int>(children.size())) {
        throw IndexError("child index " + std::to_string(index) + " is out of range");
    }
    return children[static_cast<size_t>(index)]->transform();
}

Transform* Transform::Find(const std::string& path) const {
    const Transform* current = this;
    size_t start = 0;
    while (current && start <= path.size()) {
        const size_t slash = path.find('/', start);
        const std::string step =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const Transform* next = nullptr;
        for (auto& child : current->sceneObject()->childObjects()) {
            // The first match is final: if it lacks the next step of the path, a later sibling of
            // the same name is not tried.
            if (child->alive() && child->name() == step) {
                next = child->transform();
                break;
            }
        }
        current = next;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return const_cast<Transform*>(current);
}

int Transform::GetSiblingIndex() const {
    auto& list = sceneObject()->owningList();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == sceneObject()) return static_cast<int>(i);
    }
    return -1;
}

void Transform::SetSiblingIndex(int index) {
    auto& list = sceneObject()->owningList();
    const int from = GetSiblingIndex();
    if (from < 0) return;
    const int to = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
    auto owned = std::move(list[static_cast<size_t>(from)]);
    list.erase(list.begin() + from);
    // The index counts in the list after removal: moving A in [A, B, C, D] to 2 leaves [B, C, D],
    // then gives [B, C, A, D].
    list.insert(list.begin() + to, std::move(owned));
    MarkUILayoutChanged(sceneObject());
}

void Transform::SetAsLastSibling() {
    SetSiblingIndex(static_cast<int>(sceneObject()->owningList().size()));
}

bool Transform::IsChildOf(const Transform* other) const {
    for (const Transform* t = this; t; t = t->parent()) {
        if (t == other) return true;
    }
    return false;
}

void Transform::DetachChildren() {
    // SetParent takes the child out of the list, so index 0 is the next one each time.
    while (childCount() > 0)
        GetChild(0)->SetParent(nullptr, true);
}

}  // namespace keel::engine
