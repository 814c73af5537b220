// Input is latched at the start of a frame: down/up edges last one frame, touches get phases.
#include <gtest/gtest.h>

#include <vector>

#include "engine/Errors.h"
#include "engine/Input.h"
#include "engine/Random.h"
#include "engine/test/World.h"

namespace keel::engine {
namespace {

// Feeds input events in by hand and checks what the next frame reports, then checks the seeded
// random generator. Each input test follows one pattern: post events between frames, call
// world.Step() so that they become visible, then query, so the answers describe the last stepped
// frame. Input is reached through static calls and each input test makes its own World to run the
// frames, while the random test needs none.
TEST(Input, KeyEdgesLastOneFrame) {
    test::World world;
    Input::PressKey(KeyCode::Escape);
    EXPECT_FALSE(Input::GetKey(KeyCode::Escape)) << "seen from the next frame on";
    world.Step();
    EXPECT_TRUE(Input::GetKey(KeyCode::Escape));
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
    world.Step();
    EXPECT_TRUE(Input::GetKey(KeyCode::Escape));
    // The key is still held here: only the edge has expired, after one frame without new events.
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape));
    Input::ReleaseKey(KeyCode::Escape);
    world.Step();
    EXPECT_FALSE(Input::GetKey(KeyCode::Escape));
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Escape));
}

TEST(Input, MouseButtonsAndPosition) {
    test::World world;
    Input::MoveMouse({10, 20});
    Input::PressMouseButton(0);
    world.Step();
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_FLOAT_EQ(Input::mousePosition().y, 20);
    EXPECT_FALSE(Input::GetMouseButton(7)) << "unknown buttons are never held";
    Input::ReleaseMouseButton(0);
    world.Step();
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
}

TEST(Input, TouchPhases) {
    test::World world;
    Input::TouchDown(3, {100, 100});
    world.Step();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    world.Step();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
    // The touch goes from (100, 100) to (110, 95), so the delta read after the step is 110 - 100 =
    // 10 and 95 - 100 = -5.
    Input::TouchMove(3, {110, 95});
    world.Step();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    EXPECT_FLOAT_EQ(Input::GetTouch(0).deltaPosition.x, 10);
    EXPECT_FLOAT_EQ(Input::GetTouch(0).deltaPosition.y, -5);
    // A lifted touch stays readable for one more frame as Ended; index 0 is out of range only
    // after the step that follows.
    Input::TouchUp(3);
    world.Step();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    world.Step();
    EXPECT_EQ(Input::touchCount(), 0);
    EXPECT_THROW(Input::GetTouch(0), IndexError);
}

// What a frame sees of touches that live shorter than a frame, or that the system takes away.
TEST(Input, ShortAndCancelledTouches) {
    test::World world;
    Input::TouchDown(4, {10, 10});
    // Down, move and up all come before one step, so the frame folds them into a single touch with
    // the last phase and the last position.
    Input::TouchMove(4, {30, 10});
    Input::TouchUp(4);
    world.Step();
    ASSERT_EQ(Input::touchCount(), 1) << "a tap between two frames is still seen";
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_FLOAT_EQ(Input::GetTouch(0).position.x, 30);
    EXPECT_FLOAT_EQ(Input::GetTouch(0).startPosition.x, 10) << "where it went down";
    world.Step();
    EXPECT_EQ(Input::touchCount(), 0);

    Input::TouchDown(5, {50, 50});
    world.Step();
    Input::TouchCancel(5);
    world.Step();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Canceled);
    world.Step();
    EXPECT_EQ(Input::touchCount(), 0) << "reported for one frame";

    Input::TouchDown(6, {50, 50});
    Input::TouchCancel(6);
    world.Step();
    EXPECT_EQ(Input::touchCount(), 0) << "cancelled before any frame saw it";
}

}  // namespace
}  // namespace keel::engine

namespace keel::engine {
namespace {

TEST(Random, SeededSequencesRepeatAndStayInRange) {
    auto draw = [] {
        std::vector<float> values;
        for (int i = 0; i < 100; ++i) {
            const int v = Random::Range(-3, 3);
            EXPECT_GE(v, -3);
            EXPECT_LT(v, 3) << "the int range excludes its maximum";
            // The bounds are passed in reverse, and the result must still lie between 1 and 2,
            // both ends allowed.
            const float f = Random::Range(2.0f, 1.0f);
            EXPECT_GE(f, 1.0f);
            EXPECT_LE(f, 2.0f);
            values.push_back(static_cast<float>(v));
            values.push_back(f);
        }
        return values;
    };
    Random::InitState(42);
    const auto first = draw();
    Random::InitState(42);
    EXPECT_EQ(draw(), first);
    // An empty int range gives its bound, although the maximum is otherwise excluded.
    EXPECT_EQ(Random::Range(5, 5), 5);
}

}  // namespace
}  // namespace keel::engine
