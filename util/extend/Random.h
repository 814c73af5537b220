// Random values of the utility class: ranges from the shared generator, random Chinese personal
// names and 64-bit identifiers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace keel::extend {

struct Random {
    // Uniform from `min` to `max`, both ends included.
    static float RandomRange(float min, float max);
    // Uniform from `min` included to `max` excluded; `min` when they are equal. With `min` above
    // `max` the range is mirrored: from `max` excluded to `min` included.
    static int RandomRange(int min, int max);

    // A surname followed by a male (`man`) or female given name.
    static std::string RandomName(bool man);

    // A random 64-bit identifier: the first 8 bytes of a version-4 GUID in its usual byte order,
    // read little-endian, so the top four bits are always 0100.
    static int64_t UUID();

    // The shared generator is seeded from the machine at start-up; tests seed it to repeat draws.
    static void SeedRandom(uint64_t seed);

    static const std::span<const std::string_view> firName;
    static const std::span<const std::string_view> manSecond;
    static const std::span<const std::string_view> womanSecond;
};

}  // namespace keel::extend
