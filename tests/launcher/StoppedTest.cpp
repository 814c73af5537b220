// The pipeline's Stopped state: manifests or a cache record that cannot be read, manifests
// without "Items", names that are no plain file names, a package missing from its map. The
// pipeline logs, calls no callback and the update screen stays as it is.
#include <gtest/gtest.h>

#include <functional>

#include "LaunchFixture.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/package/DependencyManifest.h"
#include "engine/package/PackageWriter.h"
#include "engine/prefs/PreferencesStore.h"

namespace keel::launcher_test {
namespace {

using engine::LogLevel;

// One way to stop the pipeline. The name becomes part of the gtest test name, so it must be unique
// and hold only letters, digits and underscores.
struct StopCase {
    const char* name;
    // Runs after both content sets are written and before the launch, so it can overwrite a single
    // input and leave the rest valid. It gets the fixture because the folders are members of it.
    std::function<void(LaunchTest&)> arrange;
    const char* logged;  // an error line containing this
};

// gtest finds this overload through the parameter's namespace; without it a failing case would be
// printed as raw bytes.
void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class StoppedTest : public LaunchTest, public ::testing::WithParamInterface<StopCase> {};

// The manifest the launcher downloads, inside the folder tree of the update server. Writing here
// after SetRemote replaces the valid one.
fs::path RemoteManifest(LaunchTest& t) {
    return t.remoteDir / "game" / "Android" / "UpdateManifest.txt";
}

// Starts from version 1 packaged and version 2 remote, a pair that would otherwise update
// normally, so that the damage done by the case is what stops the launch.
TEST_P(StoppedTest, NoCallbackAndTheScreenStays) {
    SetPackaged(StandardContent(1));
    SetRemote(StandardContent(2, "two"));
    // Has to come after SetPackaged and SetRemote, which would otherwise write over the damaged
    // file, and before Launch, which starts reading.
    GetParam().arrange(*this);
    Launch();
    ASSERT_EQ(Run(), Outcome::Stopped) << world().log().Dump();
    EXPECT_TRUE(world().log().Contains(LogLevel::Error, GetParam().logged)) << world().log().Dump();
    // Idles on after the stop, so that a callback arriving late would still be caught by the
    // checks below.
    Idle(10);
    EXPECT_FALSE(DialogOpen());
    EXPECT_FALSE(world().log().Contains("-reason:"));
    EXPECT_EQ(engine::SceneManager::GetActiveScene().name(), "Update");
    EXPECT_EQ(State(), UpdateState::Stopped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoppedTest,
    ::testing::Values(
        StopCase{"RemoteManifestIsNoJson",
                 [](LaunchTest& f) { f.WriteText(RemoteManifest(f), "<html>oops</html>"); },
                 "<html>oops</html>"},
        StopCase{"LocalManifestIsNoJson",
                 [](LaunchTest& f) {
                     // The text ends where the value should begin. The expected log text is this
                     // same fragment, so the error line has to quote the manifest it could not
                     // read.
                     f.WriteText(f.packagedDir / "UpdateManifest.txt", "{\"Version\":");
                 },
                 "{\"Version\":"},
        StopCase{"CacheRecordIsNoJson",
                 [](LaunchTest&) { engine::PreferencesStore::SetString("Version", "{broken"); },
                 "cache record"},
        StopCase{"RemoteManifestNestedTooDeep",
                 [](LaunchTest& f) {
                     // Valid JSON: an unknown key whose value nests 100,000 levels deep.
                     f.WriteText(RemoteManifest(f), R"({"Version":2,"Items":{},"x":)" +
                                                        std::string(100000, '[') +
                                                        std::string(100000, ']') + "}");
                 },
                 "nested deeper"},
        StopCase{"RemoteManifestWithoutItems",
                 [](LaunchTest& f) { f.WriteText(RemoteManifest(f), R"({"Version":2})"); },
                 "no \"Items\""},
        StopCase{"LocalManifestWithoutItems",
                 [](LaunchTest& f) {
                     // Version 3 is above the remote version 2 and there is no cache record, so
                     // the packaged assets would be used and their item list is needed.
                     f.WriteText(f.packagedDir / "UpdateManifest.txt", R"({"Version":3})");
                 },
                 "no \"Items\""},
        StopCase{
            "RemoteNameIsAPath",
            [](LaunchTest& f) {
                // The key and the Name agree and the other fields are well formed, which leaves
                // the path in the name as the reason to stop. Version 2 is newer than the packaged
                // 1.
                f.WriteText(
                    RemoteManifest(f),
                    R"({"Version":2,"Items":{"../../x_p":{"Name":"../../x_p","Hash":"","CRC":0,"Size":1}}})");
            },
            "../../x_p"},
        StopCase{"RecordNameIsAPath",
                 [](LaunchTest&) {
                     // A slash inside the name is enough, no ".." is needed. The record is checked
                     // like a manifest although the launcher itself writes it under this key.
                     engine::PreferencesStore::SetString(
                         "Version", R"({"Version":5,"Items":{"a/b":{"Name":"a/b"}}})");
                 },
                 "cache record"},
        StopCase{"DependencyMissingFromTheLocalManifest",
                 [](LaunchTest& f) {
                     // The dependency package names extra_p, which the manifest does not list.
                     engine::DependencyManifest dependencies;
                     // extra_p gets its own entry here, so the dependency data is consistent in
                     // itself; the gap is only between it and the manifest's item list.
                     dependencies.Add("extra_p", {});
                     dependencies.Add("ui_p", {"extra_p"});
                     dependencies.Add("base_p", {});
                     dependencies.Add("prefab_p", {});
                     // Builds a replacement for the packaged dependency package under the same
                     // name and path. UpdateManifest.txt is left alone and so still lists no
                     // extra_p.
                     engine::PackageWriter writer("AssetBundles");
                     writer.AddManifest("AssetBundles/AssetBundleManifest",
                                        dependencies.Serialize());
                     writer.Write((f.packagedDir / "AssetBundles" / "AssetBundles").string());
                 },
                 "package extra_p has no entry"}),
    [](const ::testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

// A first complete launch leaves a cache record, then a second one meets an unreadable remote
// manifest. The record must come out unchanged, so the next start can still build on it.
TEST_F(LaunchTest, AStoppedPipelineKeepsWhatItRegisteredAndTheRecord) {
    SetPackaged(StandardContent(1));
    SetRemote(StandardContent(1));
    Launch();
    ASSERT_EQ(Run(), Outcome::MainScene);
    // Taken before the restart, so the comparison at the end covers the whole second launch.
    const auto record = Record();
    Restart();
    WriteText(remoteDir / "game" / "Android" / "UpdateManifest.txt", "not a manifest");
    Launch();
    ASSERT_EQ(Run(), Outcome::Stopped);
    EXPECT_EQ(Record(), record);
}

}  // namespace
}  // namespace keel::launcher_test
