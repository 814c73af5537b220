// The game-logic module of the launcher program benchmarks: the root component of "Canvas" says
// at which frame and real time the launcher reached it, then quits, so one run of the program is
// one launch.
#include <string>

#include "engine/Application.h"
#include "engine/Component.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "engine/template/ComponentRegistry.h"

namespace {

class BenchRoot : public keel::engine::Component {
public:
    void Awake() override {
        using keel::engine::Time;
        keel::engine::LogInfo("bench root: frame " + std::to_string(Time::frameCount()) +
                              ", real time " + std::to_string(Time::realtimeSinceStartup()));
        keel::engine::Application::Quit(0);
    }
    std::string typeName() const override { return "BenchRoot"; }
};

}  // namespace

KEEL_REGISTER_COMPONENT(BenchRoot, "BenchRoot")
