/*
 * Supplies real and wall time from two sources: SystemClock reads the machine, while ManualClock
 * returns two nanosecond counters that change only through its own methods.
 */
#include "engine/Clock.h"

#include <cmath>

namespace keel::engine {
namespace {

// Rounds to the nearest nanosecond, since a cast alone would drop the fraction. Whole counts also
// keep small steps from drifting: ten calls of Advance(0.1) add 100,000,000 each and make exactly
// 1 second.
int64_t ToNanos(double seconds) {
    return static_cast<int64_t>(std::llround(seconds * 1e9));
}

}  // namespace

SystemClock::SystemClock() : start(std::chrono::steady_clock::now()) {}

double SystemClock::RealSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::chrono::system_clock::time_point SystemClock::WallNow() const {
    return std::chrono::system_clock::now();
}

ManualClock::ManualClock(std::chrono::system_clock::time_point wallStart)
    : wallNanos(std::chrono::duration_cast<std::chrono::nanoseconds>(wallStart.time_since_epoch())
                    .count()) {}

double ManualClock::RealSeconds() const {
    return static_cast<double>(realNanos.load()) / 1e9;
}

std::chrono::system_clock::time_point ManualClock::WallNow() const {
    // The cast is needed where system_clock ticks more coarsely than a nanosecond.
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(wallNanos.load())));
}

void ManualClock::Advance(double seconds) {
    realNanos += ToNanos(seconds);
    wallNanos += ToNanos(seconds);
}

void ManualClock::SetWallTime(std::chrono::system_clock::time_point wall) {
    wallNanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(wall.time_since_epoch()).count();
}

void ManualClock::AdvanceWall(double seconds) {
    wallNanos += ToNanos(seconds);
}

}  // namespace keel::engine
