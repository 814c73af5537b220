// Pointer routing under overlapping canvases: the event system's whole frame (cast against every
// caster, order the hits, enter/exit, press, drag, release) against a flat loop testing the same
// screen rects for the same points, both latching the same injected input. The cases: 10,000
// elements under 10 canvases with the mouse (goal: at most 2 x the flat loop), the same with 5
// fingers at once against each finger alone (goal: at most 5 x), and 100,000 elements with the
// mouse under 10 and under 1000 canvases (goal: at most 2 x the flat loop). Every case prints
// its allocations per frame in steady state (goal: 0). Exits non-zero when a goal is missed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <utility>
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
constexpr int kFrames = 4000;
constexpr int kFingers = 5;
constexpr int kRounds = 9;  // the best of them counts
volatile long sink = 0;

struct Layout {
    int canvases;
    int panels;         // per canvas
    int boxesPerPanel;  // the panels of a canvas tile its grid between them
    int columns, rows;  // the grid of cells each canvas covers the screen with
};

struct Boxes {
    std::vector<Rect> rects;  // every box on screen, for the flat loop
    long handled = 0;         // callbacks run
};

// Each canvas tiles the screen with its panels' boxes, shifted a little per canvas so that the
// canvases overlap; a box in seven has a trigger (enter, down, click, drag).
void Build(Boxes& scene, const Layout& layout) {
    const float cellW = 1280.0f / static_cast<float>(layout.columns);
    const float cellH = 720.0f / static_cast<float>(layout.rows);
    for (int c = 0; c < layout.canvases; ++c) {
        SceneObject* root = SceneObject::CreateUI("canvas " + std::to_string(c));
        root->AddComponent<Canvas>()->SetSortingOrder(c % 3);
        root->AddComponent<UIRaycaster>();
        for (int p = 0; p < layout.panels; ++p) {
            SceneObject* panel = SceneObject::CreateUI("panel", root->transform());
            RectTransform* pr = panel->rectTransform();
            pr->SetAnchorMin(Vector2::zero);
            pr->SetAnchorMax(Vector2::one);
            pr->SetSizeDelta(Vector2::zero);
            pr->SetAnchoredPosition(
                {static_cast<float>(c % 10) * 3, static_cast<float>(c % 10) * 2});
            for (int b = 0; b < layout.boxesPerPanel; ++b) {
                const int cell =
                    (c * layout.panels * layout.boxesPerPanel + p * layout.boxesPerPanel + b) %
                    (layout.columns * layout.rows);
                const float x = static_cast<float>(cell % layout.columns) * cellW;
                const float y = static_cast<float>(cell / layout.columns) * cellH;
                SceneObject* box = SceneObject::CreateUI("box", panel->transform());
                RectTransform* r = box->rectTransform();
                r->SetAnchorMin(Vector2::zero);
                r->SetAnchorMax(Vector2::zero);
                r->SetPivot(Vector2::zero);
                r->SetSizeDelta({std::max(1.0f, cellW - 2), std::max(1.0f, cellH - 2)});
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

// A pointer's path: a press every 20 frames, dragged for 10 frames and released; hovering (the
// mouse) or lifted (a finger) in between. Fingers start their cycles at different frames.
struct PointerFrame {
    Vector2 position;
    bool down;
};
using Path = std::vector<PointerFrame>;

Path MakePath(unsigned seed, int offset) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> x(0, 1279), y(0, 719);
    Path path;
    Vector2 at(x(rng), y(rng));
    for (int f = 0; f < kFrames; ++f) {
        const int phase = (f + offset) % 20;
        if (phase < 10) {
            at = {x(rng), y(rng)};
        } else {
            at = {std::min(1279.0f, at.x + 7), at.y};
        }
        path.push_back({at, phase >= 10 && phase < 19});
    }
    return path;
}

// One frame of input: the mouse follows path 0 (when `mouse`), else each path is a finger.
struct Pointers {
    explicit Pointers(std::vector<Path> p, bool useMouse = true)
        : paths(std::move(p)), mouse(useMouse), touching(paths.size(), false) {}

    std::vector<Path> paths;
    bool mouse;
    std::vector<bool> touching;  // per finger

    void Inject(size_t frame) {
        if (mouse) {
            const PointerFrame& f = paths[0][frame];
            Input::MoveMouse(f.position);
            if (f.down) {
                Input::PressMouseButton(0);
            } else {
                Input::ReleaseMouseButton(0);
            }
        } else {
            for (size_t i = 0; i < paths.size(); ++i) {
                const PointerFrame& f = paths[i][frame];
                const int finger = static_cast<int>(i);
                if (f.down && !touching[i]) Input::TouchDown(finger, f.position);
                if (f.down) Input::TouchMove(finger, f.position);
                if (!f.down && touching[i]) Input::TouchUp(finger);
                touching[i] = f.down;
            }
        }
        Input::Latch();
    }
    // Lifts every finger still down, so that the next case starts with none.
    void LiftAll() {
        for (size_t i = 0; i < touching.size(); ++i) {
            if (touching[i]) Input::TouchUp(static_cast<int>(i));
            touching[i] = false;
        }
        for (int frame = 0; frame < 2; ++frame) {
            Input::Latch();
            EventSystem::ProcessFrame();
        }
    }
};

template <class F>
double MinMicrosPerFrame(Pointers& input, F&& frame, size_t frames = kFrames) {
    double best = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (size_t f = 0; f < frames; ++f) {
            input.Inject(f);
            frame(f);
        }
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::micro>(end - start).count() /
                                  static_cast<double>(frames));
    }
    return best;
}

struct Measured {
    double micros = 0;
    double allocationsPerFrame = 0;
};

// The event system's frame over `input`, after a warm-up pass so that every reused buffer has
// its size; allocations counted over the timed rounds.
Measured Routing(Pointers& input) {
    for (size_t f = 0; f < kFrames; ++f) {
        input.Inject(f);
        EventSystem::ProcessFrame();
    }
    const size_t before = keel::bench::allocationCount();
    Measured m;
    m.micros = MinMicrosPerFrame(input, [](size_t) { EventSystem::ProcessFrame(); });
    m.allocationsPerFrame = static_cast<double>(keel::bench::allocationCount() - before) /
                            (kRounds * static_cast<double>(kFrames));
    input.LiftAll();
    return m;
}

// The event system's frame over each of `inputs`, their rounds interleaved so that a slower
// spell of the machine falls on all of them alike; the best round of each counts.
std::vector<Measured> Interleaved(const std::vector<Pointers*>& inputs) {
    for (Pointers* input : inputs) {
        for (size_t f = 0; f < kFrames; ++f) {
            input->Inject(f);
            EventSystem::ProcessFrame();
        }
        input->LiftAll();
    }
    std::vector<Measured> out(inputs.size());
    for (Measured& m : out)
        m.micros = 1e300;
    for (int round = 0; round < 3 * kRounds; ++round) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            const size_t before = keel::bench::allocationCount();
            const auto start = std::chrono::steady_clock::now();
            for (size_t f = 0; f < kFrames; ++f) {
                inputs[i]->Inject(f);
                EventSystem::ProcessFrame();
            }
            const auto end = std::chrono::steady_clock::now();
            out[i].allocationsPerFrame +=
                static_cast<double>(keel::bench::allocationCount() - before) /
                (3 * kRounds * static_cast<double>(kFrames));
            out[i].micros = std::min(
                out[i].micros, std::chrono::duration<double, std::micro>(end - start).count() /
                                   static_cast<double>(kFrames));
            inputs[i]->LiftAll();
        }
    }
    return out;
}

