// The Android bridge: classes, objects, calls and fields by name with typed values through the
// in-process side; unknown names and wrong kinds are the bridge's error; the user-interface
// thread runs after the posting call; queued work waits for its frame and its delay.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/RunLater.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/android/AndroidObject.h"
#include "engine/android/InProcessAndroid.h"
#include "engine/test/World.h"

namespace keel::engine {
namespace {

// Drives the Android bridge against a runtime inside the test process, then the RunLater queue
// that brings work to the main loop. Class definitions map member names to lambdas; they are
// registered with InProcessAndroid, which is installed through AndroidRuntime and then reached by
// name through AndroidObject and AndroidClass. Values carry their kind, and a mismatch surfaces as
// AndroidError. The installed runtime is shared by the whole process, so the fixture installs it
// before each test and removes it afterwards. Ordinary calls return their result at once, while
// posted work waits for world.Step().
class Counter final : public AndroidInstance {
public:
    explicit Counter(int64_t start) : AndroidInstance("test.Counter"), value(start) {}
    int64_t value;
};

// A class with every kind of member: constructor arguments, static and instance methods, a field.
AndroidClassDefinition CounterClass() {
    AndroidClassDefinition c{"test.Counter", {}, {}, {}, {}};
    // Takes exactly one argument and reads it as a long; an int from the caller is widened, which
    // New("test.Counter", 5) relies on.
    c.construct = [](const AndroidArgs& args) -> AndroidRef {
        InProcessAndroid::ExpectCount("test.Counter.<init>", args, 1);
        return std::make_shared<Counter>(InProcessAndroid::Arg<int64_t>("<init>", args, 0));
    };
    // The argument must be an int, and a long is refused, not narrowed. The result is the 64-bit
    // total, so callers ask for Call<int64_t>.
    c.methods["add"] = [](AndroidInstance& self, const AndroidArgs& args) {
        InProcessAndroid::ExpectCount("add", args, 1);
        // A cast to a reference throws std::bad_cast when the instance has another type, so there
        // is no null to check.
        auto& counter = dynamic_cast<Counter&>(self);
        counter.value += InProcessAndroid::Arg<int32_t>("add", args, 0);
        return AndroidValue(counter.value);
    };
    c.staticMethods["describe"] = [](const AndroidArgs& args) {
        InProcessAndroid::ExpectCount("describe", args, 3);
        // std::to_string prints a double with six decimals, so 1.5 appears as 1.500000 in the
        // joined text.
        return AndroidValue(InProcessAndroid::TextArg("describe", args, 0) + "/" +
                            std::to_string(InProcessAndroid::Arg<double>("describe", args, 1)) +
                            "/" +
                            (InProcessAndroid::Arg<bool>("describe", args, 2) ? "yes" : "no"));
    };
    // The explicit type fixes the field's kind: it can be read as int32_t, while reading it as
    // bool is an error.
    c.staticFields["LIMIT"] = int32_t{7};
    return c;
}

// The members are built before SetUp runs, so the World exists when the runtime is installed.
// Ownership of the runtime is shared with AndroidRuntime, and the fixture's own pointer lets tests
// register classes, post work and read toasts directly.
struct Bridge : ::testing::Test {
    test::World world;
    std::shared_ptr<InProcessAndroid> android = std::make_shared<InProcessAndroid>();
    void SetUp() override {
        android->RegisterClass(CounterClass());
        AndroidRuntime::Install(android);
    }
    void TearDown() override { AndroidRuntime::Install(nullptr); }
};

TEST(BridgeWithoutRuntime, EveryCallIsTheBridgesError) {
    test::World world;
    // Sets its own precondition and does not rely on what ran earlier in the process.
    AndroidRuntime::Install(nullptr);
    EXPECT_THROW(CurrentActivity(), AndroidError);
    EXPECT_THROW(AndroidClass("android.widget.Toast"), AndroidError);
    EXPECT_THROW(AndroidObject::New("java.lang.String", "x"), AndroidError);
}

TEST_F(Bridge, TypedCallsFieldsAndObjects) {
    AndroidObject counter = AndroidObject::New("test.Counter", int64_t{40});
    EXPECT_EQ(counter.className(), "test.Counter");
    // 40 + 2 = 42, and the next call goes on from there: 42 - 2 = 40.
    EXPECT_EQ(counter.Call<int64_t>("add", 2), 42);
    EXPECT_EQ(counter.Call<int64_t>("add", -2), 40) << "state lives in the Android object";
    AndroidClass type("test.Counter");
    EXPECT_EQ(type.GetStatic<int32_t>("LIMIT"), 7);
    EXPECT_EQ(type.CallStatic<std::string>("describe", "a", 1.5, true), "a/1.500000/yes");
    // A Java String object made by the game passes where a text is taken; an int widens to long.
    auto text = AndroidObject::New("java.lang.String", "made");
    EXPECT_EQ(text.Call<std::string>("toString"), "made");
    // The float is widened to the double that describe reads, so 2.0f is printed as 2.000000.
    EXPECT_EQ(type.CallStatic<std::string>("describe", text, 2.0f, false), "made/2.000000/no");
    EXPECT_EQ(AndroidObject::New("test.Counter", 5).Call<int64_t>("add", 1), 6);
    EXPECT_FALSE(CurrentActivity().isNull());
    EXPECT_EQ(CurrentActivity().className(), InProcessAndroid::kActivityClass);
}

TEST_F(Bridge, UnknownNamesAndWrongKindsAreErrorsNeverCrashes) {
    AndroidObject counter = AndroidObject::New("test.Counter", int64_t{1});
    AndroidClass type("test.Counter");
    // Each call must throw AndroidError with a message that contains mentions; what names the case
    // when it fails.
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* mentions;
    };
    const std::vector<Case> cases = {
        {"unknown class", [] { AndroidClass("com.nowhere.Missing"); }, "com.nowhere.Missing"},
        {"unknown class made", [] { AndroidObject::New("com.nowhere.Missing"); }, "Missing"},
        {"unknown method", [&] { counter.Call("subtract", 1); }, "subtract"},
        {"unknown static", [&] { type.CallStatic("nothing"); }, "nothing"},
        {"unknown field", [&] { type.GetStatic<int32_t>("LENGTH"); }, "LENGTH"},
        {"text for an int", [&] { counter.Call<int64_t>("add", "two"); }, "expected int"},
        {"long for an int", [&] { counter.Call<int64_t>("add", int64_t{2}); }, "expected int"},
        {"too many arguments", [&] { counter.Call<int64_t>("add", 1, 2); }, "argument"},
        {"no arguments", [&] { type.CallStatic<std::string>("describe"); }, "argument"},
        {"wrong result kind", [&] { type.CallStatic<int32_t>("describe", "a", 1.0, true); },
         "expected int"},
        {"wrong field kind", [&] { type.GetStatic<bool>("LIMIT"); }, "expected boolean"},
        {"null object", [] { AndroidObject().Call("show"); }, "null"},
        {"text for a runnable", [] { CurrentActivity().Call("runOnUiThread", "later"); },
         "expected Runnable"},
        {"empty runnable", [] { CurrentActivity().Call("runOnUiThread", AndroidRunnable{}); },
         "empty"},
        {"no context for a toast",
         [] {
             AndroidClass("android.widget.Toast")
                 .CallStatic<AndroidObject>("makeText", nullptr, "x", 0);
         },
         "null"},
        {"an object not made by the Android side",
         [] {
             // The instance bears the class name of a Java String but was built here and not by
             // the runtime, and the name alone does not make it usable as one.
             AndroidObject(std::make_shared<AndroidInstance>("java.lang.String"))
                 .Call<std::string>("toString");
         },
         "not an object made"},
    };
    for (const auto& c : cases) {
        // Catching by hand gives access to the message. An exception of another type is not caught
        // here, so it ends the loop and fails the test.
        try {
            c.call();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const AndroidError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos)
                << c.what << ": " << e.what();
        }
    }
    // 1 + 1 = 2, so none of the refused calls to add had changed the value.
    EXPECT_EQ(counter.Call<int64_t>("add", 1), 2) << "failed calls changed nothing";
}

