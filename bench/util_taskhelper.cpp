// TaskHelper's per-frame pass over 100,000 tasks, against a bare due-time scan of 100,000 pending
// one-shot tasks' cells (each cell's cancelled flag and due time read through its shared pointer,
// from a plain vector) in the same run: first with those pending tasks in the list, then with
// every task a due round task (gap 0) whose action does next to nothing. Pass and scan rounds
// alternate, and each ratio is that of their medians. The second case is also held against a
// scan of the round tasks' own cells, for the record.
//
// Goals, checked here (the program fails when one is missed): the pass over pending tasks costs at
// most 1.5 times the scan, the pass over due round tasks at most 2.0 times.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/test/World.h"
#include "util/TaskHelper.h"

namespace {

using keel::TaskHelper;

constexpr int kTasks = 100'000;
constexpr int kRounds = 5;
constexpr int kFramesPerRound = 100;
constexpr double kPendingGoal = 1.5;
constexpr double kDueRoundGoal = 2.0;
volatile int sink = 0;

template <class F>
double NanosPerTaskFrame(F&& frame) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFramesPerRound; ++i)
        frame();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() /
           (double(kTasks) * kFramesPerRound);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Comparison {
    double pass, scan;  // ns per task per frame, medians of the rounds
    double ratio() const { return pass / scan; }
};

using Cells = std::vector<std::shared_ptr<TaskHelper::GameTaskCell>>;

Cells CellsInTheList() {
    Cells cells;
    for (int i = 0; i < TaskHelper::roundTaskList.size; ++i)
        cells.push_back(TaskHelper::roundTaskList[i]);
    return cells;
}

// The helper's pass over the tasks now in the list against the scan over `cells`.
Comparison Compare(TaskHelper& helper, const Cells& cells) {
    auto scan = [&] {
        const float now = keel::engine::Time::realtimeSinceStartup();
        int due = 0;
        for (const auto& cell : cells)
            due += cell->end || now >= cell->lastInvokeMills;
        sink = sink + due;
    };
    std::vector<double> passRounds, scanRounds;
    for (int round = 0; round < kRounds; ++round) {
        passRounds.push_back(NanosPerTaskFrame([&] { helper.Update(); }));
        scanRounds.push_back(NanosPerTaskFrame(scan));
    }
    return {Median(passRounds), Median(scanRounds)};
}

bool Check(const char* what, double ratio, double goal) {
    const bool met = ratio <= goal;
    std::printf("  %s: %.2f, goal at most %.1f: %s\n", what, ratio, goal, met ? "met" : "MISSED");
    return met;
}

}  // namespace

int main() {
    keel::engine::test::World world;
    auto* helper = keel::engine::SceneObject::Create("Tasks")->AddComponent<TaskHelper>();
    helper->SetEnabled(false);  // the benchmark runs the pass itself

    for (int i = 0; i < kTasks; ++i)
        TaskHelper::NewTask(1e9f, [] {});
    const Cells pendingCells = CellsInTheList();  // also the scan of the second case
    const Comparison pending = Compare(*helper, pendingCells);

    TaskHelper::roundTaskList.Release();
    for (int i = 0; i < kTasks; ++i)
        TaskHelper::NewRoundTask(0, [](TaskHelper::GameTaskCell&) { sink = sink + 1; });
    const Comparison due = Compare(*helper, pendingCells);
    const Comparison dueOwnCells = Compare(*helper, CellsInTheList());

    std::printf("%d tasks, %d rounds of %d frames\n", kTasks, kRounds, kFramesPerRound);
    std::printf("pending one-shot tasks: %.2f ns per task per frame (scan %.2f ns), ratio %.2f\n",
                pending.pass, pending.scan, pending.ratio());
    std::printf(
        "due round tasks (empty action): %.2f ns per task per frame (scan %.2f ns), ratio %.2f\n",
        due.pass, due.scan, due.ratio());
    std::printf("  against a scan of the round tasks' own cells (%.2f ns): %.2f\n",
                dueOwnCells.scan, dueOwnCells.ratio());
    std::printf("100,000 pending tasks cost %.3f ms per frame\n", pending.pass * kTasks / 1e6);
    std::printf("goals:\n");
    bool met = Check("pending tasks against the scan", pending.ratio(), kPendingGoal);
    met &= Check("due round tasks against the scan", due.ratio(), kDueRoundGoal);
    return met ? 0 : 1;
}