// The flat loop over every rect for each pointer of the frame.
double Flat(Pointers& input, const Boxes& scene) {
    return MinMicrosPerFrame(input, [&](size_t f) {
        long hits = 0;
        const Rect* r = scene.rects.data();
        const size_t n = scene.rects.size();
        const size_t pointers = input.mouse ? 1 : input.paths.size();
        for (size_t p = 0; p < pointers; ++p) {
            const Vector2 at = input.paths[p][f].position;
            for (size_t i = 0; i < n; ++i)
                hits += r[i].Contains(at) ? 1 : 0;
        }
        sink = sink + hits;
    });
}

bool Report(const char* what, double value, double goal) {
    const bool met = value <= goal;
    std::printf("  %-34s %8.2f   (goal: at most %.0f)%s\n", what, value, goal,
                met ? "" : "  MISSED");
    return met;
}

bool ReportAllocations(const Measured& m) {
    std::printf("  allocations / frame                %8.3f   (goal: 0)%s\n", m.allocationsPerFrame,
                m.allocationsPerFrame == 0 ? "" : "  MISSED");
    return m.allocationsPerFrame == 0;
}

// The mouse routed over `scene` (under `canvases` canvases) against flat containment: at most
// twice its time, and no allocations.
bool MouseCase(Pointers& mouse, const Boxes& scene, const std::string& canvases) {
    const Measured routing = Routing(mouse);
    const double flat = Flat(mouse, scene);
    std::printf("pointer routing, %zu elements under %s canvases, the mouse:\n", scene.rects.size(),
                canvases.c_str());
    std::printf("  event system frame                 %8.2f us\n", routing.micros);
    std::printf("  flat containment                   %8.2f us\n", flat);
    const bool fast = Report("ratio", routing.micros / flat, 2);
    return ReportAllocations(routing) && fast;
}

