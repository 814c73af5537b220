// Frames of a touch-driven fling back and forth through a recycling list of 100 items and through
// one of 100,000 items (in its middle), for the endless list and for the infinity scroll view:
// the same finger moves, whole engine frames (input, pointer events, scroll rect, recycling).
// Prints microseconds per frame, the ratio of the long list to the short one (goal: at most 1.1),
// and the allocations per frame once the views exist (goal: 0), counted by replacing the global
// operator new in this program.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "engine/Input.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "engine/template/Template.h"
#include "engine/test/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRaycaster.h"
#include "ui/EndlessScroll.h"
#include "ui/InfinityScrollView.h"

#include "AllocationCounter.h"
#include "ui/UiKit.h"

namespace {

using namespace keel;
using engine::RectTransform;
using engine::SceneObject;
using engine::Vector2;
using Clock = std::chrono::steady_clock;

// One cycle: a fling toward the end and one back, with their glides (120 frames).
void FlingCycle(engine::test::World& world) {
    for (float sign : {1.f, -1.f}) {
        Vector2 at(300, sign > 0 ? 150.f : 850.f);
        engine::Input::TouchDown(0, at);
        world.Step();
        for (int i = 0; i < 20; ++i) {
            at.y += sign * 30;
            engine::Input::TouchMove(0, at);
            world.Step();
        }
        engine::Input::TouchUp(0);
        world.Step();
        for (int i = 0; i < 38; ++i)
            world.Step();
    }
}

struct Result {
    double microsPerFrame;
    double allocationsPerFrame;
};

constexpr int kCycles = 60;
constexpr int kFramesPerCycle = 120;

// Measures the cycles after one warm-up cycle; `place` puts the list where the cycles run.
Result Measure(engine::test::World& world, const std::function<void()>& place) {
    place();
    FlingCycle(world);
    place();
    world.StepFrames(5);
    const size_t allocatedBefore = keel::bench::allocationCount();
    const auto start = Clock::now();
    for (int c = 0; c < kCycles; ++c)
        FlingCycle(world);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double frames = kCycles * kFramesPerCycle;
    return {seconds * 1e6 / frames,
            static_cast<double>(keel::bench::allocationCount() - allocatedBefore) / frames};
}

// A vertical list 400 x 800 on a 1000 x 1000 overlay canvas; its content hangs from the top.
uitest::ScrollList MakeList(uitest::UiWorld& ui) {
    return uitest::MakeScrollList(ui.canvas, true, {100, 100}, {400, 800});
}

Result EndlessList(int count) {
    uitest::UiWorld ui;
    engine::test::World& world = ui.world;
    const uitest::ScrollList scene = MakeList(ui);
    auto* list = scene.list->sceneObject()->AddComponent<EndlessScroll>();
    list->OnHeight = [](int32_t) { return 100; };
    list->TopPadding = list->BottomPadding = 10;
    list->ItemSpacing = 5;
    list->ItemTemplate = uitest::ItemTemplate({400, 100});
    std::vector<engine::Text*> labels;
    list->OnFill = [](int32_t, SceneObject* view) {
        // A game fills its view; a number text costs no allocation.
        view->transform()->GetChild(0)->sceneObject()->GetComponent<engine::Text>()->SetFontSize(
            24);
    };
    world.Step();
    list->InitData(count);
    // The short list flings between items 10 and 60, the long one around item 50,000.
    const float startAt = static_cast<float>((count > 1000 ? 50000 : 10) * 105);
    const float length = static_cast<float>(count) * 105 + 15 - 800;
    return Measure(world, [&] {
        scene.scroll->SetVerticalNormalizedPosition(1 - startAt / length);
        world.StepFrames(3);
    });
}

Result InfinityList(int count) {
    uitest::UiWorld ui;
    engine::test::World& world = ui.world;
    const uitest::ScrollList scene = MakeList(ui);
    RectTransform* pattern =
        uitest::Element("Pattern", scene.list, {0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, 0}, {400, 100});
    pattern->sceneObject()->AddComponent<engine::Image>();
    auto* view = scene.list->sceneObject()->AddComponent<InfinityScrollView>();
    view->itemPattern = pattern->sceneObject();
    view->itemGap = 5;
    view->OnFill = [](SceneObject* obj, int) {
        obj->GetComponent<engine::Image>()->SetFillAmount(0.5f);
    };
    view->Setup(count);
    world.Step();
    const float startAt = static_cast<float>((count > 1000 ? 50000 : 10) * 105);
    const float length = static_cast<float>(count) * 105 - 800;
    return Measure(world, [&] {
        scene.scroll->SetVerticalNormalizedPosition(1 - startAt / length);
        world.StepFrames(3);
    });
}

void Report(const char* what, Result (*run)(int)) {
    // Alternate the two sizes and keep the best of three, so neither pays for a cold cache.
    Result small{1e9, 0}, large{1e9, 0};
    for (int round = 0; round < 3; ++round) {
        const Result s = run(100), l = run(100000);
        if (s.microsPerFrame < small.microsPerFrame) small = s;
        if (l.microsPerFrame < large.microsPerFrame) large = l;
    }
    std::printf("%s\n", what);
    std::printf("  100 items:      %7.2f us/frame, %.3f allocations/frame\n", small.microsPerFrame,
                small.allocationsPerFrame);
    std::printf("  100,000 items:  %7.2f us/frame, %.3f allocations/frame\n", large.microsPerFrame,
                large.allocationsPerFrame);
    std::printf("  ratio 100,000 / 100: %.3f (goal <= 1.1); allocations per frame goal 0\n",
                large.microsPerFrame / small.microsPerFrame);
}

}  // namespace

int main() {
    std::printf(
        "A fling back and forth, %d frames of 1/60 s per run (input, pointer events, scroll "
        "rect, recycling)\n",
        kCycles * kFramesPerCycle);
    Report("EndlessScroll", EndlessList);
    Report("InfinityScrollView", InfinityList);
    return 0;
}
