// Crash safety across real processes: the test binary starts itself as a child (see RunChild),
// kills it with SIGKILL and looks at what is left on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

#include "engine/Settings.h"
#include "engine/package/Crc32.h"
#include "engine/web/WebRequest.h"
#include "support/HttpTestServer.h"
#include "support/ServicesFixture.h"

// Runs preference writes and a package download in a second process that dies by SIGKILL, then
// checks from the parent what the files still hold. StartChild launches the same executable with
// KEEL_SERVICES_CHILD naming the job, and a static initializer there hands that job to RunChild.
// Parent and child share one data folder, whose path travels in the environment. WaitChild has to
// reap the child before the files are judged, and it also proves that the signal ended it.
extern char** environ;

namespace keel::engine_services_test {
namespace {

using engine::BundleCache;
using engine::Hash128;
using engine::PreferencesStore;

// An unset variable reads as "", because building a std::string from a null pointer is undefined.
const char* Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The child's side: started by the tests below with KEEL_SERVICES_CHILD set, the test binary does
// the child's work before any test runs and never reaches them.
void RunChild(const std::string& mode) {
    // Has to precede the first use of preferences or cache, so that the child writes into the
    // parent's folder.
    engine::Application::SetPersistentDataPath(Env("KEEL_SERVICES_DATA"));
    if (mode == "prefs") {
        engine::Settings::Global().Set("prefs.obscuredKey", "child-key");
        PreferencesStore::SetString("Version", R"({"Version":7,"Items":{}})");
        PreferencesStore::SetInt("count", 42);
        PreferencesStore::SetFloat("volume", 0.25f);
        engine::ObscuredPreferences::SetString("token", "secret-token-text");
        ::raise(SIGKILL);  // no clean shutdown: only what each write made durable survives
    }
    if (mode == "download") {
        auto r = engine::WebRequest::GetPackage(Env("KEEL_SERVICES_URL"),
                                                *Hash128::Parse(Env("KEEL_SERVICES_HASH")), 0);
        r->Send();
        r->Wait();
        // A child whose download finished early must still be alive for the kill: a normal exit
        // would make WaitChild return -1 and fail the parent's assertion.
        std::this_thread::sleep_for(std::chrono::seconds(60));  // the parent kills us first
    }
}

// The work hangs on the initialization of this constant. Without the variable it yields false and
// the tests run as usual; with it, _Exit ends the process without running static destructors.
[[maybe_unused]] const bool childDone = [] {
    const std::string mode = Env("KEEL_SERVICES_CHILD");
    if (mode.empty()) return false;
    RunChild(mode);
    std::_Exit(0);
}();

pid_t StartChild(const std::vector<std::string>& env) {
    std::vector<std::string> vars(env);
    for (char** e = environ; *e; ++e)
        vars.emplace_back(*e);
    // Filled only once vars is complete: envp points into its strings, and a later emplace_back
    // could move them.
    std::vector<char*> envp;
    for (auto& v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    char* argv[] = {exe.data(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    // Only standard output is silenced; what the child writes to standard error still shows.
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, exe.c_str(), &quiet, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&quiet);
    return pid;
}

// Returns the number of the signal that ended the child, or -1 if it exited by itself.
int WaitChild(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

class ProcessTest : public DataFolderTest {};

TEST_F(ProcessTest, PreferencesSurviveAKilledProcess) {
    pid_t child = StartChild({"KEEL_SERVICES_CHILD=prefs", "KEEL_SERVICES_DATA=" + data.str()});
    ASSERT_EQ(WaitChild(child), SIGKILL);
    EXPECT_EQ(PreferencesStore::GetString("Version"), R"({"Version":7,"Items":{}})");
    EXPECT_EQ(PreferencesStore::GetInt("count"), 42);
    EXPECT_FLOAT_EQ(PreferencesStore::GetFloat("volume"), 0.25f);
    // The parent needs the same key the child wrote with; it is removed at the end because the
    // settings are global to the test binary.
    engine::Settings::Global().Set("prefs.obscuredKey", "child-key");
    EXPECT_EQ(engine::ObscuredPreferences::GetString("token"), "secret-token-text");
    engine::Settings::Global().Remove("prefs.obscuredKey");
}

TEST_F(ProcessTest, AKillDuringADownloadNeverLeavesAWrongEntry) {
    TempFolder site;
    auto bytes = MakePackage("big_p", 3 << 20, 5);
    WriteFile(site / "big_p", bytes);
    const Hash128 hash = Hash128::Compute(bytes);
    test::HttpTestServer server(site.str());
    // At 8 MiB a second the 3 MiB body takes roughly 0.4 s, long enough for the early kills to
    // land in mid-transfer.
    server.SetFault("/big_p", {.bytesPerSecond = 8 << 20});
    const std::string partial = BundleCache::PartialPath("big_p", hash);
    const std::string entry = BundleCache::EntryPath("big_p", hash);

    // Kill at growing points of the transfer; every time, the entry is absent or whole.
    int resumed = 0;
    // From 64 KiB up to 3 MiB, which is the whole body, so the last round waits for a complete
    // transfer.
    for (uint64_t killAt : {1u << 16, 1u << 19, 1u << 20, 2u << 20, 3u << 20}) {
        pid_t child = StartChild(
            {"KEEL_SERVICES_CHILD=download", "KEEL_SERVICES_DATA=" + data.str(),
             "KEEL_SERVICES_URL=" + server.url("/big_p"), "KEEL_SERVICES_HASH=" + hash.ToString()});
        // Polls for at least 6 s at most, then kills anyway, so a stuck child cannot hang the
        // test.
        for (int i = 0; i < 3000; ++i) {
            std::error_code ec;
            // A finished entry counts as the full size. While neither file exists, file_size sets
            // ec and the polling goes on.
            uint64_t have = fs::exists(entry) ? bytes.size() : fs::file_size(partial, ec);
            if (!ec && have >= killAt) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ::kill(child, SIGKILL);
        ASSERT_EQ(WaitChild(child), SIGKILL);
        if (fs::exists(entry)) {
            EXPECT_EQ(ReadFile(entry), bytes) << "kill at " << killAt;
        } else {
            std::error_code ec;
            // Also fails if the partial file is missing, since file_size then returns the largest
            // uintmax_t.
            EXPECT_LE(fs::file_size(partial, ec), bytes.size());
        }
        // A request with a range asks for the rest of a file, so it counts as a resume. The log is
        // cleared after each round to count it once.
        for (auto& seen : server.requests())
            if (!seen.range.empty()) ++resumed;
        server.ClearLog();
    }
    EXPECT_GT(resumed, 0) << "later children resumed the partial file";

    // Finally the package is loaded in this process at full speed, over whatever the killed
    // children left behind.
    server.ClearFaults();
    auto r = engine::WebRequest::GetPackage(server.url("/big_p"), hash, engine::Crc32(bytes));
    r->Send();
    ASSERT_TRUE(r->Wait(std::chrono::seconds(30)));
    ASSERT_EQ(r->result(), engine::WebRequest::Result::Success) << r->error();
    EXPECT_EQ(ReadFile(entry), bytes);
}

}  // namespace
}  // namespace keel::engine_services_test
