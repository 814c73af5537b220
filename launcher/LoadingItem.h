// The progress record of one run of a loading queue; the run creates it and updates it in place.
#pragma once

#include <cstdint>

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

}  // namespace keel