TEST_F(Bridge, WhatAClassRaisesArrivesAsTheBridgesError) {
    AndroidClassDefinition failing{"test.Failing", {}, {}, {}, {}};
    failing.staticMethods["boom"] = [](const AndroidArgs&) -> AndroidValue {
        throw std::runtime_error("inner failure");
    };
    android->RegisterClass(std::move(failing));
    try {
        AndroidClass("test.Failing").CallStatic("boom");
        ADD_FAILURE() << "no error";
    } catch (const AndroidError& e) {
        // The bridge puts the class and member names in front of the original message.
        EXPECT_STREQ(e.what(), "test.Failing.boom: inner failure");
    }
}

// A class that loads lazily replaces its own definition from inside its members (a first call
// swapping in the real implementation); the call that does it must not lose its own code.
TEST_F(Bridge, AClassMayReplaceItselfDuringAnyOfItsCalls) {
    // The lambdas hold the runtime by value, and the runtime holds the definitions with those
    // lambdas. Replacing a definition with an empty one also ends that cycle of ownership.
    std::shared_ptr<InProcessAndroid> side = android;
    auto lazy = [side](std::string tag) {
        AndroidClassDefinition c{"test.LazyLoadedWithAVeryLongName", {}, {}, {}, {}};
        c.construct = [side, tag](const AndroidArgs&) -> AndroidRef {
            // Registers a class under another name as well, so the set of classes grows while one
            // of its constructors is running.
            side->RegisterClass(AndroidClassDefinition{tag, {}, {}, {}, {}});
            side->RegisterClass(
                AndroidClassDefinition{"test.LazyLoadedWithAVeryLongName", {}, {}, {}, {}});
            // tag is a capture of the lambda whose definition was just replaced. The runtime must
            // keep the running lambda alive until it returns, or this would read a destroyed
            // string.
            return std::make_shared<AndroidInstance>(tag + " made after its class was replaced");
        };
        c.staticMethods["load"] = [side, tag](const AndroidArgs&) -> AndroidValue {
            side->RegisterClass(
                AndroidClassDefinition{"test.LazyLoadedWithAVeryLongName", {}, {}, {}, {}});
            return tag + " loaded after its class was replaced";
        };
        return c;
    };
    android->RegisterClass(lazy("constructor"));
    EXPECT_EQ(AndroidObject::New("test.LazyLoadedWithAVeryLongName").className(),
              "constructor made after its class was replaced");
    // The constructor call left an empty definition behind, so a fresh one is needed for load to
    // exist.
    android->RegisterClass(lazy("static"));
    EXPECT_EQ(AndroidClass("test.LazyLoadedWithAVeryLongName").CallStatic<std::string>("load"),
              "static loaded after its class was replaced");
}

