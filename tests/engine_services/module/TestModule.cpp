// A stand-in game-logic module. Everything it does when it runs is written to the file named by
// KEEL_TEST_MODULE_MARKER, so a test can prove whether any of its code ran.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/Component.h"
#include "engine/template/ComponentRegistry.h"

namespace {

void Mark(const std::string& what) {
    const char* path = std::getenv("KEEL_TEST_MODULE_MARKER");
    if (!path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fputs((what + "\n").c_str(), f);
        std::fclose(f);
    }
}

class ModuleGreeter : public keel::engine::Component {
public:
    void ReadFields(const keel::engine::TemplateValue& fields,
                    const keel::engine::TemplateContext&) {
        greeting = fields.GetString("greeting");
    }
    void Awake() override { Mark("awake:" + greeting + ":" + name()); }
    std::string typeName() const override { return "ModuleGreeter"; }

private:
    std::string greeting;
};

const bool registered = [] {
    Mark("static-init");
    keel::engine::ComponentRegistry::Register<ModuleGreeter>("ModuleGreeter");
    return true;
}();

}  // namespace

extern "C" void keel_module_init() {
    Mark(registered ? "init" : "init-unregistered");
}
