// The general loading queue and the fixed queue: one item at a time, progress after each,
// completion only for a complete run, cancellation.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/test/World.h"
#include "launcher/CustomLoading.h"
#include "launcher/FixedLoading.h"

namespace keel {
namespace {

using engine::FrameTask;
using engine::NextFrame;
using Queue = CustomLoading<std::string, std::optional<int>>;
using Sink = ResultSink<std::optional<int>>;

// Holds copies, so a report still shows the progress as it was at its own update after the queue
// has moved on.
struct Report {
    std::string item;
    std::optional<int> result;
    LoadingItem progress;
};

// Records every OnUpdate and OnComplete of a queue.
struct Recorder {
    std::vector<Report> updates;
    int completions = 0;

    // A template so that it fits both queue types. The stored functions point at this recorder,
    // which must therefore outlive the run. Cancel drops them, so a reused queue has to be
    // attached again.
    template <class Q>
    void Attach(Q& queue) {
        queue.SetOnUpdate([this](const std::string& item, const std::optional<int>& result,
                                 const LoadingItem& progress) {
            updates.push_back({item, result, progress});
        });
        queue.SetOnComplete([this] { ++completions; });
    }
};

// A routine that takes `frames` frames and hands `value` to the sink at its end.
FrameTask Work(int frames, int value, Sink sink, std::vector<std::string>* trace,
               std::string name) {
    // The arguments are taken by value because the coroutine keeps its parameters across frames
    // and references could dangle. With 0 frames the loop is skipped and the routine runs from
    // start to end without waiting.
    trace->push_back("start " + name);
    for (int i = 0; i < frames; ++i)
        co_await NextFrame{};
    sink(value);
    trace->push_back("end " + name);
}

class LoadingQueueTest : public ::testing::Test {
protected:
    engine::test::World world;
    std::vector<std::string> trace;

    Queue::Routine Routine(int frames, int value) {
        // Each call makes a new Work, and the item's name doubles as its name in the trace.
        return [this, frames, value](std::string item, Sink sink) {
            return Work(frames, value, std::move(sink), &trace, std::move(item));
        };
    }
    bool Run(ILoading<std::string, std::optional<int>>& queue, int maxFrames = 100) {
        auto id = world.engine().StartTask(queue.Handle());
        (void)id;
        // True means that no task is left, not that the queue completed: cancelled and failed runs
        // end this way as well. Tests check `completions` separately for that reason.
        return world.StepUntil([&] { return world.engine().taskCount() == 0; }, maxFrames);
    }
};

TEST_F(LoadingQueueTest, EmptyRunCompletesAtOnceWithoutProgress) {
    Queue queue;
    Recorder rec;
    rec.Attach(queue);
    // Started directly instead of through Run, which would step frames and hide that completion
    // comes within the start itself.
    world.engine().StartTask(queue.Handle());
    EXPECT_EQ(rec.completions, 1);  // within the start, before any frame
    EXPECT_TRUE(rec.updates.empty());
    EXPECT_EQ(queue.progress()->Index, 0);
    EXPECT_EQ(queue.progress()->Length, 0);
}

TEST_F(LoadingQueueTest, HandlesItemsOneAfterAnotherWithProgress) {
    Queue queue;
    Recorder rec;
    rec.Attach(queue);
    int counterCalls = 0;
    // `size` is copied into the inner function, while the call count is shared by reference and so
    // sums over both counters.
    auto counter = [&counterCalls](int64_t size) {
        return [&counterCalls, size] {
            ++counterCalls;
            return size;
        };
    };
    queue.AddItem("a", Routine(2, 10), counter(100));
    queue.AddItem("b", Routine(0, 20), counter(200));
    queue.AddItem("c", Routine(1, 30), nullptr);
    ASSERT_TRUE(Run(queue));

    EXPECT_EQ(trace, (std::vector<std::string>{"start a", "end a", "start b", "end b", "start c",
                                               "end c"}));
    ASSERT_EQ(rec.updates.size(), 3u);
    // Rate is the size of the item itself and TotalRate the sum for the run: 100 + 200 + 0 = 300,
    // where an item without a counter adds 0. Index counts from 0 during updates and reaches the
    // length, 3, once the run is over.
    const struct {
        std::string item;
        int result;
        int32_t index;
        int64_t rate;
    } expected[] = {{"a", 10, 0, 100}, {"b", 20, 1, 200}, {"c", 30, 2, 0}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].item);
        EXPECT_EQ(rec.updates[i].item, expected[i].item);
        EXPECT_EQ(rec.updates[i].result, expected[i].result);
        EXPECT_EQ(rec.updates[i].progress.Index, expected[i].index);
        EXPECT_EQ(rec.updates[i].progress.Length, 3);
        EXPECT_EQ(rec.updates[i].progress.Rate, expected[i].rate);
        EXPECT_EQ(rec.updates[i].progress.TotalRate, 300);
    }
    EXPECT_EQ(rec.completions, 1);
    EXPECT_EQ(queue.progress()->Index, 3);
    EXPECT_EQ(counterCalls, 4);  // once each for the total, once each after the item
}

