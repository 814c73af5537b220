// Events: handlers may remove themselves or others while the event is being invoked, and a
// handler that throws is logged while the others still hear the event.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Event.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/test/World.h"

namespace keel::engine {
namespace {

std::vector<int> seen;
void Plain(int v) {
    seen.push_back(v * 10);
}

TEST(Event, RemovalDuringInvokeAndPlainFunctions) {
    seen.clear();
    Event<int> event;
    Event<int>::Id second = 0;
    event.Add([&](int v) {
        seen.push_back(v);
        event.Remove(second);  // removed before its turn: not called
    });
    second = event.Add([&](int v) { seen.push_back(v + 1); });
    event.AddOnce(&Plain);
    event.AddOnce(&Plain);
    EXPECT_EQ(event.count(), 3u) << "AddOnce adds a function once";
    event.Invoke(1);
    EXPECT_EQ(seen, (std::vector<int>{1, 10}));
    event.Remove(&Plain);
    EXPECT_FALSE(event.Contains(&Plain));
    seen.clear();
    event.Invoke(2);
    EXPECT_EQ(seen, (std::vector<int>{2}));
}

// Handlers that add, remove all, or invoke again while the event runs; the marked entries are
// dropped once the outermost call ends.
TEST(Event, ChangesWhileInvoking) {
    Event<int> event;
    std::vector<int> calls;
    bool nested = false;
    event.Add([&](int v) {
        calls.push_back(v);
        if (!nested) {
            nested = true;
            event.Invoke(v + 100);  // runs every handler present now, this one included
        }
    });
    event.Add([&](int v) {
        calls.push_back(-v);
        event.RemoveAll();  // the outer call does not reach this handler again
        event.Add([&](int w) { calls.push_back(w * 1000); });  // not called in this round
        EXPECT_EQ(event.count(), 1u) << "only the one just added is left";
    });
    event.Invoke(1);
    EXPECT_EQ(calls, (std::vector<int>{1, 101, -101}));
    EXPECT_EQ(event.count(), 1u);
    calls.clear();
    event.Invoke(2);
    EXPECT_EQ(calls, (std::vector<int>{2000}));
}

TEST(Event, AThrowingHandlerIsLoggedAndTheOthersStillHear) {
    test::World world;
    seen.clear();
    Event<int> event;
    event.Add([](int) { throw std::runtime_error("handler failed"); });
    event.Add([](int v) { seen.push_back(v); });
    EXPECT_NO_THROW(event.Invoke(3));
    EXPECT_EQ(seen, (std::vector<int>{3}));
    EXPECT_TRUE(world.log().Contains("exception in event handler: handler failed"));
}

// A scene-change subscriber that throws: the frame goes on, the switch completes and the other
// subscribers hear of it (before, the exception left the frame loop with no scene loaded).
TEST(Event, AThrowingSceneSubscriberDoesNotStopTheSceneSwitch) {
    test::World world;
    SceneManager::SetBuildList({{"first", [](Scene&) { SceneObject::Create("in first"); }},
                                {"second", [](Scene&) { SceneObject::Create("in second"); }}});
    SceneManager::LoadSceneNow(0);
    std::vector<std::string> heard;
    const auto failing =
        SceneManager::sceneUnloaded().Add([](const Scene&) { throw std::runtime_error("no"); });
    const auto listening = SceneManager::sceneUnloaded().Add(
        [&](const Scene& scene) { heard.push_back("unloaded " + scene.name()); });
    const auto loaded = SceneManager::sceneLoaded().Add(
        [&](const Scene& scene, LoadSceneMode) { heard.push_back("loaded " + scene.name()); });
    SceneManager::LoadScene(1);
    EXPECT_NO_THROW(world.Step());
    EXPECT_NE(SceneObject::Find("in second"), nullptr);
    EXPECT_EQ(SceneObject::Find("in first"), nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"unloaded first", "loaded second"}));
    SceneManager::sceneUnloaded().Remove(failing);
    SceneManager::sceneUnloaded().Remove(listening);
    SceneManager::sceneLoaded().Remove(loaded);
}

}  // namespace
}  // namespace keel::engine
