// Date-time texts as the invariant culture writes them: custom patterns ("yyyy-MM-dd hh:mm:ss",
// "HH:mm", "dddd, dd MMMM", quoted literals) and the one-letter standard patterns ("d", "G", "s",
// "o", "R", ...). Throws engine::FormatError for a malformed pattern.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace keel {

// One instant as a wall clock shows it: the Unix time, the 100 ns ticks within that second, and
// the offset of the wall clock from UTC at that instant.
struct DateTimeValue {
    enum class Kind { Unspecified, Utc, Local };

    int64_t unixSeconds = 0;
    int32_t ticks = 0;  // 0 to 9,999,999
    int32_t offsetSeconds = 0;
    Kind kind = Kind::Local;

    // The instant in the machine's local time zone (localtime_r). Throws
    // engine::ArgumentRangeError outside the years 1 to 9999.
    static DateTimeValue Local(int64_t unixSeconds, int32_t ticks = 0);
    static DateTimeValue Utc(int64_t unixSeconds, int32_t ticks = 0);
};

// Offset of the local time zone from UTC at that Unix time, in seconds.
int32_t LocalOffsetSeconds(int64_t unixSeconds);

std::string FormatDateTime(const DateTimeValue& value, std::string_view format);

}  // namespace keel
