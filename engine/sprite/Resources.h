// The application's built-in resources: sprites shipped inside the program, addressed by a path
// such as "effects/boom/boom_0". Loading a folder gives every sprite at or under that path.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sprite/Sprite.h"

namespace keel::engine {

class Resources {
public:
    // Adds a sprite at `path` (several sprites may share a path, as the slices of one sheet).
    static void AddSprite(std::string path, std::shared_ptr<Sprite> sprite);
    // Every sprite whose path is `path` or lies below it ("a/b" covers "a/b" and "a/b/c", not
    // "a/bc"), in the order they were added; empty when there is none. An empty path gives all.
    static std::vector<std::shared_ptr<Sprite>> LoadAllSprites(std::string_view path);
    // The first sprite at exactly `path`, or none.
    static std::shared_ptr<Sprite> LoadSprite(std::string_view path);
    static void Clear();
};

}  // namespace keel::engine
