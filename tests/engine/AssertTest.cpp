// Programmer errors stop a checked build with a message that names the call.
#include <gtest/gtest.h>

#include <thread>

#include "engine/Assert.h"
#include "engine/Component.h"
#include "engine/SceneObject.h"
#include "engine/test/World.h"

namespace keel::engine {
namespace {

#if defined(KEEL_ASSERTIONS) && KEEL_ASSERTIONS

// Both helpers make an engine call on a worker thread and wait in join, so the check fires while
// the helper is still running. The death tests wrap them in EXPECT_DEATH, which expects a child
// process to die with the given message. These exist only where KEEL_ASSERTIONS is nonzero; the
// last test is built either way and covers calls that must pass.
void CreateOnAnotherThread() {
    std::thread([] { SceneObject::Create("from a worker"); }).join();
}

void StartTaskOnAnotherThread(Component* component) {
    std::thread([component] { component->StartTask([]() -> FrameTask { co_return; }()); }).join();
}

TEST(AssertDeathTest, MainThreadOnlyCallsFromAnotherThreadStopWithTheirName) {
    // The threadsafe style runs the test binary again for the death statement, a safer choice than
    // a bare fork when threads are involved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::World world;
    EXPECT_DEATH(CreateOnAnotherThread(),
                 "SceneObject::Create.*called from another thread; only the main thread");
    auto* component = SceneObject::Create("holder")->AddComponent<Component>();
    EXPECT_DEATH(StartTaskOnAnotherThread(component), "Component::StartTask.*another thread");
}

TEST(AssertDeathTest, AssertNamesTheCallAndTheMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(KEEL_ASSERT(1 + 1 == 3, "arithmetic broke"), "keel: .*arithmetic broke");
}

#endif

TEST(Assert, MainThreadCallsPassAndAHoldingAssertionIsSilent) {
    test::World world;
    KEEL_ASSERT(true, "never shown");
    auto* object = SceneObject::Create("on the main thread");
    object->SetActive(false);
    EXPECT_FALSE(object->activeSelf());
}

}  // namespace
}  // namespace keel::engine
