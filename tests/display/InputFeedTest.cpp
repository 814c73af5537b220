// SDL's events reach the engine's input in the engine's coordinates, each finger as its own
// touch, and a press and release that come between two frames are still seen.
#include "display/InputFeed.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "engine/Input.h"

namespace keel::displaytest {
namespace {

using engine::Input;
using engine::KeyCode;
using engine::TouchPhase;

// Tests build SDL events by hand, pass them through feed and check what the static Input then
// reports; no SDL window or event queue is involved. Input is shared by every test in the process,
// so it is reset before and after each one, and a button, key or touch left down cannot leak into
// the next.
class InputFeedTest : public ::testing::Test {
protected:
    InputFeedTest() {
        Input::Reset();
        // The first pair is the size in points, the second in pixels. With both equal the scale is
        // 1, so most tests can think in pixels of a 200 x 100 window.
        feed.SetWindowSize(200, 100, 200, 100);
    }
    ~InputFeedTest() override { Input::Reset(); }

    static SDL_Event Button(Uint32 type, Uint8 button, int x, int y, Uint32 which = 0) {
        SDL_Event e{};
        e.type = type;
        e.button.button = button;
        e.button.x = x;
        e.button.y = y;
        e.button.which = which;
        return e;
    }
    // x and y are fractions of the window measured from its top-left, not pixels as in Button. The
    // touchId is the same for every finger, so only fingerId tells them apart.
    static SDL_Event Finger(Uint32 type, SDL_FingerID finger, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 7;
        e.tfinger.fingerId = finger;
        e.tfinger.x = x;
        e.tfinger.y = y;
        return e;
    }
    static SDL_Event Key(Uint32 type, SDL_Keycode key) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = key;
        return e;
    }
    // One frame: what came since the last, then the latch.
    void Frame(std::initializer_list<SDL_Event> events) {
        feed.BeginFrame();
        // Apply answers false for closing and quitting, so those events would fail here; the
        // window test passes them to Apply directly.
        for (const SDL_Event& e : events)
            EXPECT_TRUE(feed.Apply(e));
        Input::Latch();
    }

    display::InputFeed feed;
};

TEST_F(InputFeedTest, MouseButtonsAndPositionsAreInEngineCoordinates) {
    struct Case {
        Uint8 sdlButton;
        int engineButton;
    };
    for (const Case c :
         {Case{SDL_BUTTON_LEFT, 0}, Case{SDL_BUTTON_RIGHT, 1}, Case{SDL_BUTTON_MIDDLE, 2}}) {
        Frame({Button(SDL_MOUSEBUTTONDOWN, c.sdlButton, 10, 20)});
        EXPECT_TRUE(Input::GetMouseButtonDown(c.engineButton));
        // Pixel (10, 20) from the top-left: its centre from the lower-left corner.
        EXPECT_FLOAT_EQ(Input::mousePosition().x, 10.5f);
        EXPECT_FLOAT_EQ(Input::mousePosition().y, 79.5f);
        Frame({Button(SDL_MOUSEBUTTONUP, c.sdlButton, 10, 20)});
        EXPECT_TRUE(Input::GetMouseButtonUp(c.engineButton));
    }
}

TEST_F(InputFeedTest, AClickWithinOneFrameIsSeenDownThenUp) {
    // The release arrives before the latch, yet this frame must still show the press. The release
    // is held back and appears in the next frame, which has no events of its own.
    Frame({Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 5),
           Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 5, 5)});
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    Frame({});
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    EXPECT_FALSE(Input::GetMouseButton(0));
}

TEST_F(InputFeedTest, TheMouseSdlMakesOfAFingerIsIgnored) {
    Frame({Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 5, SDL_TOUCH_MOUSEID)});
    EXPECT_FALSE(Input::GetMouseButton(0));
}

