// BetterList: growth and pool reuse by exact length, trimming, the frame-paced clean-up, the
// list operations and the stable sort. Each test uses its own element type, so its own pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/Errors.h"
#include "engine/test/World.h"
#include "util/BetterList.h"

namespace keel {
namespace {

template <int Pool>
struct Item {
    int value = 0;
    int tag = 0;  // carried along to see which of equal values moved
    bool operator==(const Item& other) const { return value == other.value; }
};

template <class T>
std::vector<int> Values(BetterList<T>& list) {
    std::vector<int> out;
    for (auto& item : list)
        out.push_back(item.value);
    return out;
}

TEST(BetterList, GrowthDoublesAndReusesPooledArrays) {
    engine::test::World world;
    using T = Item<1>;
    BetterList<T> first;
    EXPECT_EQ(first.length(), 0);
    first.Add({1});
    EXPECT_EQ(first.length(), 32);
    const T* array32 = first.buffer.data();
    for (int i = 2; i <= 32; ++i)
        first.Add({i});
    EXPECT_EQ(first.length(), 32);
    EXPECT_EQ(BetterList<T>::FreeArrays(32), 0);
    first.Add({33});
    EXPECT_EQ(first.length(), 64);
    EXPECT_EQ(BetterList<T>::FreeArrays(32), 1);
    EXPECT_EQ(first[0].value, 1);
    EXPECT_EQ(first[32].value, 33);

    BetterList<T> second;
    second.Add({7});
    EXPECT_EQ(second.length(), 32);
    EXPECT_EQ(second.buffer.data(), array32);  // the pooled array, not a new one
    EXPECT_EQ(BetterList<T>::FreeArrays(32), 0);

    first.Release();
    EXPECT_EQ(first.length(), 0);
    EXPECT_EQ(BetterList<T>::FreeArrays(64), 1);
    first.Add({1});  // usable again after Release: takes the shortest free array of 32 or more
    EXPECT_EQ(first.length(), 64);
}

TEST(BetterList, ReserveJumpsAndTakesTheShortestFreeArray) {
    engine::test::World world;
    using T = Item<2>;
    BetterList<T> big;
    big.Reserve(100);  // nothing pooled: (100 / 32) × 64
    EXPECT_EQ(big.length(), 192);

    BetterList<T> small;
    small.Add({1});
    EXPECT_EQ(small.length(), 32);
    small.Reserve(40);
    EXPECT_EQ(small.length(), 64);
    EXPECT_EQ(small[0].value, 1);

    BetterList<T> held;
    for (int i = 0; i < 65; ++i)
        held.Add({i});  // 32, 64, then 128
    EXPECT_EQ(held.length(), 128);
    held.Release();
    big.Release();  // free now: 32, 64, 128 and 192
    BetterList<T> direct;
    direct.Reserve(128);  // the shortest free array of at least 128
    EXPECT_EQ(direct.length(), 128);
    direct.Release();
    BetterList<T> reuse;
    reuse.Reserve(100);
    EXPECT_EQ(reuse.length(), 128);  // shortest free array of at least 100
    BetterList<T> again;
    again.Reserve(100);
    EXPECT_EQ(again.length(), 192);
    BetterList<T> fresh;
    fresh.Reserve(100);  // the free 128 and 192 are taken: a new 192
    EXPECT_EQ(fresh.length(), 192);
}

TEST(BetterList, TrimAndToArray) {
    engine::test::World world;
    using T = Item<3>;
    BetterList<T> list;
    for (int i = 0; i < 10; ++i)
        list.Add({i});
    list.Trim();
    EXPECT_EQ(list.length(), 10);
    EXPECT_EQ(BetterList<T>::FreeArrays(32), 1);
    const auto array = list.ToArray();
    EXPECT_EQ(array.data(), list.buffer.data());
    EXPECT_EQ(array.size(), 10u);
    EXPECT_EQ(array[9].value, 9);

    list.Add({10});  // a full 10-array grows to max(2 × 10, 32)
    EXPECT_EQ(list.length(), 32);
    EXPECT_EQ(BetterList<T>::FreeArrays(10), 1);

    BetterList<T> trimmedTo10;
    for (int i = 0; i < 10; ++i)
        trimmedTo10.Add({i});
    trimmedTo10.Trim();  // takes the free 10-array (strict lookup of exactly 10)
    EXPECT_EQ(BetterList<T>::FreeArrays(10), 0);

    BetterList<T> empty;
    empty.Add({1});
    empty.Clear();
    EXPECT_TRUE(empty.ToArray().empty());
    EXPECT_EQ(empty.length(), 0);
    EXPECT_GE(BetterList<T>::FreeArrays(32), 1);
}

TEST(BetterList, CleanUpDropsUnusedOddLengthsOnePerFrame) {
    engine::test::World world;
    using T = Item<4>;
    {
        BetterList<T> ten;
        for (int i = 0; i < 10; ++i)
            ten.Add({i});
        ten.Trim();
        BetterList<T> sixtyFour;
        for (int i = 0; i < 33; ++i)
            sixtyFour.Add({i});
    }  // the arrays go back to the pool: 10, 32 and 64 are pooled
    world.Step();
    ASSERT_EQ(BetterList<T>::FreeArrays(10), 1);
    ASSERT_EQ(BetterList<T>::FreeArrays(64), 1);

    // Frames in which no list of this type uses the pool do not advance the clean-up.
    world.StepFrames(13000);
    EXPECT_EQ(BetterList<T>::FreeArrays(10), 1);

    // From now on each frame's pool use looks at one node, round robin over 10, 32, 64; the
    // lookups themselves touch only the 32 node, so the 10 node's last use stays old.
    BetterList<T> user;
    for (int frame = 0; frame < 6; ++frame) {
        user.Add({frame});
        user.Release();
        world.Step();
    }
    EXPECT_EQ(BetterList<T>::FreeArrays(10), 0);
    EXPECT_EQ(BetterList<T>::FreeArrays(64), 1);
    EXPECT_EQ(BetterList<T>::FreeArrays(32), 1);
    // The node itself stays.
    const auto snapshot = BetterList<T>::PoolSnapshot();
    EXPECT_TRUE(std::any_of(snapshot.begin(), snapshot.end(),
                            [](auto entry) { return entry.first == 10; }));
}

TEST(BetterList, CleanUpBoundaryIsTwelveThousandFrames) {
    engine::test::World world;
    using T = Item<5>;
    {
        BetterList<T> ten;  // frame 0: the pool holds nodes 10 and 32, last used now
        for (int i = 0; i < 10; ++i)
            ten.Add({i});
        ten.Trim();
    }
    world.StepFrames(11999);
    BetterList<T> user;
    auto useThePool = [&] {
        user.Add({1});
        user.Release();
        world.Step();
    };
    useThePool();  // frame 11999 looks at node 10: 11999 frames unused, kept
    EXPECT_EQ(BetterList<T>::FreeArrays(10), 1);
    useThePool();  // frame 12000 looks at node 32
    EXPECT_EQ(BetterList<T>::FreeArrays(10), 1);
    useThePool();  // frame 12001 looks at node 10 again: dropped
    EXPECT_EQ(BetterList<T>::FreeArrays(10), 0);
    EXPECT_EQ(BetterList<T>::FreeArrays(32), 1);
}

TEST(BetterList, InsertRemovePopAndLookups) {
    engine::test::World world;
    using T = Item<6>;
    BetterList<T> list;
    EXPECT_EQ(list.Pop().value, 0);
    EXPECT_FALSE(list.Contains({1}));
    EXPECT_FALSE(list.Remove({1}));
    EXPECT_THROW(list.IndexOf({1}), engine::ArgumentError);
    EXPECT_THROW(list[0], engine::InvalidOperationError);

    list.Insert(0, {2});  // empty list: appends
    list.Insert(0, {1});
    list.Insert(-1, {3});
    list.Insert(list.size + 5, {4});
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3, 4}));
    list.Insert(2, {9});
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 9, 3, 4}));

    list.RemoveAt(list.size);
    list.RemoveAt(-1);
    EXPECT_EQ(list.size, 5);
    list.RemoveAt(2);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(list.buffer[4].value, 0);  // the vacated slot is cleared

    EXPECT_TRUE(list.Contains({3}));
    EXPECT_EQ(list.IndexOf({3}), 2);
    EXPECT_EQ(list.IndexOf({8}), -1);
    EXPECT_TRUE(list.Remove({1}));
    EXPECT_FALSE(list.Remove({1}));
    EXPECT_EQ(list.Pop().value, 4);
    EXPECT_EQ(list.buffer[2].value, 0);
    EXPECT_EQ(Values(list), (std::vector<int>{2, 3}));

    // The indexer checks the array's length, not the count.
    EXPECT_NO_THROW(list[31]);
    EXPECT_THROW(list[32], engine::IndexError);
    EXPECT_THROW(list[-1], engine::IndexError);

    // Enumeration reads the count at every step.
    std::vector<int> seen;
    for (auto& item : list) {
        seen.push_back(item.value);
        if (seen.size() == 1) list.Add({5});
    }
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 5}));
    BetterList<T> none;
    for ([[maybe_unused]] auto& item : none)
        ADD_FAILURE();
}