TEST_F(LoadingQueueTest, TotalRateStopsAtTheLargestValueInsteadOfWrapping) {
    Queue queue;
    Recorder rec;
    rec.Attach(queue);
    // The second item already passes the limit: 2^62 + 2^62 is 2^63, one more than int64_t can
    // hold. The third must not move the total again.
    for (const char* name : {"a", "b", "c"})
        queue.AddItem(name, Routine(0, 1), [] { return int64_t{1} << 62; });
    ASSERT_TRUE(Run(queue));
    ASSERT_EQ(rec.updates.size(), 3u);
    EXPECT_EQ(rec.updates[0].progress.TotalRate, std::numeric_limits<int64_t>::max());
}

TEST_F(LoadingQueueTest, ItemAddedDuringRunIsHandledButRunDoesNotComplete) {
    Queue queue;
    Recorder rec;
    rec.Attach(queue);
    queue.AddItem("a", Routine(1, 1), [] { return int64_t{5}; });
    queue.AddItem(
        "b",
        [&](std::string item, Sink sink) {
            // Length and TotalRate are fixed when the run starts, so the late item is missing from
            // both: Length stays 2 and the total 5 + 5 = 10, though its own Rate is 7. It is
            // reported at Index 2, and the final Index of 3 no longer matches the Length.
            queue.AddItem("late", Routine(0, 3), [] { return int64_t{7}; });
            return Work(1, 2, std::move(sink), &trace, item);
        },
        [] { return int64_t{5}; });
    ASSERT_TRUE(Run(queue));
    ASSERT_EQ(rec.updates.size(), 3u);
    EXPECT_EQ(rec.updates[2].item, "late");
    EXPECT_EQ(rec.updates[2].progress.Index, 2);
    EXPECT_EQ(rec.updates[2].progress.Length, 2);
    EXPECT_EQ(rec.updates[2].progress.TotalRate, 10);
    EXPECT_EQ(rec.updates[2].progress.Rate, 7);
    EXPECT_EQ(rec.completions, 0);
    EXPECT_EQ(queue.progress()->Index, 3);
}

TEST_F(LoadingQueueTest, CancelDropsQueuedItemsAndLetsTheCurrentOneFinish) {
    Queue queue;
    Recorder rec;
    rec.Attach(queue);
    std::vector<int64_t> cancelled;
    // Receives the number of items dropped, which leaves out the one being handled: six are added,
    // "cur" has started, so 5 is expected.
    queue.SetOnCancel([&](int64_t dropped) { cancelled.push_back(dropped); });
    for (const char* name : {"cur", "q1", "q2", "q3", "q4", "q5"}) {
        queue.AddItem(name, Routine(3, 1), nullptr);
    }
    world.engine().StartTask(queue.Handle());
    world.StepFrames(1);
    ASSERT_EQ(trace, std::vector<std::string>{"start cur"});
    queue.Cancel();
    EXPECT_EQ(cancelled, std::vector<int64_t>{5});
    // Cancel clears the three functions itself, after OnCancel has been called with the count.
    EXPECT_FALSE(queue.OnCancel());
    EXPECT_FALSE(queue.OnUpdate());
    EXPECT_FALSE(queue.OnComplete());
    // More than the 3 frames "cur" needs. It runs to its end, but with OnUpdate gone its result is
    // not reported.
    world.StepFrames(10);
    EXPECT_EQ(trace, (std::vector<std::string>{"start cur", "end cur"}));
    EXPECT_TRUE(rec.updates.empty());
    EXPECT_EQ(rec.completions, 0);
    // The queue's own task has ended too, so the queue can be started again below.
    EXPECT_EQ(world.engine().taskCount(), 0u);

    // A cancelled queue can be filled and run again once its functions are set anew.
    rec.Attach(queue);
    queue.AddItem("again", Routine(0, 9), nullptr);
    ASSERT_TRUE(Run(queue));
    ASSERT_EQ(rec.updates.size(), 1u);
    EXPECT_EQ(rec.updates[0].result, 9);
    EXPECT_EQ(rec.completions, 1);
}

