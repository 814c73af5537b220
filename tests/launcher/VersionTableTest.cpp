// Every row of the update pipeline's version table, as a whole launch against a loopback update
// server: which phases run, what is logged, what is downloaded, and the cache record afterwards.
#include <gtest/gtest.h>

#include "LaunchFixture.h"
#include "engine/SceneObject.h"
#include "engine/bundle/BundleCache.h"

namespace keel::launcher_test {
namespace {

enum class RecordAfter { Local, Remote, Unchanged };

struct Row {
    const char* name;
    bool earlierRun;  // a first launch with version 1 everywhere leaves a cache record
    int local;
    std::string localUi;
    int remote;
    std::string remoteUi;
    std::vector<std::string> decisions;
    std::vector<std::string> downloads;
    RecordAfter record;
    std::vector<std::string> progress;
};

// A failing row is named in gtest's messages, not dumped as bytes.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class VersionTable : public LaunchTest, public ::testing::WithParamInterface<Row> {};

TEST_P(VersionTable, Row) {
    const Row& row = GetParam();
    if (row.earlierRun) {
        SetPackaged(StandardContent(1));
        SetRemote(StandardContent(1));
        Launch();
        ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
        ASSERT_TRUE(Record());
        Restart();
        server->ClearLog();
    }
    const std::optional<std::string> before = Record();
    const auto local = SetPackaged(StandardContent(row.local, row.localUi));
    const auto remote = SetRemote(StandardContent(row.remote, row.remoteUi));

    Launch();
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    EXPECT_EQ(Decisions(), row.decisions) << world().log().Dump();
    EXPECT_EQ(Downloads(), row.downloads);
    switch (row.record) {
        case RecordAfter::Local:
            EXPECT_EQ(Record(), local.ToJson());
            break;
        case RecordAfter::Remote:
            EXPECT_EQ(Record(), remote.ToJson());
            break;
        case RecordAfter::Unchanged:
            EXPECT_EQ(Record(), before);
            break;
    }
    EXPECT_EQ(progressShown, row.progress);
    ASSERT_FALSE(fillShown.empty());
    EXPECT_FLOAT_EQ(fillShown.front(), 1.0f / 3);
    EXPECT_FLOAT_EQ(fillShown.back(), 1.0f);
    EXPECT_FALSE(world().log().Contains("-reason:")) << world().log().Dump();
    // The scene switch happened after the record was written, and the root template is there.
    EXPECT_TRUE(engine::SceneObject::Find("Canvas"));
}

const std::vector<std::string> kOnce{"1/3", "2/3", "3/3"};
const std::vector<std::string> kTwice{"1/3", "2/3", "3/3", "1/3", "2/3", "3/3"};

INSTANTIATE_TEST_SUITE_P(
    Rows, VersionTable,
    ::testing::Values(
        // C < L and V <= L: the application was updated with newer packaged assets.
        Row{"CacheOlderThanLocalRemoteNotNewer",
            true,
            2,
            "two",
            2,
            "two",
            {"ClearCache", "Load From Local"},
            {},
            RecordAfter::Local,
            kOnce},
        // C < L and V > L: everything comes from the server, compared against the old record,
        // whose cached packages are gone.
        Row{"CacheOlderThanLocalRemoteNewer",
            true,
            2,
            "two",
            3,
            "three",
            {"ClearCache", "Load From Remote"},
            {"ui_p", "base_p", "prefab_p"},
            RecordAfter::Remote,
            kOnce},
        // L <= C and V <= C: from the cache, even though the server lists another hash.
        Row{"CacheCurrent",
            true,
            1,
            "one",
            1,
            "other",
            {"Load From Cache"},
            {},
            RecordAfter::Unchanged,
            kOnce},
        // L <= C < V: only what changed is downloaded.
        Row{"CacheBehindRemote",
            true,
            1,
            "one",
            2,
            "two",
            {"Load From Remote"},
            {"ui_p"},
            RecordAfter::Remote,
            kOnce},
        // No record, V <= L.
        Row{"FirstRunRemoteNotNewer",
            false,
            1,
            "one",
            1,
            "one",
            {"Load From Local"},
            {},
            RecordAfter::Local,
            kOnce},
        // No record, V > L: the local phase without completion, then the remote phase against
        // the local manifest; the progress runs twice.
        Row{"FirstRunRemoteNewer",
            false,
            1,
            "one",
            2,
            "two",
            {"Load From Remote"},
            {"ui_p"},
            RecordAfter::Remote,
            kTwice}),
    [](const ::testing::TestParamInfo<Row>& p) { return std::string(p.param.name); });

TEST_F(LaunchTest, CacheClearRemovesEveryCachedVersion) {
    SetPackaged(StandardContent(1));
    SetRemote(StandardContent(1));
    Launch();
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    const auto oldBase = engine::BundleCache::GetCachedVersions("base_p");
    ASSERT_EQ(oldBase.size(), 1u);
    Restart();
    // The new packaged assets change every package, so nothing of the old cache may survive.
    ContentSpec next = StandardContent(2, "two");
    for (auto& p : next.packages)
        p.body += "-2";
    SetPackaged(next);
    SetRemote(next);
    Launch();
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    EXPECT_EQ(Decisions(), (std::vector<std::string>{"ClearCache", "Load From Local"}));
    const auto newBase = engine::BundleCache::GetCachedVersions("base_p");
    ASSERT_EQ(newBase.size(), 1u);
    EXPECT_NE(newBase[0], oldBase[0]);
}

TEST_F(LaunchTest, DependencyLoadsOnceBeforeTheFirstPackageThatNeedsIt) {
    ContentSpec spec;
    spec.packages = {PackageSpec{"a_p", {"shared_p"}}, PackageSpec{"b_p", {"shared_p"}},
                     PackageSpec{"shared_p", {}}, PackageSpec{"prefab_p", {}}};
    SetPackaged(spec);
    SetRemote(spec);
    Launch();
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    std::vector<std::string> registered;
    for (const auto& line : world().log().lines()) {
        if (line.text.rfind("cached assetBundle -> ", 0) == 0)
            registered.push_back(line.text.substr(22));
    }
    // The first four are the pipeline's; the scene switch registers the snapshot again only
    // when the hot module loads, which this content has none of.
    ASSERT_GE(registered.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(registered.begin(), registered.begin() + 4),
              (std::vector<std::string>{"shared_p", "a_p", "b_p", "prefab_p"}));
    EXPECT_EQ(progressShown, (std::vector<std::string>{"1/4", "2/4", "3/4", "4/4"}));
}

TEST_F(LaunchTest, EmptyItemsCompleteAtOnceAndWriteTheRecord) {
    ContentSpec empty;
    const auto local = SetPackaged(empty);
    SetRemote(empty);
    Launch();
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    EXPECT_EQ(Decisions(), std::vector<std::string>{"Load From Local"});
    EXPECT_EQ(Record(), local.ToJson());
    EXPECT_TRUE(progressShown.empty());
}

}  // namespace
}  // namespace keel::launcher_test
