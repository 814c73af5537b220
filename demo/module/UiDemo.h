// The demo module's UI part: a small main-scene UI with the widgets (an endless list of news
// items with pull-to-load at its end, a floating joystick, a press-and-hold button), driven for a
// few seconds by simulated touches as a player would, logging what the widgets do; then it calls
// onFinished. The UI stays in the scene, so a snapshot taken at quit shows it. With a window
// (the setting display.window) a person plays it instead, until they close the window.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Component.h"
#include "engine/FrameTask.h"
#include "engine/Math.h"

namespace keel {
class EndlessScroll;
}
namespace keel::engine {
class RectTransform;
class Transform;
}  // namespace keel::engine

namespace keel::demo {

class UiDemo : public engine::Component {
public:
    std::function<void()> onFinished;

    // Builds the UI in the active scene and starts the simulated input; `then` runs at the end.
    static UiDemo* Begin(engine::Transform* host, std::function<void()> then);

    void Start() override;

private:
    void BuildUi();
    engine::FrameTask Play();
    // With a window: waits for the person, saying what the news list shows when it rests.
    engine::FrameTask Attend();
    std::pair<int, int> ShownNews() const;  // the first and last item shown
    // One finger: down at `from`, `frames` moves by `step`, held still for `hold` frames, up.
    engine::FrameTask Swipe(engine::Vector2 from, engine::Vector2 step, int frames, int hold = 0);
    engine::FrameTask Wait(int frames);
    void LogShownNews(const char* when);

    EndlessScroll* news = nullptr;
    engine::RectTransform* button = nullptr;
    std::vector<std::string> headlines;
    int holdRepeats = 0;
    std::string lastHeading;
};

}  // namespace keel::demo
