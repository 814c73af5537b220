// The file helpers on a temporary packaged-assets folder, and DownlodFile against a loopback
// HTTP server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/Errors.h"
#include "engine/test/World.h"
#include "support/HttpTestServer.h"
#include "util/UtilsExtend.h"

namespace keel {
namespace {

namespace fs = std::filesystem;

// Takes the size first and reads that many bytes in binary mode, so the text compares byte for
// byte. A missing file makes file_size throw, so it fails the test instead of passing for an empty
// text.
std::string ReadFile(const fs::path& path) {
    std::string text(fs::file_size(path), '\0');
    std::ifstream(path, std::ios::binary)
        .read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

// Opening truncates an existing file, and the unnamed stream closes at the end of the statement,
// so the text is on disk before the next line runs. The parent folder must exist: a failed open
// goes unreported.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class FilesTest : public ::testing::Test {
protected:
    // StreamPath is computed once per run, so every test shares one assets folder.
    static void SetUpTestSuite() {
        // The process id keeps test programs that run at the same time out of each other's folder.
        assets = fs::temp_directory_path() / ("keel-assets-" + std::to_string(::getpid()));
        fs::create_directories(assets);
        engine::Application::SetStreamingAssetsPath(assets.string());
    }
    // Files pile up in the shared folder until this runs, so a test must not assume the folder
    // starts empty.
    static void TearDownTestSuite() { fs::remove_all(assets); }

    static inline fs::path assets;
    // The test framework builds a new fixture for each test, so each has its own world while the
    // folder above is shared.
    engine::test::World world;
};

TEST_F(FilesTest, ConfigPathAndItsResolution) {
    const std::string expected = "jar:file://" + assets.string() + "!/assets/";
    EXPECT_EQ(UtilsExtend::GetConfigPath(), expected);
    EXPECT_EQ(UtilsExtend::StreamPath(), expected);
    engine::Application::SetStreamingAssetsPath("/elsewhere");
    EXPECT_EQ(UtilsExtend::StreamPath(), expected);  // kept from the first use
    // The setting outlives this test, so the real folder is put back for the tests that follow.
    engine::Application::SetStreamingAssetsPath(assets.string());

    const std::pair<const char*, const char*> resolved[] = {
        {"jar:file:///data/app.apk!/assets/a/b.json", "/data/app.apk/a/b.json"},
        {"jar:file:///data/app.apk!/assets/", "/data/app.apk"},
        {"jar:file:///data/app.apk!/assets", "/data/app.apk"},
        {"jar:file:///data/app.apk!/assetsX/a", "jar:file:///data/app.apk!/assetsX/a"},
        {"/plain/path.txt", "/plain/path.txt"},
        {"http://host/x", "http://host/x"},
    };
    for (auto [location, path] : resolved) {
        EXPECT_EQ(UtilsExtend::ResolveAssetPath(location), path) << location;
    }
    // A separator is added only when the first part does not end in one, and either slash will do.
    // An absolute second part replaces the first, and an empty part yields the other one.
    EXPECT_EQ(UtilsExtend::CombinePath("a", "b"), "a/b");
    EXPECT_EQ(UtilsExtend::CombinePath("a/", "b"), "a/b");
    EXPECT_EQ(UtilsExtend::CombinePath("a\\", "b"), "a\\b");
    EXPECT_EQ(UtilsExtend::CombinePath("a", "/abs"), "/abs");
    EXPECT_EQ(UtilsExtend::CombinePath("", "b"), "b");
    EXPECT_EQ(UtilsExtend::CombinePath("a", ""), "a");
}

TEST_F(FilesTest, FileOrFolderName) {
    // Both slashes separate, and the last one of either kind decides. A text that ends in a
    // separator has an empty name.
    EXPECT_EQ(UtilsExtend::FileOrFolderName("a/b\\c.txt"), "c.txt");
    EXPECT_EQ(UtilsExtend::FileOrFolderName("a\\b/c.txt"), "c.txt");
    EXPECT_EQ(UtilsExtend::FileOrFolderName("name"), "name");
    EXPECT_EQ(UtilsExtend::FileOrFolderName("dir/"), "");
    EXPECT_EQ(UtilsExtend::FileOrFolderName(""), "");
}

TEST_F(FilesTest, WriterDecoderAndFileDecoderRoundTrip) {
    const std::map<std::string, int> config{{"关卡", 3}, {"hp", 100}};
    UtilsExtend::WriterDecoder("config.json", config);
    EXPECT_TRUE(world.log().Contains(engine::LogLevel::Info, "config.json写入成功!!"));
    EXPECT_EQ(ReadFile(assets / "config.json"), UtilsExtend::EncodeObject(config));
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((UtilsExtend::FileDecoder<std::map<std::string, int>>("config.json")), config);

    // A shorter text replaces the whole previous content; no temporary file stays behind.
    UtilsExtend::WriterDecoder("config.json", std::string("{}"));
    EXPECT_EQ(ReadFile(assets / "config.json"), "{}");
    for (const auto& entry : fs::directory_iterator(assets)) {
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    }

    // A text that is not JSON decodes to the default value and logs; a missing file throws.
    WriteFile(assets / "broken.json", "{oops");
    // Starting from an empty log makes the count below belong to this decode alone.
    world.log().Clear();
    EXPECT_TRUE((UtilsExtend::FileDecoder<std::map<std::string, int>>("broken.json")).empty());
    EXPECT_EQ(world.log().Count(engine::LogLevel::Error), 1);
    EXPECT_THROW(UtilsExtend::FileDecoder<int>("missing.json"), engine::IOError);
    // Missing parent folders are not created: the write throws, and the next line checks that it
    // left no part of the path behind.
    EXPECT_THROW(UtilsExtend::WriterDecoder("no/such/folder.json", 1), engine::IOError);
    EXPECT_FALSE(fs::exists(assets / "no"));
}

TEST_F(FilesTest, LoadAllFilesMatchesTheMaskInOneFolder) {
    fs::create_directories(assets / "levels" / "sub");
    for (const char* name : {"a1.txt", "a2.txt", "b.txt", "a10.txt", "notes.md"}) {
        WriteFile(assets / "levels" / name, name);
    }
    WriteFile(assets / "levels" / "sub" / "a3.txt", "deeper");
    const auto folder = (assets / "levels").string();
    // The question mark stands for exactly one character, so a10.txt is left out. The a3.txt in
    // the sub folder would fit the mask, so its absence shows that the search stays in one folder.
    EXPECT_EQ(UtilsExtend::LoadAllFiles("levels", "a?.txt"),
              (std::vector<std::string>{folder + "/a1.txt", folder + "/a2.txt"}));
    EXPECT_EQ(UtilsExtend::LoadAllFiles("levels", "*.txt").size(), 4u);
    // Without a mask all five files are listed, and the sub folder itself is not.
    EXPECT_EQ(UtilsExtend::LoadAllFiles("levels").size(), 5u);
    // A mask that fits nothing gives an empty list, while a missing folder is an error.
    EXPECT_EQ(UtilsExtend::LoadAllFiles("levels", "*.png").size(), 0u);
    EXPECT_THROW(UtilsExtend::LoadAllFiles("nowhere", "*"), engine::IOError);
}

// Steps frames in real time until `done` holds (the request runs on the network thread).
template <class Pred>
bool StepUntil(engine::test::World& world, Pred done) {
    // The limit turns a request that never finishes into a failed check instead of a hang, and the
    // steady clock ignores changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        world.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Asking once more counts a condition met by the very last step. It also means done is called
    // again after it held, so it must not have side effects.
    return done();
}

TEST_F(FilesTest, DownlodFileCachesOncePerPath) {
    const fs::path served = assets / "served";
    fs::create_directories(served);
    WriteFile(served / "data.json", R"({"金币":5})");
    test::HttpTestServer server(served.string());

    // Before any download the raw form gives null and the typed forms give their type's default,
    // without throwing.
    EXPECT_EQ(UtilsExtend::GetFileData("remote/data.json"), nullptr);
    EXPECT_EQ(UtilsExtend::GetFileData<int>("remote/data.json"), 0);
    EXPECT_EQ(UtilsExtend::GetFileData<std::string>("remote/data.json"), "");

    auto& engine = world.engine();
    // The first argument is the key the bytes are cached under, and it need not match the address
    // they come from.
    engine.StartTask(UtilsExtend::DownlodFile("remote/data.json", server.url("/data.json")));
    ASSERT_TRUE(StepUntil(world, [] { return UtilsExtend::GetFileData("remote/data.json"); }));
    EXPECT_EQ(UtilsExtend::GetFileData<std::string>("remote/data.json"), R"({"金币":5})");
    EXPECT_EQ((UtilsExtend::GetFileData<std::map<std::string, int>>("remote/data.json")),
              (std::map<std::string, int>{{"金币", 5}}));

    // The second download of the same path fails at the add; the first bytes stay.
    WriteFile(served / "data.json", "changed");
    world.log().Clear();
    engine.StartTask(UtilsExtend::DownlodFile("remote/data.json", server.url("/data.json")));
    // The server counts the request before the client has handled the reply, so a second wait is
    // needed for the error to reach the log.
    ASSERT_TRUE(StepUntil(world, [&] { return server.requestCount("/data.json") == 2; }));
    ASSERT_TRUE(StepUntil(world, [&] {
        return world.log().Contains(engine::LogLevel::Error, "remote/data.json");
    })) << world.log().Dump();
    EXPECT_EQ(UtilsExtend::GetFileData<std::string>("remote/data.json"), R"({"金币":5})");

    // The outcome is not examined: the body of a failed request is cached too.
    test::HttpTestServer::Fault notFound;
    notFound.status = 404;
    server.SetFault("/gone.json", notFound);
    engine.StartTask(UtilsExtend::DownlodFile("remote/gone.json", server.url("/gone.json")));
    // Data that is not null after a 404 shows that the reply's body was stored.
    ASSERT_TRUE(StepUntil(world, [] { return UtilsExtend::GetFileData("remote/gone.json"); }));
    EXPECT_EQ(UtilsExtend::GetFileData<int>("remote/gone.json"), 0);  // not JSON: the default
}

}  // namespace
}  // namespace keel
