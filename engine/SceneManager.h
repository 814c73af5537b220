// Scenes by build index: the build list (index -> name and how to build it), scene switches and
// the unloaded/loaded events. A switch takes effect at the end of the current frame; in single
// mode every loaded scene is unloaded first and each unloading is reported before the loading.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/Event.h"
#include "engine/Scene.h"

namespace keel::engine {

struct SceneDefinition {
    std::string name;
    std::function<void(Scene&)> build;  // creates the scene's objects; may be empty
};

class SceneManager {
public:
    static void SetBuildList(std::vector<SceneDefinition> scenes);
    static int sceneCountInBuildSettings();
    // The build index of the scene named `name`, or -1.
    static int BuildIndexOf(const std::string& name);

    // Requests a switch, carried out after the current frame. Throws ArgumentRangeError for an
    // index outside the build list.
    static void LoadScene(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
    static void LoadScene(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
    // Carries out the switch now (the program's first scene, tests).
    static void LoadSceneNow(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);

    static Scene& GetActiveScene();
    static std::vector<Scene*> loadedScenes();

    static Event<const Scene&>& sceneUnloaded();
    static Event<const Scene&, LoadSceneMode>& sceneLoaded();
};

}  // namespace keel::engine
