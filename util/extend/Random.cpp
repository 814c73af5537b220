#include "util/extend/Random.h"

#include <random>

#include "engine/Random.h"

namespace keel::extend {
namespace {

// Every draw comes from the engine's shared generator, so seeding it repeats a whole run.
uint64_t Bits() {
    return engine::Random::Next();
}

// Uniform below `bound` (> 0) without modulo bias.
uint64_t Below(uint64_t bound) {
    const uint64_t limit = ~uint64_t{0} - (~uint64_t{0} % bound);
    uint64_t r;
    do {
        r = Bits();
    } while (r >= limit);
    return r % bound;
}

}  // namespace

float Random::RandomRange(float min, float max) {
    // 24 random bits over 2^24 - 1 reach both 0 and 1 exactly.
    const float unit = static_cast<float>(Bits() >> 40) / static_cast<float>((1 << 24) - 1);
    const float value = min + (max - min) * unit;
    // Rounding may step just past an end; keep both ends reachable and never exceeded.
    const float lo = min < max ? min : max;
    const float hi = min < max ? max : min;
    return value < lo ? lo : value > hi ? hi : value;
}

int Random::RandomRange(int min, int max) {
    if (min == max) return min;
    if (min < max) {
        const uint64_t span = static_cast<uint64_t>(int64_t{max} - min);
        return static_cast<int>(min + static_cast<int64_t>(Below(span)));
    }
    const uint64_t span = static_cast<uint64_t>(int64_t{min} - max);
    return static_cast<int>(int64_t{min} - static_cast<int64_t>(Below(span)));
}

std::string Random::RandomName(bool man) {
    std::string name(
        firName[static_cast<std::size_t>(RandomRange(0, static_cast<int>(firName.size())))]);
    const auto given = man ? manSecond : womanSecond;
    name += given[static_cast<std::size_t>(RandomRange(0, static_cast<int>(given.size())))];
    return name;
}

int64_t Random::UUID() {
    // Data1 (32 bits), Data2 (16) and Data3 (16, version nibble 4) laid out little-endian make
    // up the first 8 bytes of the GUID; read back little-endian that is Data3:Data2:Data1.
    std::random_device device;
    const uint64_t data1 = device();
    const uint64_t data2 = device() & 0xFFFF;
    const uint64_t data3 = (device() & 0x0FFF) | 0x4000;
    return static_cast<int64_t>(data1 | (data2 << 32) | (data3 << 48));
}

void Random::SeedRandom(uint64_t seed) {
    engine::Random::InitState(seed);
}

}  // namespace keel::extend
