// A 3D camera follow with two view kinds shared by every instance (a fixed top-down view and a
// smoothed chase view), and an occluder pass that switches off the renderers of "Ground"-layer
// objects standing between the camera and its target, and back on once they no longer do.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/Component.h"
#include "engine/Handle.h"
#include "engine/Math.h"
#include "engine/Transform.h"
#include "engine/camera/Renderer.h"
#include "engine/physics/RaycastHit.h"

namespace keel {

class LookAt3D : public engine::Component {
public:
    enum class LookType : int { ThirdPartView = 0, VideoView = 1 };

    // A renderer switched off as an occluder; `fade` tells whether it occluded in this pass.
    struct TransparentParam {
        bool fade = true;
        engine::Handle<engine::Renderer> obj;
    };

    engine::Handle<engine::Transform> target;
    // The next chase step jumps instead of easing.
    bool firstLook = false;
    // The camera's offset from the target in the chase view.
    engine::Vector3 videoViewFixPosition{0, 8, -4};
    // The mask of the layer named "Ground" when created (0 when no layer has that name).
    int transparentLayer = 0;
    // The renderers switched off now, and the scratch list of those to forget.
    std::unordered_map<engine::Renderer*, TransparentParam> transparentDic;
    std::vector<engine::Renderer*> clearList;

    static inline float smooth = 6;
    // For the game logic; the component does not read it.
    static inline bool openFade = true;
    static inline engine::Vector3 defaultPosition{0, 8, -4};
    static inline engine::Vector3 defaultNearPosition{-6, 8, 0};
    static inline LookType val_ = LookType::ThirdPartView;
    // Settings kept for the game logic; the component's steps do not read them.
    engine::Vector2 deadZoneSizePercent{10, 10};
    float Yaxis_mul = 0.02f;

    static LookType tp() { return val_; }
    // Also sets the easing rate: 5 for the chase view, 3 for the top-down view.
    static void SetTp(LookType value);

    void SetTarget(engine::Transform* t);
    void SetFarView() { videoViewFixPosition = defaultPosition; }
    void SetNearView() { videoViewFixPosition = defaultNearPosition; }

    // One occluder pass: forget who occluded, cast, show again those that no longer occlude.
    // The game logic decides when to run it.
    void MaterialReplace();
    // The cast of the pass, hiding new occluders.
    void UpdateRayCastHit();
    void UpdateTransparentObject() {}

    void Awake() override;
    void LateUpdate() override;

private:
    void ThirdPartStep(const engine::Vector3& targetPosition);
    void VideoStep(const engine::Vector3& targetPosition);

    std::vector<engine::RaycastHit> hits;  // reused by every pass
};

}  // namespace keel
