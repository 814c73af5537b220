// Turns a joystick angle into one of eight directions (unit steps on x and y).
#pragma once

#include "engine/Math.h"

namespace keel {

struct MoveStickExtend_ {
    MoveStickExtend_() = delete;

    static constexpr engine::Vector2Int rightUp{1, 1};
    static constexpr engine::Vector2Int leftUp{-1, 1};
    static constexpr engine::Vector2Int leftDown{-1, -1};
    static constexpr engine::Vector2Int rightDown{1, -1};

    // `angle` in degrees, counter-clockwise from +x (0..360 as the joysticks report it); each
    // direction covers 45 degrees centred on it, upper bounds included.
    static engine::Vector2Int AngleSpliter(float angle);
};

}  // namespace keel
