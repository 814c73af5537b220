#include "engine/Random.h"

#include <random>

namespace keel::engine {
namespace {

std::mt19937_64& Generator() {
    static std::mt19937_64 generator{std::random_device{}()};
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
    return min + (max - min) * value();
}

int Random::Range(int min, int max) {
    if (max <= min) return min;
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
    return static_cast<int>(min + static_cast<int64_t>(std::uniform_int_distribution<uint64_t>(
                                      0, span - 1)(Generator())));
}

}  // namespace keel::engine
