// Tween-driven and timed operations of the utility class: a scrollbar's size (or its handle's
// fill) moving to a value, a text counting to a number, a tween used as a timer, a frame task
// that calls a function after a delay, and the scroll rect moves that do nothing yet.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "engine/FrameTask.h"

namespace keel::engine {
class Component;
class ScrollRect;
class Scrollbar;
class Text;
class Tweener;
}  // namespace keel::engine

namespace keel::extend {

struct UITweens {
    // Tweens the handle image's fill amount (a filled image; the size is set to 1 first) or
    // else the scrollbar's size to `endVal`, default ease, the scrollbar as target.
    // engine::NullReferenceError without a scrollbar or without an image as its target graphic.
    static std::shared_ptr<engine::Tweener> SizeTo(engine::Scrollbar* bar, float endVal,
                                                   float duration);
    // Counts the text from its number (separators "," removed; 0 when it is no number) to
    // `endVal`, showing each step with NumSplit and NumSplit(endVal) at the end. The tween dies
    // with the text.
    static std::shared_ptr<engine::Tweener> NumTo(engine::Text* text, int64_t endVal,
                                                  float duration);
    static std::shared_ptr<engine::Tweener> NumTo(engine::Text* text, int endVal, float duration) {
        return NumTo(text, int64_t{endVal}, duration);
    }
    // The same in the number's default text (no separators) and without a fallback: a text that
    // is no number throws engine::FormatError. Nothing happens when it already shows `endVal`.
    static void NumTo(engine::Text* text, float endVal, float duration);
    static void NumTo(engine::Text* text, double endVal, float duration);
    // A linear tween of a private value over `secs` seconds with `form` as target (none: no
    // target); callers attach their completion callback to it.
    static std::shared_ptr<engine::Tweener> WaitForSeconds(engine::Component* form, float secs);

    // A frame task: waits `sec` seconds of scaled game time (when above 0), then calls `action`
    // when it is set and awaits its result when that is a frame task (else waits one frame).
    template <class T>
    static engine::FrameTask Invoker(std::function<T()> action, float sec) {
        if (!action) return InvokeAfter({}, sec);
        if constexpr (std::is_same_v<T, engine::FrameTask>) {
            return InvokeAfter(std::move(action), sec);
        } else {
            return InvokeAfter(
                [call = std::move(action)] {
                    static_cast<void>(call());
                    return engine::FrameTask();
                },
                sec);
        }
    }
    static engine::FrameTask Invoker(std::nullptr_t, float sec) { return InvokeAfter({}, sec); }
    template <class F>
    requires(!std::is_same_v<std::decay_t<F>, std::nullptr_t>) static engine::FrameTask
        Invoker(F&& action, float sec) {
        using R = std::invoke_result_t<F&>;
        return Invoker<R>(std::function<R()>(std::forward<F>(action)), sec);
    }

    // Always none: what they should animate is not settled.
    static std::shared_ptr<engine::Tweener> ScrollToX(engine::ScrollRect* rect, float endVal,
                                                      float duration);
    static std::shared_ptr<engine::Tweener> ScrollToY(engine::ScrollRect* rect, float endVal,
                                                      float duration);

private:
    // The one coroutine behind Invoker (not a template: clang cannot assemble coroutine
    // templates under the sanitizers).
    static engine::FrameTask InvokeAfter(std::function<engine::FrameTask()> action, float sec);
};

}  // namespace keel::extend
