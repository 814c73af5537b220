// A weighted random picker: values with integer weights, drawn with probability weight / total
// from the shared generator (UtilsExtend::RandomRange), either kept (GetOne) or taken out (Pop).
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/Errors.h"
#include "util/extend/Random.h"

namespace keel {

template <class T>
class WeightUtil {
public:
    struct Val {
        T val{};
        int weight = 0;
    };

    std::vector<Val> valList;
    int totalWeight = 0;
    bool sorted = false;

    // Duplicates are kept as separate entries. Throws engine::OverflowError when the total
    // would leave the 32-bit range.
    void SetVal(T t, int w) {
        const int64_t total = int64_t{totalWeight} + w;
        if (total > std::numeric_limits<int>::max() || total < std::numeric_limits<int>::min()) {
            throw engine::OverflowError("The total weight is too large.");
        }
        valList.push_back(Val{std::move(t), w});
        totalWeight = static_cast<int>(total);
        sorted = false;
    }

    // Ascending weight; equal weights keep their insertion order.
    void Sort() {
        std::stable_sort(valList.begin(), valList.end(),
                         [](const Val& a, const Val& b) { return a.weight < b.weight; });
        sorted = true;
    }

    // A value-initialised T when nothing can be drawn.
    T GetOne() {
        const int index = Draw();
        return index < 0 ? T{} : valList[static_cast<std::size_t>(index)].val;
    }

    T Pop() {
        const int index = Draw();
        if (index < 0) return T{};
        auto it = valList.begin() + index;
        T value = std::move(it->val);
        totalWeight -= it->weight;
        valList.erase(it);
        return value;
    }

    bool CanPop() const { return !valList.empty(); }

private:
    int Draw() {
        if (totalWeight == 0) return -1;
        if (!sorted) Sort();
        const int r = extend::Random::RandomRange(0, totalWeight);
        int64_t running = 0;
        for (std::size_t i = 0; i < valList.size(); ++i) {
            running += valList[i].weight;
            if (r < running) return static_cast<int>(i);
        }
        return -1;
    }
};

}  // namespace keel
