// A 3D vector of ints: the cells of a grid or tile map.
#pragma once

#include "engine/math/Vector3.h"

namespace keel::engine {

struct Vector3Int {
    int x = 0;
    int y = 0;
    int z = 0;

    constexpr Vector3Int() = default;
    constexpr Vector3Int(int xValue, int yValue, int zValue = 0)
        : x(xValue), y(yValue), z(zValue) {}
    constexpr operator Vector3() const {
        return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    }
    friend constexpr bool operator==(const Vector3Int&, const Vector3Int&) = default;
};

}  // namespace keel::engine
