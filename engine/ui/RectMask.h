// Clips pointer hits of a UI subtree to this element's rect: a scroll rect's viewport carries one
// so items scrolled out of view cannot be pressed.
#pragma once

#include "engine/Component.h"

namespace keel::engine {

class RectMask : public Component {
public:
    std::unique_ptr<Component> Clone() const override { return CopyOf(*this); }
};

}  // namespace keel::engine
