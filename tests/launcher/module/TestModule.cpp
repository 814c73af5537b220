// A game-logic module for the launcher tests: registers the root component of the template
// "Canvas" and says when it runs.
#include "engine/Component.h"
#include "engine/Log.h"
#include "engine/template/ComponentRegistry.h"

namespace {

class LauncherTestRoot : public keel::engine::Component {
public:
    void Awake() override { keel::engine::LogInfo("test root awake"); }
    std::string typeName() const override { return "LauncherTestRoot"; }
};

}  // namespace

KEEL_REGISTER_COMPONENT(LauncherTestRoot, "LauncherTestRoot")

extern "C" __attribute__((visibility("default"))) void keel_module_init() {
    keel::engine::LogInfo("test module init");
}
