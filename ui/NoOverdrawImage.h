// An invisible touch area: a graphic that draws nothing (its geometry rebuild does nothing) yet
// still takes pointer input.
#pragma once

#include "engine/ui/Graphic.h"

namespace keel {

class NoOverdrawImage : public engine::Graphic {
public:
    void SetVerticesDirty() override {}
    std::unique_ptr<engine::Component> Clone() const override { return CopyOf(*this); }
};

}  // namespace keel
