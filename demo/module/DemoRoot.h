// The demo game-logic module's root component: the template "Canvas" of "prefab_p" carries it.
// When the main scene is ready it says so, shows which packages it can load through the
// registry, runs the network exchange (NetDemo), then the widgets on a small UI (UiDemo), and
// then quits the application.
#pragma once

#include "engine/Component.h"

namespace keel::demo {

class DemoRoot : public engine::Component {
public:
    void Start() override;
    std::string typeName() const override { return "DemoRoot"; }

private:
    void ShowPackages();
};

}  // namespace keel::demo