// Clears the scene of the last case.
void ClearScene() {
    for (SceneObject* root : SceneManager::GetActiveScene().GetRootObjects()) {
        if (root->GetComponent<Canvas>()) DestroyImmediate(root);
    }
}

}  // namespace

int main() {
    test::World world;
    Screen::SetSize(1280, 720);
    SceneObject::Create("EventSystem")->AddComponent<EventSystem>();
    bool met = true;

    // 10,000 elements: the mouse, then one finger against five.
    {
        Boxes scene;
        Build(scene, {kCanvases, 10, 100, 40, 25});
        world.Step();  // layout settles, casters build their rects
        Pointers mouse{{MakePath(7, 0)}};
        met &= MouseCase(mouse, scene, std::to_string(kCanvases));

        // The one-pointer cost: each of the five fingers' paths alone, averaged.
        std::vector<Path> fingers;
        for (int i = 0; i < kFingers; ++i)
            fingers.push_back(MakePath(11 + static_cast<unsigned>(i), i * 4));
        std::vector<Pointers> alone;
        for (const Path& path : fingers)
            alone.emplace_back(std::vector<Path>{path}, false);
        Pointers five{fingers, false};
        std::vector<Pointers*> inputs;
        for (Pointers& one : alone)
            inputs.push_back(&one);
        inputs.push_back(&five);
        const std::vector<Measured> measured = Interleaved(inputs);
        Measured single;
        for (int i = 0; i < kFingers; ++i) {
            single.micros += measured[static_cast<size_t>(i)].micros / kFingers;
            single.allocationsPerFrame += measured[static_cast<size_t>(i)].allocationsPerFrame;
        }
        const Measured many = measured.back();
        std::printf("the same with touches (each finger down 9 frames in 20, all at once):\n");
        std::printf("  one finger (the five alone, mean)  %8.2f us\n", single.micros);
        std::printf("  %d fingers at once                  %8.2f us\n", kFingers, many.micros);
        met &= Report("ratio to one finger", many.micros / single.micros, kFingers);
        met &= ReportAllocations(single);
        met &= ReportAllocations(many);

        // For information: frames in which the layout changes (one box moves), so every caster
        // rebuilds its rects.
        RectTransform* mover = nullptr;
        for (SceneObject* root : SceneManager::GetActiveScene().GetRootObjects()) {
            if (root->GetComponent<Canvas>()) {
                mover = root->transform()->GetChild(0)->GetChild(0)->sceneObject()->rectTransform();
                break;
            }
        }
        float shift = 0;
        const double rebuilding = MinMicrosPerFrame(
            mouse,
            [&](size_t) {
                shift = shift > 0 ? 0.0f : 1.0f;
                mover->SetAnchoredPosition({shift, 0});
                EventSystem::ProcessFrame();
            },
            200);
        std::printf("  callbacks run                      %8ld\n", scene.handled);
        std::printf("  frame with a layout change (all casters rebuild): %8.2f us\n", rebuilding);
        ClearScene();
    }

    // 100,000 elements, the mouse: under 10 canvases, and under 1000 (a UI that gives many
    // nodes their own canvas), where a point lies in a hundred elements of a hundred canvases.
    const std::pair<Layout, const char*> big[] = {{{kCanvases, 100, 100, 125, 80}, "10"},
                                                  {{1000, 1, 100, 40, 25}, "1000"}};
    for (const auto& [layout, canvases] : big) {
        Boxes scene;
        Build(scene, layout);
        world.Step();
        Pointers mouse{{MakePath(7, 0)}};
        met &= MouseCase(mouse, scene, canvases);
        std::printf("  callbacks run                      %8ld\n", scene.handled);
        ClearScene();
    }
    return met ? 0 : 1;
}
