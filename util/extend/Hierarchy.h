// Hierarchy walks of the utility class: the direct children of a transform, a depth-first walk
// of all descendants, the descendants of the active scene's roots, and refilling a UI list by
// reusing the children it already has.
#pragma once

#include <functional>
#include <string>
#include <type_traits>

namespace keel::engine {
class SceneObject;
class Transform;
}  // namespace keel::engine

namespace keel::extend {

struct Hierarchy {
    using ChildPredicate = std::function<bool(engine::Transform*)>;
    using ChildAction = std::function<void(engine::Transform*)>;

    // Calls `func` on each direct child in order, while it returns true (a predicate) or on every
    // one (an action); a null `func` or `parent` returns at once.
    static void AllChild(engine::Transform* parent, const ChildPredicate& func);
    static void AllChild(engine::Transform* parent, const ChildAction& func);
    template <class F>
    requires(!std::is_same_v<std::decay_t<F>, ChildPredicate> &&
             !std::is_same_v<std::decay_t<F>, ChildAction>) static void AllChild(engine::Transform*
                                                                                     parent,
                                                                                 F&& func) {
        if constexpr (std::is_same_v<std::decay_t<F>, std::nullptr_t>) {
            return;
        } else if constexpr (std::is_same_v<std::invoke_result_t<F&, engine::Transform*>, bool>) {
            AllChild(parent, ChildPredicate(std::forward<F>(func)));
        } else {
            AllChild(parent, ChildAction(std::forward<F>(func)));
        }
    }

    // Depth first and post-order (descendants before their node); `father` itself is never
    // passed; a false result ends only the level at which it occurs. A null `action` returns.
    static void FindAllChild(engine::Transform* father, const ChildPredicate& action);
    static void FindAllChild(engine::SceneObject* father, const ChildPredicate& action);

    // Destroys (at the end of the frame) or deactivates every direct child; returns the child
    // count afterwards, which still counts children destroyed in this pass.
    static int CloseAllChild(engine::Transform* partent, bool destory);

    // FindAllChild over each root of the active scene in turn; stops when the last call made
    // inside a root returned false (a root without children ends the scan).
    static void GetAllChildInScene(const ChildPredicate& call);
    // The first root object of the active scene with that name, or none.
    static engine::SceneObject* GetRootObjInScene(const std::string& name);

    // Shows item `index` of a list: with index 0 all children are deactivated first; child
    // `index` is reactivated when there is one, else `templ` is copied below `content` (local
    // placement kept). `dosomething` (may be null) gets the item. Returns index + 1.
    static int ReloadViewListWithOldChild(engine::Transform* content, int index,
                                          engine::Transform* templ, const ChildAction& dosomething);
    // The same with child 0 of `content` as the template (engine::IndexError without children).
    static int ReloadViewListWithOldChild(engine::Transform* content, int index,
                                          const ChildAction& dosomething);
    // The same, storing the result back in `*index`.
    static int ReloadViewListWithOldChild(engine::Transform* content, int* index,
                                          const ChildAction& dosomething);
    // Shows items 0 .. count - 1 (0 deactivates all); returns `count`.
    static int ReloadViewWithCount(engine::Transform* content, int count);
};

}  // namespace keel::extend
