/*
 * Formats a moment as text from a pattern of date and time letters. FormatDateTime first expands a
 * one-letter format into a full pattern, then Split turns the shifted time into calendar fields,
 * and FormatCustom walks the pattern and appends to one output string. A value keeps UTC seconds
 * and its offset apart, and they are added just once, right before Split. The factories Utc and
 * Local reject moments outside the supported years, while malformed patterns end in Fail.
 */
#include "util/DateTimeFormat.h"

#include <chrono>
#include <ctime>

#include "engine/Errors.h"

namespace keel {
namespace {

constexpr std::string_view kBadFormat = "Input string was not in a correct format.";
constexpr int64_t kMinUnix = -62'135'596'800;  // 0001-01-01T00:00:00Z
constexpr int64_t kMaxUnix = 253'402'300'799;  // 9999-12-31T23:59:59Z

constexpr const char* kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* kDayAbbrev[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};
constexpr const char* kMonthAbbrev[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

[[noreturn]] void Fail() {
    throw engine::FormatError(std::string(kBadFormat));
}

// month counts from 1, so name lookups subtract 1, while dayOfWeek counts from 0 for Sunday and
// indexes the day tables directly. ticks is the fraction of a second in ten-millionths.
struct Fields {
    int year, month, day, hour, minute, second, dayOfWeek;
    int32_t ticks;
};

Fields Split(int64_t wallSeconds, int32_t ticks) {
    using namespace std::chrono;
    // Rounds down, where plain division would round toward zero and leave a negative time of day.
    // For -1 this gives day -1 and a rest of 86399, which is 23:59:59 on 31 December 1969; for
    // -86400 it gives day -1 and a rest of 0.
    const int64_t days = wallSeconds >= 0 ? wallSeconds / 86400 : -((-wallSeconds + 86399) / 86400);
    const int64_t rest = wallSeconds - days * 86400;
    const sys_days day{std::chrono::days(days)};
    const year_month_day ymd{day};
    const weekday wd{day};
    return Fields{static_cast<int>(ymd.year()),
                  static_cast<int>(static_cast<unsigned>(ymd.month())),
                  static_cast<int>(static_cast<unsigned>(ymd.day())),
                  static_cast<int>(rest / 3600),
                  static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60),
                  static_cast<int>(wd.c_encoding()),
                  ticks};
}

// width is a minimum that does not count the sign: 5 at width 2 gives "05", -5 gives "-05", and
// 2024 stays "2024".
void Pad(std::string& out, int64_t value, int width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (value < 0) out.push_back('-');
    if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
    out += digits;
}

// Counts how often the letter at pos repeats without a break. pos must lie inside f, so the result
// is at least 1 and the main loop moves on.
int RepeatCount(std::string_view f, std::size_t pos) {
    std::size_t end = pos;
    while (end < f.size() && f[end] == f[pos])
        ++end;
    return static_cast<int>(end - pos);
}

// An offset of 19800 seconds gives "+5" for one letter, "+05" for two and "+05:30" for three or
// more. The sign is taken from the whole offset, so -1800 gives "-00:30" although its hour part is
// zero. Leftover seconds are dropped.
void AppendOffset(std::string& out, int32_t offset, int tokenLength) {
    out.push_back(offset < 0 ? '-' : '+');
    const int32_t a = offset < 0 ? -offset : offset;
    if (tokenLength <= 1) {
        out += std::to_string(a / 3600);
    } else {
        Pad(out, a / 3600, 2);
        if (tokenLength >= 3) {
            out.push_back(':');
            Pad(out, a / 60 % 60, 2);
        }
    }
}

// Reads a quoted literal starting at the quote; `pos` ends after the closing quote.
void AppendQuoted(std::string& out, std::string_view f, std::size_t& pos) {
    // Only the same kind of quote closes the literal, so the other kind can stand inside it as
    // ordinary text.
    const char quote = f[pos++];
    for (;;) {
        if (pos >= f.size()) Fail();
        const char c = f[pos++];
        if (c == quote) return;
        // A backslash makes the next character literal, even the closing quote. A pattern that
        // ends before the literal is closed fails.
        if (c == '\\') {
            if (pos >= f.size()) Fail();
            out.push_back(f[pos++]);
        } else {
            out.push_back(c);
        }
    }
}

void FormatCustom(std::string& out, const DateTimeValue& v, const Fields& t, std::string_view f) {
    std::size_t pos = 0;
    while (pos < f.size()) {
        const char ch = f[pos];
        // The number of pattern characters the case uses up, added to pos after the switch.
        int n = 1;
        switch (ch) {
            case 'g':
                n = RepeatCount(f, pos);
                out += "A.D.";
                break;
            case 'h':
                n = RepeatCount(f, pos);
                // Hours 0 and 12 both show as 12, and 13 shows as 1.
                Pad(out, t.hour % 12 == 0 ? 12 : t.hour % 12, n > 1 ? 2 : 1);
                break;
            case 'H':
                n = RepeatCount(f, pos);
                Pad(out, t.hour, n > 1 ? 2 : 1);
                break;
            case 'm':
                n = RepeatCount(f, pos);
                Pad(out, t.minute, n > 1 ? 2 : 1);
                break;
            case 's':
                n = RepeatCount(f, pos);
                Pad(out, t.second, n > 1 ? 2 : 1);
                break;
            case 'f':
            case 'F': {
                n = RepeatCount(f, pos);
                // ticks supplies seven digits, so a longer run has nothing to show.
                if (n > 7) Fail();
                std::string digits;
                // Leading zeros must be filled in before cutting, since the digits are read from
                // the left. With ticks at 500000 the text is "0500000", so "fff" gives "050" and
                // "FFF" gives "05". Digits beyond the run are cut off, not rounded.
                Pad(digits, t.ticks, 7);
                digits.resize(static_cast<std::size_t>(n));
                if (ch == 'F') {
                    while (!digits.empty() && digits.back() == '0')
                        digits.pop_back();
                    // An empty fraction takes the point before it along.
                    if (digits.empty() && !out.empty() && out.back() == '.') out.pop_back();
                }
                out += digits;
                break;
            }
            case 't':
                n = RepeatCount(f, pos);
                if (n == 1) {
                    out.push_back(t.hour < 12 ? 'A' : 'P');
                } else {
                    out += t.hour < 12 ? "AM" : "PM";
                }
                break;
            case 'd':
                n = RepeatCount(f, pos);
                // One or two letters give the number, three the short name, four or more the full
                // name; months work the same way.
                if (n <= 2) {
                    Pad(out, t.day, n);
                } else {
                    out += n == 3 ? kDayAbbrev[t.dayOfWeek] : kDayNames[t.dayOfWeek];
                }
                break;
            case 'M':
                n = RepeatCount(f, pos);
                if (n <= 2) {
                    Pad(out, t.month, n);
                } else {
                    out += n == 3 ? kMonthAbbrev[t.month - 1] : kMonthNames[t.month - 1];
                }
                break;
            case 'y':
                n = RepeatCount(f, pos);
                // For 2005, "y" gives "5", "yy" gives "05" and "yyyy" gives "2005"; longer runs
                // add zeros in front.
                if (n <= 2) {
                    Pad(out, t.year % 100, n);
                } else {
                    Pad(out, t.year, n);
                }
                break;
            case 'z':
                n = RepeatCount(f, pos);
                AppendOffset(out, v.offsetSeconds, n);
                break;
            case 'K':
                // A kind that is neither Utc nor Local adds nothing.
                if (v.kind == DateTimeValue::Kind::Utc) {
                    out.push_back('Z');
                } else if (v.kind == DateTimeValue::Kind::Local) {
                    AppendOffset(out, v.offsetSeconds, 3);
                }
                break;
            case ':':
            case '/':
                out.push_back(ch);
                break;
            case '\'':
            case '"':
                AppendQuoted(out, f, pos);
                // AppendQuoted has already moved pos past the closing quote, so the addition after
                // the switch must be skipped.
                continue;
            case '%': {
                // "%x" formats the single letter x as a pattern letter.
                if (pos + 1 >= f.size() || f[pos + 1] == '%') Fail();
                const char next[] = {f[pos + 1], '\0'};
                // Calls FormatCustom and not FormatDateTime, where a lone letter would name a
                // whole format: "%d" gives just the day, "d" the full date. As a second percent
                // sign is refused above, the recursion goes one level deep.
                FormatCustom(out, v, t, std::string_view(next, 1));
                n = 2;
                break;
            }
            case '\\':
                if (pos + 1 >= f.size()) Fail();
                out.push_back(f[pos + 1]);
                n = 2;
                break;
            // Anything without a meaning of its own is copied byte by byte, which keeps multi-byte
            // UTF-8 characters intact.
            default:
                out.push_back(ch);
                break;
        }
        pos += static_cast<std::size_t>(n);
    }
}

}  // namespace

// Gives the offset in force at that very moment, daylight saving included, positive east of
// Greenwich. A time the system cannot convert counts as offset 0.
int32_t LocalOffsetSeconds(int64_t unixSeconds) {
    const std::time_t time = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) return 0;
    return static_cast<int32_t>(local.tm_gmtoff);
}

