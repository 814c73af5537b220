#include "util/extend/CompactNumber.h"

#include "util/NumberFormat.h"
#include "util/text/Utf8.h"

namespace keel::extend {
namespace {

struct Unit {
    uint64_t from;  // smallest magnitude shown in this unit
    double divisor;
    const char* suffix;
};

// The magnitude as unsigned, so the most negative value has one too.
uint64_t Magnitude(int64_t value) {
    return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

std::string Scaled(int64_t value, const Unit* units, std::size_t count) {
    const uint64_t a = Magnitude(value);
    const Unit* unit = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        if (a >= units[i].from) unit = &units[i];
    }
    std::string out = value < 0 ? "-" : "";
    if (unit == nullptr) return out + std::to_string(a);
    // One decimal, cut; a cut that leaves only zeros after the point shows none ("1K", not
    // "1.0K"), as the number the cut text stands for prints.
    std::string digits =
        CompactNumber::NumStringDotLeft(FormatDouble(static_cast<double>(a) / unit->divisor), 1);
    if (digits.find('.') != std::string::npos) {
        while (digits.back() == '0')
            digits.pop_back();
        if (digits.back() == '.') digits.pop_back();
    }
    return out + digits + unit->suffix;
}

}  // namespace

std::string CompactNumber::NumShow(int64_t value) {
    static constexpr Unit kUnits[] = {
        {1001, 1e3, "K"},
        {1'000'001, 1e6, "M"},
        {1'000'000'001, 1e9, "B"},
    };
    return Scaled(value, kUnits, std::size(kUnits));
}

std::string CompactNumber::NumShowChinese(int64_t value) {
    static constexpr Unit kUnits[] = {
        {10'000, 1e4, "万"},
        {100'000'000, 1e8, "亿"},
        {1'000'000'000'000, 1e12, "万亿"},
    };
    return Scaled(value, kUnits, std::size(kUnits));
}

std::string CompactNumber::NumStringDotLeft(std::string_view num, int left) {
    const std::size_t dot = num.rfind('.');
    if (dot == std::string_view::npos) return std::string(num);
    std::size_t end = dot + 1;
    for (int kept = 0; kept < left && end < num.size(); ++kept)
        text::DecodeNext(num, end);
    return std::string(num.substr(0, end));
}

}  // namespace keel::extend
