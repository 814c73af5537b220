/*
 * Animates objects without outside control. The tweened effects build endless tweens once and
 * leave the stepping to the engine, while the spin and the fade scale their step by the frame
 * time, so their pace does not depend on the frame rate. The sprite effect follows the completion
 * event of an animator it adds in `Awake`, which must therefore run before `SetClips`.
 */
#include "anim/MotionEffects.h"

#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/ui/Image.h"
#include "util/UtilsExtend.h"

namespace keel {

// ---- Floating ----

void Floating::Start() {
    // One draw for all axes, so the axes of one object swing together.
    const int r = UtilsExtend::RandomRange(0, 10);
    const float f = UtilsExtend::RandomRange(0.0f, 2.0f);
    engine::Transform* tr = transform();
    const engine::Vector3 start = tr->localPosition();
    const float duration = f + time;
    auto make = [&](int axis, float from) {
        // With a start of 5, a gap of 10 and a draw of 3, the swing ends at 18.
        const float end = from + gap + static_cast<float>(r);
        std::shared_ptr<engine::Tweener> tween =
            axis == 0   ? engine::Tweens::LocalMoveX(tr, end, duration, false)
            : axis == 1 ? engine::Tweens::LocalMoveY(tr, end, duration, false)
                        : engine::Tweens::LocalMoveZ(tr, end, duration, false);
        tween->SetLoops(-1, engine::TweenLoop::Yoyo).SetEase(engine::TweenEase::InOutSine);
        return tween;
    };
    if (x) ax = make(0, start.x);
    if (y) ay = make(1, start.y);
    if (z) az = make(2, start.z);
}

void Floating::OnEnable() {
    for (auto* tween : {&ax, &ay, &az}) {
        // An axis that is switched off, or whose tween `Start` has not made yet, is null here.
        if (*tween) (*tween)->Play();
    }
}

void Floating::OnDisable() {
    for (auto* tween : {&ax, &ay, &az}) {
        if (*tween) (*tween)->Pause();
    }
}

// ---- PunchScale ----

void PunchScale::Awake() {
    punch = engine::Tweens::PunchScale(transform(), {0.1f, 0.1f, 0.1f}, speed, 10, 1);
    punch->SetLoops(-1, engine::TweenLoop::Restart).SetEase(engine::TweenEase::Linear).Play();
}

// ---- Rolling ----

void Rolling::LateUpdate() {
    // A `perAngle` of 0.9 adds up to 90 over one second on each chosen axis.
    const float step = perAngle * 100.0f * engine::Time::deltaTime();
    transform()->Rotate({x ? step : 0.0f, y ? step : 0.0f, z ? step : 0.0f});
}

// ---- Shrink ----

void Shrink::Awake() {
    img = sceneObject()->GetComponent<engine::Image>();
}

void Shrink::Update() {
    engine::Image* image = img.get();
    if (!image) return;
    engine::Color color = image->color();
    const float a = color.a;
    // Between the limits the direction is kept. The default rate changes alpha by 0.5 per second,
    // so one fade takes about two seconds.
    if (a >= 1) {
        revert = true;
    } else if (a <= 0) {
        revert = false;
    }
    const float step = perUpdateAlpha * 50.0f * engine::Time::deltaTime();
    color.a = revert ? a - step : a + step;
    image->SetColor(color);
}

// ---- FadeShow ----

void FadeShow::Awake() {
    anima = sceneObject()->AddComponent<SrcAnimator>();
}

void FadeShow::SetClips(const SpriteArray& sprites) {
    if (!anima) return;
    // Must come before `OnComplete`, because setting a clip clears the pending events.
    anima->SetClips(sprites, static_cast<float>(UtilsExtend::RandomRange(3, 20)), true);
    // The callback holds a handle, so it does nothing once this component is gone.
    engine::Handle<FadeShow> self(this);
    anima->OnComplete(
        [self] {
            if (self) self->Relocate();
        },
        false);
}

void FadeShow::Relocate() {
    const int halfW = engine::Screen::width() / 2;
    const int halfH = engine::Screen::height() / 2;
    // Offsets are measured from the centre: a width of 1920 gives −960 to 960.
    const int px = UtilsExtend::RandomRange(-halfW, halfW);
    const int py = UtilsExtend::RandomRange(-halfH, halfH);
    transform()->SetLocalPosition({static_cast<float>(px), static_cast<float>(py), 0.0f});
    if (anima) anima->SetSpeed(static_cast<float>(UtilsExtend::RandomRange(3, 20)));
}

}  // namespace keel
