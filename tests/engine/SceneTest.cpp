// Destruction at the end of the frame, weak handles, and scene switches by build index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Errors.h"
#include "engine/Handle.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/test/World.h"

namespace keel::engine {
namespace {

// Records destruction and scene events as strings in one shared list, so that a test can compare
// the exact order in which the engine ran its hooks. Watcher components append when they are
// destroyed, and the fixture's handlers append when a scene is unloaded or loaded. Objects still
// alive when a test ends are destroyed with its World and append too, so the list has to be
// cleared before a test relies on it.
std::vector<std::string> events;

struct Watcher : Component {
    std::string tag;
    explicit Watcher(std::string name) : tag(std::move(name)) {}
    void OnDestroy() override { events.push_back("destroy " + tag); }
};

class Scenes : public ::testing::Test {
protected:
    // Runs after the World member is constructed, so the engine is up when the scenes and handlers
    // are registered. Index 0 is "Update" and index 1 is "main"; each builder makes one object
    // whose Watcher tag shows when that scene is torn down.
    void SetUp() override {
        events.clear();
        SceneManager::SetBuildList({
            {"Update",
             [](Scene&) { SceneObject::Create("updater")->AddComponent<Watcher>("updater"); }},
            {"main", [](Scene&) { SceneObject::Create("game")->AddComponent<Watcher>("game"); }},
        });
        SceneManager::sceneUnloaded().Add(
            [](const Scene& s) { events.push_back("unloaded " + s.name()); });
        SceneManager::sceneLoaded().Add(
            [](const Scene& s, LoadSceneMode) { events.push_back("loaded " + s.name()); });
    }
    test::World world;
};

TEST_F(Scenes, DestroyTakesEffectAtTheEndOfTheFrame) {
    auto* parent = SceneObject::Create("parent");
    auto* child = SceneObject::Create("child", parent->transform());
    child->AddComponent<Watcher>("child");
    // Handles are needed because the raw pointers dangle after the step; a handle can still be
    // asked whether its object lives.
    Handle<SceneObject> parentHandle(parent), childHandle(child);
    Destroy(parent);
    EXPECT_TRUE(parentHandle) << "still there until the frame ends";
    world.Step();
    EXPECT_FALSE(parentHandle);
    EXPECT_FALSE(childHandle) << "children go with their parent";
    EXPECT_EQ(events, (std::vector<std::string>{"destroy child"}));
}

TEST_F(Scenes, DestroyImmediateAndComponents) {
    auto* object = SceneObject::Create("o");
    auto* w = object->AddComponent<Watcher>("w");
    Handle<Watcher> handle(w);
    DestroyImmediate(w);
    EXPECT_FALSE(handle);
    EXPECT_EQ(object->GetComponent<Watcher>(), nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"destroy w"}));
    // Refused with a logged error, not an exception, and the object stays usable for the two
    // Destroy calls below.
    DestroyImmediate(object->transform());
    EXPECT_TRUE(world.log().Contains(LogLevel::Error, "transform"))
        << "a transform goes only with its object";
    Destroy(object);
    Destroy(object);  // twice in one frame is harmless
    world.Step();
    EXPECT_TRUE(SceneManager::GetActiveScene().GetRootObjects().empty());
}

TEST_F(Scenes, SingleModeSwitchUnloadsBeforeLoadingAtTheEndOfTheFrame) {
    SceneManager::LoadSceneNow(0);
    ASSERT_EQ(SceneManager::GetActiveScene().name(), "Update");
    auto* keeper = SceneObject::Create("keeper");
    keeper->DontDestroyOnLoad();
    // Drops the events of the first load, so that the list compared below holds the switch alone.
    events.clear();
    // Lets time pass in the old scene first, so that the zero read after the switch shows a reset.
    world.StepFrames(2, 0.5f);
    SceneManager::LoadScene(1);
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "Update")
        << "the switch waits for the frame's end";
    world.Step(0.5f);
    EXPECT_EQ(events,
              (std::vector<std::string>{"destroy updater", "unloaded Update", "loaded main"}));
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "main");
    EXPECT_EQ(SceneManager::GetActiveScene().buildIndex(), 1);
    EXPECT_FLOAT_EQ(Time::timeSinceLevelLoad(), 0);
    EXPECT_EQ(SceneObject::Find("keeper"), keeper) << "objects kept across loads survive";
    EXPECT_NE(SceneObject::Find("game"), nullptr);
    EXPECT_EQ(SceneObject::Find("updater"), nullptr);
}