TEST_F(Bridge, UserInterfaceThreadRunsAfterTheCallInOrder) {
    std::vector<std::string> ran;
    AndroidObject activity = CurrentActivity();
    activity.Call("runOnUiThread", AndroidRunnable{[&] { ran.push_back("first"); }});
    activity.Call("runOnUiThread", AndroidRunnable{[&] {
                      ran.push_back("second");
                      // The exception is logged as an error and does not stop the queue: the third
                      // runnable still runs in the same step.
                      throw std::runtime_error("runnable failed");
                  }});
    activity.Call("runOnUiThread", AndroidRunnable{[&] {
                      ran.push_back("third");
                      // Posted from the queue itself: waits for the next frame.
                      android->PostToUiThread([&] { ran.push_back("fourth"); });
                  }});
    EXPECT_TRUE(ran.empty()) << "nothing runs during the game's own call";
    world.Step();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_TRUE(world.log().Contains(LogLevel::Error, "runnable failed"));
    world.Step();
    EXPECT_EQ(ran.size(), 4u);
}

TEST_F(Bridge, ARunnableMayUninstallTheRuntimeThatRunsIt) {
    int ran = 0;
    CurrentActivity().Call("runOnUiThread", AndroidRunnable{[&] {
                               // Removes the runtime while its own queue is being worked through.
                               // The runnable posted after this one must still run, which brings
                               // ran to 2.
                               AndroidRuntime::Install(nullptr);
                               ++ran;
                           }});
    CurrentActivity().Call("runOnUiThread", AndroidRunnable{[&] { ++ran; }});
    android.reset();  // the installed runtime is the last owner (a sanitizer run sees a misuse)
    world.Step();
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(AndroidRuntime::Installed(), nullptr);
    world.Step();
}

