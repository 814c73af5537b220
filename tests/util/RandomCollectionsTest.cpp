// Random ranges, names and identifiers; the generic collection operations.
#include <gtest/gtest.h>

#include <any>
#include <forward_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Errors.h"
#include "util/UtilsExtend.h"
#include "util/text/Utf8.h"

namespace keel {
namespace {

// The fixed seed makes the 2000 draws repeat from run to run, so the coverage check on a small
// range cannot fail by chance now and then. For {-3, 4} the upper end is excluded, which leaves -3
// to 3, seven values.
TEST(RandomRange, IntStaysInHalfOpenRangeAndCoversIt) {
    UtilsExtend::SeedRandom(1);
    struct Case {
        int min, max;
        int lowest, highest;  // the values drawn lie in [lowest, highest]
        size_t distinct;      // all of them seen in 2000 draws; 0: too many to see
    };
    // min is the end that can be drawn even when it is the greater one: {5, 2} can give 5 but not
    // 2. {5, 5} has nothing between its ends and still gives 5.
    const Case cases[] = {
        {-3, 4, -3, 3, 7},
        {5, 5, 5, 5, 1},
        {5, 2, 3, 5, 3},                                      // mirrored: 3, 4 or 5
        {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX - 1, 0},  // the extreme span does not overflow
    };
    for (const Case& c : cases) {
        std::set<int> seen;
        bool negative = false, positive = false;
        for (int i = 0; i < 2000; ++i) {
            const int v = UtilsExtend::RandomRange(c.min, c.max);
            ASSERT_GE(v, c.lowest) << c.min << " " << c.max;
            ASSERT_LE(v, c.highest) << c.min << " " << c.max;
            seen.insert(v);
            negative = negative || v < 0;
            positive = positive || v > 0;
        }
        if (c.distinct > 0) EXPECT_EQ(seen.size(), c.distinct) << c.min << " " << c.max;
        // For the extreme span the bounds checks above can hardly fail, so seeing both signs is
        // what shows that the draw is not stuck in one half.
        if (c.distinct == 0) EXPECT_TRUE(negative && positive) << "the whole span is drawn from";
    }
}

TEST(RandomRange, FloatStaysInClosedRangeAndRepeatsWithASeed) {
    UtilsExtend::SeedRandom(42);
    std::vector<float> first;
    for (int i = 0; i < 1000; ++i) {
        const float v = UtilsExtend::RandomRange(-1.5f, 2.5f);
        ASSERT_GE(v, -1.5f);
        ASSERT_LE(v, 2.5f);
        first.push_back(v);
    }
    // Seeding again has to restart the sequence. The second loop repeats the same calls in the
    // same order, so the values are compared exactly, without a tolerance.
    UtilsExtend::SeedRandom(42);
    for (float v : first)
        EXPECT_EQ(UtilsExtend::RandomRange(-1.5f, 2.5f), v);
    EXPECT_EQ(UtilsExtend::RandomRange(3.0f, 3.0f), 3.0f);
}

TEST(RandomName, TablesAndDraws) {
    EXPECT_EQ(UtilsExtend::firName.size(), 283u);
    EXPECT_EQ(UtilsExtend::manSecond.size(), 449u);
    EXPECT_EQ(UtilsExtend::womanSecond.size(), 1444u);
    EXPECT_EQ(UtilsExtend::firName[0], "安");
    EXPECT_EQ(UtilsExtend::firName[282], "左师");
    EXPECT_EQ(UtilsExtend::manSecond[0], "之玉");
    EXPECT_EQ(UtilsExtend::womanSecond[0], "醉易");
    // The braced list compiles only because the three tables have the same type. The set finds
    // duplicates: a repeated name would make it smaller than its table.
    for (auto table : {UtilsExtend::firName, UtilsExtend::manSecond, UtilsExtend::womanSecond}) {
        std::set<std::string_view> unique(table.begin(), table.end());
        EXPECT_EQ(unique.size(), table.size());
        for (auto name : table) {
            // Length is counted in code points because size() counts bytes: "安" is one code point
            // but three bytes in UTF-8.
            const auto n = text::CodePointCount(name);
            EXPECT_TRUE(n == 1 || n == 2) << name;
        }
    }
    UtilsExtend::SeedRandom(3);
    for (int i = 0; i < 200; ++i) {
        const bool man = i % 2 == 0;
        const std::string name = UtilsExtend::RandomName(man);
        const auto n = text::CodePointCount(name);
        // One or two characters of surname plus one or two of given name make 2 to 4.
        EXPECT_TRUE(n >= 2 && n <= 4) << name;
        bool found = false;
        // The search does not stop at the first surname that fits, since a short surname may also
        // begin a longer one. One split whose rest is in the right given-name table is enough.
        for (auto sur : UtilsExtend::firName) {
            if (name.starts_with(sur)) {
                const auto given = std::string_view(name).substr(sur.size());
                const auto table = man ? UtilsExtend::manSecond : UtilsExtend::womanSecond;
                for (auto g : table)
                    found |= g == given;
            }
        }
        EXPECT_TRUE(found) << name;
    }
}

TEST(UUID, VersionNibbleMakesItPositive) {
    std::set<int64_t> seen;
    for (int i = 0; i < 500; ++i) {
        const int64_t id = UtilsExtend::UUID();
        // The top four bits are 0100, so the sign bit is clear and the id is at least 4 << 60. The
        // cast to unsigned keeps the shift from copying a sign bit down.
        EXPECT_EQ(static_cast<uint64_t>(id) >> 60, 0b0100u);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 500u);
}

// The virtual destructor makes the type polymorphic, which a checked downcast from Base* needs.
// Derived and Other are siblings, so an Other is never a valid Derived.
struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {};
struct Other : Base {};

TEST(Collections, CountAndGetValue) {
    EXPECT_EQ(UtilsExtend::Count(std::vector<int>{1, 2, 3}), 3);
    // forward_list has no size(), so this covers counting a range that cannot report its own
    // length.
    EXPECT_EQ(UtilsExtend::Count(std::forward_list<int>{1, 2}), 2);
    EXPECT_EQ(UtilsExtend::Count(std::vector<int>{}), 0);

    const std::map<std::string, int> numbers{{"a", 1}};
    EXPECT_EQ(UtilsExtend::GetValue(numbers, "a"), 1);
    // A missing key gives the value type's empty value instead of throwing: 0 here, nullptr and ""
    // below.
    EXPECT_EQ(UtilsExtend::GetValue(numbers, "b"), 0);
    Derived d;
    const std::unordered_map<int, Base*> refs{{1, &d}};
    EXPECT_EQ(UtilsExtend::GetValue(refs, 1), &d);
    EXPECT_EQ(UtilsExtend::GetValue(refs, 2), nullptr);
    const std::map<int, std::string> texts;
    EXPECT_EQ(UtilsExtend::GetValue(texts, 9), "");
}

TEST(Collections, CutArray) {
    const std::vector<int> arr{0, 1, 2, 3, 4};
    EXPECT_EQ(UtilsExtend::CutArray(arr, 1, 3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(UtilsExtend::CutArray(arr, 5, 0), std::vector<int>{});
    EXPECT_EQ(UtilsExtend::CutArray(arr, 0, 5), arr);
    // With five elements, {0, 6} and {4, 2} both run to 6, one past the end. {6, 0} fails although
    // it asks for nothing, while {5, 0} above is valid because a start equal to the size is
    // allowed.
    for (auto [start, count] : {std::pair{-1, 1}, {0, 6}, {4, 2}, {6, 0}, {0, -1}}) {
        EXPECT_THROW(UtilsExtend::CutArray(arr, start, count), engine::IndexError)
            << start << "," << count;
    }
}

TEST(Collections, ToTypeList) {
    EXPECT_EQ(UtilsExtend::ToTypeList<double>(std::vector<int>{1, 2}),
              (std::vector<double>{1.0, 2.0}));

    Derived a, b;
    Other o;
    const std::vector<Base*> derived{&a, nullptr, &b};
    const auto list = UtilsExtend::ToTypeList<Derived*>(derived);
    EXPECT_EQ(list, (std::vector<Derived*>{&a, nullptr, &b}));
    // Capacity equal to size shows that room is reserved once for the whole source; growth by
    // doubling would end at 4.
    EXPECT_EQ(list.capacity(), 3u);
    const std::vector<Base*> mixed{&a, &o};
    // One element of the wrong type fails the whole conversion. A null element, as in the list
    // above, passes through as null and is no error.
    EXPECT_THROW(UtilsExtend::ToTypeList<Derived*>(mixed), engine::InvalidCastError);

    const std::vector<std::any> anys{std::any(1), std::any(std::string("x"))};
    EXPECT_THROW(UtilsExtend::ToTypeList<int>(anys), engine::InvalidCastError);
    EXPECT_EQ(UtilsExtend::ToTypeList<int>(std::vector<std::any>{1, 2}), (std::vector<int>{1, 2}));

    const std::vector<std::shared_ptr<Base>> shared{std::make_shared<Derived>(), nullptr};
    const auto sharedList = UtilsExtend::ToTypeList<std::shared_ptr<Derived>>(shared);
    EXPECT_TRUE(sharedList[0]);
    EXPECT_FALSE(sharedList[1]);
}

}  // namespace
}  // namespace keel