// Game code that creates objects while a scene switch unloads the old scene (a destruction hook
// starting an effect, a scene-unloaded subscriber): the objects belong to the scene being
// unloaded and go with it, hooks included (before, creating one dereferenced a missing scene).
struct CreatesWhenDestroyed : Component {
    std::string made;
    explicit CreatesWhenDestroyed(std::string name) : made(std::move(name)) {}
    void OnDestroy() override {
        events.push_back("destroy maker of " + made);
        // Creates an object in the middle of a teardown. Its Watcher adds an event of its own,
        // which proves that the new object was destroyed in turn.
        SceneObject::Create(made)->AddComponent<Watcher>(made);
    }
};

TEST_F(Scenes, ObjectsCreatedWhileTheOldSceneUnloadsGoWithIt) {
    SceneManager::LoadSceneNow(0);
    SceneObject::Create("maker")->AddComponent<CreatesWhenDestroyed>("made by a hook");
    const auto id = SceneManager::sceneUnloaded().Add([](const Scene&) {
        // The check keeps the handler from making a second object while one of that name is
        // active.
        if (!SceneObject::Find("made by a handler")) {
            SceneObject::Create("made by a handler")->AddComponent<Watcher>("made by a handler");
        }
    });
    events.clear();
    SceneManager::LoadScene(1);
    world.Step();
    // Removed before the World ends, so that a later unload cannot create another object through
    // it.
    SceneManager::sceneUnloaded().Remove(id);
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "main");
    EXPECT_EQ(SceneObject::Find("made by a hook"), nullptr);
    EXPECT_EQ(SceneObject::Find("made by a handler"), nullptr);
    EXPECT_NE(SceneObject::Find("game"), nullptr);
    // The hook's object goes right after its maker and before the updater. The handler's object
    // can only go after "unloaded Update", because it is made during that event, and still goes
    // before main is loaded.
    EXPECT_EQ(events,
              (std::vector<std::string>{"destroy maker of made by a hook", "destroy made by a hook",
                                        "destroy updater", "unloaded Update",
                                        "destroy made by a handler", "loaded main"}));
}

// The same while the engine shuts down: what the last hooks create is destroyed too, the
// objects kept across loads included (before, it landed in a scene already freed).
TEST(EngineShutdown, ObjectsCreatedByTheLastHooksAreDestroyedToo) {
    events.clear();
    {
        test::World world;
        auto* keeper = SceneObject::Create("keeper");
        keeper->AddComponent<CreatesWhenDestroyed>("made by the keeper");
        keeper->DontDestroyOnLoad();
        SceneObject::Create("plain")->AddComponent<CreatesWhenDestroyed>("made by the plain one");
        world.Step();
    }
    // Read after the inner block has ended the World. The plain scene object goes first and the
    // kept one last, each followed at once by what its hook created.
    EXPECT_EQ(events, (std::vector<std::string>{
                          "destroy maker of made by the plain one", "destroy made by the plain one",
                          "destroy maker of made by the keeper", "destroy made by the keeper"}));
}

TEST_F(Scenes, BadSceneRequestsAreErrors) {
    // The build list has two entries, so 2 is the first index past the end. A bad index and an
    // unknown name raise different error types.
    EXPECT_THROW(SceneManager::LoadScene(2), ArgumentRangeError);
    EXPECT_THROW(SceneManager::LoadScene(-1), ArgumentRangeError);
    EXPECT_THROW(SceneManager::LoadScene("nowhere"), ArgumentError);
    EXPECT_EQ(SceneManager::BuildIndexOf("main"), 1);
}

TEST_F(Scenes, ObjectsCreatedByTheBuilderLandInTheNewScene) {
    SceneManager::LoadSceneNow(1);
    auto roots = SceneManager::GetActiveScene().GetRootObjects();
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0]->name(), "game");
    EXPECT_EQ(roots[0]->scene(), &SceneManager::GetActiveScene());
}

TEST_F(Scenes, FindSkipsInactiveObjects) {
    auto* a = SceneObject::Create("a");
    SceneObject::Create("b", a->transform());
    EXPECT_NE(SceneObject::Find("b"), nullptr);
    // Only the parent is switched off; b counts as inactive through it.
    a->SetActive(false);
    EXPECT_EQ(SceneObject::Find("b"), nullptr);
    EXPECT_NE(a->transform()->Find("b"), nullptr) << "path lookup sees inactive children";
}

}  // namespace
}  // namespace keel::engine
