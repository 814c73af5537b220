/*
 * Walks transform children and refills UI lists from the children they already hold. The walks
 * keep an engine::Handle on the parent and test it before reading the next child, because a
 * callback may destroy what is being walked. FindAllChild recurses through subtrees, and
 * GetAllChildInScene runs it over the active scene's roots. The list functions build on
 * CloseAllChild: item 0 deactivates the old children, and each index then switches one back on or
 * copies a template once they run out.
 */
#include "util/extend/Hierarchy.h"

#include <vector>

#include "engine/Errors.h"
#include "engine/Handle.h"
#include "engine/Instantiate.h"
#include "engine/Scene.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"

namespace keel::extend {
namespace {

// Null and a destroyed transform raise the same error, with `name` in its text.
engine::Transform* Require(engine::Transform* t, const char* name) {
    if (!t || !t->alive()) throw engine::NullReferenceError(std::string(name) + " is none");
    return t;
}

}  // namespace

// The count is read at every step: the callback may add or remove children, or destroy the
// parent itself (the walk then ends).
void Hierarchy::AllChild(engine::Transform* parent, const ChildPredicate& func) {
    if (!func || !parent) return;
    const engine::Handle<engine::Transform> alive(parent);
    for (int i = 0; alive && i < parent->childCount(); ++i) {
        if (!func(parent->GetChild(i))) return;
    }
}

void Hierarchy::AllChild(engine::Transform* parent, const ChildAction& func) {
    if (!func || !parent) return;
    const engine::Handle<engine::Transform> alive(parent);
    for (int i = 0; alive && i < parent->childCount(); ++i)
        func(parent->GetChild(i));
}

// With `father` holding A (children A1, A2) and B, the calls run A1, A2, A, B. The recursion
// returns nothing, so false for A1 skips A2 but A is still passed; false for A then skips B.
void Hierarchy::FindAllChild(engine::Transform* father, const ChildPredicate& action) {
    if (!action || !father) return;
    const engine::Handle<engine::Transform> alive(father);
    int index = 0;
    while (alive && index < father->childCount()) {
        engine::Transform* child = father->GetChild(index);
        // The recursion may destroy this child or `father` through `action`, so both handles are
        // tested before either raw pointer is used again.
        const engine::Handle<engine::Transform> current(child);
        if (child->childCount() > 0) FindAllChild(child, action);
        if (!alive) return;
        if (!current) continue;  // destroyed below: the next child has its place now
        ++index;
        if (!action(child)) return;
    }
}

void Hierarchy::FindAllChild(engine::SceneObject* father, const ChildPredicate& action) {
    FindAllChild(father ? father->transform() : nullptr, action);
}

int Hierarchy::CloseAllChild(engine::Transform* partent, bool destory) {
    Require(partent, "partent");
    // Destruction waits for the end of the frame, so the children keep their indexes while this
    // walk goes on.
    AllChild(partent, ChildAction([destory](engine::Transform* child) {
                 if (destory) {
                     engine::Destroy(child->sceneObject());
                 } else {
                     child->sceneObject()->SetActive(false);
                 }
             }));
    return partent->childCount();
}

void Hierarchy::GetAllChildInScene(const ChildPredicate& call) {
    if (!call) return;
    // Handles: `call` may destroy a root that comes later.
    std::vector<engine::Handle<engine::SceneObject>> roots;
    for (engine::SceneObject* root : engine::SceneManager::GetActiveScene().GetRootObjects())
        roots.emplace_back(root);
    for (const auto& handle : roots) {
        engine::SceneObject* root = handle.get();
        if (!root) continue;
        // FindAllChild has no result, so `next` carries the latest answer out of it. False for A1
        // followed by true for its parent A leaves true, and the scan goes on to the next root.
        bool next = false;
        FindAllChild(root, [&](engine::Transform* t) {
            next = call(t);
            return next;
        });
        if (!next) return;
    }
}

engine::SceneObject* Hierarchy::GetRootObjInScene(const std::string& name) {
    for (engine::SceneObject* root : engine::SceneManager::GetActiveScene().GetRootObjects()) {
        if (root->alive() && root->name() == name) return root;
    }
    return nullptr;
}

int Hierarchy::ReloadViewListWithOldChild(engine::Transform* content, int index,
                                          engine::Transform* templ,
                                          const ChildAction& dosomething) {
    Require(content, "content");
    bool reuse;
    // Calls for one list start at 0 and go up by one. With 2 children and 3 items, index 0
    // deactivates both and reactivates child 0, index 1 reactivates child 1, and index 2 is not
    // below 2, so a copy is made. With 5 children, 3 and 4 stay inactive.
    if (index == 0) {
        reuse = CloseAllChild(content, false) > 0;
    } else {
        reuse = index < content->childCount();
    }
    engine::Transform* item;
    if (reuse) {
        item = content->GetChild(index);
        item->sceneObject()->SetActive(true);
    } else {
        // Checked only here: `templ` may be null as long as there are enough children to reuse.
        Require(templ, "template");
        item = engine::Instantiate(templ->sceneObject(), content, false)->transform();
    }
    if (dosomething) dosomething(item);
    return index + 1;
}

int Hierarchy::ReloadViewListWithOldChild(engine::Transform* content, int index,
                                          const ChildAction& dosomething) {
    Require(content, "content");
    return ReloadViewListWithOldChild(content, index, content->GetChild(0), dosomething);
}

int Hierarchy::ReloadViewListWithOldChild(engine::Transform* content, int* index,
                                          const ChildAction& dosomething) {
    // The value behind `index` changes only after the item is done, so an exception leaves it at
    // the item that failed.
    if (!index) throw engine::ArgumentError("index");
    *index = ReloadViewListWithOldChild(content, *index, dosomething);
    return *index;
}

int Hierarchy::ReloadViewWithCount(engine::Transform* content, int count) {
    Require(content, "content");
    // The loop below would not run for 0 and the old items would stay visible. Returning here also
    // spares an empty `content` the GetChild(0) call.
    if (count == 0) {
        CloseAllChild(content, false);
        return count;
    }
    engine::Transform* templ = content->GetChild(0);
    for (int i = 0; i < count; ++i)
        ReloadViewListWithOldChild(content, i, templ, nullptr);
    return count;
}

}  // namespace keel::extend
