// A scene: a named set of root scene objects, loaded from the build list by the scene manager.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace keel::engine {

class SceneObject;

enum class LoadSceneMode { Single, Additive };

class Scene {
public:
    Scene(std::string name, int buildIndex);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& name() const { return sceneName; }
    int buildIndex() const { return index; }
    bool isLoaded() const { return loaded; }
    std::vector<SceneObject*> GetRootObjects() const;
    int rootCount() const { return static_cast<int>(roots.size()); }

private:
    friend class SceneObject;
    friend class Transform;
    friend class Engine;

    std::string sceneName;
    int index;
    bool loaded = true;
    std::vector<std::unique_ptr<SceneObject>> roots;
};

}  // namespace keel::engine
