/*
 * Holds the scene state of the current engine: the build list, the loaded scenes, the active one
 * and a requested switch. LoadScene checks its index and records the request, while LoadSceneNow
 * goes straight to PerformLoad. In Single mode that unloads the old scenes and reports them, then
 * creates the new scene, runs its build function with it active, and raises the loaded event last.
 */
#include "engine/SceneManager.h"

#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/UserCallback.h"
#include "engine/detail/EngineImpl.h"
#include "engine/detail/TimeState.h"

namespace keel::engine {
Scene::Scene(std::string name, int buildIndex) : sceneName(std::move(name)), index(buildIndex) {}
Scene::~Scene() = default;

std::vector<SceneObject*> Scene::GetRootObjects() const {
    std::vector<SceneObject*> objects;
    objects.reserve(roots.size());
    for (auto& r : roots) {
        // A root whose destruction has begun can still be in the list, so it is skipped.
        if (r->alive()) objects.push_back(r.get());
    }
    return objects;
}

void SceneManager::SetBuildList(std::vector<SceneDefinition> scenes) {
    Engine::Current().impl->buildList = std::move(scenes);
}

int SceneManager::sceneCountInBuildSettings() {
    return static_cast<int>(Engine::Current().impl->buildList.size());
}

// Names are compared exactly; with duplicates the lowest index wins.
int SceneManager::BuildIndexOf(const std::string& name) {
    auto& list = Engine::Current().impl->buildList;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

// PerformLoad indexes the build list unchecked, so both ways of loading come through here first.
static void CheckIndex(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= SceneManager::sceneCountInBuildSettings()) {
        throw ArgumentRangeError("buildIndex",
                                 "no scene of build index " + std::to_string(buildIndex));
    }
}

void SceneManager::LoadScene(int buildIndex, LoadSceneMode mode) {
    CheckIndex(buildIndex);
    // There is one slot: a second request before the switch replaces the first, whatever its mode.
    Engine::Current().impl->pendingLoad = Engine::Impl::PendingLoad{buildIndex, mode};
}

void SceneManager::LoadScene(const std::string& name, LoadSceneMode mode) {
    int index = BuildIndexOf(name);
    if (index < 0)
        throw ArgumentError("sceneName", "no scene named \"" + name + "\" in the build list");
    LoadScene(index, mode);
}

void SceneManager::LoadSceneNow(int buildIndex, LoadSceneMode mode) {
    CheckIndex(buildIndex);
    Engine::Current().impl->PerformLoad(buildIndex, mode);
}

Scene& SceneManager::GetActiveScene() {
    return *Engine::Current().impl->active;
}

std::vector<Scene*> SceneManager::loadedScenes() {
    std::vector<Scene*> scenes;
    for (auto& s : Engine::Current().impl->scenes)
        scenes.push_back(s.get());
    return scenes;
}

Event<const Scene&>& SceneManager::sceneUnloaded() {
    return Engine::Current().impl->unloaded;
}

Event<const Scene&, LoadSceneMode>& SceneManager::sceneLoaded() {
    return Engine::Current().impl->loaded;
}

// ---- loading and unloading ----

void Engine::Impl::UnloadScene(Scene& scene) {
    // Destroy roots from the last to the first; every object's hooks run before it goes.
    while (!scene.roots.empty()) {
        SceneObject* root = scene.roots.back().get();
        Current().DestroyNow(root);
        // DestroyNow may have removed the root already, or a hook may have added another behind
        // it. Comparing the address first keeps this from dropping a different root.
        if (!scene.roots.empty() && scene.roots.back().get() == root) scene.roots.pop_back();
    }
    scene.loaded = false;
}

Scene& Engine::Impl::Persistent() {
    // Kept apart from `scenes`, so a Single load doesn't unload it and loadedScenes() doesn't list
    // it.
    if (!persistent) persistent = std::make_unique<Scene>("DontDestroyOnLoad", -1);
    return *persistent;
}

void Engine::Impl::PerformLoad(int index, LoadSceneMode mode) {
    const SceneDefinition& definition = buildList[static_cast<size_t>(index)];
    if (mode == LoadSceneMode::Single) {
        // `old` owns the scenes until this block ends, so subscribers get a valid reference, while
        // loadedScenes() no longer lists them.
        auto old = std::move(scenes);
        scenes.clear();
        // Game code may create objects while a scene unloads (a destruction hook, an unloaded
        // subscriber): they land in that scene and go with it, hooks and all.
        for (auto& scene : old) {
            active = scene.get();
            UnloadScene(*scene);
            unloaded.Invoke(*scene);
            UnloadScene(*scene);
        }
        // The last scene dies with `old`, so the pointer to it must not stay behind.
        active = nullptr;
    }
    auto scene = std::make_unique<Scene>(definition.name, index);
    Scene* raw = scene.get();
    scenes.push_back(std::move(scene));
    // An Additive load leaves the active scene alone unless there is none.
    if (mode == LoadSceneMode::Single || !active) active = raw;
    auto& t = Time::state();
    levelLoadTime = t.time;
    t.levelLoadTime = t.time;
    if (definition.build) {
        Scene* previous = active;
        active = raw;  // objects the builder creates land in the new scene
        CallUser("exception in scene build", [&] { definition.build(*raw); });
        // With A active, an Additive load of B builds with B active and then returns to A; in
        // Single mode `previous` is already the new scene.
        active = previous;
    }
    loaded.Invoke(*raw, mode);
}

}  // namespace keel::engine