TEST(BetterList, InsertRange) {
    engine::test::World world;
    using T = Item<7>;
    const std::vector<T> source{{1}, {2}, {3}};
    BetterList<T> list;
    list.AddRange(source, 10);  // more than the collection: all of it
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
    list.InsertRange(1, source, 2);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 1, 2, 2, 3}));
    list.InsertRange(0, 1, source, 2);
    EXPECT_EQ(Values(list), (std::vector<int>{2, 3, 1, 1, 2, 2, 3}));

    list.InsertRange(0, source, 0);
    list.InsertRange(0, std::span<const T>(source.data(), 0), 5);
    list.InsertRange(0, std::span<const T>(), 5);  // none
    EXPECT_EQ(list.size, 7);

    const auto before = Values(list);
    EXPECT_THROW(list.InsertRange(-1, source, 1), engine::ArgumentRangeError);
    EXPECT_THROW(list.InsertRange(list.size + 1, source, 1), engine::ArgumentRangeError);
    EXPECT_THROW(list.InsertRange(0, 2, source, 3), engine::ArgumentRangeError);  // past the end
    EXPECT_THROW(list.InsertRange(0, -1, source, 1), engine::ArgumentRangeError);
    EXPECT_EQ(Values(list), before);

    // A large insertion grows in one step to the jump length.
    std::vector<T> many(100);
    BetterList<T> jump;
    jump.AddRange(many, 100);
    EXPECT_EQ(jump.length(), 192);

    // A list inserted into itself.
    BetterList<T> self;
    for (int i = 0; i < 32; ++i)
        self.Add({i});
    self.AddRange(self.ToArray(), 32);
    EXPECT_EQ(self.size, 64);
    EXPECT_EQ(self[63].value, 31);
    EXPECT_EQ(self[32].value, 0);
}

