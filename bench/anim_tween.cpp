// 100,000 live tweens advanced for 1,000 frames by the tween manager, against a plain loop that
// evaluates the same curves and writes the same floats. Prints nanoseconds per tween per frame,
// the ratio to the plain loop, and the allocations per frame (counted by replacing the global
// operator new in this program). A second case keeps the population steady under churn: half the
// tweens run once and are replaced from their completion callback, the other half loop until
// removed, a few hundred a frame, and are replaced the same way; its plain loop does the same
// bookkeeping on a vector (completion callbacks, stable compaction, appending the new ones).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "anim/Ease.h"
#include "anim/Tween.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/test/World.h"

#include "AllocationCounter.h"

namespace {

using keel::MyTween::Ease;
using keel::MyTween::LoopType;
using keel::MyTween::Tween;
using keel::MyTween::TweenState;
using Clock = std::chrono::steady_clock;

constexpr int kTweens = 100'000;
constexpr int kFrames = 1'000;
constexpr float kFrame = 1.0f / 60;

Ease::EaseType EaseOf(int i) {
    return static_cast<Ease::EaseType>(i % 31);
}
float DurationOf(int i) {
    return 0.5f + static_cast<float>(i % 17) * 0.1f;
}

// The same work without the engine: time, curve, write, restart.
double PlainLoopSeconds(std::vector<float>& out) {
    std::vector<float> from(kTweens), to(kTweens), cur(kTweens, 0), duration(kTweens);
    std::vector<Ease::EaseType> ease(kTweens);
    for (int i = 0; i < kTweens; ++i) {
        from[static_cast<size_t>(i)] = static_cast<float>(i % 7);
        to[static_cast<size_t>(i)] = static_cast<float>(i % 11) + 1;
        duration[static_cast<size_t>(i)] = DurationOf(i);
        ease[static_cast<size_t>(i)] = EaseOf(i);
    }
    const auto start = Clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        const float dt = keel::engine::Time::deltaTime();
        for (size_t i = 0; i < static_cast<size_t>(kTweens); ++i) {
            cur[i] += dt;
            out[i] = Ease::Smooth(from[i], to[i], cur[i] / duration[i], ease[i]);
            if (cur[i] / duration[i] >= 1) cur[i] = 0;
        }
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- churn: completions and removals every frame ----

constexpr int kRemovalsPerFrame = 250;

struct Churn {
    std::vector<float>& out;
    std::vector<std::shared_ptr<TweenState>> endless;  // by slot; the removal round robin
    size_t nextRemoval = 0;
    size_t completions = 0;

    void Make(int slot) {
        float* target = &out[static_cast<size_t>(slot)];
        const bool once = slot % 2 == 0;
        auto state =
            TweenState::Create(static_cast<float>(slot % 7), static_cast<float>(slot % 11) + 1,
                               DurationOf(slot), 0, false);
        state->SetEaseType(EaseOf(slot))
            .SetLoop(once ? 1 : 0, LoopType::Once)
            .SetLerp([target](TweenState& s) {
                *target = Ease::Smooth(std::get<float>(s.StartState), std::get<float>(s.EndState),
                                       s.CurTime / s.TweenTime, s.easeType);
            })
            .OnComplet([this, slot] {
                ++completions;
                Make(slot);
            });
        if (!once) endless[static_cast<size_t>(slot / 2)] = std::move(state);
    }
    void RemoveSome() {
        for (int i = 0; i < kRemovalsPerFrame; ++i) {
            Tween::Instance()->RemoveTweenState(endless[nextRemoval]);
            nextRemoval = (nextRemoval + 1) % endless.size();
        }
    }
};

// The churn without the engine: records in a vector, finished ones completed after the pass,
// compacted in order, their replacements appended.
struct PlainRecord {
    float from, to, cur, duration;
    Ease::EaseType ease;
    bool once, done;
    int slot;
    std::function<void()> complete;
};

double PlainChurnSeconds(std::vector<float>& out, size_t& completions) {
    std::vector<PlainRecord> records, made;
    auto make = [&](int slot) {
        made.push_back({static_cast<float>(slot % 7), static_cast<float>(slot % 11) + 1, 0,
                        DurationOf(slot), EaseOf(slot), slot % 2 == 0, false, slot, nullptr});
        made.back().complete = [&completions] { ++completions; };
    };
    for (int i = 0; i < kTweens; ++i)
        make(i);
    records.swap(made);
    size_t nextRemoval = 0;
    const auto start = Clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        const float dt = keel::engine::Time::deltaTime();
        for (PlainRecord& r : records) {
            r.cur += dt;
            out[static_cast<size_t>(r.slot)] =
                Ease::Smooth(r.from, r.to, r.cur / r.duration, r.ease);
            if (r.cur / r.duration >= 1) {
                if (r.once) {
                    r.done = true;
                } else {
                    r.cur = 0;
                }
            }
        }
        for (int i = 0; i < kRemovalsPerFrame; ++i) {
            records[nextRemoval % records.size()].done = true;  // stands for a lookup by record
            nextRemoval += 7;
        }
        for (PlainRecord& r : records) {
            if (!r.done) continue;
            r.complete();
            make(r.slot);
        }
        std::erase_if(records, [](const PlainRecord& r) { return r.done; });
        for (PlainRecord& r : made)
            records.push_back(std::move(r));
        made.clear();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    keel::engine::test::World world;
    std::vector<float> tweened(kTweens), plain(kTweens);

    std::vector<std::shared_ptr<TweenState>> states;
    states.reserve(kTweens);
    for (int i = 0; i < kTweens; ++i) {
        float* target = &tweened[static_cast<size_t>(i)];
        auto state = TweenState::Create(static_cast<float>(i % 7), static_cast<float>(i % 11) + 1,
                                        DurationOf(i), 0, false);
        state->SetEaseType(EaseOf(i)).SetLoop(0, LoopType::Once).SetLerp([target](TweenState& s) {
            *target = Ease::Smooth(std::get<float>(s.StartState), std::get<float>(s.EndState),
                                   s.CurTime / s.TweenTime, s.easeType);
        });
        states.push_back(std::move(state));
    }
    world.StepFrames(3, kFrame);  // warm up: the engine's own lists reach their size

    Tween* manager = Tween::Instance();
    size_t managerAllocations = 0;
    const auto begin = Clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        const size_t before = keel::bench::allocationCount();
        manager->Update();
        managerAllocations += keel::bench::allocationCount() - before;
    }
    const double tweenSeconds = std::chrono::duration<double>(Clock::now() - begin).count();

    const double plainSeconds = PlainLoopSeconds(plain);

    // Whole engine frames (the manager is the only component doing work).
    const size_t beforeFrames = keel::bench::allocationCount();
    const auto framesBegin = Clock::now();
    world.StepFrames(100, kFrame);
    const double frameSeconds = std::chrono::duration<double>(Clock::now() - framesBegin).count();
    const size_t frameAllocations = keel::bench::allocationCount() - beforeFrames;

    const double perTween = tweenSeconds * 1e9 / (double(kTweens) * kFrames);
    const double perPlain = plainSeconds * 1e9 / (double(kTweens) * kFrames);
    std::printf("tweens: %d live, %d frames\n", kTweens, kFrames);
    std::printf("tween manager: %.2f ns per tween per frame\n", perTween);
    std::printf("plain loop:    %.2f ns per tween per frame\n", perPlain);
    std::printf("ratio:         %.2f (aim: under 3)\n", perTween / perPlain);
    std::printf("allocations per frame, manager pass: %.3f\n",
                double(managerAllocations) / kFrames);
    std::printf("whole engine frame: %.2f ns per tween, %.3f allocations per frame\n",
                frameSeconds * 1e9 / (double(kTweens) * 100), double(frameAllocations) / 100);
    // Keep the results alive.
    float sum = 0;
    for (size_t i = 0; i < tweened.size(); i += 997)
        sum += tweened[i] + plain[i];
    std::printf("(checksum %.3f, %zu live records)\n", sum, manager->liveStates().size());

    // Churn: a fresh manager with the steady population of the second case.
    states.clear();
    keel::engine::DestroyImmediate(manager->sceneObject());
    Churn churn{tweened, std::vector<std::shared_ptr<TweenState>>(kTweens / 2)};
    for (int i = 0; i < kTweens; ++i)
        churn.Make(i);
    world.StepFrames(3, kFrame);
    Tween* churnManager = Tween::Instance();
    churn.completions = 0;
    const size_t churnAllocationsBefore = keel::bench::allocationCount();
    const auto churnBegin = Clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        churn.RemoveSome();
        churnManager->Update();
    }
    const double churnSeconds = std::chrono::duration<double>(Clock::now() - churnBegin).count();
    const size_t churnAllocations = keel::bench::allocationCount() - churnAllocationsBefore;
    size_t plainCompletions = 0;
    const double plainChurnSeconds = PlainChurnSeconds(plain, plainCompletions);
    const double perChurn = churnSeconds * 1e9 / (double(kTweens) * kFrames);
    const double perPlainChurn = plainChurnSeconds * 1e9 / (double(kTweens) * kFrames);
    std::printf("churn: %.0f completions per frame (%d of them removals), plain %.0f\n",
                double(churn.completions) / kFrames, kRemovalsPerFrame,
                double(plainCompletions) / kFrames);
    std::printf("tween manager: %.2f ns per tween per frame\n", perChurn);
    std::printf("plain loop:    %.2f ns per tween per frame\n", perPlainChurn);
    std::printf("ratio:         %.2f (aim: under 3)\n", perChurn / perPlainChurn);
    std::printf("allocations per completion (the new record): %.2f\n",
                double(churnAllocations) / double(std::max<size_t>(churn.completions, 1)));
    std::printf("(%zu live records)\n", churnManager->liveStates().size());
    return managerAllocations == 0 ? 0 : 1;
}
