// Number texts as the invariant culture writes them: standard specifiers ("D5", "X2", "x2", "N0",
// "F2", "G", "E3", "P1", "R") and custom patterns ("###,###", "0.00", "#,##0;(#)").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace keel {

// `bits` is the width of the integer's own type (8, 16, 32 or 64): it decides how many hex digits a
// negative number shows under "X" (two's complement of that width).
std::string FormatInteger(int64_t value, std::string_view spec = {}, int bits = 64);
std::string FormatUnsigned(uint64_t value, std::string_view spec = {}, int bits = 64);

// Doubles use 15 significant digits (the default text is the 15-digit general form); floats 7.
// Rounding of digits is half away from zero, on those significant digits.
std::string FormatDouble(double value, std::string_view spec = {});
std::string FormatFloat(float value, std::string_view spec = {});

}  // namespace keel
