// Sprites over blank textures, for tests that need something to draw or animate.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sprite/Sprite.h"
#include "engine/sprite/Texture.h"

namespace keel::test {

inline std::shared_ptr<engine::Sprite> MakeSprite(const std::string& name, int w = 40, int h = 60) {
    return engine::Sprite::Create(name, std::make_shared<engine::Texture>(w, h));
}

inline std::vector<std::shared_ptr<engine::Sprite>> MakeSprites(const std::string& prefix,
                                                                int count) {
    std::vector<std::shared_ptr<engine::Sprite>> sprites;
    for (int i = 0; i < count; ++i)
        sprites.push_back(MakeSprite(prefix + std::to_string(i)));
    return sprites;
}

}  // namespace keel::test
