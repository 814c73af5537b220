// Pointer routing with 10,000 UI elements under 10 overlapping canvases: the event system's whole
// frame (cast against every caster, order the hits, enter/exit, press, drag, release) against a
// flat loop testing the same 10,000 screen rects for the same points. Both loops latch the same
// injected input. Prints the time per frame, the ratio (goal: at most 2) and the allocations per
// frame in steady state (goal: 0).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "engine/Input.h"
#include "engine/RectTransform.h"
#include "engine/Scene.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "engine/test/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/PointerEventTrigger.h"
#include "engine/ui/UIRaycaster.h"

#include "AllocationCounter.h"

namespace {

using namespace keel::engine;

constexpr int kCanvases = 10;
constexpr int kPanels = 10;          // per canvas
constexpr int kBoxesPerPanel = 100;  // 10 x 10 cells per panel
constexpr int kFrames = 4000;
volatile long sink = 0;

struct Boxes {
    std::vector<Rect> rects;  // every box on screen, for the flat loop
    long handled = 0;         // callbacks run
};

// Each canvas tiles the screen with 10 panels of 10 x 10 boxes, shifted a little per canvas so
// that the canvases overlap; a box in seven has a trigger (enter, down, click, drag).
void Build(Boxes& scene) {
    const float cellW = 1280.0f / 40, cellH = 720.0f / 25;
    for (int c = 0; c < kCanvases; ++c) {
        SceneObject* root = SceneObject::CreateUI("canvas " + std::to_string(c));
        root->AddComponent<Canvas>()->SetSortingOrder(c % 3);
        root->AddComponent<UIRaycaster>();
        for (int p = 0; p < kPanels; ++p) {
            SceneObject* panel = SceneObject::CreateUI("panel", root->transform());
            RectTransform* pr = panel->rectTransform();
            pr->SetAnchorMin(Vector2::zero);
            pr->SetAnchorMax(Vector2::one);
            pr->SetSizeDelta(Vector2::zero);
            pr->SetAnchoredPosition({static_cast<float>(c) * 3, static_cast<float>(c) * 2});
            for (int b = 0; b < kBoxesPerPanel; ++b) {
                const int cell = p * kBoxesPerPanel + b;  // 0 .. 999 over a 40 x 25 grid
                const float x = static_cast<float>(cell % 40) * cellW;
                const float y = static_cast<float>(cell / 40) * cellH;
                SceneObject* box = SceneObject::CreateUI("box", panel->transform());
                RectTransform* r = box->rectTransform();
                r->SetAnchorMin(Vector2::zero);
                r->SetAnchorMax(Vector2::zero);
                r->SetPivot(Vector2::zero);
                r->SetSizeDelta({cellW - 2, cellH - 2});
                r->SetAnchoredPosition({x, y});
                box->AddComponent<Image>();
                if (cell % 7 == 0) {
                    auto* trigger = box->AddComponent<PointerEventTrigger>();
                    for (UIEventType type : {UIEventType::PointerEnter, UIEventType::PointerDown,
                                             UIEventType::PointerClick, UIEventType::Drag}) {
                        PointerEventTrigger::Entry entry;
                        entry.eventType = type;
                        entry.callbacks.push_back([&scene](UIEventData&) { ++scene.handled; });
                        trigger->entries().push_back(std::move(entry));
                    }
                }
                const auto corners = r->GetWorldCorners();
                scene.rects.emplace_back(corners[0].x, corners[0].y, corners[2].x - corners[0].x,
                                         corners[2].y - corners[0].y);
            }
        }
    }
}

// The pointer's path: a press every 20 frames, dragged for 10 frames and released; hovering in
// between.
struct PointerFrame {
    Vector2 position;
    bool button;
};

std::vector<PointerFrame> Path() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(0, 1279), y(0, 719);
    std::vector<PointerFrame> path;
    Vector2 at(x(rng), y(rng));
    for (int f = 0; f < kFrames; ++f) {
        const int phase = f % 20;
        if (phase < 10) {
            at = {x(rng), y(rng)};
        } else {
            at = {std::min(1279.0f, at.x + 7), at.y};
        }
        path.push_back({at, phase >= 10 && phase < 19});
    }
    return path;
}

void Inject(const PointerFrame& frame) {
    Input::MoveMouse(frame.position);
    if (frame.button) {
        Input::PressMouseButton(0);
    } else {
        Input::ReleaseMouseButton(0);
    }
    Input::Latch();
}

template <class F>
double MinMicrosPerFrame(const std::vector<PointerFrame>& path, F&& frame) {
    double best = 1e300;
    for (int round = 0; round < 7; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (const PointerFrame& f : path) {
            Inject(f);
            frame(f);
        }
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::micro>(end - start).count() /
                                  static_cast<double>(path.size()));
    }
    return best;
}

}  // namespace

int main() {
    test::World world;
    Screen::SetSize(1280, 720);
    SceneObject::Create("EventSystem")->AddComponent<EventSystem>();
    Boxes scene;
    Build(scene);
    world.Step();  // layout settles, casters build their rects
    const std::vector<PointerFrame> path = Path();

    // Warm up both, so every reused buffer has its size.
    for (const PointerFrame& f : path) {
        Inject(f);
        EventSystem::ProcessFrame();
    }

    const long before = static_cast<long>(keel::bench::allocationCount());
    const double routing =
        MinMicrosPerFrame(path, [](const PointerFrame&) { EventSystem::ProcessFrame(); });
    const long routingAllocations = static_cast<long>(keel::bench::allocationCount()) - before;

    const double flat = MinMicrosPerFrame(path, [&scene](const PointerFrame& f) {
        long hits = 0;
        const Rect* r = scene.rects.data();
        const size_t n = scene.rects.size();
        for (size_t i = 0; i < n; ++i)
            hits += r[i].Contains(f.position) ? 1 : 0;
        sink = sink + hits;
    });

    // For information: frames in which the layout changes (one box moves), so every caster
    // rebuilds its rects.
    RectTransform* mover = nullptr;
    for (SceneObject* root : SceneManager::GetActiveScene().GetRootObjects()) {
        if (root->GetComponent<Canvas>()) {
            mover = root->transform()->GetChild(0)->GetChild(0)->sceneObject()->rectTransform();
            break;
        }
    }
    std::vector<PointerFrame> shortPath(path.begin(), path.begin() + 200);
    float shift = 0;
    const double rebuilding = MinMicrosPerFrame(shortPath, [&](const PointerFrame&) {
        shift = shift > 0 ? 0.0f : 1.0f;
        mover->SetAnchoredPosition({shift, 0});
        EventSystem::ProcessFrame();
    });

    const double frames = 7.0 * static_cast<double>(path.size());
    std::printf("pointer routing, %zu elements under %d canvases:\n", scene.rects.size(),
                kCanvases);
    std::printf("  event system frame   %8.2f us\n", routing);
    std::printf("  flat containment     %8.2f us\n", flat);
    std::printf("  ratio                %8.2f   (goal: at most 2)\n", routing / flat);
    std::printf("  allocations / frame  %8.3f   (goal: 0; %ld in %.0f frames)\n",
                static_cast<double>(routingAllocations) / frames, routingAllocations, frames);
    std::printf("  callbacks run        %ld\n", scene.handled);
    std::printf("  frame with a layout change (all casters rebuild): %8.2f us\n", rebuilding);
    return 0;
}
