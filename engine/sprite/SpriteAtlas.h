// A sprite atlas: a named set of sprites packed together, looked up by sprite name. Several
// sprites may share a name (frames cut from different sheets); lookups keep the atlas's order.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sprite/Sprite.h"

namespace keel::engine {

class SpriteAtlas {
public:
    explicit SpriteAtlas(std::string name = {}, std::vector<std::shared_ptr<Sprite>> sprites = {})
        : atlasName(std::move(name)), packed(std::move(sprites)) {
        std::erase(packed, nullptr);
    }

    const std::string& name() const { return atlasName; }
    int spriteCount() const { return static_cast<int>(packed.size()); }
    // A none sprite is not added.
    void Add(std::shared_ptr<Sprite> sprite) {
        if (sprite) packed.push_back(std::move(sprite));
    }

    // The first sprite of that name, or none.
    std::shared_ptr<Sprite> GetSprite(std::string_view spriteName) const {
        for (const auto& s : packed) {
            if (s->name() == spriteName) return s;
        }
        return nullptr;
    }
    // Writes every sprite into `out` from its start (as many as fit) and returns the number
    // written.
    int GetSprites(std::vector<std::shared_ptr<Sprite>>& out) const {
        size_t n = 0;
        for (const auto& s : packed) {
            if (n == out.size()) break;
            out[n++] = s;
        }
        return static_cast<int>(n);
    }
    // The same with only the sprites named `spriteName`.
    int GetSprites(std::vector<std::shared_ptr<Sprite>>& out, std::string_view spriteName) const {
        size_t n = 0;
        for (const auto& s : packed) {
            if (n == out.size()) break;
            if (s->name() == spriteName) out[n++] = s;
        }
        return static_cast<int>(n);
    }

private:
    std::string atlasName;
    std::vector<std::shared_ptr<Sprite>> packed;
};

}  // namespace keel::engine
