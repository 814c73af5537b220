/*
 * Operations on scene objects: placing one where a pointer ray hits, converting world positions
 * for UI, and helpers for sprites, animation clips and particles. Each function checks its main
 * object argument through Required first, and the camera-based ones then fetch the main camera
 * through MainCamera, so bad input throws before anything is changed. Little is shared between the
 * functions; the one piece of state is platForm, which decides whether the pointer position comes
 * from the mouse or from a touch.
 */
#include "util/extend/WorldObjects.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "engine/Application.h"
#include "engine/Errors.h"
#include "engine/Handle.h"
#include "engine/Input.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/UserCallback.h"
#include "engine/camera/Camera.h"
#include "engine/clip/ClipPlayer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/sprite/SpriteAtlas.h"
#include "engine/sprite/SpriteRenderer.h"

namespace keel::extend {

using engine::Vector3;

// Read from the engine once during static initialisation. It is a plain mutable int, so assigning
// to it changes which input ObjCastRayPosition reads.
int WorldObjects::platForm = static_cast<int>(engine::Application::platform());

namespace {

// Returns a reference, so callers need no null test of their own; the argument names the calling
// function in the error message.
const engine::Camera& MainCamera(const char* what) {
    const engine::Camera* camera = engine::Camera::main();
    if (!camera) throw engine::NullReferenceError(std::string(what) + ": there is no main camera");
    return *camera;
}

// A none or destroyed object argument is the engine's null error.
template <class T>
T* Required(T* value, const char* param) {
    if (!value) throw engine::NullReferenceError(std::string(param) + " is none");
    // The alive test is compiled only for types derived from engine::Object; other types get the
    // null test alone. Null is tested first because alive() is called through the pointer.
    if constexpr (std::is_base_of_v<engine::Object, T>) {
        if (!value->alive()) throw engine::NullReferenceError(std::string(param) + " is destroyed");
    }
    return value;
}

}  // namespace

void WorldObjects::ObjCastRayPosition(engine::Transform* transform, const std::string& tag) {
    Required(transform, "transform");
    const engine::Camera& camera = MainCamera("ObjCastRayPosition");
    Vector3 screen;
    if (platForm == 2 || platForm == 7) {
        screen = engine::Input::mousePosition();
    } else {
        screen = Vector3(engine::Input::GetTouch(0).position);
    }
    engine::RaycastHit hit;
    // Without a hit the transform stays where it is. Only the one returned hit is compared with
    // the tag, so a hit on a collider with another tag ends the search too.
    if (!engine::Physics::Raycast(camera.ScreenPointToRay(screen), hit)) return;
    const engine::Collider* collider = hit.collider.get();
    if (!collider || !collider->sceneObject()->CompareTag(tag)) return;
    // Placed 0.1 above the hit point along the world's y axis: a hit at y = 2 puts the object at
    // 2.1.
    transform->SetPosition(hit.point + Vector3(0, 0.1f, 0));
}

Vector3 WorldObjects::ObjPositonToUILocalPosition(const engine::Transform* obj,
                                                  const engine::Transform* parentOfChild) {
    Required(obj, "obj");
    Required(parentOfChild, "parentOfChild");
    const Vector3 screen =
        MainCamera("ObjPositonToUILocalPosition").WorldToScreenPoint(obj->position());
    // The pixel position is passed on as if it were a world point, so the result fits a parent
    // whose world coordinates are screen pixels.
    return parentOfChild->InverseTransformPoint(screen);
}

Vector3 WorldObjects::ObjPositonToUILocalPosition(const engine::Transform* obj) {
    Required(obj, "obj");
    const engine::Camera& camera = MainCamera("ObjPositonToUILocalPosition");
    return camera.ScreenToWorldPoint(camera.WorldToScreenPoint(obj->position()));
}

bool WorldObjects::CheckIsInCarmera(const engine::Transform* transform) {
    Required(transform, "transform");
    const Vector3 v = MainCamera("CheckIsInCarmera").WorldToViewportPoint(transform->position());
    // Only the object's position is tested, not its extent, and the comparisons are strict: a
    // point exactly on an edge, at 0 or 1, counts as outside.
    return v.x > 0 && v.x < 1 && v.y > 0 && v.y < 1;
}

std::vector<std::shared_ptr<engine::Sprite>> WorldObjects::AllSprite(
    const engine::SpriteAtlas* atlas, std::string_view name) {
    Required(atlas, "atlas");
    // Starts as spriteCount() null pointers for GetSprites to fill. The call with a name gets a
    // vector of this full size too, not one sized to the matches.
    std::vector<std::shared_ptr<engine::Sprite>> sprites(static_cast<size_t>(atlas->spriteCount()));
    if (name.empty()) {
        atlas->GetSprites(sprites);
    } else {
        atlas->GetSprites(sprites, name);
    }
    return sprites;
}

void WorldObjects::FillAmount(engine::SpriteRenderer* render, float val) {
    Required(render, "render");
    const auto& sprite = render->sprite();
    if (!sprite) return;
    using Mode = engine::SpriteRenderer::DrawMode;
    // Runs only when the renderer is not tiled yet, so the scale is reset on the switch and a
    // scale set afterwards survives later calls.
    if (render->drawMode() != Mode::Tiled) {
        render->SetDrawMode(Mode::Tiled);
        render->SetTileMode(engine::SpriteRenderer::TileMode::Continuous);
        render->transform()->SetLocalScale(Vector3::one);
    }
    // A sprite rect 200 wide gives a full width of 2; a val of 0.25 then shows 0.5, and a val
    // above 1 stays at 2. The height does not depend on val.
    const float fullWidth = sprite->rect().width / 100;
    const float height = sprite->rect().height / 100;
    float width = fullWidth * val;
    if (val > 1) {
        width = fullWidth;
    } else if (!(val > 0)) {  // NaN included: an unknown fraction shows nothing
        width = FloatMin;
    }
    render->SetSize({width, height});
}

std::optional<engine::ClipEvent> WorldObjects::AddClipsEvent(engine::AnimationClip* clips,
                                                             std::string_view funcName,
                                                             float percentOfAnimation) {
    Required(clips, "clips");
    if (funcName.empty() || clips->events().empty()) return std::nullopt;
    // The fraction is turned into seconds: 0.5 on a clip of 2 seconds places the event at 1.
    engine::ClipEvent added{clips->length() * percentOfAnimation, std::string(funcName)};
    std::vector<engine::ClipEvent> events = clips->events();
    bool replaced = false;
    for (auto& event : events) {
        // Exact float equality is enough for repeated calls: the same clip length and fraction
        // give the same product, so the event is replaced instead of added twice. Only the first
        // event at that time is replaced.
        if (event.time == added.time) {
            event = added;
            replaced = true;
            break;
        }
    }
    if (!replaced) events.push_back(added);
    // The edits were made on a copy of the list, so the clip changes only here, in one step.
    clips->SetEvents(std::move(events));
    return added;
}

int64_t WorldObjects::GetParticleSystemPlayLongMills(const engine::Transform* transform) {
    Required(transform, "transform");
    // Looks at direct children only, in order. The first particle system with a non-zero time
    // decides, so 1.5 returns 1500; when there is none the result is 1000.
    for (int i = 0; i < transform->childCount(); ++i) {
        const auto* system =
            transform->GetChild(i)->sceneObject()->GetComponent<engine::ParticleSystem>();
        if (system && system->time() != 0) {
            // A time past what a long holds (an endless system at an absurd speed) saturates:
            // converting it as it is would be undefined and comes out negative.
            const double mills = static_cast<double>(system->time()) * 1000.0;
            constexpr double kLongEnd = 9223372036854775808.0;  // 2^63
            // The limit is 2^63 and not the largest int64_t because a double cannot hold 2^63 - 1
            // exactly. Every double below this limit fits the cast.
            if (mills >= kLongEnd) return std::numeric_limits<int64_t>::max();
            return static_cast<int64_t>(mills);
        }
    }
    return 1000;
}

engine::ClipState* WorldObjects::OnEnd(engine::ClipState* state, std::function<void()> call,
                                       engine::ClipPlayer* com) {
    Required(state, "state");
    // With nothing to call and nothing to stop, the state's present end callback is left
    // untouched.
    if (!call && !com) return state;
    // The end may come after the player was destroyed; the handle lets the callback notice that
    // and skip the stop.
    const engine::Handle<engine::ClipPlayer> player(com);
    const bool stop = com != nullptr;
    state->SetEndCallback([player, stop, call = std::move(call)] {
        // Stopping comes first, so a clip that the callback starts on the same player is not
        // stopped again at once.
        if (stop && player) player->Stop();
        if (call) engine::CallUser("OnEnd", call);
    });
    return state;
}

}  // namespace keel::extend
