/*
 * Builds tweens over UI components and runs the delayed-call coroutine. A UI tween reads its start
 * through a getter, shows each value through a setter and has the component as its target. The
 * callbacks hold handles instead of raw pointers and test them first, since a component may be
 * destroyed while the tween still runs. Counting texts parse the shown text once for the start
 * number and write the exact end value on completion. The scroll functions return null, so their
 * result must be tested before use.
 */
#include "util/extend/UITweens.h"

#include <algorithm>
#include <limits>
#include <string>

#include "engine/Errors.h"
#include "engine/Handle.h"
#include "engine/Time.h"
#include "engine/tween/Tweener.h"
#include "engine/ui/Image.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Text.h"
#include "util/NumberFormat.h"
#include "util/NumberParse.h"
#include "util/extend/Numbers.h"

namespace keel::extend {
namespace {

// Removes the grouping commas so that a text such as "1,234,567" parses as 1234567. The argument
// is a copy, so the caller's string keeps its commas.
std::string WithoutSeparators(std::string text) {
    std::erase(text, ',');
    return text;
}

engine::Text* RequireText(engine::Text* text) {
    if (!text || !text->alive()) throw engine::NullReferenceError("text is none");
    return text;
}

double ParseOrFail(const std::string& text) {
    auto value = TryParseDouble(WithoutSeparators(text));
    if (!value) throw engine::FormatError("Input string was not in a correct format.");
    return *value;
}

// Tweens a floating value shown in its default text form.
template <class T, class Show>
void CountTo(engine::Text* text, T start, T endVal, float duration, Show show) {
    // Without a tween the text is not rewritten either: "1,000" counted to 1000 keeps its comma.
    if (start == endVal) return;
    const engine::Handle<engine::Text> shown(text);
    // The getter returns the captured number, not the text, so the shortened or rounded texts
    // shown on the way are never parsed back.
    auto tween = engine::Tweens::To<T>([start] { return start; },
                                       [shown, show](T v) {
                                           if (shown) shown->SetText(show(v));
                                       },
                                       endVal, duration);
    // Writes endVal itself, so the final text does not depend on the value the last step produced.
    tween->OnComplete([shown, show, endVal] {
        if (shown) shown->SetText(show(endVal));
    });
    tween->SetTarget(text);
}

}  // namespace

std::shared_ptr<engine::Tweener> UITweens::SizeTo(engine::Scrollbar* bar, float endVal,
                                                  float duration) {
    if (!bar || !bar->alive()) throw engine::NullReferenceError("bar is none");
    // The cast yields null both for a missing graphic and for one that is not an image, so the
    // test below covers the two cases.
    auto* image = dynamic_cast<engine::Image*>(bar->targetGraphic());
    if (!image) throw engine::NullReferenceError("the scrollbar's target graphic is not an image");
    std::shared_ptr<engine::Tweener> tween;
    if (image->type() == engine::Image::Type::Filled) {
        // The handle is stretched to the full bar and stays so; from here only the image's fill
        // shows the progress.
        bar->SetSize(1);
        const engine::Handle<engine::Image> fill(image);
        tween = engine::Tweens::To<float>([fill] { return fill ? fill->fillAmount() : 0.0f; },
                                          [fill](float v) {
                                              if (fill) fill->SetFillAmount(v);
                                          },
                                          endVal, duration);
    } else {
        const engine::Handle<engine::Scrollbar> sized(bar);
        // The start is the bar's size when the tween asks for it. The 0 is just a harmless answer
        // for a bar that has been destroyed by then.
        tween = engine::Tweens::To<float>([sized] { return sized ? sized->size() : 0.0f; },
                                          [sized](float v) {
                                              if (sized) sized->SetSize(v);
                                          },
                                          endVal, duration);
    }
    tween->SetTarget(bar);
    return tween;
}

std::shared_ptr<engine::Tweener> UITweens::NumTo(engine::Text* text, int64_t endVal,
                                                 float duration) {
    RequireText(text);
    const int64_t start =
        TryParseSigned(WithoutSeparators(text->text()), std::numeric_limits<int64_t>::min(),
                       std::numeric_limits<int64_t>::max())
            .value_or(0);
    const engine::Handle<engine::Text> shown(text);
    auto current = std::make_shared<int64_t>(start);
    auto tween = engine::Tweens::To<int64_t>([start] { return start; },
                                             [shown, current](int64_t v) {
                                                 *current = v;
                                                 if (shown) shown->SetText(Numbers::NumSplit(v));
                                             },
                                             endVal, duration);
    tween->OnComplete([shown, endVal] {
        if (shown) shown->SetText(Numbers::NumSplit(endVal));
    });
    tween->SetTarget(text);
    return tween;
}

void UITweens::NumTo(engine::Text* text, float endVal, float duration) {
    RequireText(text);
    // Parsed as a double and then narrowed, so that the equality test in CountTo compares two
    // floats.
    const float start = static_cast<float>(ParseOrFail(text->text()));
    CountTo<float>(text, start, endVal, duration, [](float v) { return FormatFloat(v); });
}

void UITweens::NumTo(engine::Text* text, double endVal, float duration) {
    RequireText(text);
    const double start = ParseOrFail(text->text());
    CountTo<double>(text, start, endVal, duration, [](double v) { return FormatDouble(v); });
}

std::shared_ptr<engine::Tweener> UITweens::WaitForSeconds(engine::Component* form, float secs) {
    auto value = std::make_shared<float>(0.0f);
    // End value and duration are both secs, so with the linear ease set below the value equals the
    // elapsed seconds: for secs = 2 it is 1 halfway. The setter shares ownership of the value,
    // which keeps it alive after this function returns.
    auto tween = engine::Tweens::To<float>([] { return 0.0f; }, [value](float v) { *value = v; },
                                           secs, secs);
    tween->SetEase(engine::TweenEase::Linear);
    if (form) tween->SetTarget(form);
    return tween;
}

// The action is taken by value because the coroutine outlives the call: its frame must own the
// function until the delay has passed. A delay of zero, below zero or NaN skips the wait.
engine::FrameTask UITweens::InvokeAfter(std::function<engine::FrameTask()> action, float sec) {
    if (sec > 0) {
        // The deadline is fixed once and each check compares against it, so frame lengths do not
        // add up to an error.
        const double end = engine::Time::time() + sec;
        engine::WaitUntil elapsed{[end] { return engine::Time::time() >= end; }};
        co_await elapsed;
    }
    engine::FrameTask result;
    if (action) result = action();
    // The result is invalid when no action was given and when Invoker wrapped a function that
    // returns no task. Those cases still wait one frame, so the coroutine suspends at least once
    // before it ends, even without a delay.
    if (result.valid()) {
        co_await std::move(result);
    } else {
        co_await engine::NextFrame{};
    }
}

std::shared_ptr<engine::Tweener> UITweens::ScrollToX(engine::ScrollRect*, float, float) {
    return nullptr;
}

std::shared_ptr<engine::Tweener> UITweens::ScrollToY(engine::ScrollRect*, float, float) {
    return nullptr;
}

}  // namespace keel::extend
