// Frame-sequence animators: named sequences of sprites played at a fixed frame interval (ticked in
// the engine's fixed steps, measured in real time), each frame placed by its own offset, with a
// per-frame callback, completion events per sequence, forced plays that ignore ordinary ones and
// a horizontal flip of the parent. `ZarnAnimation` draws with a sprite renderer in the world,
// `ZarnUIAnimation` with a UI image; `extendRoleAnition` strips the copy suffix from sprite names
// so that placements, keyed by sprite name, still match.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Component.h"
#include "engine/Handle.h"
#include "engine/Math.h"
#include "engine/package/Asset.h"
#include "engine/sprite/Sprite.h"
#include "engine/sprite/Texture.h"

namespace keel::engine {
class Image;
class RectTransform;
class SpriteRenderer;
class Transform;
}  // namespace keel::engine

namespace keel {

using SpriteList = std::vector<std::shared_ptr<engine::Sprite>>;
using PlacementMap = std::unordered_map<std::string, engine::Vector2>;
using TextAssetList = std::vector<std::shared_ptr<engine::TextAsset>>;

class extendRoleAnition {
public:
    // Removes every "(Clone)" from the names of the sprites; returns the same array (none for
    // none).
    static SpriteList* ClearClone(SpriteList* list);
    extendRoleAnition() = delete;
};

namespace detail {

// Reads placement texts: line 1 is x, line 2 is y (y pointing down), carriage returns dropped;
// texts of fewer than two lines add nothing; later texts of the same name win. Stores
// (x * scale, -(y * scale)). Throws engine::FormatError for a line that is not a number.
PlacementMap ReadPlacement(const TextAssetList& textArr, float scale);

}  // namespace detail

class ZarnAnimation : public engine::Component {
public:
    enum class PlayMode : int32_t { Auto = 0, Set = 1 };
    struct ZarnEvent {
        std::function<void()> a;
        bool del = false;  // removed after it fired once
    };

    PlayMode mode = PlayMode::Auto;
    int32_t curFrame = 0;  // the next frame the timer shows

    ZarnAnimation& SetFrames(const std::string& key, SpriteList sprites, bool clearClone);
    bool HaveKey(const std::string& key) const;
    ZarnAnimation& SetMode(PlayMode m);
    // Timed play at `speed` seconds per frame. Ignored while a forced play runs unless `force`;
    // the playing key with `continuePlaying` only changes the interval and the forced flag.
    ZarnAnimation& Play(float speed, const std::string& key, bool force = false,
                        bool continuePlaying = false);
    // Shows frame `frameIndex` (clamped) of a sequence: the sprite only.
    ZarnAnimation& Play(const std::string& key, int frameIndex);
    ZarnAnimation& SetSprite(const std::shared_ptr<engine::Sprite>& sp);
    // Replaces the placement map; none changes nothing.
    ZarnAnimation& SetPlacement(std::shared_ptr<PlacementMap> placement);
    // Replaces the placement map with one read from text assets; a text that is not a number
    // throws engine::FormatError and keeps the old map.
    ZarnAnimation& SetPlacement(const TextAssetList& textArr);
    ZarnAnimation& SetScaleRate(float r);
    ZarnAnimation& OnFrame(std::function<void(int32_t)> frameAction);
    ZarnAnimation& OnComplete(std::function<void()> call, const std::string& key);
    ZarnAnimation& OnStepComplete(std::function<void()> call, const std::string& key);
    ZarnAnimation& SetHorizontalFlipPic(bool fan);
    ZarnAnimation& Clear();

    // A copy of the sprite mirrored left to right (its texture must be readable).
    static std::shared_ptr<engine::Sprite> HorizontalFlipPic(const engine::Sprite& sp);
    // A copy of the texture mirrored top to bottom (it must be readable).
    static std::shared_ptr<engine::Texture> VerticalFlipPic(const engine::Texture& texture2d);

    void Start() override;
    void FixedUpdate() override;

