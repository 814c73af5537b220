// The weighted picker, the read-only dictionary, the Log facade and PlayerCache on the obscured
// preferences store (in a temporary data folder).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Errors.h"
#include "engine/Settings.h"
#include "engine/prefs/PreferencesStore.h"
#include "engine/test/World.h"
#include "util/Log.h"
#include "util/PlayerCache.h"
#include "util/ReadOnlyDictionary.h"
#include "util/UtilsExtend.h"
#include "util/WeightUtil.h"

namespace keel {
namespace {

TEST(WeightUtil, EmptyAndZeroWeights) {
    WeightUtil<std::string> empty;
    // With no entries both draws return a default value of the type, here an empty string, and do
    // not throw.
    EXPECT_FALSE(empty.CanPop());
    EXPECT_EQ(empty.GetOne(), "");
    EXPECT_EQ(empty.Pop(), "");

    WeightUtil<int*> zero;
    int a = 1, b = 2;
    zero.SetVal(&a, 0);
    zero.SetVal(&b, 0);
    // CanPop tells whether there are entries, not whether one can be drawn. With a total weight of
    // 0, Pop returns the default value and removes nothing, so both entries remain.
    EXPECT_TRUE(zero.CanPop());
    EXPECT_EQ(zero.Pop(), nullptr);
    EXPECT_EQ(zero.valList.size(), 2u);
}

TEST(WeightUtil, DrawsInProportionToWeight) {
    // The seed fixes the draws, so the tolerance below gives the same verdict on each run.
    UtilsExtend::SeedRandom(2024);
    WeightUtil<char> picker;
    picker.SetVal('B', 3);
    picker.SetVal('A', 1);
    picker.SetVal('Z', 0);
    std::map<char, int> counts;
    const int draws = 40000;
    for (int i = 0; i < draws; ++i)
        ++counts[picker.GetOne()];
    EXPECT_EQ(counts['Z'], 0);
    // Expected 10000 and 30000; a binomial deviation beyond 5 sigma (about 430) is a fault.
    EXPECT_NEAR(counts['A'], 10000, 450);
    EXPECT_NEAR(counts['B'], 30000, 450);
    // The first draw sorts the entries by ascending weight, whatever order they were added in: Z
    // with 0, A with 1, B with 3.
    ASSERT_TRUE(picker.sorted);
    EXPECT_EQ(picker.valList[0].val, 'Z');
    EXPECT_EQ(picker.valList[1].val, 'A');
    EXPECT_EQ(picker.valList[2].val, 'B');

    // Adding an entry only marks the list as unsorted; the next draw sorts it. The order is then
    // Z, A, C, B, so C is at index 2.
    picker.SetVal('C', 1);
    EXPECT_FALSE(picker.sorted);
    picker.GetOne();
    EXPECT_TRUE(picker.sorted);
    EXPECT_EQ(picker.valList[2].val, 'C');  // equal weights keep insertion order (A before C)
}

TEST(WeightUtil, PopReturnsEachEntryOnce) {
    UtilsExtend::SeedRandom(7);
    WeightUtil<int> picker;
    for (int i = 1; i <= 20; ++i)
        picker.SetVal(i, i);
    std::vector<int> popped;
    // The loop watches totalWeight and not CanPop, because an entry of weight 0 would keep CanPop
    // true while Pop removes nothing. The weights 1 to 20 add up to 210, and each Pop has to take
    // off the weight of the entry it returns.
    while (picker.totalWeight > 0)
        popped.push_back(picker.Pop());
    // The entries come out in random order; sorting them lets one comparison show that none is
    // missing or repeated.
    std::sort(popped.begin(), popped.end());
    std::vector<int> all(20);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(popped, all);
    EXPECT_FALSE(picker.CanPop());
    EXPECT_EQ(picker.totalWeight, 0);
}

TEST(ReadOnlyDictionary, ReadsForwardAndWritesFail) {
    std::map<std::string, int> source{{"a", 1}, {"b", 2}};
    ReadOnlyDictionary<std::string, int> view(source);
    EXPECT_TRUE(view.IsReadOnly());
    EXPECT_TRUE(view.ContainsKey("a"));
    EXPECT_EQ(view["b"], 2);
    // A missing key throws, where operator[] of std::map would insert it, which a read-only view
    // must not do.
    EXPECT_THROW(view["x"], engine::IndexError);
    int value = -1;
    EXPECT_FALSE(view.TryGetValue("x", value));
    // The value is reset to 0 on a miss, so a caller cannot keep its old -1 as a default.
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(view.Contains({"a", 1}));
    // The pair form needs both the key and the value to match.
    EXPECT_FALSE(view.Contains({"a", 2}));
    EXPECT_EQ(view.Keys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(view.Values(), (std::vector<int>{1, 2}));
    std::vector<std::pair<std::string, int>> copy(3);
    // Two entries copied from index 1 fill places 1 and 2 of three. Starting at 2 would need a
    // fourth place, so that call throws.
    view.CopyTo(copy, 1);
    EXPECT_EQ(copy[2].first, "b");
    EXPECT_THROW(view.CopyTo(copy, 2), engine::ArgumentError);

    // Passes only when the write throws NotSupportedError with this message. A write that returns
    // normally reaches ADD_FAILURE, and another kind of exception escapes and fails the test.
    auto expectReadOnly = [&](auto&& write) {
        try {
            write();
            ADD_FAILURE() << "write succeeded";
        } catch (const engine::NotSupportedError& e) {
            EXPECT_STREQ(e.what(), "This dictionary is read-only");
        }
    };
    expectReadOnly([&] { view.Add("c", 3); });
    expectReadOnly([&] { view.Add({"c", 3}); });
    expectReadOnly([&] { view.Set("a", 9); });
    expectReadOnly([&] { view.Remove("a"); });
    expectReadOnly([&] { view.Remove(std::pair<std::string, int>{"a", 1}); });
    expectReadOnly([&] { view.Clear(); });
    EXPECT_EQ(source, (std::map<std::string, int>{{"a", 1}, {"b", 2}}));

    // The view refers to the source and holds no copy, so the source has to outlive it.
    source["c"] = 3;  // changes made elsewhere show through
    EXPECT_EQ(view.Count(), 3);
    EXPECT_EQ(view["c"], 3);
}

TEST(LogFacade, OneEntryPerValueAndTheSwitch) {
    engine::test::World world;
    // Each argument becomes an entry of its own, and all of them carry the level of the call.
    Log::Error("a", 1, 2);
    auto lines = world.log().lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "a");
    EXPECT_EQ(lines[1].text, "1");
    EXPECT_EQ(lines[2].text, "2");
    EXPECT_EQ(lines[2].level, engine::LogLevel::Error);

    world.log().Clear();
    // A call without arguments writes nothing: the three entries below come from the two values of
    // Debug and the one of Warnings. Debug writes at the Info level.
    Log::Errors();
    Log::Debug(1.5, true);
    Log::Warnings("w");
    lines = world.log().lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].level, engine::LogLevel::Info);
    EXPECT_EQ(lines[1].text, "True");
    EXPECT_EQ(lines[2].level, engine::LogLevel::Warning);

