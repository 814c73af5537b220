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

// What the world and the UI animator share: the registered sequences, the timed play and its
// tick, the per-frame and completion callbacks, placements and the flip of the parent. `Self` is
// the animator (the operations return it for chaining), `Target` what it draws with and `Rect`
// the kind of transform it moves. `Self` supplies Init() (once, records the targets and anchors),
// ShowFrame(sprite) (draws and places one frame), PlaceParent(parent, anchor) (writes a recorded
// anchor back while flipping) and PlacementScale() (the factor for placement texts).
template <class Self, class Target, class Rect>
class FrameSequenceAnimator : public engine::Component {
public:
    enum class PlayMode : int32_t { Auto = 0, Set = 1 };
    struct ZarnEvent {
        std::function<void()> a;
        bool del = false;  // removed after it fired once
    };

    PlayMode mode = PlayMode::Auto;
    int32_t curFrame = 0;  // the next frame the timer shows

    bool HaveKey(const std::string& key) const;
    Self& SetMode(PlayMode m);
    Self& SetSprite(const std::shared_ptr<engine::Sprite>& sp);
    // Replaces the placement map; none changes nothing.
    Self& SetPlacement(std::shared_ptr<PlacementMap> placement);
    // Replaces the placement map with one read from text assets; a text that is not a number
    // throws engine::FormatError and keeps the old map.
    Self& SetPlacement(const TextAssetList& textArr);
    Self& OnFrame(std::function<void(int32_t)> frameAction);
    Self& OnComplete(std::function<void()> call, const std::string& key);
    Self& OnStepComplete(std::function<void()> call, const std::string& key);
    Self& SetHorizontalFlipPic(bool fan);

    void Start() override;
    void FixedUpdate() override;

    // State, for callers that watch the animator.
    const std::string& playingKey() const { return playing; }
    bool isForced() const { return force; }
    bool isFlipped() const { return fan; }
    float playSpeed() const { return interval; }
    const std::shared_ptr<PlacementMap>& placementMap() const { return placements; }

protected:
    // Stores `sprites` under `key` (first without the copy suffix if `clearClone`), replacing an
    // older sequence; returns the stored array.
    const SpriteList& StoreFrames(const std::string& key, SpriteList sprites, bool clearClone);
    // The timed play. Ignored while a forced play runs unless `forcePlay`; the playing key with
    // `continuePlaying` only changes the interval and the forced flag.
    void StartPlay(float speed, const std::string& key, bool forcePlay, bool continuePlaying);
    // Draws frame `frameIndex` (clamped) of a sequence: the sprite only.
    void ShowSingleFrame(const std::string& key, int frameIndex);
    // Drops the sequences and the play, releases a forced play and restores the parent.
    void ClearPlay();

    Self& self() { return static_cast<Self&>(*this); }
    // Calls the per-frame callback; false when it destroyed this animator.
    bool ReportFrame(int32_t frame);

    engine::Handle<Target> thisImage;
    std::unordered_map<std::string, std::shared_ptr<const SpriteList>> spritesList;
    float interval = 0;
    float lastPlayTime = 0;
    std::shared_ptr<const SpriteList> played;
    std::function<void(int32_t)> actionFrame;
    std::string playing;
    std::shared_ptr<PlacementMap> placements;
    std::unordered_map<std::string, ZarnEvent> completeCall;
    engine::Handle<Rect> selfTransform;
    engine::Vector2 parentAnchor;
    engine::Vector2 fanAnchor;
    engine::Handle<Rect> parentRect;
    bool start = false;
    bool force = false;
    bool fan = false;
};

}  // namespace detail

// Draws with the sprite renderer on its own object; placements are offsets in pixels from the
// sprite's half size, scaled by `scaleRate` when read from text.
class ZarnAnimation : public detail::FrameSequenceAnimator<ZarnAnimation, engine::SpriteRenderer,
                                                           engine::Transform> {
public:
    ZarnAnimation& SetFrames(const std::string& key, SpriteList sprites, bool clearClone);
    // Timed play at `speed` seconds per frame. Ignored while a forced play runs unless `force`;
    // the playing key with `continuePlaying` only changes the interval and the forced flag.
    ZarnAnimation& Play(float speed, const std::string& key, bool force = false,
                        bool continuePlaying = false);
    // Shows frame `frameIndex` (clamped) of a sequence: the sprite only.
    ZarnAnimation& Play(const std::string& key, int frameIndex);
    ZarnAnimation& SetScaleRate(float r);
    ZarnAnimation& Clear();

    // A copy of the sprite mirrored left to right (its texture must be readable).
    static std::shared_ptr<engine::Sprite> HorizontalFlipPic(const engine::Sprite& sp);
    // A copy of the texture mirrored top to bottom (it must be readable).
    static std::shared_ptr<engine::Texture> VerticalFlipPic(const engine::Texture& texture2d);

    float scaleRate() const { return placementScale; }
    const std::shared_ptr<const SpriteList>& playedSprites() const { return played; }

private:
    friend FrameSequenceAnimator;

    void Init();
    void ShowFrame(const std::shared_ptr<engine::Sprite>& sp);
    static void PlaceParent(engine::Transform& parent, engine::Vector2 anchor);
    float PlacementScale() const { return placementScale; }

    std::unordered_map<std::shared_ptr<engine::Sprite>, engine::Vector2> spriteSize;
    float placementScale = 4;
};

// Draws with the UI image on its own object at the sprite's native size; placements are
// anchored positions, read from text unscaled; the flipped parent stands 50 to the right.
class ZarnUIAnimation
    : public detail::FrameSequenceAnimator<ZarnUIAnimation, engine::Image, engine::RectTransform> {
public:
    ZarnUIAnimation& SetFrames(const std::string& key, SpriteList sprites, bool clearClone = false);
    // Every call restarts the sequence (no continuing play).
    ZarnUIAnimation& Play(float speed, const std::string& key, bool force = false);
    ZarnUIAnimation& PlayFrame(const std::string& key, int frameIndex);
    ZarnUIAnimation& Clear();

private:
    friend FrameSequenceAnimator;

    void Init();
    void ShowFrame(const std::shared_ptr<engine::Sprite>& sp);
    static void PlaceParent(engine::RectTransform& parent, engine::Vector2 anchor);
    float PlacementScale() const { return 1; }
};

extern template class detail::FrameSequenceAnimator<ZarnAnimation, engine::SpriteRenderer,
                                                    engine::Transform>;
extern template class detail::FrameSequenceAnimator<ZarnUIAnimation, engine::Image,
                                                    engine::RectTransform>;

}  // namespace keel
