// Number parsing as the invariant culture reads integers and doubles: surrounding white space
// and a leading sign are allowed, digits are ASCII. The Parse forms throw engine::FormatError or
// engine::OverflowError; the TryParse forms give none instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace keel {

int32_t ParseInt32(std::string_view text);
int64_t ParseInt64(std::string_view text);

std::optional<int64_t> TryParseSigned(std::string_view text, int64_t min, int64_t max);
std::optional<uint64_t> TryParseUnsigned(std::string_view text, uint64_t max);
// Also reads thousands separators, a decimal point, an exponent, "NaN" and "Infinity" (any case).
std::optional<double> TryParseDouble(std::string_view text);

}  // namespace keel
