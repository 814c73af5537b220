// The tween manager's pass over live looping tweens against a plain loop over arrays that
// evaluates the same curves and writes the same floats, for 1,000, 100,000 and 1,000,000 tweens;
// tween and plain rounds alternate and the ratio is that of their medians. Allocations are
// counted by replacing the global operator new in this program. A second case keeps the
// population steady under churn: half the tweens run once and are replaced from their completion
// callback, the other half loop until removed, a few hundred a frame, and are replaced the same
// way; its plain loop does the same bookkeeping on a vector (completion callbacks, stable
// compaction, appending the new ones).
//
// Goals, checked here (the program fails when one is missed): at 100,000 tweens the pass costs at
// most twice the plain loop and allocates nothing; under churn nothing is allocated once the
// population is steady. The ratios at 1,000 and 1,000,000 tweens are reported.
#include <algorithm>
#include <chrono>
#include <cmath>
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

constexpr float kFrame = 1.0f / 60;
constexpr double kPassRatioGoal = 2.0;
constexpr int kRounds = 5;
// Tweens times frames per case: about a second and a half of tween pass at 100,000.
constexpr long kWork = 100'000'000;

Ease::EaseType EaseOf(int i) {
    return static_cast<Ease::EaseType>(i % 31);
}
float DurationOf(int i) {
    return 0.5f + static_cast<float>(i % 17) * 0.1f;
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool Check(const char* what, bool met) {
    std::printf("  %s: %s\n", what, met ? "met" : "MISSED");
    return met;
}

// The same work without the engine: time, curve, write, restart.
struct PlainLoop {
    std::vector<float> from, to, cur, duration;
    std::vector<Ease::EaseType> ease;
    std::vector<float>& out;

    PlainLoop(int tweens, std::vector<float>& target) : out(target) {
        for (int i = 0; i < tweens; ++i) {
            from.push_back(static_cast<float>(i % 7));
            to.push_back(static_cast<float>(i % 11) + 1);
            cur.push_back(0);
            duration.push_back(DurationOf(i));
            ease.push_back(EaseOf(i));
        }
    }
    void Frame() {
        const float dt = keel::engine::Time::deltaTime();
        for (size_t i = 0; i < from.size(); ++i) {
            cur[i] += dt;
            out[i] = Ease::Smooth(from[i], to[i], cur[i] / duration[i], ease[i]);
            if (cur[i] / duration[i] >= 1) cur[i] = 0;
        }
    }
};

struct PassResult {
    double tweenNanos, plainNanos;  // per tween per frame, medians of the rounds
    double allocationsPerFrame;
    double ratio() const { return tweenNanos / plainNanos; }
};

// `tweens` endless tweens, each writing its own float, advanced by the manager alone.
PassResult MeasurePass(keel::engine::test::World& world, int tweens) {
    std::vector<float> tweened(static_cast<size_t>(tweens)), plain(static_cast<size_t>(tweens));
    std::vector<std::shared_ptr<TweenState>> states;
    states.reserve(static_cast<size_t>(tweens));
    for (int i = 0; i < tweens; ++i) {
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
    PlainLoop loop(tweens, plain);

    const int framesPerRound = static_cast<int>(std::max<long>(kWork / tweens / kRounds, 20));
    std::vector<double> tweenRounds, plainRounds;
    size_t allocations = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto begin = Clock::now();
        for (int frame = 0; frame < framesPerRound; ++frame) {
            const size_t before = keel::bench::allocationCount();
            manager->Update();
            allocations += keel::bench::allocationCount() - before;
        }
        tweenRounds.push_back(Seconds(begin));
        const auto plainBegin = Clock::now();
        for (int frame = 0; frame < framesPerRound; ++frame)
            loop.Frame();
        plainRounds.push_back(Seconds(plainBegin));
    }
    const double perRound = double(tweens) * framesPerRound;
    PassResult result{Median(tweenRounds) * 1e9 / perRound, Median(plainRounds) * 1e9 / perRound,
                      double(allocations) / (double(kRounds) * framesPerRound)};

    float sum = 0;  // keeps the results alive; CircIn has no value past the end of a cycle
    for (size_t i = 0; i < tweened.size(); i += 97) {
        if (std::isfinite(tweened[i] + plain[i])) sum += tweened[i] + plain[i];
    }
    std::printf("tweens: %d live, %d rounds of %d frames (checksum %.3f)\n", tweens, kRounds,
                framesPerRound, sum);
    std::printf("  tween manager: %.2f ns per tween per frame\n", result.tweenNanos);
    std::printf("  plain loop:    %.2f ns per tween per frame\n", result.plainNanos);
    std::printf("  ratio:         %.2f\n", result.ratio());
    std::printf("  allocations per frame, manager pass: %.3f\n", result.allocationsPerFrame);
    if (tweens == 100'000) {
        // Whole engine frames (the manager is the only component doing work).
        const size_t before = keel::bench::allocationCount();
        const auto begin = Clock::now();
        world.StepFrames(100, kFrame);
        std::printf("  whole engine frame: %.2f ns per tween, %.3f allocations per frame\n",
                    Seconds(begin) * 1e9 / (double(tweens) * 100),
                    double(keel::bench::allocationCount() - before) / 100);
    }
    states.clear();
    keel::engine::DestroyImmediate(manager->sceneObject());
    return result;
}

// ---- churn: completions and removals every frame ----

constexpr int kTweens = 100'000;
constexpr int kChurnFrames = 1'000;
constexpr int kRemovalsPerFrame = 250;
constexpr int kChurnWarmUpFrames = 252;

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
    for (int frame = 0; frame < kChurnFrames; ++frame) {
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
    return Seconds(start);
}

// Allocations per completion over the measured frames, after warm-up frames in which the pool
// and the engine's lists reach the steady population's size.
double MeasureChurn() {
    std::vector<float> tweened(kTweens), plain(kTweens);
    Churn churn{tweened, std::vector<std::shared_ptr<TweenState>>(kTweens / 2)};
    for (int i = 0; i < kTweens; ++i)
        churn.Make(i);
    Tween* manager = Tween::Instance();
    auto frame = [&] {
        churn.RemoveSome();
        manager->Update();
    };
    // Frames like the measured ones, removals included, for two of the longest cycles (126
    // frames): the pool and the lists reach the size the churn needs.
    for (int i = 0; i < kChurnWarmUpFrames; ++i)
        frame();
    churn.completions = 0;
    const size_t allocationsBefore = keel::bench::allocationCount();
    const auto begin = Clock::now();
    for (int i = 0; i < kChurnFrames; ++i)
        frame();
    const double churnSeconds = Seconds(begin);
    const size_t allocations = keel::bench::allocationCount() - allocationsBefore;
    size_t plainCompletions = 0;
    const double plainSeconds = PlainChurnSeconds(plain, plainCompletions);
    const double perChurn = churnSeconds * 1e9 / (double(kTweens) * kChurnFrames);
    const double perPlain = plainSeconds * 1e9 / (double(kTweens) * kChurnFrames);
    const double perCompletion =
        double(allocations) / double(std::max<size_t>(churn.completions, 1));
    std::printf("churn: %.0f completions per frame (%d of them removals), plain %.0f\n",
                double(churn.completions) / kChurnFrames, kRemovalsPerFrame,
                double(plainCompletions) / kChurnFrames);
    std::printf("  tween manager: %.2f ns per tween per frame\n", perChurn);
    std::printf("  plain loop:    %.2f ns per tween per frame\n", perPlain);
    std::printf("  ratio:         %.2f\n", perChurn / perPlain);
    std::printf("  allocations: %zu in %d frames, %.3f per completion (%zu live records)\n",
                allocations, kChurnFrames, perCompletion, manager->liveStates().size());
    churn.endless.clear();
    keel::engine::DestroyImmediate(manager->sceneObject());
    return perCompletion;
}

}  // namespace

int main() {
    keel::engine::test::World world;
    const PassResult small = MeasurePass(world, 1'000);
    const PassResult goal = MeasurePass(world, 100'000);
    const double churnAllocations = MeasureChurn();
    const PassResult large = MeasurePass(world, 1'000'000);

    std::printf("tween pass ratio: %.2f at 1,000, %.2f at 100,000, %.2f at 1,000,000 tweens\n",
                small.ratio(), goal.ratio(), large.ratio());
    std::printf("goals:\n");
    bool met = Check("tween pass at 100,000 tweens at most 2.0 times the plain loop",
                     goal.ratio() <= kPassRatioGoal);
    met &= Check("tween pass allocates nothing (at every size)",
                 small.allocationsPerFrame == 0 && goal.allocationsPerFrame == 0 &&
                     large.allocationsPerFrame == 0);
    met &= Check("churn allocates nothing in steady state", churnAllocations == 0);
    return met ? 0 : 1;
}
