// The compact number form of the utility class ("1.5K", "2M", "1.2万") and the cut of a number
// text to a count of decimals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace keel::extend {

struct CompactNumber {
    // K above 1000, M above 1,000,000, B above 1,000,000,000; one decimal, cut, never rounded.
    static std::string NumShow(int64_t value);
    static std::string NumShow(int value) { return NumShow(int64_t{value}); }

    // `num` with at most `left` characters after its last "."; unchanged without a ".".
    static std::string NumStringDotLeft(std::string_view num, int left);

    // 万 from 10,000, 亿 from 100,000,000, 万亿 from 1,000,000,000,000; whole below 10,000.
    static std::string NumShowChinese(int64_t value);
    static std::string NumShowChinese(int value) { return NumShowChinese(int64_t{value}); }
};

}  // namespace keel::extend
