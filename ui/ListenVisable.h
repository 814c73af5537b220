// Tells the game when the renderer of its object comes into any camera's view and when it leaves
// every camera's view.
#pragma once

#include <functional>

#include "engine/Component.h"

namespace keel {

class ListenVisable : public engine::Component {
public:
    std::function<void()> onVisable;
    std::function<void()> onInvisable;

    void OnBecameVisible() override;
    void OnBecameInvisible() override;
};

}  // namespace keel