TEST_F(LoadingQueueTest, ResultIsTheLastValueHandedToTheSink) {
    Queue queue;
    Recorder rec;
    rec.Attach(queue);
    // These coroutine lambdas capture nothing, so while suspended they do not depend on the lambda
    // object staying alive.
    queue.AddItem(
        "twice",
        [](std::string, Sink sink) -> FrameTask {
            sink(1);
            co_await NextFrame{};
            sink(2);
        },
        nullptr);
    // A routine that ends without calling the sink still gets its update, with no result.
    queue.AddItem(
        "never", [](std::string, Sink) -> FrameTask { co_return; }, nullptr);
    ASSERT_TRUE(Run(queue));
    ASSERT_EQ(rec.updates.size(), 2u);
    EXPECT_EQ(rec.updates[0].result, 2);
    EXPECT_EQ(rec.updates[1].result, std::nullopt);
}

TEST_F(LoadingQueueTest, ItemWithoutTaskCostsOneFrameAndReportsNone) {
    Queue queue;
    Recorder rec;
    rec.Attach(queue);
    // Two ways to have nothing to run: no routine at all, and a routine that returns an empty
    // task. Each takes one Step, and completion falls in the same Step as the last update.
    queue.AddItem("no routine", nullptr, nullptr);
    queue.AddItem(
        "no task", [](std::string, Sink) { return FrameTask(); }, nullptr);
    world.engine().StartTask(queue.Handle());
    EXPECT_TRUE(rec.updates.empty());
    world.Step();
    ASSERT_EQ(rec.updates.size(), 1u);
    EXPECT_EQ(rec.updates[0].item, "no routine");
    EXPECT_EQ(rec.updates[0].result, std::nullopt);
    world.Step();
    ASSERT_EQ(rec.updates.size(), 2u);
    EXPECT_EQ(rec.updates[1].result, std::nullopt);
    EXPECT_EQ(rec.completions, 1);
}

TEST_F(LoadingQueueTest, FixedQueueUsesTheRoutineCurrentWhenAnItemIsAdded) {
    FixedLoading<std::string, std::optional<int>> queue;
    Recorder rec;
    rec.Attach(queue);
    // An item keeps the routine that was set when it was added, so assigning OnHandle later does
    // not reach back to this one. It leaves no trace entry and no result, but its size still
    // counts: 1 + 2 + 3 = 6.
    queue.AddItem("before", [] { return int64_t{1}; });  // no routine yet: one frame
    queue.OnHandle = Routine(0, 4);
    queue.AddItem("first", [] { return int64_t{2}; });
    queue.OnHandle = Routine(0, 5);
    queue.AddItem("second", [] { return int64_t{3}; });
    queue.Start();
    ASSERT_TRUE(Run(queue));
    ASSERT_EQ(rec.updates.size(), 3u);
    EXPECT_EQ(rec.updates[0].result, std::nullopt);
    EXPECT_EQ(rec.updates[1].result, 4);
    EXPECT_EQ(rec.updates[2].result, 5);
    EXPECT_EQ(rec.updates[2].progress.TotalRate, 6);
    EXPECT_EQ(rec.completions, 1);
    EXPECT_EQ(trace,
              (std::vector<std::string>{"start first", "end first", "start second", "end second"}));
}

TEST_F(LoadingQueueTest, RoutineFailureEndsTheRun) {
    // The pipeline stops by throwing out of a routine; the run must end without reporting.
    FixedLoading<std::string, std::optional<int>> queue;
    Recorder rec;
    rec.Attach(queue);
    queue.OnHandle = [](std::string, Sink) -> FrameTask {
        // Waiting a frame first makes the exception arise while the engine is stepping the task,
        // not inside StartTask.
        co_await NextFrame{};
        throw std::runtime_error("boom");
    };
    queue.AddItem("a", nullptr);
    queue.AddItem("b", nullptr);
    // Run still returns true because the failed task is gone from the engine. The empty reports
    // and the logged error are what tell this from a normal end.
    ASSERT_TRUE(Run(queue));
    EXPECT_TRUE(rec.updates.empty());
    EXPECT_EQ(rec.completions, 0);
    EXPECT_TRUE(world.log().Contains(engine::LogLevel::Error, "boom"));
}

}  // namespace
}  // namespace keel
