// keel-launcher: until the update pipeline is wired in, it runs a one-scene demo that steps the
// engine for a few frames and prints what the frame loop did.
#include <cstdio>

#include "engine/Application.h"
#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"

namespace {

using namespace keel::engine;

class Greeter : public Component {
public:
    void Start() override { StartTask(CountDown()); }

private:
    FrameTask CountDown() {
        for (int i = 3; i > 0; --i) {
            LogInfo("frame " + std::to_string(Time::frameCount()) + ": " + std::to_string(i) +
                    " to go");
            co_await NextFrame{};
        }
        LogInfo("scene \"" + SceneManager::GetActiveScene().name() + "\" ran " +
                std::to_string(Time::frameCount()) + " frames; quitting");
        Application::Quit();
    }
};

}  // namespace

int main() {
    Engine engine;
    SceneManager::SetBuildList(
        {{"main", [](Scene&) { SceneObject::Create("greeter")->AddComponent<Greeter>(); }}});
    SceneManager::LoadSceneNow(0);
    engine.Run(60);
    return Application::exitCode();
}
