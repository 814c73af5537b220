// Building and destroying a chain of N nested UI elements (each the only child of the one before)
// against N elements side by side under one parent, with the same calls per element: a UI rect
// with its anchors, pivot, position and size set, and an image. Creation and destruction are
// linear in depth when the chain costs what the row costs. Prints both times and their ratio for
// building, destroying at once and tearing the scene down (goal: at most 3 each); exits 1 on a
// miss. The first argument sets N (default 100,000).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/test/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"

namespace {

using namespace keel::engine;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

SceneObject* Element(Transform* parent, int i) {
    SceneObject* object = SceneObject::CreateUI("e" + std::to_string(i), parent);
    RectTransform* rect = object->rectTransform();
    rect->SetAnchorMin({0, 0});
    rect->SetAnchorMax({1, 1});
    rect->SetPivot({0.5f, 0.5f});
    rect->SetAnchoredPosition({1, 1});
    rect->SetSizeDelta({-2, -2});
    object->AddComponent<Image>();
    return object;
}

struct Times {
    double build = 0, destroy = 0, teardown = 0;
};

// Builds the N elements as a chain or a row below a canvas; destroys them at once, then builds
// them again and lets the world end with them in its scene.
Times Run(int n, bool chain) {
    Times t;
    for (bool teardown : {false, true}) {
        auto world = std::make_unique<test::World>();
        SceneObject* canvas = SceneObject::CreateUI("Canvas");
        canvas->AddComponent<Canvas>();
        auto start = Clock::now();
        SceneObject* first = nullptr;
        Transform* parent = canvas->transform();
        for (int i = 0; i < n; ++i) {
            SceneObject* made = Element(parent, i);
            if (!first) first = made;
            if (chain) parent = made->transform();
        }
        if (!teardown) t.build = Seconds(start);
        start = Clock::now();
        if (teardown) {
            world.reset();
            t.teardown = Seconds(start);
        } else {
            DestroyImmediate(chain ? first : canvas);
            t.destroy = Seconds(start);
        }
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    // Best of three runs of each, alternating.
    Times chain{1e9, 1e9, 1e9}, row{1e9, 1e9, 1e9};
    for (int round = 0; round < 3; ++round) {
        const Times c = Run(n, true), r = Run(n, false);
        chain = {std::min(chain.build, c.build), std::min(chain.destroy, c.destroy),
                 std::min(chain.teardown, c.teardown)};
        row = {std::min(row.build, r.build), std::min(row.destroy, r.destroy),
               std::min(row.teardown, r.teardown)};
    }
    bool met = true;
    auto line = [&met](const char* what, double deep, double flat) {
        const double ratio = deep / flat;
        met = met && ratio <= 3;
        std::printf("  %-22s chain %9.2f ms   row %9.2f ms   ratio %6.2f   (goal: at most 3)\n",
                    what, deep * 1e3, flat * 1e3, ratio);
    };
    std::printf("%d UI elements nested in one chain against %d side by side:\n", n, n);
    line("build", chain.build, row.build);
    line("destroy at once", chain.destroy, row.destroy);
    line("scene teardown", chain.teardown, row.teardown);
    return met ? 0 : 1;
}
