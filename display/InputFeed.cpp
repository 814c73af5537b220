/*
 * Translates SDL events into calls on engine::Input. The program gives the window's sizes through
 * SetWindowSize, then for each frame calls BeginFrame once before it passes that frame's events to
 * Apply. Presses reach the engine at once and are noted in a latch; a release goes through the
 * same latch, which either lets it pass or holds it for the next BeginFrame. Fingers also get
 * small ids from FingerId, and an id stays taken while its release is held.
 */
#include "display/InputFeed.h"

#include <SDL.h>

#include "engine/Engine.h"
#include "engine/Input.h"

namespace keel::display {
namespace {

using engine::KeyCode;
using engine::Vector2;

// SDL's buttons (1 left, 2 middle, 3 right) as the engine's (0 left, 1 right, 2 middle).
int EngineButton(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        default:
            // Apply drops buttons with no engine counterpart, such as the side buttons.
            return -1;
    }
}

KeyCode EngineKey(SDL_Keycode key) {
    if ((key >= SDLK_a && key <= SDLK_z) || (key >= SDLK_0 && key <= SDLK_9))
        return static_cast<KeyCode>(key);  // both use the ASCII codes
    switch (key) {
        case SDLK_BACKSPACE:
            return KeyCode::Backspace;
        case SDLK_TAB:
            return KeyCode::Tab;
        case SDLK_RETURN:
        // Both Enter keys share one engine code, so the engine sees them as a single key.
        case SDLK_KP_ENTER:
            return KeyCode::Return;
        case SDLK_ESCAPE:
            return KeyCode::Escape;
        case SDLK_SPACE:
            return KeyCode::Space;
        case SDLK_UP:
            return KeyCode::UpArrow;
        case SDLK_DOWN:
            return KeyCode::DownArrow;
        case SDLK_LEFT:
            return KeyCode::LeftArrow;
        case SDLK_RIGHT:
            return KeyCode::RightArrow;
        default:
            // Apply ignores keys that map to None; the characters they type still arrive through
            // SDL_TEXTINPUT.
            return KeyCode::None;
    }
}

}  // namespace

void InputFeed::SetWindowSize(int pw, int ph, int xw, int xh) {
    // Sizes of zero or less become 1, because Apply divides by the size in points.
    pointsW = pw > 0 ? pw : 1;
    pointsH = ph > 0 ? ph : 1;
    pixelsW = xw > 0 ? xw : 1;
    pixelsH = xh > 0 ? xh : 1;
}

int InputFeed::FingerId(int64_t touch, int64_t finger, bool create) {
    const auto key = std::make_pair(touch, finger);
    if (auto found = fingers.find(key); found != fingers.end()) return found->second;
    // Motion and release look a finger up without creating it, so one whose press was not seen
    // gets -1 and is ignored.
    if (!create) return -1;
    // The smallest id no finger down holds: ids stay small, as on a phone.
    // (one that ended this frame keeps its id until the frame saw it end).
    auto taken = [this](int id) {
        for (const auto& [k, v] : fingers) {
            if (v == id) return true;
        }
        return touches.ReleaseWaits(id);
    };
    // With ids 0 and 1 down, a new finger gets 2. If 0 was tapped and lifted within this frame its
    // id is still taken, since a new touch under it would be ended by the held TouchUp at the next
    // BeginFrame.
    int id = 0;
    while (taken(id))
        ++id;
    fingers[key] = id;
    return id;
}

void InputFeed::BeginFrame() {
    buttons.BeginFrame([](int button) { engine::Input::ReleaseMouseButton(button); });
    keys.BeginFrame([](int key) { engine::Input::ReleaseKey(static_cast<KeyCode>(key)); });
    touches.BeginFrame([](int id) { engine::Input::TouchUp(id); });
}

