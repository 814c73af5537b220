#include "engine/Random.h"

#include <algorithm>
#include <random>

namespace keel::engine {
namespace {

std::mt19937_64& Generator() {
    static std::mt19937_64 generator{[] {
        std::random_device device;
        return (uint64_t{device()} << 32) ^ device();
    }()};
    return generator;
}

}  // namespace

void Random::InitState(uint64_t seed) {
    Generator().seed(seed);
}

uint64_t Random::Next() {
    return Generator()();
}

float Random::value() {
    // 24 random bits over 2^24 - 1 reach both 0 and 1 exactly.
    return static_cast<float>(Next() >> 40) / static_cast<float>((1u << 24) - 1);
}

float Random::Range(float min, float max) {
    const float drawn = min + (max - min) * value();
    // Rounding may step just past an end; keep both ends reachable and never exceeded.
    const float lo = std::min(min, max), hi = std::max(min, max);
    return std::clamp(drawn, lo, hi);
}

int Random::Range(int min, int max) {
    if (min == max) return min;
    const uint64_t span =
        static_cast<uint64_t>(min < max ? int64_t{max} - min : int64_t{min} - max);
    const auto offset =
        static_cast<int64_t>(std::uniform_int_distribution<uint64_t>(0, span - 1)(Generator()));
    return static_cast<int>(min < max ? min + offset : min - offset);
}

}  // namespace keel::engine