    world.log().Clear();
    // The switch is shared by the whole program, so it is turned back on before the check and
    // later tests can still log.
    Log::show = false;
    Log::Error("a", 1, 2);
    Log::Debugs("x");
    Log::Warning("y");
    Log::show = true;
    EXPECT_TRUE(world.log().lines().empty());
}

class PlayerCacheTest : public ::testing::Test {
protected:
    // The process id in the folder name keeps test runs at the same time apart. Close comes after
    // the key and the folder are set, so a store opened earlier with other settings is not carried
    // into the test.
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("keel-playercache-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        engine::Settings::Global().Set("prefs.obscuredKey", "test obscured key");
        engine::Application::SetPersistentDataPath(folder.string());
        engine::PreferencesStore::Close();
    }
    void TearDown() override {
        // The store is closed before its folder is deleted, so it does not stay open on files that
        // are gone.
        engine::PreferencesStore::Close();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
};

TEST_F(PlayerCacheTest, RoundTripsOfEveryType) {
    // The value is read back through its text form, so the type asked for may differ from the one
    // stored: 42 reads as "42" and 42.0, and as false because the text is not "true".
    PlayerCache::StoreInPrefs("int", 42);
    EXPECT_EQ(PlayerCache::RestoreInPrefs<int>("int"), 42);
    EXPECT_EQ(PlayerCache::RestoreInPrefs<std::string>("int"), "42");
    EXPECT_FALSE(PlayerCache::RestoreInPrefs<bool>("int"));
    EXPECT_EQ(PlayerCache::RestoreInPrefs<double>("int"), 42.0);

    PlayerCache::StoreInPrefs("flag", true);
    EXPECT_EQ(PlayerCache::RestoreInPrefs<std::string>("flag"), "True");
    EXPECT_TRUE(PlayerCache::RestoreInPrefs<bool>("flag"));

    PlayerCache::StoreInPrefs("long", int64_t{-9'000'000'000});
    EXPECT_EQ(PlayerCache::RestoreInPrefs<int64_t>("long"), -9'000'000'000);
    // The value does not fit an int and gives 0, not its low 32 bits.
    EXPECT_EQ(PlayerCache::RestoreInPrefs<int>("long"), 0);  // out of range: zero
    PlayerCache::StoreInPrefs("ulong", UINT64_MAX);
    EXPECT_EQ(PlayerCache::RestoreInPrefs<uint64_t>("ulong"), UINT64_MAX);
    PlayerCache::StoreInPrefs("uint", 7u);
    EXPECT_EQ(PlayerCache::RestoreInPrefs<unsigned>("uint"), 7u);
    PlayerCache::StoreInPrefs("double", 1.5);
    EXPECT_EQ(PlayerCache::RestoreInPrefs<std::string>("double"), "1.5");
    EXPECT_EQ(PlayerCache::RestoreInPrefs<double>("double"), 1.5);
    PlayerCache::StoreInPrefs("char", 'x');
    EXPECT_EQ(PlayerCache::RestoreInPrefs<char>("char"), 'x');
    PlayerCache::StoreInPrefs("wide", U'龙');
    EXPECT_EQ(PlayerCache::RestoreInPrefs<char32_t>("wide"), U'龙');
    // This character takes three bytes in UTF-8, so it cannot be returned as a single char.
    EXPECT_EQ(PlayerCache::RestoreInPrefs<char>("wide"), '\0');  // more than one byte
    PlayerCache::StoreInPrefs("text", "名字");
    EXPECT_EQ(PlayerCache::RestoreInPrefs<std::string>("text"), "名字");
    EXPECT_EQ(PlayerCache::RestoreInPrefs<int>("text"), 0);
    PlayerCache::StoreInPrefs("empty", std::string());
    // The optional form tells a stored empty text from a missing key, which gives nullopt; the
    // plain string form returns "" for both.
    EXPECT_EQ(PlayerCache::RestoreInPrefs<std::optional<std::string>>("empty"), "");

    // Replacing and removing.
    PlayerCache::StoreInPrefs("int", 43);
    EXPECT_EQ(PlayerCache::RestoreInPrefs<int>("int"), 43);
    EXPECT_TRUE(PlayerCache::HasKey("int"));
    PlayerCache::RemoveKey("int");
    EXPECT_FALSE(PlayerCache::HasKey("int"));
}

// Every float and double restores to the same value: the infinities, NaN, the sign of zero, the
// smallest and largest values and the ones that need 17 digits.
TEST_F(PlayerCacheTest, FloatsAndDoublesRestoreExactly) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double doubles[] = {1.5,  0.1 + 0.2, 1.0 / 3,
                              -0.0, 5e-324,    1.7976931348623157e308,
                              1e21, 1e-7,      123456789012345678.0,
                              inf,  -inf,      std::numeric_limits<double>::quiet_NaN()};
    for (double d : doubles) {
        PlayerCache::StoreInPrefs("double", d);
        const double back = PlayerCache::RestoreInPrefs<double>("double");
        // Comparing bits catches a lost sign that == would miss, since -0.0 == 0.0. NaN is the
        // exception: any NaN is accepted, as its payload need not survive.
        EXPECT_TRUE(std::bit_cast<uint64_t>(back) == std::bit_cast<uint64_t>(d) ||
                    (std::isnan(d) && std::isnan(back)))
            << d << " came back as " << back << " from \""
            << PlayerCache::RestoreInPrefs<std::string>("double") << "\"";
        // A float key read as a double, and the other way round, gives what the text says.
        PlayerCache::StoreInPrefs("float", static_cast<float>(d));
        // The float is compared with the narrowed value, not with d itself: 0.1 + 0.2, for
        // example, loses digits in the cast before it is stored.
        const float f = PlayerCache::RestoreInPrefs<float>("float");
        EXPECT_TRUE(std::bit_cast<uint32_t>(f) == std::bit_cast<uint32_t>(static_cast<float>(d)) ||
                    (std::isnan(d) && std::isnan(f)))
            << static_cast<float>(d) << " came back as " << f;
    }
    // A float cannot hold 16777217, one above 2 to the 24th, so that literal is already 16777216
    // when it is stored.
    for (float f : {0.1f, -3.4028235e38f, 1e-45f, 16777217.0f, 3.14159274f}) {
        PlayerCache::StoreInPrefs("float", f);
        EXPECT_EQ(PlayerCache::RestoreInPrefs<float>("float"), f);
    }
    // Values that 15 digits hold keep their plain text.
    PlayerCache::StoreInPrefs("double", -2.25);
    EXPECT_EQ(PlayerCache::RestoreInPrefs<std::string>("double"), "-2.25");
}

TEST_F(PlayerCacheTest, MissingKeysAndLenientParsing) {
    EXPECT_EQ(PlayerCache::RestoreInPrefs<int>("never"), 0);
    // Only the optional form reports that the key is missing; the others give the empty value of
    // their type.
    EXPECT_EQ(PlayerCache::RestoreInPrefs<std::optional<std::string>>("never"), std::nullopt);
    EXPECT_EQ(PlayerCache::RestoreInPrefs<std::string>("never"), "");
    EXPECT_FALSE(PlayerCache::RestoreInPrefs<bool>("never"));

    // An int may have spaces around it and a sign, but the whole text has to be an integer: "1.5"
    // is not cut to 1, and "1,000" is not read as 1000.
    const std::pair<const char*, int> ints[] = {{" 12 ", 12}, {"+5", 5}, {"-3", -3}, {"1.5", 0},
                                                {"1,000", 0}, {"", 0},   {"abc", 0}};
    for (auto [stored, expected] : ints) {
        PlayerCache::StoreInPrefs("k", stored);
        EXPECT_EQ(PlayerCache::RestoreInPrefs<int>("k"), expected) << stored;
    }
    // Doubles are read more freely than ints: "1,000.5" with its separator and "-2e3" with its
    // exponent are both accepted.
    const std::pair<const char*, double> doubles[] = {
        {"1,000.5", 1000.5}, {" -2e3 ", -2000}, {"x", 0}, {".5", 0.5}};
    for (auto [stored, expected] : doubles) {
        PlayerCache::StoreInPrefs("k", stored);
        EXPECT_EQ(PlayerCache::RestoreInPrefs<double>("k"), expected) << stored;
    }
    for (const char* yes : {"true", "TRUE", " True "}) {
        PlayerCache::StoreInPrefs("k", yes);
        EXPECT_TRUE(PlayerCache::RestoreInPrefs<bool>("k")) << yes;
    }
    PlayerCache::StoreInPrefs("k", "-1");
    // A negative text gives 0 for an unsigned type and does not wrap round to 4294967295.
    EXPECT_EQ(PlayerCache::RestoreInPrefs<unsigned>("k"), 0u);
}

TEST_F(PlayerCacheTest, UnsupportedTypesNameTheType) {
    try {
        PlayerCache::StoreInPrefs("list", std::vector<int>{1, 2});
        ADD_FAILURE() << "stored a list";
    } catch (const engine::NotSupportedError& e) {
        const std::string message = e.what();
        // Only the start of the name is compared, because what follows "int", such as the
        // allocator, depends on the standard library.
        EXPECT_TRUE(message.starts_with("Not support this type std::vector<int")) << message;
    }
    // The type is refused before anything is written, so a failed store leaves no key behind.
    EXPECT_FALSE(PlayerCache::HasKey("list"));
    EXPECT_THROW(PlayerCache::RestoreInPrefs<std::vector<int>>("list"), engine::NotSupportedError);
    // A short is refused as well and is not widened to int, so callers have to convert it
    // themselves.
    EXPECT_THROW(PlayerCache::StoreInPrefs("short", short{1}), engine::NotSupportedError);
    EXPECT_FALSE(PlayerCache::HasKey("short"));
}

}  // namespace
}  // namespace keel
