// A bar stretched between two points of its parent's space (100 pixels per unit): FlashPosition
// sizes it to their distance, centres it between them and turns it along them, turning its first
// child back so that the child stays upright.
#pragma once

#include "engine/Component.h"
#include "engine/Math.h"

namespace keel::engine {
class RectTransform;
}

namespace keel {

class RootMark : public engine::Component {
public:
    engine::Vector2 startPoint, endPoint;

    void Awake() override;
    void SetStartPoint(const engine::Vector2& p) { startPoint = p; }
    void SetEndPoint(const engine::Vector2& p) { endPoint = p; }
    void FlashPosition();

private:
    engine::RectTransform* rect = nullptr;
    float y = 0;  // the element's height when created
};

}  // namespace keel