DateTimeValue DateTimeValue::Local(int64_t unixSeconds, int32_t ticks) {
    // Utc checks the unshifted moment first, so an out-of-range value is rejected before the time
    // zone lookup.
    DateTimeValue v = Utc(unixSeconds, ticks);
    v.offsetSeconds = LocalOffsetSeconds(unixSeconds);
    v.kind = Kind::Local;
    // The shift can cross a limit that the moment itself respects: kMaxUnix with an offset of 3600
    // would fall in the year 10000.
    if (unixSeconds + v.offsetSeconds < kMinUnix || unixSeconds + v.offsetSeconds > kMaxUnix) {
        throw engine::ArgumentRangeError("value", "The date is outside the years 1 to 9999.");
    }
    return v;
}

// ticks must lie in 0 to 9,999,999, because FormatCustom treats it as seven digits.
DateTimeValue DateTimeValue::Utc(int64_t unixSeconds, int32_t ticks) {
    if (unixSeconds < kMinUnix || unixSeconds > kMaxUnix) {
        throw engine::ArgumentRangeError("value", "The date is outside the years 1 to 9999.");
    }
    DateTimeValue v;
    v.unixSeconds = unixSeconds;
    v.ticks = ticks;
    v.offsetSeconds = 0;
    v.kind = Kind::Utc;
    return v;
}

