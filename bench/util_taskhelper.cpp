// TaskHelper's per-frame pass with 100,000 pending tasks: the cost per task per frame, against a
// baseline loop that only reads each task's due time from a plain vector in the same run; then
// the same with every task a due round task (gap 0) whose action does nothing.
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/SceneObject.h"
#include "engine/test/World.h"
#include "util/TaskHelper.h"

namespace {

constexpr int kTasks = 100'000;
constexpr int kFrames = 200;
volatile int sink = 0;

template <class F>
double NanosPerTaskFrame(F&& frame) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i)
        frame();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / (kTasks * kFrames);
}

}  // namespace

int main() {
    using keel::TaskHelper;
    keel::engine::test::World world;
    auto* helper = keel::engine::SceneObject::Create("Tasks")->AddComponent<TaskHelper>();
    helper->SetEnabled(false);  // the benchmark runs the pass itself

    for (int i = 0; i < kTasks; ++i)
        TaskHelper::NewTask(1e9f, [] {});
    const double pending = NanosPerTaskFrame([&] { helper->Update(); });

    std::vector<std::shared_ptr<TaskHelper::GameTaskCell>> plain;
    for (int i = 0; i < TaskHelper::roundTaskList.size; ++i) {
        plain.push_back(TaskHelper::roundTaskList[i]);
    }
    const double baseline = NanosPerTaskFrame([&] {
        const float now = keel::engine::Time::realtimeSinceStartup();
        int due = 0;
        for (const auto& cell : plain)
            due += cell->end || now >= cell->lastInvokeMills;
        sink = sink + due;
    });

    TaskHelper::roundTaskList.Release();
    for (int i = 0; i < kTasks; ++i) {
        TaskHelper::NewRoundTask(0, [](TaskHelper::GameTaskCell&) { sink = sink + 1; });
    }
    const double running = NanosPerTaskFrame([&] { helper->Update(); });

    std::printf(
        "pending one-shot tasks: %.2f ns per task per frame (baseline scan %.2f ns, "
        "ratio %.2f)\n",
        pending, baseline, pending / baseline);
    std::printf(
        "due round tasks (empty action): %.2f ns per task per frame (ratio to the "
        "baseline scan %.2f)\n",
        running, running / baseline);
    std::printf("100,000 pending tasks cost %.3f ms per frame\n", pending * kTasks / 1e6);
    return 0;
}
