// keel-launcher's settings as a user gets them wrong: each mistake is said once at start, with the
// nearest known key for a misspelt one, and the documented default is used (or the program stops
// where going on would use a wrong value).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/Programs.h"

namespace {

namespace fs = std::filesystem;
using namespace keel::test;

const fs::path kBinary = KEEL_BINARY_DIR;

// Overlapping matches count too, because the search resumes one character after the last hit:
// Count("aaa", "aa") is 2.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(SettingsProgram, MistakesAreSaidOnceAtStart) {
    // mkdtemp replaces the six X in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/keel-settings-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    fs::create_directories(root / "folder");
    // One run of the program per row. Status 1 goes with runs that get past the settings and end
    // at the cancelled dialog, 78 with those that stop because of a setting or the settings file.
    struct Case {
        const char* name;
        const char* json;  // nullptr: the settings file is `file` as given
        int status;
        std::vector<std::string> said;  // each exactly once
        const char* file = nullptr;
        const char* environment = nullptr;  // NAME=VALUE set for the run
        const char* unsaid = nullptr;       // never in the output
    };
    // Texts in `said` are matched as substrings of the whole output. That is why the environment
    // row also lists the bare "soon": the longer message contains it once, so a later complaint
    // about the same value, however worded, would raise the count to 2.
    const Case cases[] = {
        {"misspelt key",
         R"({"launcher": {"updateURL": "127.0.0.1:1/game"}, "game": {"own": 1}})",
         1,
         {"[warning] unknown setting launcher.updateURL (it is ignored; did you mean "
          "launcher.updateUrl?)"}},
        {"typo in a nested key",
         R"({"util": {"postRequest": {"timeoutSecond": 5}}})",
         1,
         {"did you mean util.postRequest.timeoutSeconds?"}},
        {"out of range",
         R"({"launcher": {"downloadAhead": 999}, "web": {"stallSeconds": -5}})",
         1,
         {"[warning] setting launcher.downloadAhead is 999, not 0 to 64; the default 8 is used",
          "[warning] setting web.stallSeconds is -5, not 0 to 86400; the default 30 is used"}},
        {"wrong type", R"({"launcher": {"maxTextBytes": "lots"}})", 1, {"not a whole number"}},
        {"from the environment",
         "{}",
         1,
         // Said once: the request that reads it later finds the default.
         {"setting web.stallSeconds (from KEEL_WEB_STALLSECONDS) is soon, not a whole number",
          "soon"},
         nullptr,
         "KEEL_WEB_STALLSECONDS=soon"},
        {"not a flag",
         R"({"launcher": {"deltaUpdates": "sometimes"}})",
         1,
         {"setting launcher.deltaUpdates is sometimes, not true or false; the default true is "
          "used"}},
        {"mirrors from the environment, as a list of texts",
         "{}",
         1,
         {},
         nullptr,
         "KEEL_LAUNCHER_UPDATEURLS=127.0.0.1:1/a, 127.0.0.1:2/b",
         "setting launcher.updateUrls"},
        {"a list for a text",
         R"({"launcher": {"updateUrl": ["127.0.0.1:1/game"]}})",
         78,
         {"[error] setting launcher.updateUrl is a list, not a text"}},
        {"a scheme",
         R"({"launcher": {"updateUrl": "http://127.0.0.1:1/game"}})",
         78,
         {"HOST:PORT/PATH without a scheme"}},
        {"missing file", nullptr, 78, {"No such file or directory"}, "missing.json"},
        {"a folder", nullptr, 78, {": Is a directory"}, "folder"},
        {"not JSON", "{\"launcher\": ", 78, {"not valid JSON"}},
    };
    const std::string unreachable = "127.0.0.1:" + std::to_string(FreePort()) + "/game";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = root / (c.file ? c.file : "settings.json");
        // Each JSON row overwrites the same settings.json. Rows without JSON write nothing, so
        // missing.json stays absent.
        if (c.json) std::ofstream(file) << c.json;
        std::vector<std::string> args{(kBinary / "bin" / "keel-launcher").string(),
                                      "--settings",
                                      file.string(),
                                      "--assets",
                                      (kBinary / "demo" / "packaged").string(),
                                      "--data",
                                      (root / "data").string(),
                                      "--dialog",
                                      "cancel"};
        // Only a bad address setting is meant to stop; the others go on to the dialog.
        if (c.status != 78 ||
            std::string(c.json ? c.json : "").find("updateUrl") == std::string::npos) {
            // Goes after the program name, which has to stay first. The missing file, the folder
            // and the broken JSON get the address too, since their text has no "updateUrl"; the
            // two bad address rows go without it, so their own setting is the one judged.
            args.insert(args.begin() + 1, {"--update-url", unreachable});
        }
        // putenv keeps a pointer to this buffer instead of a copy, so the string is declared
        // outside the if and must stay alive and unchanged until unsetenv.
        std::string variable;
        if (c.environment) {
            variable = c.environment;
            putenv(variable.data());
        }
        const int status = RunProgram(args, root / "out.log");
        // The name is the part before the equals sign, KEEL_WEB_STALLSECONDS in
        // KEEL_WEB_STALLSECONDS=soon. Left set, the variable would still be there for the
        // following rows.
        if (c.environment) unsetenv(variable.substr(0, variable.find('=')).c_str());
        const std::string out = ReadText(root / "out.log");
        EXPECT_EQ(status, c.status) << out;
        for (const std::string& line : c.said)
            EXPECT_EQ(Count(out, line), 1u) << line << "\n" << out;
        // A key under "game" must not be reported as unknown; the first row carries game.own to
        // show it.
        if (c.status == 1) EXPECT_EQ(Count(out, "unknown setting game."), 0u) << out;
        if (c.unsaid) EXPECT_EQ(Count(out, c.unsaid), 0u) << out;
    }
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of the test.
    fs::remove_all(root, ec);
}

}  // namespace