std::string FormatDateTime(const DateTimeValue& value, std::string_view format) {
    // A copy, so that the formats which switch to UTC can clear the offset without touching the
    // caller's value.
    DateTimeValue v = value;
    std::string_view pattern = format;
    // A single character names a predefined pattern and an empty format counts as 'G'. Single
    // letters not listed fail, so an hour alone has to be written "%H".
    if (format.size() <= 1) {
        switch (format.empty() ? 'G' : format[0]) {
            case 'd':
                pattern = "MM/dd/yyyy";
                break;
            case 'D':
                pattern = "dddd, dd MMMM yyyy";
                break;
            case 'f':
                pattern = "dddd, dd MMMM yyyy HH:mm";
                break;
            case 'F':
                pattern = "dddd, dd MMMM yyyy HH:mm:ss";
                break;
            case 'g':
                pattern = "MM/dd/yyyy HH:mm";
                break;
            case 'G':
                pattern = "MM/dd/yyyy HH:mm:ss";
                break;
            case 'm':
            case 'M':
                pattern = "MMMM dd";
                break;
            case 'o':
            case 'O':
                // Keeps all seven fraction digits and ends with the zone, as in
                // 2024-03-05T14:07:09.0500000Z for a UTC value.
                pattern = "yyyy'-'MM'-'dd'T'HH':'mm':'ss.fffffffK";
                break;
            case 'r':
            case 'R':
                // The pattern ends in a literal GMT, so the fields have to be those of UTC.
                v.offsetSeconds = 0;
                pattern = "ddd, dd MMM yyyy HH':'mm':'ss 'GMT'";
                break;
            case 's':
                pattern = "yyyy'-'MM'-'dd'T'HH':'mm':'ss";
                break;
            case 't':
                pattern = "HH:mm";
                break;
            case 'T':
                pattern = "HH:mm:ss";
                break;
            case 'u':
                pattern = "yyyy'-'MM'-'dd HH':'mm':'ss'Z'";
                break;
            case 'U':
                // Shows UTC fields as well, but the pattern prints no zone to say so.
                v.offsetSeconds = 0;
                pattern = "dddd, dd MMMM yyyy HH:mm:ss";
                break;
            case 'y':
            case 'Y':
                pattern = "yyyy MMMM";
                break;
            default:
                Fail();
        }
    }
    // Must follow the switch, which may have cleared the offset.
    const Fields fields = Split(v.unixSeconds + v.offsetSeconds, v.ticks);
    std::string out;
    out.reserve(pattern.size() + 8);
    FormatCustom(out, v, fields, pattern);
    return out;
}

}  // namespace keel
