// BetterList against std::vector<int> for add, insert, remove and sort of 1e6 ints, with the
// allocations of each counted, then the steady state of lists released and rebuilt every frame
// (which must allocate nothing). Prints times, the ratio to std::vector and allocation counts.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "engine/test/World.h"
#include "util/BetterList.h"

#include "AllocationCounter.h"

namespace {

struct Measure {
    double ms;
    long allocs;
};

template <class F>
Measure Run(F&& body) {
    const long before = static_cast<long>(keel::bench::allocationCount());
    const auto start = std::chrono::steady_clock::now();
    body();
    const auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration<double, std::milli>(end - start).count(),
            static_cast<long>(keel::bench::allocationCount()) - before};
}

void Report(const char* what, Measure list, Measure vector) {
    std::printf(
        "%-34s BetterList %9.2f ms (%4ld allocs)  std::vector %9.2f ms (%4ld allocs)  "
        "ratio %.2f\n",
        what, list.ms, list.allocs, vector.ms, vector.allocs, list.ms / vector.ms);
}

constexpr int kN = 1'000'000;
volatile long sink = 0;

}  // namespace

int main() {
    keel::engine::test::World world;  // the pool's clean-up reads the engine's frame count
    std::mt19937 rng(1);
    std::vector<int> random(kN);
    for (int& v : random)
        v = static_cast<int>(rng() % 1000000);

    {
        keel::BetterList<int> warmup;  // the first list of a type meets an empty pool
        for (int i = 0; i < kN; ++i)
            warmup.Add(i);
    }

    keel::BetterList<int> list;
    std::vector<int> vec;
    Report("add 1e6 (pool warm)", Run([&] {
               for (int i = 0; i < kN; ++i)
                   list.Add(random[i]);
           }),
           Run([&] {
               for (int i = 0; i < kN; ++i)
                   vec.push_back(random[i]);
           }));

    // 1000 batches of 1000 inserted in the middle of the growing list.
    std::vector<int> batch(1000, 7);
    keel::BetterList<int> inserted;
    std::vector<int> insertedVec;
    Report("insert 1e6 (1000 x 1000, middle)", Run([&] {
               for (int b = 0; b < 1000; ++b) {
                   inserted.InsertRange(inserted.size / 2, batch, 1000);
               }
           }),
           Run([&] {
               for (int b = 0; b < 1000; ++b) {
                   insertedVec.insert(insertedVec.begin() + insertedVec.size() / 2, batch.begin(),
                                      batch.end());
               }
           }));

    Report("remove 1000 from the middle", Run([&] {
               for (int i = 0; i < 1000; ++i)
                   list.RemoveAt(list.size / 2);
           }),
           Run([&] {
               for (int i = 0; i < 1000; ++i)
                   vec.erase(vec.begin() + vec.size() / 2);
           }));
    // Each removed value is read into a volatile, so neither loop can shrink to one resize.
    Report("remove the rest from the end", Run([&] {
               while (list.size > 0) {
                   sink = list[list.size - 1];
                   list.RemoveAt(list.size - 1);
               }
           }),
           Run([&] {
               while (!vec.empty()) {
                   sink = vec.back();
                   vec.pop_back();
               }
           }));

    for (int i = 0; i < kN; ++i) {
        list.Add(random[i]);
        vec.push_back(random[i]);
    }
    auto compare = [](int a, int b) { return a < b ? -1 : a > b ? 1 : 0; };
    Report("sort 1e6 (stable, inline comparer)", Run([&] { list.SortWith(compare); }), Run([&] {
               std::stable_sort(vec.begin(), vec.end(),
                                [&](int a, int b) { return compare(b, a) > 0; });
           }));
    if (!std::equal(vec.begin(), vec.end(), list.buffer.begin())) {
        std::printf("sort results differ\n");
        return 1;
    }
    for (int i = 0; i < kN; ++i)
        list[i] = random[i];
    std::copy(random.begin(), random.end(), vec.begin());
    const keel::BetterList<int>::CompareFunc func = compare;
    Report("sort 1e6 (stable, CompareFunc)", Run([&] { list.Sort(func); }), Run([&] {
               std::stable_sort(vec.begin(), vec.end(),
                                [&](int a, int b) { return func(b, a) > 0; });
           }));

    // Steady state: each frame builds a few lists, sorts one, and releases them all.
    auto frame = [&] {
        keel::BetterList<int> a, b;
        for (int i = 0; i < 5000; ++i)
            a.Add(random[i]);
        b.AddRange(std::span<const int>(random.data(), 300), 300);
        b.Insert(10, 5);
        b.RemoveAt(3);
        a.SortWith(compare);
        sink = sink + a[0] + b.Pop();
        a.Release();
        b.Release();
        world.Step();
    };
    for (int i = 0; i < 3; ++i)
        frame();  // warm the pool
    const Measure steady = Run([&] {
        for (int i = 0; i < 1000; ++i)
            frame();
    });
    const Measure vectorFrames = Run([&] {
        for (int i = 0; i < 1000; ++i) {
            std::vector<int> a, b;
            for (int j = 0; j < 5000; ++j)
                a.push_back(random[j]);
            b.assign(random.begin(), random.begin() + 300);
            b.insert(b.begin() + 10, 5);
            b.erase(b.begin() + 3);
            std::stable_sort(a.begin(), a.end());
            sink = sink + a[0] + b.back();
            world.Step();
        }
    });
    std::printf(
        "steady state, 1000 frames: BetterList %ld allocations (%.2f ms), std::vector "
        "%ld allocations (%.2f ms)\n",
        steady.allocs, steady.ms, vectorFrames.allocs, vectorFrames.ms);
    return steady.allocs == 0 ? 0 : 1;
}
