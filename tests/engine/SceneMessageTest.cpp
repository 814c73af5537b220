// Messages by name to a named scene object: delivered in the next frame on the main thread, to
// every component of the first active object of that name that takes the message.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/SceneMessage.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/android/AndroidObject.h"
#include "engine/android/InProcessAndroid.h"
#include "engine/test/World.h"

namespace keel::engine {
namespace {

class Receiver : public Component, public MessageReceiver {
public:
    std::vector<std::string> got;
    std::thread::id deliveredOn;
    bool destroyOwner = false;
    Receiver() {
        AcceptMessage("Hello", [this](const std::string& arg) {
            got.push_back(arg);
            deliveredOn = std::this_thread::get_id();
            if (destroyOwner) DestroyImmediate(sceneObject());
        });
    }
};

// Takes other messages only.
class Deaf : public Component, public MessageReceiver {
public:
    Deaf() {
        AcceptMessage("Other", [](const std::string&) { ADD_FAILURE() << "not sent"; });
    }
};

// Sends from inside a frame, as the Android side's answers arrive.
class Sender : public Component {
public:
    int sendInFrame = -1;
    void Update() override {
        if (Time::frameCount() != sendInFrame) return;
        SendMessage("Target", "Hello", "one");
        SendMessage("Target", "Hello");
    }
};

TEST(SceneMessage, DeliveredInTheNextFrameToEveryReceiverOfTheObject) {
    test::World world;
    auto* object = SceneObject::Create("Target");
    object->AddComponent<Deaf>();
    auto* first = object->AddComponent<Receiver>();
    auto* second = object->AddComponent<Receiver>();
    SendMessage("Nobody", "Hello");  // delivery is running before the frame that sends
    SceneObject::Create("Sender")->AddComponent<Sender>()->sendInFrame = 3;
    world.StepFrames(4);  // frames 0 to 3
    EXPECT_TRUE(first->got.empty()) << "not in the frame that sent it";
    world.Step();
    EXPECT_EQ(first->got, (std::vector<std::string>{"one", ""}));
    EXPECT_EQ(second->got, first->got);
    EXPECT_EQ(pendingMessageCount(), 0u);
}

// On a device the game calls the bridge and the Android side answers from a thread of its own:
// the bridge call is what tells the main thread, so the answer is not taken as sent on it (which
// would start delivery from the answering thread and hold the main thread's messages back). Run
// alone (as ctest does), before any other message of the process.
TEST(SceneMessage, AnAnswerFromAnotherThreadAfterOnlyABridgeCallIsTakenAsOffTheMainThread) {
    test::World world;
    AndroidRuntime::Install(std::make_shared<InProcessAndroid>());
    auto* receiver = SceneObject::Create("Target")->AddComponent<Receiver>();
    CurrentActivity();  // the game's call
    std::thread([] { SendMessage("Target", "Hello", "other"); }).join();
    SendMessage("Target", "Hello", "main");
    world.Step();
    EXPECT_EQ(receiver->got, std::vector<std::string>{"other"})
        << "the other thread's answer is due at once, the main thread's in the frame after";
    world.Step();
    EXPECT_EQ(receiver->got, (std::vector<std::string>{"other", "main"}));
    AndroidRuntime::Install(nullptr);
}

TEST(SceneMessage, SentFromAnotherThreadArrivesOnTheMainThread) {
    test::World world;
    auto* receiver = SceneObject::Create("Target")->AddComponent<Receiver>();
    SendMessage("Target", "Hello", "main");  // the main thread's first message starts delivery
    std::thread([] { SendMessage("Target", "Hello", "other"); }).join();
    world.StepFrames(2);
    EXPECT_EQ(receiver->got, (std::vector<std::string>{"main", "other"}));
}

// The engine knows its thread: a process whose very first message comes from another thread
// (before the main thread sent one or used the bridge) still delivers it on the main thread, and
// that thread starts no delivery of its own. Run alone (as ctest does).
TEST(SceneMessage, TheFirstMessageOfAProcessMayComeFromAnotherThread) {
    test::World world;
    auto* receiver = SceneObject::Create("Target")->AddComponent<Receiver>();
    std::thread([] { SendMessage("Target", "Hello", "other"); }).join();
    world.StepFrames(3);
    EXPECT_EQ(receiver->got, std::vector<std::string>{"other"});
    EXPECT_EQ(receiver->deliveredOn, std::this_thread::get_id());
    // The main thread's own messages still wait for the next frame.
    SceneObject::Create("Sender")->AddComponent<Sender>()->sendInFrame = Time::frameCount();
    world.Step();
    EXPECT_EQ(receiver->got.size(), 1u) << "not in the frame that sent it";
    world.Step();
    EXPECT_EQ(receiver->got, (std::vector<std::string>{"other", "one", ""}));
}

TEST(SceneMessage, MissingTargetsAreWarningsAndAHandlerMayDestroyItsObject) {
    test::World world;
    SceneObject::Create("Plain");
    auto* object = SceneObject::Create("Target");
    object->AddComponent<Receiver>()->destroyOwner = true;
    object->AddComponent<Receiver>();
    SendMessage("Nobody", "Hello");
    SendMessage("Plain", "Hello");
    SendMessage("Target", "Unknown");
    SendMessage("Target", "Hello", "bye");
    world.StepFrames(2);  // sent between frames: the frame count must pass the sending one
    EXPECT_TRUE(world.log().Contains(LogLevel::Warning, "no active scene object named \"Nobody\""));
    EXPECT_EQ(world.log().Count(LogLevel::Warning, "has no component that takes it"), 2)
        << world.log().Dump();
    EXPECT_EQ(SceneObject::Find("Target"), nullptr);
}

}  // namespace
}  // namespace keel::engine
