// The thirty curves against values computed independently (tests/anim/ease_table.py), and the
// edge cases of the curve family.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "anim/Ease.h"

namespace keel::MyTween {
namespace {

struct Row {
    int type;
    float from, to, t, expected;
    bool doublePrecision;
};

constexpr Row kTable[] = {
#include "EaseTable.inc"
};

int32_t UlpDistance(float a, float b) {
    int32_t ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    if (ia < 0) ia = INT32_MIN - ia;
    if (ib < 0) ib = INT32_MIN - ib;
    return ia > ib ? ia - ib : ib - ia;
}

using Fn = float (*)(float, float, float);
constexpr Fn kNamed[] = {Ease::Liner,       Ease::QuadIn,    Ease::QuadOut,   Ease::QuadBoth,
                         Ease::CubicIn,     Ease::CubicOut,  Ease::CubicBoth, Ease::QuartIn,
                         Ease::QuartOut,    Ease::QuartBoth, Ease::QuintIn,   Ease::QuintOut,
                         Ease::QuintBoth,   Ease::SineIn,    Ease::SineOut,   Ease::SineBoth,
                         Ease::ExpoIn,      Ease::ExpoOut,   Ease::ExpoBoth,  Ease::CircIn,
                         Ease::CircOut,     Ease::CircBoth,  Ease::ElasticIn, Ease::ElasticOut,
                         Ease::ElasticBoth, Ease::BackIn,    Ease::BackOut,   Ease::BackBoth,
                         Ease::BounceOut,   Ease::BounceIn,  Ease::BounceBoth};
static_assert(std::size(kNamed) == 31);

// Single-precision curves must match bit for bit; the double-precision ones are allowed one unit
// in the last place so that another C library's cos/pow cannot flip a rounding.
TEST(Ease, EveryCurveMatchesTheIndependentTable) {
    int seen[31] = {};
    for (const Row& row : kTable) {
        const auto type = static_cast<Ease::EaseType>(row.type);
        const float bySmooth = Ease::Smooth(row.from, row.to, row.t, type);
        const float byName = kNamed[row.type](row.from, row.to, row.t);
        const int32_t allowed = row.doublePrecision ? 1 : 0;
        EXPECT_LE(UlpDistance(bySmooth, row.expected), allowed)
            << "type " << row.type << " from " << row.from << " to " << row.to << " t " << row.t
            << ": got " << bySmooth << ", expected " << row.expected;
        EXPECT_EQ(bySmooth, byName) << "type " << row.type << " t " << row.t;
        ++seen[row.type];
    }
    for (int type = 0; type <= 30; ++type)
        EXPECT_GT(seen[type], 0) << "no rows for " << type;
}

TEST(Ease, TypesOutsideTheRangeEaseLinearly) {
    for (int raw : {31, -1, 1000}) {
        const auto type = static_cast<Ease::EaseType>(raw);
        for (float t : {0.0f, 0.3f, 1.0f, 1.2f}) {
            EXPECT_EQ(Ease::Smooth(-2.0f, 6.0f, t, type), Ease::Liner(-2.0f, 6.0f, t)) << raw;
        }
    }
}

TEST(Ease, ExactEndsOfExpoAndElastic) {
    // Values whose plain sum from + Δ would not land exactly on `to`.
    const float from = 0.1f, to = 0.7f;
    for (Fn fn : {Ease::ElasticIn, Ease::ElasticOut, Ease::ElasticBoth, Ease::ExpoBoth}) {
        EXPECT_EQ(fn(from, to, 0.0f), from);
        EXPECT_EQ(fn(from, to, 1.0f), to);
    }
    EXPECT_EQ(Ease::ExpoIn(from, to, 0.0f), from);
    EXPECT_EQ(Ease::ExpoOut(from, to, 1.0f), to);
}

TEST(Ease, ShapesOfBackBounceAndElastic) {
    // BackIn dips below `from`, deepest near t = 0.42.
    float lowest = 1.0f, lowestAt = 0.0f;
    for (int i = 0; i <= 100; ++i) {
        const float t = static_cast<float>(i) / 100.0f;
        const float v = Ease::BackIn(0.0f, 1.0f, t);
        if (v < lowest) lowest = v, lowestAt = t;
    }
    EXPECT_LT(lowest, 0.0f);
    EXPECT_NEAR(lowestAt, 0.42f, 0.011f);
    // BackOut overshoots `to` and settles on it.
    float highest = 0.0f;
    for (int i = 0; i <= 100; ++i) {
        highest = std::max(highest, Ease::BackOut(0.0f, 1.0f, static_cast<float>(i) / 100.0f));
    }
    EXPECT_GT(highest, 1.0f);
    EXPECT_FLOAT_EQ(Ease::BackOut(0.0f, 1.0f, 1.0f), 1.0f);

    EXPECT_NEAR(Ease::BounceOut(2.0f, 6.0f, 0.5f), 2.0f + 4.0f * 0.765625f, 1e-4);

    // The long-period elastic curves: ElasticIn ends near 0.707 of Δ just before t = 1, and
    // ElasticBoth steps from about 0.354 to about 0.646 at the middle.
    EXPECT_NEAR(Ease::ElasticIn(0.0f, 1.0f, 0.9999f), 0.707f, 0.01f);
    EXPECT_NEAR(Ease::ElasticBoth(0.0f, 1.0f, 0.49999f), 0.354f, 0.01f);
    EXPECT_NEAR(Ease::ElasticBoth(0.0f, 1.0f, 0.5f), 0.646f, 0.01f);
}

TEST(Ease, SplitsAtTheMiddleTakeTheSecondBranch) {
    // At exactly 0.5 the "Both" curves use their second formula; both meet there anyway except
    // where the curve itself steps, so check a curve whose halves differ at 0.5.
    EXPECT_NEAR(Ease::ElasticBoth(0.0f, 1.0f, 0.5f), 1.0 + 0.5 * std::sin(-0.25 * M_PI), 1e-6);
    EXPECT_FLOAT_EQ(Ease::QuadBoth(0.0f, 1.0f, 0.5f), 0.5f);
}

TEST(Ease, FractionPastOneIsNotClamped) {
    EXPECT_GT(Ease::Liner(0.0f, 1.0f, 1.05f), 1.0f);
    EXPECT_GT(Ease::QuadIn(0.0f, 1.0f, 1.05f), 1.0f);
    EXPECT_TRUE(std::isnan(Ease::CircIn(0.0f, 1.0f, 1.05f)));
}

}  // namespace
}  // namespace keel::MyTween
