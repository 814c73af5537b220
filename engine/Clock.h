// The one replaceable time source behind every clock of the engine. The real clock reads the
// machine; the manual clock lets tests move real time and the wall clock by hand.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace keel::engine {

class Clock {
public:
    virtual ~Clock() = default;
    // Unscaled seconds since the clock started; monotonic.
    virtual double RealSeconds() const = 0;
    // The wall clock; safe to read from any thread.
    virtual std::chrono::system_clock::time_point WallNow() const = 0;
};

class SystemClock final : public Clock {
public:
    SystemClock();
    double RealSeconds() const override;
    std::chrono::system_clock::time_point WallNow() const override;

private:
    std::chrono::steady_clock::time_point start;
};

// Starts at real time 0 and at the given wall time; moves only when told to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(
        std::chrono::system_clock::time_point wallStart =
            std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
    double RealSeconds() const override;
    std::chrono::system_clock::time_point WallNow() const override;

    // Moves real time and the wall clock forward together.
    void Advance(double seconds);
    // Moves only the wall clock (as a user changing the device time would).
    void SetWallTime(std::chrono::system_clock::time_point wall);
    void AdvanceWall(double seconds);

private:
    std::atomic<int64_t> realNanos{0};
    std::atomic<int64_t> wallNanos;
};

}  // namespace keel::engine
