// Scene-world helpers of the utility class: placing an object where the pointer's ray meets a
// tagged collider, world points on the screen and in UI space, the main camera's view, the
// sprites of an atlas, cropping a sprite renderer, clip events, particle play time and a clip
// state's end callback.
//
// A none or destroyed object argument, and a missing main camera where one is needed, are the
// engine's null error (engine::NullReferenceError).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Math.h"
#include "engine/clip/AnimationClip.h"

namespace keel::engine {
class ClipPlayer;
class ClipState;
class Sprite;
class SpriteAtlas;
class SpriteRenderer;
class Transform;
}  // namespace keel::engine

namespace keel::extend {

struct WorldObjects {
    // The engine's platform id, read when the library starts: the mouse is the pointer of
    // ObjCastRayPosition on 2 and 7 (desktop player and editor), the first touch elsewhere.
    static int platForm;
    // The narrowest width FillAmount gives a sprite.
    static constexpr float FloatMin = 1e-7f;

    // Casts the main camera's ray through the pointer (every layer, no distance limit); when the
    // nearest hit's object is tagged `tag`, puts `transform` 0.1 above the hit point. Throws
    // engine::IndexError on a touch platform without a touch.
    static void ObjCastRayPosition(engine::Transform* transform, const std::string& tag);
    // `obj`'s screen point (main camera; z is the depth) in `parentOfChild`'s local space, the
    // screen taken as world space as a screen-overlay canvas does.
    static engine::Vector3 ObjPositonToUILocalPosition(const engine::Transform* obj,
                                                       const engine::Transform* parentOfChild);
    // `obj`'s position to the screen and back to the world through the main camera.
    static engine::Vector3 ObjPositonToUILocalPosition(const engine::Transform* obj);
    // The position lies strictly inside the main camera's viewport (depth not tested).
    static bool CheckIsInCarmera(const engine::Transform* transform);

    // As many slots as the atlas has sprites: every sprite, or with a `name`, the sprites of
    // that name first and empty slots after them.
    static std::vector<std::shared_ptr<engine::Sprite>> AllSprite(const engine::SpriteAtlas* atlas,
                                                                  std::string_view name);
    // Shows the left fraction `val` of the renderer's sprite (tiled, at its own scale); a
    // renderer without a sprite is left alone.
    static void FillAmount(engine::SpriteRenderer* render, float val);

    // Adds (or replaces, at the same time) an event at `percentOfAnimation` of the clip calling
    // `funcName`; nothing for an empty name or a clip that has no events yet.
    static std::optional<engine::ClipEvent> AddClipsEvent(engine::AnimationClip* clips,
                                                          std::string_view funcName,
                                                          float percentOfAnimation);
    // The playback time, in whole milliseconds, of the first direct child whose particle system
    // has one that is not 0; 1000 when none has.
    static int64_t GetParticleSystemPlayLongMills(const engine::Transform* transform);
    // When `call` or `com` is given, the state's end callback becomes: stop `com` (if given and
    // still there), then run `call` (if given). Returns `state`.
    static engine::ClipState* OnEnd(engine::ClipState* state, std::function<void()> call,
                                    engine::ClipPlayer* com);
};

}  // namespace keel::extend