    // State, for callers that watch the animator.
    const std::string& playingKey() const { return playing; }
    bool isForced() const { return force; }
    bool isFlipped() const { return fan; }
    float playSpeed() const { return interval; }
    float scaleRate() const { return placementScale; }
    const std::shared_ptr<PlacementMap>& placementMap() const { return placements; }
    const std::shared_ptr<const SpriteList>& playedSprites() const { return played; }

private:
    void Init();
    void ShowFrame(const std::shared_ptr<engine::Sprite>& sp);

    engine::Handle<engine::SpriteRenderer> thisImage;
    std::unordered_map<std::string, std::shared_ptr<const SpriteList>> spritesList;
    float interval = 0;
    float lastPlayTime = 0;
    std::shared_ptr<const SpriteList> played;
    std::function<void(int32_t)> actionFrame;
    std::string playing;
    std::shared_ptr<PlacementMap> placements;
    std::unordered_map<std::shared_ptr<engine::Sprite>, engine::Vector2> spriteSize;
    std::unordered_map<std::string, ZarnEvent> completeCall;
    engine::Handle<engine::Transform> selfTransform;
    engine::Vector2 parentAnchor;
    engine::Vector2 fanAnchor;
    engine::Handle<engine::Transform> parentRect;
    bool start = false;
    float placementScale = 4;
    bool force = false;
    bool fan = false;
};

class ZarnUIAnimation : public engine::Component {
public:
    enum class PlayMode : int32_t { Auto = 0, Set = 1 };
    struct ZarnEvent {
        std::function<void()> a;
        bool del = false;
    };

    PlayMode mode = PlayMode::Auto;
    int32_t curFrame = 0;

    ZarnUIAnimation& SetFrames(const std::string& key, SpriteList sprites, bool clearClone = false);
    bool HaveKey(const std::string& key) const;
    ZarnUIAnimation& SetMode(PlayMode m);
    // Every call restarts the sequence (no continuing play).
    ZarnUIAnimation& Play(float speed, const std::string& key, bool force = false);
    ZarnUIAnimation& PlayFrame(const std::string& key, int frameIndex);
    ZarnUIAnimation& SetSprite(const std::shared_ptr<engine::Sprite>& sp);
    ZarnUIAnimation& SetPlacement(std::shared_ptr<PlacementMap> placement);
    ZarnUIAnimation& SetPlacement(const TextAssetList& textArr);
    ZarnUIAnimation& OnFrame(std::function<void(int32_t)> frameAction);
    ZarnUIAnimation& OnComplete(std::function<void()> call, const std::string& key);
    ZarnUIAnimation& OnStepComplete(std::function<void()> call, const std::string& key);
    ZarnUIAnimation& SetHorizontalFlipPic(bool fan);
    ZarnUIAnimation& Clear();

    void Start() override;
    void FixedUpdate() override;

    const std::string& playingKey() const { return playing; }
    bool isForced() const { return force; }
    bool isFlipped() const { return fan; }
    float playSpeed() const { return interval; }
    const std::shared_ptr<PlacementMap>& placementMap() const { return placements; }

private:
    void Init();
    void ShowFrame(const std::shared_ptr<engine::Sprite>& sp);

    engine::Handle<engine::Image> thisImage;
    std::unordered_map<std::string, std::shared_ptr<const SpriteList>> spritesList;
    float interval = 0;
    float lastPlayTime = 0;
    std::shared_ptr<const SpriteList> played;
    std::function<void(int32_t)> actionFrame;
    std::string playing;
    std::shared_ptr<PlacementMap> placements;
    std::unordered_map<std::string, ZarnEvent> completeCall;
    engine::Handle<engine::RectTransform> selfTransform;
    engine::Vector2 parentAnchor;
    engine::Vector2 fanAnchor;
    engine::Handle<engine::RectTransform> parentRect;
    bool start = false;
    bool force = false;
    bool fan = false;
};

}  // namespace keel
