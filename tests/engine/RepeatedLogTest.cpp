// Lines of one kind that outside input can trigger at any rate: the first of each second is
// written, the rest counted and summed up once that second ends.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/RepeatedLog.h"
#include "engine/test/World.h"

namespace keel::engine {
namespace {

using test::LogLine;

std::vector<std::string> Texts(const test::LogCapture& log) {
    std::vector<std::string> out;
    for (const LogLine& line : log.lines())
        out.push_back(line.text);
    return out;
}

TEST(RepeatedLog, TheFirstLineOfASecondIsWrittenAndTheRestSummedUpWhenItEnds) {
    test::World world;
    RepeatedLog warnings(LogLevel::Warning);
    for (int i = 0; i < 1000; ++i)
        warnings.Write("id " + std::to_string(i));
    world.clock().Advance(0.5);
    warnings.Write("id 1000");
    world.Step();  // the second has not ended: nothing more
    EXPECT_EQ(Texts(world.log()), std::vector<std::string>{"id 0"});

    world.clock().Advance(0.5);
    world.Step();  // it has now: the frame writes the count, though the flood stopped
    EXPECT_EQ(Texts(world.log()),
              (std::vector<std::string>{"id 0", "… 1000 more in the last second"}));
    for (const LogLine& line : world.log().lines())
        EXPECT_EQ(line.level, LogLevel::Warning);

    // A line after a quiet spell is written whole, and a second with one line owes nothing.
    world.clock().Advance(5);
    warnings.Write("id 2000");
    world.clock().Advance(1.5);
    world.Step();
    warnings.Write("id 3000");
    EXPECT_EQ(world.log().Count(LogLevel::Warning), 4) << world.log().Dump();
    EXPECT_EQ(Texts(world.log()).back(), "id 3000");
}

TEST(RepeatedLog, TheNextLineOfTheKindWritesTheCountFirst) {
    test::World world;
    RepeatedLog errors(LogLevel::Error);
    errors.Write("a");
    errors.Write("b");
    errors.Write("c");
    world.clock().Advance(1.0);
    errors.Write("d");  // no frame ran in between
    EXPECT_EQ(Texts(world.log()),
              (std::vector<std::string>{"a", "… 2 more in the last second", "d"}));
}

TEST(RepeatedLog, ALineLeftOutIsNeverMadeAndTheCountIsWrittenWhenTheKindGoes) {
    test::World world;
    int made = 0;
    {
        RepeatedLog info(LogLevel::Info);
        for (int i = 0; i < 100; ++i)
            info.Write([&] { return "line " + std::to_string(++made); });
    }
    EXPECT_EQ(made, 1);
    EXPECT_EQ(Texts(world.log()),
              (std::vector<std::string>{"line 1", "… 99 more in the last second"}));
}

// Lines from several threads at once: none lost, none counted twice.
TEST(RepeatedLog, LinesFromManyThreadsAreEachWrittenOrCounted) {
    test::World world;
    constexpr int kThreads = 4, kLines = 20000;
    {
        RepeatedLog warnings(LogLevel::Warning);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                while (!go)
                    std::this_thread::yield();
                for (int i = 0; i < kLines; ++i)
                    warnings.Write("flood");
            });
        }
        go = true;
        for (int i = 0; i < 20; ++i) {
            world.clock().Advance(0.25);  // several seconds end while the threads write
            RepeatedLog::FlushAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (auto& t : threads)
            t.join();
    }
    long total = 0;
    for (const LogLine& line : world.log().lines()) {
        if (line.text == "flood") {
            ++total;
        } else {
            const std::string prefix = "… ";
            ASSERT_EQ(line.text.rfind(prefix, 0), 0u) << line.text;
            total += std::stol(line.text.substr(prefix.size()));
        }
    }
    EXPECT_EQ(total, long{kThreads} * kLines);
}

}  // namespace
}  // namespace keel::engine
