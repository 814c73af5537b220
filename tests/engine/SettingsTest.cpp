// Settings: nested JSON becomes dotted keys, the environment overrides, bad files are errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/Errors.h"
#include "engine/Settings.h"

namespace keel::engine {
namespace {

// Checks how settings are read from JSON text and files, looked up by dotted key and overridden
// from the environment. Typed getters throw when a stored value does not fit, and the default
// serves missing keys. Refused documents must leave earlier values alone, so the failure tests
// store a key first and read it back afterwards. The environment belongs to the whole process, so
// the test that sets a variable also clears it.
TEST(Settings, NestedKeysTypesAndEnvironment) {
    Settings s;
    s.LoadJson(
        R"({"net": {"desKey": "abcdefgh", "port": 9000, "ratio": 0.5, "on": true}, "name": "x"})");
    EXPECT_EQ(s.GetString("net.desKey"), "abcdefgh");
    EXPECT_EQ(s.GetInt("net.port"), 9000);
    EXPECT_DOUBLE_EQ(s.GetDouble("net.ratio"), 0.5);
    EXPECT_TRUE(s.GetBool("net.on"));
    EXPECT_EQ(s.GetString("missing", "fallback"), "fallback");
    EXPECT_THROW(s.GetInt("name", 7), FormatError)
        << "a misconfigured setting is an error, not the default";

    EXPECT_EQ(Settings::EnvironmentName("net.desKey"), "KEEL_NET_DESKEY");
    // The document was loaded before this variable is set, so the override must be looked up when
    // the value is read.
    setenv("KEEL_NET_DESKEY", "override", 1);
    EXPECT_EQ(s.GetString("net.desKey"), "override");
    unsetenv("KEEL_NET_DESKEY");
}

TEST(Settings, BadInputIsAnErrorAndChangesNothing) {
    Settings s;
    s.Set("kept", "1");
    EXPECT_THROW(s.LoadJson("{not json"), FormatError);
    EXPECT_THROW(s.LoadJson("[1, 2]"), FormatError);
    // The brackets balance, so it is the depth that is refused and not the syntax.
    EXPECT_THROW(s.LoadJson("{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}"),
                 FormatError);
    EXPECT_THROW(s.LoadFile("/nonexistent/settings.json"), IOError);
    EXPECT_EQ(s.GetString("kept"), "1");

    const auto path = std::filesystem::temp_directory_path() / "keel-settings-test.json";
    std::ofstream(path) << R"({"kept": "2", "more": {"x": "y"}})";
    // A good file merges into what is there: "kept" changes from 1 to 2 and "more.x" is added.
    s.LoadFile(path.string());
    EXPECT_EQ(s.GetString("kept"), "2");
    EXPECT_EQ(s.GetString("more.x"), "y");
    std::filesystem::remove(path);
}

// A settings file is outside input: a value nested far deeper than any real one (a simulated
// side's script written as nested objects or arrays, say) is refused, not walked off the stack.
TEST(Settings, DeeplyNestedDocumentIsAnErrorAndChangesNothing) {
    constexpr int kDepth = 100000;
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"objects", R"({"sdk": )" +
                        [] {
                            std::string t;
                            for (int i = 0; i < kDepth; ++i)
                                t += R"({"a": )";
                            return t + "1" + std::string(kDepth, '}');
                        }() +
                        "}"},
        {"arrays in a value", R"({"sdk": {"channel": {"login": )" + std::string(kDepth, '[') +
                                  std::string(kDepth, ']') + "}}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.Set("kept", "1");
        EXPECT_THROW(s.LoadJson(c.text), FormatError);
        EXPECT_EQ(s.GetString("kept"), "1");
        // The second case opens these keys before its deep value, so this shows that no part of
        // the document was stored.
        EXPECT_FALSE(s.Has("sdk.channel.login"));
    }
}

}  // namespace
}  // namespace keel::engine
