// A scene object: a name, layer, tag, active flag, one transform, child objects and components.
// It belongs to a scene (as a root) or to its parent; components belong to it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Object.h"

namespace keel::engine {

class Scene;
class Transform;
class RectTransform;

class SceneObject final : public Object {
public:
    // Creates an object at the root of the active scene, or below `parent`.
    static SceneObject* Create(std::string name = "New Object", Transform* parent = nullptr);
    // The same with a UI rect as its transform.
    static SceneObject* CreateUI(std::string name = "New Object", Transform* parent = nullptr);
    // The first active object of that name in the loaded scenes, or none.
    static SceneObject* Find(const std::string& name);

    ~SceneObject() override;

    const std::string& name() const { return objectName; }
    void SetName(std::string value) { objectName = std::move(value); }
    int layer() const { return layerIndex; }
    void SetLayer(int value) { layerIndex = value; }
    const std::string& tag() const { return tagName; }
    void SetTag(std::string value) { tagName = std::move(value); }
    bool CompareTag(const std::string& value) const { return tagName == value; }

    bool activeSelf() const { return activeFlag; }
    // Kept up to date on every change (a walk up a deep hierarchy per call would make building
    // one quadratic).
    bool activeInHierarchy() const { return activeInTree; }
    void SetActive(bool value);

    Transform* transform() const { return transformPtr; }
    RectTransform* rectTransform() const;
    Scene* scene() const;

    // Adds a component; its creation hook (and enable hook) run at once when the object is active.
    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = component.get();
        Attach(std::move(component));
        return raw;
    }
    Component* AddComponent(std::unique_ptr<Component> component);

    template <class T>
    T* GetComponent() const {
        for (auto& c : components) {
            if (c->destroying) continue;
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> found;
        for (auto& c : components) {
            if (c->destroying) continue;
            if (auto* t = dynamic_cast<T*>(c.get())) found.push_back(t);
        }
        return found;
    }
    // Depth first from this object; inactive objects are skipped unless asked for.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy()) return nullptr;
        if (auto* t = GetComponent<T>()) return t;
        for (auto& child : children) {
            if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> found;
        CollectInChildren(found, includeInactive);
        return found;
    }
    template <class T>
    T* GetComponentInParent() const {
        for (const SceneObject* o = this; o; o = o->parent) {
            if (auto* t = o->GetComponent<T>()) return t;
        }
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& allComponents() const { return components; }

    // Keeps this root object (and its children) alive across scene switches.
    void DontDestroyOnLoad();

    SceneObject* parentObject() const { return parent; }
    // The root of the hierarchy this object is in (itself for a root), kept like the above.
    SceneObject* rootObject() const { return root; }
    const std::vector<std::unique_ptr<SceneObject>>& childObjects() const { return children; }

private:
    friend class Transform;
    friend class RectTransform;
    friend class Scene;
    friend class Engine;
    friend class Component;

    SceneObject(std::string name, bool ui);
    static SceneObject* Place(std::unique_ptr<SceneObject> object, Transform* parent);
    // The list that owns this object: its parent's children or its scene's roots.
    std::vector<std::unique_ptr<SceneObject>>& owningList() const;
    std::unique_ptr<SceneObject> Detach();
    void Attach(std::unique_ptr<Component> component);
    template <class T>
    void CollectInChildren(std::vector<T*>& found, bool includeInactive) const {
        if (!includeInactive && !activeInHierarchy()) return;
        for (auto* t : GetComponents<T>())
            found.push_back(t);
        for (auto& child : children)
            child->CollectInChildren(found, includeInactive);
    }
    // Delivers enable/disable hooks after the hierarchy's active state changed.
    void RefreshActive();
    void RefreshActiveHere(bool active);
    // Makes this object's parent the root of every object of its subtree (after a move).
    void AdoptRoot();
    // Hooks of the whole subtree, then marks it dead. Both walk on a stack of their own, so a
    // hierarchy of any depth is handled.
    void BeginDestroy();
    void BeginDestroyHere();
    void FinishDestroyHere();

    std::string objectName;
    int layerIndex = 0;
    std::string tagName = "Untagged";
    bool activeFlag = true;
    bool activeInTree = true;  // this object and every parent active
    bool destroying = false;
    Transform* transformPtr = nullptr;
    SceneObject* parent = nullptr;
    SceneObject* root = this;
    Scene* ownerScene = nullptr;  // for roots; children ask their root
    std::vector<std::unique_ptr<Component>> components;
    std::vector<std::unique_ptr<SceneObject>> children;
};

// Destroys an object or component at the end of the frame.
void Destroy(Object* target);
// Destroys it now (hooks run before this returns).
void DestroyImmediate(Object* target);

}  // namespace keel::engine