// The exchange sort as the list's contract states it, to compare results with.
template <class T, class F>
void ExchangeSort(std::vector<T>& v, F cmp) {
    int last = static_cast<int>(v.size()) - 1;
    int start = 0;
    while (start < last) {
        int nextStart = start;
        bool swapped = false;
        for (int j = start; j < last; ++j) {
            if (cmp(v[j], v[j + 1]) > 0) {
                std::swap(v[j], v[j + 1]);
                swapped = true;
            } else if (!swapped) {
                nextStart = j > 0 ? j - 1 : 0;
            }
        }
        if (!swapped) break;
        start = nextStart;
    }
}

TEST(BetterList, SortIsStableAndMatchesTheExchangeSort) {
    engine::test::World world;
    using T = Item<8>;
    auto byValue = [](const T& a, const T& b) { return a.value - b.value; };
    std::mt19937 rng(11);
    // Sizes around the block length, and lists whose array is full (64, 1024: no spare tail).
    for (int n : {0, 1, 2, 19, 20, 21, 39, 41, 64, 100, 1000, 1024, 1234}) {
        std::vector<T> reference;
        BetterList<T> list;
        for (int i = 0; i < n; ++i) {
            const T item{static_cast<int>(rng() % 10), i};
            reference.push_back(item);
            list.Add(item);
        }
        ExchangeSort(reference, byValue);
        list.Sort(byValue);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(list[i].value, reference[i].value) << n << " " << i;
            ASSERT_EQ(list[i].tag, reference[i].tag) << n << " " << i;  // same order of equals
        }
    }

    BetterList<T> same;
    for (int i = 0; i < 50; ++i)
        same.Add({i % 3, i});
    same.Sort([](const T&, const T&) { return 0; });
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(same[i].tag, i);

    BetterList<T> one;
    one.Add({1, 7});
    one.Sort(nullptr);  // no comparison happens
    EXPECT_EQ(one.size, 1);
    EXPECT_EQ(one[0].tag, 7);
    BetterList<T> two;
    two.Add({1});
    two.Add({2});
    EXPECT_THROW(two.Sort(nullptr), std::bad_function_call);
}

// A list that grows by one and is sorted every frame: the sort takes no array from the pool and
// gives none back, so the pool holds only what growth put there.
TEST(BetterList, SortingLeavesNoArrayInThePool) {
    engine::test::World world;
    using T = Item<9>;
    std::mt19937 rng(5);
    BetterList<T> list;
    for (int frame = 0; frame < 300; ++frame) {
        list.Add({static_cast<int>(rng() % 50), frame});
        const auto before = BetterList<T>::PoolSnapshot();
        list.Sort([](const T& a, const T& b) { return a.value - b.value; });
        ASSERT_EQ(BetterList<T>::PoolSnapshot(), before) << "frame " << frame;
        world.Step();
    }
    for (int i = 1; i < list.size; ++i)
        ASSERT_LE(list[i - 1].value, list[i].value);
}