TEST_F(Bridge, ToastsBelongToTheUserInterfaceThread) {
    AndroidClass toast("android.widget.Toast");
    AndroidObject context = CurrentActivity().Call<AndroidObject>("getApplicationContext");
    AndroidObject shown = toast.CallStatic<AndroidObject>("makeText", context, "hi", 1);
    // Refused when called directly, although the same object works once the call is posted and the
    // next step runs it.
    EXPECT_THROW(shown.Call("show"), AndroidError);
    android->PostToUiThread([&] { shown.Call("show"); });
    world.Step();
    ASSERT_EQ(android->toasts().size(), 1u);
    EXPECT_EQ(android->toasts()[0].text, "hi");
    EXPECT_EQ(android->toasts()[0].duration, 1);
    EXPECT_TRUE(world.log().Contains(LogLevel::Info, "toast (long): hi"));
}

// Posts from inside a frame, as game code does.
class Poster : public Component {
public:
    std::function<void()> post;
    int64_t inFrame = 0;
    void Update() override {
        if (Time::frameCount() != inFrame) return;
        // The exchange empties post before the call, so the function runs at most once for each
        // time it is set.
        if (auto once = std::exchange(post, nullptr)) once();
    }
};

TEST(RunLater, WaitsForTheNextFrameAndItsDelay) {
    test::World world;
    std::vector<int> ran;
    RunLater([] {});  // the queue is already running when the frame posts
    auto* poster = SceneObject::Create("Poster")->AddComponent<Poster>();
    poster->inFrame = 2;
    world.StepFrames(2);
    // Frames 0 and 1 have run, so the next step is frame 2, the one in which the Poster posts.
    poster->post = [&] {
        RunLater([&] { ran.push_back(0); });
        RunLater([&] { ran.push_back(1); }, 0.5);
    };
    world.Step(0.1f);
    EXPECT_TRUE(ran.empty()) << "not in the frame that posted";
    world.Step(0.1f);
    EXPECT_EQ(ran, std::vector<int>{0});
    world.StepFrames(3, 0.1f);  // 0.4 s after posting
    EXPECT_EQ(ran.size(), 1u);
    // This is the fifth frame after the posting one, and 5 x 0.1 s reaches the 0.5 s delay.
    world.Step(0.1f);
    EXPECT_EQ(ran, (std::vector<int>{0, 1}));
}

TEST(RunLater, WorkLeftWhenTheEngineEndsIsDropped) {
    int ran = 0;
    {
        test::World world;
        RunLater([&] { ++ran; }, 10);
    }
    test::World next;
    RunLater([&] { ran += 10; });
    // Five frames of 5 s make 25 s, past the delay of 10 s. Had the first World's work survived,
    // ran would be 11.
    next.StepFrames(5, 5);
    EXPECT_EQ(ran, 10);
}

// A real SDK calls back on a thread of its own; its side hands the answer to the main thread
// with RunLater while the main loop runs frames.
TEST(RunLater, WorkPostedFromAnotherThreadRunsOnTheMainThreadInALaterFrame) {
    test::World world;
    RunLater([] {});  // the main thread's own use
    world.Step();
    constexpr int kPosts = 200;
    std::atomic<int> posted{0};
    // ran and allOnMain need no lock as long as the queued work runs on the main thread. The
    // counter posted is touched by both threads, so it is atomic.
    int ran = 0;
    bool allOnMain = true;
    const auto mainThread = std::this_thread::get_id();
    std::thread sdk([&] {
        for (int i = 0; i < kPosts; ++i) {
            RunLater([&] {
                ++ran;
                allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
            });
            ++posted;
        }
    });
    // Frames keep running while the other thread posts, so that posting and running the queue
    // overlap.
    while (posted < kPosts)
        world.Step();
    sdk.join();
    // The last posts may still be queued when the loop ends; these frames let them run before they
    // are counted.
    world.StepFrames(2);
    EXPECT_EQ(ran, kPosts);
    EXPECT_TRUE(allOnMain);
}

}  // namespace
}  // namespace keel::engine
