// The time base, the date texts and the "today" checks in zones whose offset changed since 1970
// and in zones with clock changes. The zone is read once per process, so each zone runs in a
// child of this test program started with KEEL_TEST_ZONE (FixedZone.cpp sets TZ from it).
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/Clock.h"
#include "engine/Time.h"
#include "util/UtilsExtend.h"

extern char** environ;

namespace keel {
namespace {

struct Instant {
    int64_t unix;
    const char* local;  // "yyyy-MM-dd HH:mm:ss zzz"
    int64_t timeBase;   // CurTimeOfSeconds at that wall time
    int64_t dayStart;   // local midnight of the instant's UTC date; 0: not checked
};

struct Zone {
    const char* name;
    std::vector<Instant> instants;
};

// Computed with another time-zone implementation from the same tz data.
const Zone kZones[] = {
    {"Asia/Singapore",  // +07:30 in 1970, +08:00 since 1982
     {
         {0, "1970-01-01 07:30:00 +07:30", 0, 0},
         {1689422400, "2023-07-15 20:00:00 +08:00", 1689424200, 1689350400},
         {1705320000, "2024-01-15 20:00:00 +08:00", 1705321800, 1705248000},
     }},
    {"America/New_York",  // daylight saving time; the days clocks go forward and back
     {
         {0, "1969-12-31 19:00:00 -05:00", 0, 0},
         {1689422400, "2023-07-15 08:00:00 -04:00", 1689426000, 1689393600},
         {1705320000, "2024-01-15 07:00:00 -05:00", 1705320000, 1705294800},
         {1678622400, "2023-03-12 08:00:00 -04:00", 1678626000, 1678597200},
         {1699185600, "2023-11-05 07:00:00 -05:00", 1699185600, 1699156800},
     }},
    {"Pacific/Apia",  // -11:00 in 1970, +13:00 now: a whole day apart
     {
         {0, "1969-12-31 13:00:00 -11:00", 0, 0},
         {1689422400, "2023-07-16 01:00:00 +13:00", 1689508800, 1689332400},
         {1705320000, "2024-01-16 01:00:00 +13:00", 1705406400, 1705230000},
     }},
    {"Europe/London",  // +01:00 all year in 1970; summer time now
     {
         {0, "1970-01-01 01:00:00 +01:00", 0, 0},
         {1689422400, "2023-07-15 13:00:00 +01:00", 1689422400, 1689375600},
         {1705320000, "2024-01-15 12:00:00 +00:00", 1705316400, 1705276800},
     }},
    {"Asia/Kathmandu",  // +05:30 in 1970, +05:45 since 1986
     {
         {0, "1970-01-01 05:30:00 +05:30", 0, 0},
         {1689422400, "2023-07-15 17:45:00 +05:45", 1689423300, 1689358500},
     }},
};

// Runs in the child: checks the zone it was started in.
void CheckZone(const char* name) {
    const Zone* zone = nullptr;
    for (const Zone& z : kZones) {
        if (std::strcmp(z.name, name) == 0) zone = &z;
    }
    ASSERT_NE(zone, nullptr) << name;
    auto clock = std::make_shared<engine::ManualClock>();
    engine::Time::SetClock(clock);
    for (const Instant& at : zone->instants) {
        SCOPED_TRACE(at.local);
        clock->SetWallTime(std::chrono::system_clock::time_point(std::chrono::seconds(at.unix)));
        EXPECT_EQ(UtilsExtend::CurTimeOfSeconds(), at.timeBase);
        EXPECT_EQ(UtilsExtend::CurTimeOfMills(), at.timeBase * 1000);
        EXPECT_EQ(UtilsExtend::ConvertStringToDateTime(at.unix, "yyyy-MM-dd HH:mm:ss zzz"),
                  at.local);
        if (at.dayStart == 0) continue;
        EXPECT_FALSE(UtilsExtend::checkIsToday(at.dayStart, at.unix));
        EXPECT_TRUE(UtilsExtend::checkIsToday(at.dayStart + 1, at.unix));
        EXPECT_TRUE(UtilsExtend::checkIsToday(at.dayStart + 86'399, at.unix));
        EXPECT_FALSE(UtilsExtend::checkIsToday(at.dayStart + 86'400, at.unix));
        EXPECT_EQ(UtilsExtend::TimeGapDay(at.dayStart + 86'400 + 1, at.unix), 2);
    }
    engine::Time::SetClock(nullptr);
}

// The probe exists only in a child started with KEEL_TEST_ZONE, so ordinary runs list no test
// that can only skip.
[[maybe_unused]] const bool probeRegistered = [] {
    const char* name = std::getenv("KEEL_TEST_ZONE");
    if (!name) return false;
    ::testing::RegisterTest("ZoneProbe", "ChecksTheZoneItWasStartedIn", nullptr, nullptr, __FILE__,
                            __LINE__, [name]() -> ::testing::Test* {
                                struct Probe : ::testing::Test {
                                    const char* zone;
                                    explicit Probe(const char* z) : zone(z) {}
                                    void TestBody() override { CheckZone(zone); }
                                };
                                return new Probe(name);
                            });
    return true;
}();

int RunInZone(const char* zone) {
    const std::string filter = "--gtest_filter=ZoneProbe.*";
    const std::string zoneVariable = std::string("KEEL_TEST_ZONE=") + zone;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "KEEL_TEST_ZONE=", 15) != 0 && std::strncmp(*e, "TZ=", 3) != 0)
            env.push_back(*e);
    }
    env.push_back(const_cast<char*>(zoneVariable.c_str()));
    env.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char* argv[] = {program, const_cast<char*>(filter.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program, nullptr, nullptr, argv, env.data()) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TimeZones, TimeBaseDatesAndTodayWhereTheOffsetChanged) {
    for (const Zone& zone : kZones) {
        ASSERT_TRUE(std::filesystem::exists(std::string("/usr/share/zoneinfo/") + zone.name))
            << "tz data missing (the tzdata package): " << zone.name;
        EXPECT_EQ(RunInZone(zone.name), 0) << zone.name << ": see the child's output above";
    }
}

}  // namespace
}  // namespace keel
