// The JSON operations: texts pass through, built-in and record types encode and decode, failures
// log and give the default value, and Format joins element texts.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/test/World.h"
#include "util/UtilsExtend.h"
#include "util/detail/JsonImpl.h"

namespace keel::testjson {

// The initial values matter to the tests: an empty name and level 0 are how a failed decode is
// recognised.
struct Hero {
    std::string name;
    int level = 0;
    std::vector<std::string> tags;
};
// Stands in the record's own namespace beside its two conversions, while KEEL_JSON_TYPE below
// names the type in full at global scope, after both are defined.
KEEL_JSON_DECLARE(Hero)

void to_json(extend::Json& json, const Hero& value) {
    json = {{"name", value.name}, {"level", value.level}, {"tags", value.tags}};
}
// Name and level are required, since at() throws on a missing key and get_to() on a value of the
// wrong type. Missing tags just read as an empty list.
void from_json(const extend::Json& json, Hero& value) {
    json.at("name").get_to(value.name);
    json.at("level").get_to(value.level);
    value.tags = json.value("tags", std::vector<std::string>{});
}

}  // namespace keel::testjson

KEEL_JSON_TYPE(keel::testjson::Hero)

namespace keel {
namespace {

using testjson::Hero;

TEST(Json, EncodeObjectAndToJson) {
    EXPECT_EQ(UtilsExtend::EncodeObject("x"), "x");  // a text is not quoted
    EXPECT_EQ(UtilsExtend::EncodeObject(std::string("中文")), "中文");
    EXPECT_EQ(UtilsExtend::EncodeObject(nullptr), "null");
    EXPECT_EQ(UtilsExtend::EncodeObject(42), "42");
    EXPECT_EQ(UtilsExtend::EncodeObject(true), "true");
    EXPECT_EQ(UtilsExtend::EncodeObject(std::vector<int>{1, 2}), "[1,2]");
    EXPECT_EQ(UtilsExtend::EncodeObject(std::map<std::string, int>{{"a", 1}}), "{\"a\":1}");
    const Hero hero{"关羽", 30, {"武将"}};
    // The keys come out in alphabetical order, not in the order to_json lists them.
    EXPECT_EQ(UtilsExtend::EncodeObject(hero), R"({"level":30,"name":"关羽","tags":["武将"]})");
    const Hero* none = nullptr;
    // A pointer is encoded as what it points to, and a null one as the JSON null.
    EXPECT_EQ(UtilsExtend::EncodeObject(none), "null");
    EXPECT_EQ(UtilsExtend::EncodeObject(&hero), UtilsExtend::EncodeObject(hero));

    // ToJson differs from EncodeObject on empty input: a null, an empty pointer or an empty
    // optional gives an empty text instead of null.
    EXPECT_EQ(UtilsExtend::ToJson(nullptr), "");
    EXPECT_EQ(UtilsExtend::ToJson(none), "");
    EXPECT_EQ(UtilsExtend::ToJson(std::shared_ptr<Hero>()), "");
    EXPECT_EQ(UtilsExtend::ToJson(std::optional<int>()), "");
    EXPECT_EQ(UtilsExtend::ToJson(std::optional<int>(3)), "3");
    EXPECT_EQ(UtilsExtend::ToJson("x"), "x");

    // Invalid UTF-8 inside a value is written as U+FFFD instead of failing.
    EXPECT_EQ(UtilsExtend::EncodeObject(std::vector<std::string>{"a\xFF"}), "[\"a\xEF\xBF\xBD\"]");
}

TEST(Json, DecodeJsonReadsTypesAndDefaultsOnFailure) {
    engine::test::World world;
    // The text has no tags, which from_json allows, so this is a success and must not log.
    const Hero hero = UtilsExtend::DecodeJson<Hero>(R"({"name":"张飞","level":7})");
    EXPECT_EQ(hero.name, "张飞");
    EXPECT_EQ(hero.level, 7);
    EXPECT_EQ(UtilsExtend::DecodeJson<std::vector<double>>("[1.5, 2]"),
              (std::vector<double>{1.5, 2}));
    // Not the mirror of EncodeObject: a text is written without quotes but has to be quoted JSON
    // to be read back.
    EXPECT_EQ(UtilsExtend::DecodeJson<std::string>("\"x\""), "x");
    EXPECT_EQ(world.log().Count(engine::LogLevel::Error), 0);

    const Hero bad = UtilsExtend::DecodeJson<Hero>("not json");
    EXPECT_EQ(bad.name, "");
    EXPECT_EQ(bad.level, 0);
    ASSERT_EQ(world.log().Count(engine::LogLevel::Error), 1);
    // The log line ends with the rejected text and is longer than it, so something about the
    // failure stands in front.
    const auto line = world.log().lines().back().text;
    EXPECT_TRUE(line.ends_with("not json")) << line;
    EXPECT_GT(line.size(), std::string("not json").size());

    // Wrong shapes, truncation and hostile nesting all give the default value.
    const char* inputs[] = {"",      "{",       R"({"name":1,"level":2})", R"({"level":2})",
                            "[1,2]", "\xFF\xFE"};
    // In turn: nothing, an unclosed object, a name that is a number, a missing name, an array, and
    // bytes that are not UTF-8.
    for (const char* input : inputs) {
        EXPECT_EQ(UtilsExtend::DecodeJson<Hero>(input).name, "") << input;
    }
    // A quoted number is a text and is not converted.
    EXPECT_EQ(UtilsExtend::DecodeJson<int>("\"12\""), 0);
    EXPECT_EQ(UtilsExtend::DecodeJson<std::shared_ptr<Hero>>("nope"), nullptr);
    // Here null is a valid reading, the empty optional, whereas the null pointer above stands for
    // a failed decode.
    EXPECT_EQ(UtilsExtend::DecodeJson<std::optional<int>>("null"), std::nullopt);
    EXPECT_EQ(UtilsExtend::DecodeJson<std::optional<int>>("5"), 5);
    const auto shared = UtilsExtend::DecodeJson<std::shared_ptr<Hero>>(R"({"name":"a","level":1})");
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->name, "a");
    // A hundred thousand open brackets must end as an ordinary failure, without exhausting the
    // stack.
    EXPECT_EQ(UtilsExtend::DecodeJson<std::vector<int>>(std::string(100000, '[')),
              std::vector<int>{});
}

// An integer target takes only an integral number within its range; anything else is a failure:
// the default value and one error line (never a wrapped or undefined number).
template <class T>
struct IntegerCase {
    const char* json;
    std::optional<T> read;  // none: the default value, with an error logged
};

// Each case gets a world of its own, so the error count belongs to that case alone. A case with no
// expected number must give T's zero and exactly one error.
template <class T>
void ExpectIntegers(std::initializer_list<IntegerCase<T>> cases) {
    for (const auto& c : cases) {
        engine::test::World world;
        EXPECT_EQ(UtilsExtend::DecodeJson<T>(c.json), c.read.value_or(T{})) << c.json;
        EXPECT_EQ(world.log().Count(engine::LogLevel::Error), c.read ? 0 : 1) << c.json;
    }
}

TEST(Json, IntegersOutOfRangeOrNotIntegralGiveTheDefault) {
    // Both limits of int are accepted and the next number beyond each is refused. What counts is
    // the value and not the notation: 3.0 and 1e2 are whole and pass, while 1.5 fails instead of
    // being cut to 1. The lowest int is written as a subtraction because 2147483648 does not fit
    // an int literal.
    ExpectIntegers<int>({{"2147483647", 2147483647},
                         {"-2147483648", -2147483647 - 1},
                         {"2147483648", {}},
                         {"3000000000", {}},
                         {"-2147483649", {}},
                         {"1e10", {}},
                         {"-1e10", {}},
                         {"1.5", {}},
                         {"-0.5", {}},
                         {"3.0", 3},
                         {"1e2", 100},
                         {"true", 1}});
    // -1 is refused instead of wrapping to 4294967295, but -0.0 equals zero and passes.
    ExpectIntegers<unsigned>(
        {{"4294967295", 4294967295u}, {"4294967296", {}}, {"-1", {}}, {"-0.0", 0u}, {"0.25", {}}});
    // -9.223372036854775808e18 is exactly -2^63, the lowest value that fits, so a floating
    // notation is no reason to refuse it.
    ExpectIntegers<long long>({{"9223372036854775807", 9223372036854775807LL},
                               {"9223372036854775808", {}},
                               {"-9.223372036854775808e18", -9223372036854775807LL - 1},
                               {"9.3e18", {}},
                               {"1e300", {}}});
    // 1.8446744073709552e19 is 2^64, one more than the largest value.
    ExpectIntegers<unsigned long long>({{"18446744073709551615", 18446744073709551615ULL},
                                        {"1.8446744073709552e19", {}},
                                        {"-1", {}}});

    engine::test::World world;
    // One bad number fails the whole document: the name was valid here, yet the result is the
    // default record. In the same way the list below comes back empty, not with its first element.
    EXPECT_EQ(UtilsExtend::DecodeJson<Hero>(R"({"name":"a","level":3000000000})").name, "");
    EXPECT_EQ(UtilsExtend::DecodeJson<std::vector<int>>("[1, 1e10]"), std::vector<int>{});
    EXPECT_TRUE((UtilsExtend::DecodeJson<std::map<std::string, int>>(R"({"hp":2.5})").empty()));
    EXPECT_EQ(world.log().Count(engine::LogLevel::Error), 3);
    EXPECT_EQ(UtilsExtend::DecodeJson<std::vector<double>>("[1e10, 1.5]"),
              (std::vector<double>{1e10, 1.5}));  // floating targets take any number
}

// Documents read into the library's own value type and into the utility class's one.
TEST(Json, DocumentsReadAsJsonValues) {
    engine::test::World world;
    // 3000000000 is past the range of int but is kept, since a JSON value has no fixed integer
    // target to fit.
    const auto plain = UtilsExtend::DecodeJson<nlohmann::json>(R"({"hp":3000000000,"tags":["a"]})");
    EXPECT_EQ(plain["hp"].get<int64_t>(), 3000000000);
    EXPECT_EQ(plain["tags"][0], "a");
    const auto own = UtilsExtend::DecodeJson<extend::Json>(R"({"hp":1.5})");
    EXPECT_EQ(own["hp"].get<double>(), 1.5);
    EXPECT_EQ(UtilsExtend::EncodeObject(plain), R"({"hp":3000000000,"tags":["a"]})");
    EXPECT_EQ(world.log().Count(engine::LogLevel::Error), 0);
}

// A document nested deeper than any real one fails before it is built.
TEST(Json, DeepDocumentsGiveTheDefaultWithAClearError) {
    engine::test::World world;
    // Closes as many brackets as it opens, so the text is valid JSON and depth alone can make it
    // fail. 200 and 300 lie on either side of the limit of 256.
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_FALSE(UtilsExtend::DecodeJson<extend::Json>(nested(200)).is_null());
    EXPECT_EQ(world.log().Count(engine::LogLevel::Error), 0);
    EXPECT_TRUE(UtilsExtend::DecodeJson<extend::Json>(nested(300)).is_null());
    EXPECT_TRUE(world.log().Contains(engine::LogLevel::Error, "nested deeper than 256 levels"))
        << world.log().Dump();
}

TEST(Json, FormatJoinsElementTexts) {
    using Element = std::variant<std::string, int>;
    // The second argument has no effect on the result. Each variant element prints as the type it
    // holds, and texts go in without quotes.
    EXPECT_EQ(UtilsExtend::Format(std::vector<Element>{"a", 1, "b"}, "unused"), "a,1,b");
    EXPECT_EQ(UtilsExtend::Format(std::vector<int>{}, ""), "");
    EXPECT_EQ(UtilsExtend::Format(nullptr, ""), "");
    // A null pointer to a list counts as an empty list, like a plain null.
    const std::vector<std::string>* missing = nullptr;
    EXPECT_EQ(UtilsExtend::Format(missing, ""), "");
    // Commas at the ends of the joined text go, even those of the elements themselves.
    EXPECT_EQ(UtilsExtend::Format(std::vector<std::string>{",a", "b,,"}, ""), "a,b");
    // The joined text is three commas, so trimming both ends leaves nothing.
    EXPECT_EQ(UtilsExtend::Format(std::vector<std::string>{",", ","}, ""), "");
    // An inner list is written as JSON, and its own commas stay because brackets stand at the ends
    // of the text.
    EXPECT_EQ(UtilsExtend::Format(std::vector<std::vector<int>>{{1, 2}, {3}}, ""), "[1,2],[3]");
}

}  // namespace
}  // namespace keel