// A comparer is game code: it may throw, or touch the list it sorts. Either way the list comes
// out holding exactly the elements it held before (in some order), never a copy of one in place
// of another; a comparer that changes the list gets an error instead of a torn list.
TEST(BetterList, ComparerThatThrowsOrChangesTheListLosesNothing) {
    engine::test::World world;
    using List = BetterList<std::string>;
    struct Case {
        const char* name;
        void (*act)(List&);  // run by the comparer when it fails
        bool changes;        // the list would change: the change is refused
    };
    const Case cases[] = {
        {"throws", [](List&) { throw std::runtime_error("comparer failed"); }, false},
        {"adds", [](List& list) { list.Add("added"); }, true},
        {"inserts", [](List& list) { list.Insert(0, "added"); }, true},
        {"removes", [](List& list) { list.RemoveAt(0); }, true},
        {"pops", [](List& list) { list.Pop(); }, true},
        {"releases", [](List& list) { list.Release(); }, true},
        {"sorts again", [](List& list) { list.Sort([](auto&, auto&) { return 0; }); }, true},
    };
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        // 100 and 1000 elements merge through the array's spare tail, 1024 by rotations.
        for (int n : {100, 1000, 1024}) {
            std::vector<std::string> original;
            for (int i = 0; i < n; ++i)
                original.push_back(std::to_string(rng() % 1000) + "#" + std::to_string(i));
            for (int failAt = 1; failAt < 12000; failAt += 229) {
                List list;
                for (const auto& item : original)
                    list.Add(item);
                int calls = 0;
                bool thrown = false;
                try {
                    list.Sort([&](const std::string& a, const std::string& b) {
                        if (++calls == failAt) c.act(list);
                        return a.compare(b);
                    });
                } catch (const engine::InvalidOperationError&) {
                    thrown = true;
                    EXPECT_TRUE(c.changes) << c.name;
                } catch (const std::runtime_error&) {
                    thrown = true;
                }
                std::vector<std::string> held(list.buffer.data(), list.buffer.data() + list.size);
                std::vector<std::string> expected = original;
                std::sort(held.begin(), held.end());
                std::sort(expected.begin(), expected.end());
                ASSERT_EQ(held, expected) << c.name << ", " << n << " elements, at " << failAt;
                if (calls >= failAt) {
                    EXPECT_TRUE(thrown) << c.name << ", " << n << " at " << failAt;
                } else {
                    for (int i = 1; i < list.size; ++i)  // never failed: sorted
                        ASSERT_LE(list[i - 1], list[i]);
                }
            }
        }
    }
}

// Any element type, bool too (whose std::vector has no references to hand out).
TEST(BetterList, BoolElements) {
    engine::test::World world;
    BetterList<bool> flags;
    for (int i = 0; i < 40; ++i)
        flags.Add(i % 3 == 0);
    flags[1] = true;
    EXPECT_TRUE(flags[1]);
    EXPECT_EQ(flags.length(), 64);
    EXPECT_TRUE(flags.Remove(false));  // the first false, index 2
    EXPECT_EQ(flags.size, 39);
    EXPECT_TRUE(flags[2]);  // was index 3
    flags.Insert(0, false);
    EXPECT_FALSE(flags[0]);
    flags.Sort([](bool a, bool b) { return static_cast<int>(b) - static_cast<int>(a); });
    EXPECT_TRUE(flags[0]);  // trues first
    EXPECT_FALSE(flags[flags.size - 1]);
    int trues = 0;
    for (bool f : flags)
        trues += f ? 1 : 0;
    EXPECT_EQ(trues, 15);  // 14 multiples of 3 below 40, and index 1
    EXPECT_FALSE(flags.Pop());
    EXPECT_TRUE(flags.Contains(true));
    const std::span<bool> array = flags.ToArray();
    EXPECT_EQ(static_cast<int>(array.size()), flags.size);
}

TEST(BetterList, SteadyStateReusesTheSameArrays) {
    engine::test::World world;
    BetterList<int> warm;
    for (int i = 0; i < 1000; ++i)
        warm.Add(i);
    warm.Sort([](int a, int b) { return b - a; });
    EXPECT_EQ(warm[0], 999);
    warm.Release();
    const auto before = BetterList<int>::PoolSnapshot();
    for (int frame = 0; frame < 3; ++frame) {
        BetterList<int> list;
        for (int i = 0; i < 1000; ++i)
            list.Add(i);
        list.Sort([](int a, int b) { return b - a; });
        list.Release();
        world.Step();
    }
    EXPECT_EQ(BetterList<int>::PoolSnapshot(), before);
}

}  // namespace
}  // namespace keel
