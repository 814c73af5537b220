// The shared random generator of the main thread: game code and the utilities draw from it,
// tests seed it to make runs repeatable.
#pragma once

#include <cstdint>

namespace keel::engine {

class Random {
public:
    // Restarts the sequence (the engine seeds it from the machine at start).
    static void InitState(uint64_t seed);
    // A float in [min, max] (both ends can come up); min and max may be in either order.
    static float Range(float min, float max);
    // An int in [min, max); min when they are equal; mirrored, (max, min], when min > max.
    static int Range(int min, int max);
    // A float in [0, 1].
    static float value();
    // Raw 64 random bits.
    static uint64_t Next();
};

}  // namespace keel::engine