bool InputFeed::Apply(const SDL_Event& e) {
    const float sx = static_cast<float>(pixelsW) / static_cast<float>(pointsW);
    const float sy = static_cast<float>(pixelsH) / static_cast<float>(pointsH);
    // The centre of the pixel under a point, from the lower-left corner.
    auto at = [&](int x, int y) {
        // With 800x600 points drawn as 1600x1200 pixels, the point (10, 20) becomes x = 10.5 * 2 =
        // 21 and y = 1200 - 20.5 * 2 = 1159.
        return Vector2((static_cast<float>(x) + 0.5f) * sx,
                       static_cast<float>(pixelsH) - (static_cast<float>(y) + 0.5f) * sy);
    };
    auto atFinger = [&](float x, float y) {
        // SDL gives finger positions as fractions of the window with y going down, so (0.25, 0.25)
        // on 1600x1200 pixels becomes (400, 900).
        return Vector2(x * static_cast<float>(pixelsW), (1 - y) * static_cast<float>(pixelsH));
    };
    switch (e.type) {
        case SDL_QUIT:
            return false;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    return false;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    if (onResize) onResize(e.window.data1, e.window.data2);
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    if (auto* current = engine::Engine::TryCurrent())
                        current->SetFocus(e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
                    break;
                default:
                    break;
            }
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which != SDL_TOUCH_MOUSEID)
                engine::Input::MoveMouse(at(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (e.button.which == SDL_TOUCH_MOUSEID) break;
            const int button = EngineButton(e.button.button);
            if (button < 0) break;
            // The pointer is moved first, so the press or release happens where the event says
            // even if no motion event came before it.
            engine::Input::MoveMouse(at(e.button.x, e.button.y));
            if (e.type == SDL_MOUSEBUTTONDOWN) {
                engine::Input::PressMouseButton(button);
                buttons.Press(button);
            } else if (buttons.Release(button)) {
                engine::Input::ReleaseMouseButton(button);
            }
            break;
        }
        case SDL_MOUSEWHEEL: {
            if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
            // A flipped wheel reports its amounts negated; multiplying by -1 gives the usual
            // direction back.
            const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            engine::Input::ScrollMouse(Vector2(e.wheel.preciseX, e.wheel.preciseY) * flip);
            break;
        }
        case SDL_FINGERDOWN: {
            const int id = FingerId(e.tfinger.touchId, e.tfinger.fingerId, true);
            engine::Input::TouchDown(id, atFinger(e.tfinger.x, e.tfinger.y));
            touches.Press(id);
            break;
        }
        case SDL_FINGERMOTION: {
            const int id = FingerId(e.tfinger.touchId, e.tfinger.fingerId, false);
            if (id >= 0) engine::Input::TouchMove(id, atFinger(e.tfinger.x, e.tfinger.y));
            break;
        }
        case SDL_FINGERUP: {
            const int id = FingerId(e.tfinger.touchId, e.tfinger.fingerId, false);
            if (id < 0) break;
            // The last position goes in before the touch ends, so a held TouchUp also ends it
            // there.
            engine::Input::TouchMove(id, atFinger(e.tfinger.x, e.tfinger.y));
            if (touches.Release(id)) engine::Input::TouchUp(id);
            // The pair is forgotten even when the release is held: from here the latch alone keeps
            // the id from being reused.
            fingers.erase(std::make_pair(static_cast<int64_t>(e.tfinger.touchId),
                                         static_cast<int64_t>(e.tfinger.fingerId)));
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // A repeat is not a new press. Passing it on would also mark the key as pressed in
            // this frame and delay its release.
            if (e.key.repeat) break;
            const KeyCode key = EngineKey(e.key.keysym.sym);
            if (key == KeyCode::None) break;
            const int code = static_cast<int>(key);
            if (e.type == SDL_KEYDOWN) {
                engine::Input::PressKey(key);
                keys.Press(code);
            } else if (keys.Release(code)) {
                engine::Input::ReleaseKey(key);
            }
            break;
        }
        case SDL_TEXTINPUT:
            engine::Input::TypeText(e.text.text);
            break;
        default:
            break;
    }
    return true;
}

}  // namespace keel::display