TEST_F(InputFeedTest, EachFingerIsATouchWithASmallIdOfItsOwn) {
    // SDL's large ids become 0 and 1 in order of arrival. Fractions from the top become pixels
    // from the bottom: 0.25 * 200 = 50 and (1 - 0.1) * 100 = 90, without the half pixel the mouse
    // position gets.
    Frame({Finger(SDL_FINGERDOWN, 90001, 0.25f, 0.5f), Finger(SDL_FINGERDOWN, 90002, 0.75f, 0.1f)});
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 0);
    EXPECT_EQ(Input::GetTouch(1).fingerId, 1);
    EXPECT_FLOAT_EQ(Input::GetTouch(0).position.x, 50);
    EXPECT_FLOAT_EQ(Input::GetTouch(0).position.y, 50);
    EXPECT_FLOAT_EQ(Input::GetTouch(1).position.y, 90);
    Frame({Finger(SDL_FINGERMOTION, 90002, 0.5f, 0.1f), Finger(SDL_FINGERUP, 90001, 0.25f, 0.5f)});
    // A lifted finger stays in the list for the frame in which it ends, so the moved one is still
    // at index 1.
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Moved);
    EXPECT_FLOAT_EQ(Input::GetTouch(1).position.x, 100);
    // A new finger takes the free id.
    Frame({Finger(SDL_FINGERDOWN, 90003, 0.1f, 0.1f)});
    // The list is searched because the test does not rely on the index at which the new touch
    // appears.
    bool found = false;
    for (const auto& t : Input::touches())
        found = found || (t.fingerId == 0 && t.phase == TouchPhase::Began);
    EXPECT_TRUE(found);
}

TEST_F(InputFeedTest, ATapWithinOneFrameBeginsThenEnds) {
    Frame({Finger(SDL_FINGERDOWN, 5, 0.5f, 0.5f), Finger(SDL_FINGERUP, 5, 0.5f, 0.5f)});
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    Frame({});
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
}

TEST_F(InputFeedTest, KeysAndTypedTextReachTheEngine) {
    struct Case {
        SDL_Keycode sdl;
        KeyCode engine;
    };
    // Return and keypad Enter give the same engine key, so each key must be released before the
    // next case for GetKeyDown to see a fresh press.
    for (const Case c : {Case{SDLK_a, KeyCode::A}, Case{SDLK_7, KeyCode::Alpha7},
                         Case{SDLK_RETURN, KeyCode::Return}, Case{SDLK_KP_ENTER, KeyCode::Return},
                         Case{SDLK_BACKSPACE, KeyCode::Backspace},
                         Case{SDLK_LEFT, KeyCode::LeftArrow}, Case{SDLK_ESCAPE, KeyCode::Escape}}) {
        Frame({Key(SDL_KEYDOWN, c.sdl)});
        EXPECT_TRUE(Input::GetKeyDown(c.engine)) << c.sdl;
        Frame({Key(SDL_KEYUP, c.sdl)});
        EXPECT_TRUE(Input::GetKeyUp(c.engine)) << c.sdl;
    }
    // Struck within one frame: seen down, then up, as a click is.
    Frame({Key(SDL_KEYDOWN, SDLK_a), Key(SDL_KEYUP, SDLK_a)});
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::A));
    Frame({});
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::A));
    EXPECT_FALSE(Input::GetKey(KeyCode::A));
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "更新");
    Frame({text});
    EXPECT_EQ(Input::inputString(), "更新");
}

TEST_F(InputFeedTest, TheWheelAndTheWindowsSizeAndClosing) {
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    // Only preciseY is set and the whole-step y stays 0, so the -2 below must come from preciseY,
    // negated because the direction is flipped.
    wheel.wheel.preciseY = 2;
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    Frame({wheel});
    EXPECT_FLOAT_EQ(Input::mouseScrollDelta().y, -2);

    int w = 0, h = 0;
    feed.onResize = [&](int width, int height) { w = width, h = height; };
    SDL_Event resize{};
    resize.type = SDL_WINDOWEVENT;
    resize.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    resize.window.data1 = 640;
    resize.window.data2 = 480;
    // Applied without BeginFrame or Latch: the callback has to run inside Apply itself.
    EXPECT_TRUE(feed.Apply(resize));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);

    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    EXPECT_FALSE(feed.Apply(close));
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_FALSE(feed.Apply(quit));
}

TEST_F(InputFeedTest, AHighDensityWindowScalesPointsToPixels) {
    // Two pixels to a point. The half is added before scaling: (10 + 0.5) * 2 = 21, and 200 - (20
    // + 0.5) * 2 = 159.
    feed.SetWindowSize(200, 100, 400, 200);
    Frame({Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20)});
    EXPECT_FLOAT_EQ(Input::mousePosition().x, 21);
    EXPECT_FLOAT_EQ(Input::mousePosition().y, 159);
}

}  // namespace
}  // namespace keel::displaytest
