// The progress record of one run of a loading queue; the run creates it and updates it in place.
#pragma once

#include <cstdint>
#include <limits>

namespace keel {

struct LoadingItem {
    // While OnUpdate runs: the items of this run finished before the reported one. After the run:
    // the number of items the run handled.
    int32_t Index = 0;
    // The number of items queued when the run started.
    int32_t Length = 0;
    // The counter value of the item just handled.
    int64_t Rate = 0;
    // The sum of the counter values of all items queued when the run started.
    int64_t TotalRate = 0;
};

// Sums of sizes a manifest names (outside input): they stop at the largest value instead of
// wrapping around into a negative total.
inline int64_t AddSaturated(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace keel
