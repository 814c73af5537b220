// Small helpers shared by the animation tests: sprites over blank textures, scene objects.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/SceneObject.h"
#include "engine/sprite/Sprite.h"
#include "engine/sprite/Texture.h"

namespace keel::animtest {

inline std::shared_ptr<engine::Sprite> MakeSprite(const std::string& name, int w = 40, int h = 60) {
    return engine::Sprite::Create(name, std::make_shared<engine::Texture>(w, h));
}

// Numbers the names from 0: prefix "run" and count 3 give run0, run1 and run2, each with its own
// texture. A count of 0 gives an empty vector.
inline std::vector<std::shared_ptr<engine::Sprite>> MakeSprites(const std::string& prefix,
                                                                int count) {
    std::vector<std::shared_ptr<engine::Sprite>> sprites;
    for (int i = 0; i < count; ++i)
        sprites.push_back(MakeSprite(prefix + std::to_string(i)));
    return sprites;
}

// Checks each axis on its own without ending the test. The EXPECT_NEAR macro must already be
// defined, so include gtest before this header.
inline void ExpectNear(const engine::Vector3& actual, const engine::Vector3& expected,
                       float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

}  // namespace keel::animtest
