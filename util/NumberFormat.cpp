/*
 * Turns integers and floating-point numbers into text under a standard specifier (a letter with an
 * optional precision) or a custom digit pattern. A value first becomes a Decimal, a digit string
 * with a scale, and ParseStandard then decides whether the letter selects a layout function or the
 * whole spec goes to Custom. Functions that round take their Decimal by value, call RoundNumber
 * and lay out what is left, so a carry into a new digit shows up in the scale they read
 * afterwards. Hexadecimal output skips the Decimal and prints the two's complement bits.
 */
#include "util/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "engine/Errors.h"

namespace keel {
namespace {

constexpr std::string_view kInvalidSpecifier = "Format specifier was invalid.";
// Significant digits taken from a double unless a larger G precision or R asks for more. At 15
// digits, 0.1 + 0.2 prints as 0.3.
constexpr int kDoubleDigits = 15;
constexpr int kFloatDigits = 7;
constexpr int kMaxPrecision = 99;

// A decimal number 0.d1d2d3... × 10^scale with no leading or trailing zero digits; zero has no
// digits and scale 0.
struct Decimal {
    bool negative = false;
    std::string digits;
    // Number of digits before the point, negative when zeros follow it: 1234.5 is "12345" with
    // scale 4, 0.05 is "5" with scale -1.
    int scale = 0;
    bool isInteger = false;
    bool isZero() const { return digits.empty(); }
};

Decimal FromMagnitude(uint64_t magnitude, bool negative) {
    Decimal d;
    d.isInteger = true;
    if (magnitude == 0) return d;
    d.negative = negative;
    d.digits = std::to_string(magnitude);
    // The scale is taken before the trailing zeros go, so 1200 becomes "12" with scale 4. Zero has
    // already returned above, without a sign.
    d.scale = static_cast<int>(d.digits.size());
    while (d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

Decimal FromScientific(const char* text, bool negative) {
    // text is "d.ddddde±XX" or "de±XX"
    Decimal d;
    d.negative = negative;
    const char* p = text;
    for (; *p && *p != 'e'; ++p) {
        if (*p != '.') d.digits.push_back(*p);
    }
    int exponent = 0;
    // from_chars does not accept a leading plus, so it is stepped over. "1.5e+03" gives digits
    // "15" and exponent 3, hence scale 4, because the Decimal's point stands before the first
    // digit.
    if (*p == 'e')
        std::from_chars(p + 1 + (p[1] == '+'), p + std::char_traits<char>::length(p), exponent);
    d.scale = exponent + 1;
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty()) d = Decimal{};
    return d;
}

Decimal FromDouble(double value, int precision) {
    if (value == 0) return Decimal{};
    char buf[64];
    // The format writes one digit before the point, so precision - 1 decimals make precision
    // significant digits.
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, std::fabs(value));
    return FromScientific(buf, value < 0);
}

// Without a precision, to_chars yields the fewest digits that read back as the same F, so a float
// gets float-length output. It writes no terminator, which is why one byte of the buffer is held
// back.
template <class F>
Decimal Shortest(F value) {
    if (value == 0) return Decimal{};
    char buf[64];
    auto res =
        std::to_chars(buf, buf + sizeof buf - 1, std::fabs(value), std::chars_format::scientific);
    *res.ptr = '\0';
    return FromScientific(buf, value < 0);
}

// Keeps `pos` digits, rounding half away from zero; a number rounded to nothing becomes zero
// (without a sign).
void RoundNumber(Decimal& d, int pos) {
    int i = 0;
    const int n = static_cast<int>(d.digits.size());
    while (i < pos && i < n)
        ++i;
    // Rounding up steps back over nines, which turn into dropped zeros: "1996" cut to 3 digits
    // becomes "2" with the same scale. A negative pos never equals i, so such a number falls
    // through to zero.
    if (i == pos && i < n && d.digits[i] >= '5') {
        while (i > 0 && d.digits[i - 1] == '9')
            --i;
        if (i > 0) {
            ++d.digits[i - 1];
        } else {
            // Every kept digit was a nine, or none was kept, so the carry makes a new leading 1:
            // 9.96 at 2 digits becomes 10, and 0.6 at 0 digits becomes 1.
            ++d.scale;
            d.digits[0] = '1';
            i = 1;
        }
    } else {
        // Cutting can expose zeros at the end: "1004" at 3 digits must shrink to "1" to keep the
        // rule of no trailing zeros.
        while (i > 0 && d.digits[i - 1] == '0')
            --i;
    }
    if (i <= 0) {
        d.digits.clear();
        d.scale = 0;
        d.negative = false;
        return;
    }
    d.digits.resize(i);
}

// Positions outside the stored digits read as zero, which gives back stripped trailing zeros and
// the zeros between the point and the first digit.
char DigitAt(const Decimal& d, int index) {
    return index >= 0 && index < static_cast<int>(d.digits.size()) ? d.digits[index] : '0';
}

void AppendGrouped(std::string& out, const std::string& integerDigits) {
    const std::size_t n = integerDigits.size();
    for (std::size_t i = 0; i < n; ++i) {
        // A comma goes in wherever the number of digits still to come is a multiple of three:
        // 1234567 gets them before the 2 and the 5.
        if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
        out.push_back(integerDigits[i]);
    }
}

// The fixed-point body (no sign): integer digits, then `decimals` digits after the point.
std::string FixedBody(const Decimal& d, int decimals, bool grouped) {
    std::string integerDigits;
    if (d.scale > 0) {
        for (int i = 0; i < d.scale; ++i)
            integerDigits.push_back(DigitAt(d, i));
    } else {
        integerDigits = "0";
    }
    std::string out;
    if (grouped) {
        AppendGrouped(out, integerDigits);
    } else {
        out = integerDigits;
    }
    if (decimals > 0) {
        out.push_back('.');
        // For 0.05 the scale is -1, so the indexes run -1, 0 and yield "05".
        for (int i = 0; i < decimals; ++i)
            out.push_back(DigitAt(d, d.scale + i));
    }
    return out;
}

void AppendExponent(std::string& out, int exponent, char letter, int minDigits, bool positiveSign) {
    out.push_back(letter);
    if (exponent < 0) {
        out.push_back('-');
    } else if (positiveSign) {
        out.push_back('+');
    }
    // Widening before the negation keeps the lowest int from overflowing.
    std::string digits = std::to_string(exponent < 0 ? -static_cast<int64_t>(exponent) : exponent);
    if (static_cast<int>(digits.size()) < minDigits) out.append(minDigits - digits.size(), '0');
    out += digits;
}

std::string Signed(const Decimal& d, std::string body) {
    return d.negative && !d.isZero() ? "-" + body : body;
}

// The general form: `roundDigits` significant digits (0 keeps all), scientific notation when the
// number has more than `threshold` integer digits or is below 0.0001 (never when `threshold` < 0).
std::string General(Decimal d, int roundDigits, int threshold, char letter) {
    if (roundDigits > 0) RoundNumber(d, roundDigits);
    int digPos = d.scale;
    bool scientific = false;
    // The scale is also the count of integer digits, so it can be compared with the threshold
    // directly. In scientific form a single digit goes before the point and the exponent carries
    // the rest.
    if (threshold >= 0 && (digPos > threshold || digPos < -3)) {
        digPos = 1;
        scientific = true;
    }
    std::string out;
    int index = 0;
    const int n = static_cast<int>(d.digits.size());
    if (digPos > 0) {
        for (; digPos > 0; --digPos)
            out.push_back(index < n ? d.digits[index++] : '0');
    } else {
        out.push_back('0');
    }
    // A negative digPos is the number of zeros due between the point and the first digit: 0.05
    // arrives here with -1 and gives "0.05".
    if (index < n || digPos < 0) {
        out.push_back('.');
        for (; digPos < 0; ++digPos)
            out.push_back('0');
        while (index < n)
            out.push_back(d.digits[index++]);
    }
    if (scientific) AppendExponent(out, d.scale - 1, letter == 'g' ? 'e' : 'E', 2, true);
    return Signed(d, out);
}

std::string Scientific(Decimal d, int precision, char letter) {
    // One digit stands before the point, hence precision + 1. A carry raises the scale and so the
    // exponent: 9.996 with precision 2 becomes 1.00E+001.
    RoundNumber(d, precision + 1);
    std::string out(1, DigitAt(d, 0));
    if (precision > 0) {
        out.push_back('.');
        for (int i = 1; i <= precision; ++i)
            out.push_back(DigitAt(d, i));
    }
    AppendExponent(out, d.isZero() ? 0 : d.scale - 1, letter, 3, true);
    return Signed(d, out);
}

std::string Hex(uint64_t bitsValue, int precision, bool upper) {
    char buf[32];
    std::snprintf(buf, sizeof buf, upper ? "%llX" : "%llx",
                  static_cast<unsigned long long>(bitsValue));
    std::string out = buf;
    // Precision only pads on the left and never cuts: 255 with precision 4 gives 00FF, with
    // precision 1 still FF.
    if (static_cast<int>(out.size()) < precision) out.insert(0, precision - out.size(), '0');
    return out;
}

// The precision stays empty when only a letter was given, which lets callers tell "F" (their
// default of 2) from "F0".
struct Standard {
    char letter;
    std::optional<int> precision;
};

// A letter followed by at most two digits is a standard specifier; anything else is a pattern.
std::optional<Standard> ParseStandard(std::string_view spec) {
    if (spec.empty()) return Standard{'G', std::nullopt};
    const char c = spec[0];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return std::nullopt;
    if (spec.size() > 3) return std::nullopt;
    int precision = 0;
    for (std::size_t i = 1; i < spec.size(); ++i) {
        if (spec[i] < '0' || spec[i] > '9') return std::nullopt;
        precision = precision * 10 + (spec[i] - '0');
    }
    if (spec.size() == 1) return Standard{c, std::nullopt};
    if (precision > kMaxPrecision) throw engine::FormatError(std::string(kInvalidSpecifier));
    return Standard{c, precision};
}

std::string Percent(Decimal d, int decimals) {
    // Shifting before rounding makes the decimals count places of the percentage: 0.12345 with 2
    // decimals gives "12.35 %". Zero is skipped because its scale must stay 0.
    if (!d.isZero()) d.scale += 2;
    RoundNumber(d, d.scale + decimals);
    return Signed(d, FixedBody(d, decimals, true) + " %");
}

std::string Currency(Decimal d, int decimals) {
    RoundNumber(d, d.scale + decimals);
    std::string body = "\xC2\xA4" + FixedBody(d, decimals, true);
    // Negative amounts get parentheses instead of a minus. An amount that rounds to zero has lost
    // its sign in RoundNumber and gets neither.
    return d.negative && !d.isZero() ? "(" + body + ")" : body;
}

std::string Fixed(Decimal d, int decimals, bool grouped) {
    // Scale plus decimals is the number of digits to keep: 1234.567 has scale 4, so 2 decimals
    // keep six digits and give 1234.57.
    RoundNumber(d, d.scale + decimals);
    return Signed(d, FixedBody(d, decimals, grouped));
}

// ---- custom patterns ----

std::size_t FindSection(std::string_view format, int section) {
    // Returns the offset where a semicolon-separated section starts. In "0;(0);nil" section 1
    // starts at 2 and section 2 at 6. A missing or empty section falls back to 0, the first one,
    // and semicolons inside quotes or after a backslash do not count.
    if (section == 0) return 0;
    std::size_t src = 0;
    while (src < format.size()) {
        const char ch = format[src++];
        if (ch == '\'' || ch == '"') {
            while (src < format.size() && format[src++] != ch) {
            }
        } else if (ch == '\\') {
            if (src < format.size()) ++src;
        } else if (ch == ';') {
            if (--section != 0) continue;
            if (src < format.size() && format[src] != ';') return src;
            return 0;
        }
    }
    return 0;
}

// Positions here count digit placeholders, not characters. "#,##0.0#" gives digitCount 6,
// decimalPos 4, firstDigit 3 and lastDigit 5: the zeros mark the span that must be printed even
// without a digit to fill it.
struct PatternScan {
    int digitCount = 0;
    int decimalPos = -1;
    int firstDigit = 0x7FFFFFFF;
    int lastDigit = 0;
    bool scientific = false;
    bool thousandSeps = false;
    int scaleAdjust = 0;
};

PatternScan ScanSection(std::string_view format, std::size_t src) {
    PatternScan s;
    int thousandPos = -1;
    int thousandCount = 0;
    while (src < format.size() && format[src] != ';') {
        const char ch = format[src++];
        switch (ch) {
            case '#':
                ++s.digitCount;
                break;
            case '0':
                if (s.firstDigit == 0x7FFFFFFF) s.firstDigit = s.digitCount;
                ++s.digitCount;
                s.lastDigit = s.digitCount;
                break;
            case '.':
                if (s.decimalPos < 0) s.decimalPos = s.digitCount;
                break;
            case ',':
                // A comma matters only after a placeholder and before the point. Adjacent commas
                // add up at one position; a comma at a later position proves that the earlier one
                // was a group separator.
                if (s.digitCount > 0 && s.decimalPos < 0) {
                    if (thousandPos >= 0) {
                        if (thousandPos == s.digitCount) {
                            ++thousandCount;
                            break;
                        }
                        s.thousandSeps = true;
                    }
                    thousandPos = s.digitCount;
                    thousandCount = 1;
                }
                break;
            case '%':
                s.scaleAdjust += 2;
                break;
            case '\'':
            case '"':
                while (src < format.size() && format[src++] != ch) {
                }
                break;
            case '\\':
                if (src < format.size()) ++src;
                break;
            case 'E':
            case 'e':
                // An E begins an exponent only when 0, +0 or -0 follows; otherwise it is literal
                // text. The loop's first increment steps over the sign or the first zero.
                if ((src < format.size() && format[src] == '0') ||
                    (src + 1 < format.size() && (format[src] == '+' || format[src] == '-') &&
                     format[src + 1] == '0')) {
                    while (++src < format.size() && format[src] == '0') {
                    }
                    s.scientific = true;
                }
                break;
            default:
                if (static_cast<unsigned char>(ch) == 0xE2 &&
                    format.substr(src - 1, 3) == "\xE2\x80\xB0") {
                    s.scaleAdjust += 3;  // per mille
                    src += 2;
                }
                break;
        }
    }
    if (s.decimalPos < 0) s.decimalPos = s.digitCount;
    if (thousandPos >= 0) {
        // Commas directly before the point, or at the end of the digits, divide by 1000 each:
        // "0,," prints 1234567 as 1.
        if (thousandPos == s.decimalPos) {
            s.scaleAdjust -= thousandCount * 3;
        } else {
            s.thousandSeps = true;
        }
    }
    return s;
}

std::string Custom(Decimal number, std::string_view format) {
    std::size_t section = FindSection(format, number.isZero() ? 2 : number.negative ? 1 : 0);
    PatternScan s;
    // Rounding may leave nothing, in which case the zero section takes over and is scanned afresh:
    // 0.3 under "0;(0);nil" prints nil. The number is zero by then, so the second pass ends the
    // loop.
    for (;;) {
        s = ScanSection(format, section);
        if (!number.isZero()) {
            number.scale += s.scaleAdjust;
            // Keeps the integer digits plus one per decimal placeholder: 12.345 under "0.00" keeps
            // 2 + 3 - 1 = 4 digits. In scientific form every placeholder is a significant digit.
            const int pos =
                s.scientific ? s.digitCount : number.scale + s.digitCount - s.decimalPos;
            RoundNumber(number, pos);
            if (number.isZero()) {
                const std::size_t zeroSection = FindSection(format, 2);
                if (zeroSection != section) {
                    section = zeroSection;
                    continue;
                }
            }
        } else {
            number.negative = false;
            number.scale = 0;
        }
        break;
    }

    // Both bounds are now measured from the point: integer places that must appear, and decimal
    // places that must appear as a negative number. "#,##0.0#" gives 1 and -1.
    const int firstDigit = s.firstDigit < s.decimalPos ? s.decimalPos - s.firstDigit : 0;
    const int lastDigit = s.lastDigit > s.decimalPos ? s.decimalPos - s.lastDigit : 0;
    int digPos;
    int adjust;
    if (s.scientific) {
        digPos = s.decimalPos;
        adjust = 0;
    } else {
        // digPos is the place of the next digit, counting down to 0 at the point and below it for
        // decimals. adjust compares the number with the pattern: 1234 under "0" has 3 digits too
        // many, 5 under "000" gives -2.
        digPos = number.scale > s.decimalPos ? number.scale : s.decimalPos;
        adjust = number.scale - s.decimalPos;
    }

    // Separator after the digit at these positions (counted from the point, 1-based).
    std::vector<int> sepPos;
    if (s.thousandSeps) {
        const int totalDigits = digPos + (adjust < 0 ? adjust : 0);
        const int numDigits = firstDigit > totalDigits ? firstDigit : totalDigits;
        // 1234567 has seven integer digits, so positions 3 and 6 are stored. They are used from
        // the last entry back, because output starts at the highest digit.
        for (int groupTotal = 3; numDigits > groupTotal; groupTotal += 3)
            sepPos.push_back(groupTotal);
    }
    int sepCtr = static_cast<int>(sepPos.size()) - 1;

    std::string out;
    // A section meant for negative numbers supplies its own marking, so -5 under "0;(0)" prints
    // (5), while under "0" it prints -5.
    if (number.negative && section == 0 && !number.isZero()) out.push_back('-');
    bool decimalWritten = false;
    std::size_t cur = 0;
    const std::string& dig = number.digits;
    auto nextDigit = [&]() -> char { return cur < dig.size() ? dig[cur] : '\0'; };
    auto maybeSeparator = [&]() {
        if (s.thousandSeps && digPos > 1 && sepCtr >= 0 && digPos == sepPos[sepCtr] + 1) {
            out.push_back(',');
            --sepCtr;
        }
    };

    std::size_t src = section;
    while (src < format.size() && format[src] != ';') {
        char ch = format[src++];
        // Digits beyond the placeholders come out at the first placeholder or point: 1234 under
        // "0" writes 123 here, and the 0 then takes the 4.
        if (adjust > 0 && (ch == '#' || ch == '0' || ch == '.')) {
            while (adjust > 0) {
                out.push_back(nextDigit() != '\0' ? dig[cur++] : '0');
                maybeSeparator();
                --digPos;
                --adjust;
            }
        }
        switch (ch) {
            case '#':
            case '0': {
                char c;
                // The number is shorter than the pattern, so this place has no digit. It prints a
                // zero only from the first 0 placeholder on: 5 under "#00" gives 05.
                if (adjust < 0) {
                    ++adjust;
                    c = digPos <= firstDigit ? '0' : '\0';
                } else {
                    // Once the digits run out, zeros continue only down to the last 0 placeholder:
                    // 1.5 under "0.00#" gives 1.50.
                    c = nextDigit() != '\0' ? dig[cur++] : digPos > lastDigit ? '0' : '\0';
                }
                if (c != '\0') {
                    out.push_back(c);
                    maybeSeparator();
                }
                --digPos;
                break;
            }
            case '.':
                // The point appears once, and only when a required decimal or a remaining digit
                // follows: 3 under "0.##" prints as 3.
                if (digPos != 0 || decimalWritten) break;
                if (lastDigit < 0 || (s.decimalPos < s.digitCount && nextDigit() != '\0')) {
                    out.push_back('.');
                    decimalWritten = true;
                }
                break;
            case '%':
                out.push_back('%');
                break;
            case ',':
                break;
            case '\'':
            case '"':
                while (src < format.size() && format[src] != ch)
                    out.push_back(format[src++]);
                if (src < format.size()) ++src;
                break;
            case '\\':
                if (src < format.size()) out.push_back(format[src++]);
                break;
            case 'E':
            case 'e': {
                bool positiveSign = false;
                int minDigits = 0;
                if (s.scientific) {
                    if (src < format.size() && format[src] == '0') {
                        ++minDigits;
                    } else if (src + 1 < format.size() && format[src] == '+' &&
                               format[src + 1] == '0') {
                        positiveSign = true;
                    } else if (!(src + 1 < format.size() && format[src] == '-' &&
                                 format[src + 1] == '0')) {
                        out.push_back(ch);
                        break;
                    }
                    while (++src < format.size() && format[src] == '0')
                        ++minDigits;
                    if (minDigits > 10) minDigits = 10;
                    // The placeholders before the point have taken that many digits: 1234 under
                    // "0.0E+0" has scale 4 and decimalPos 1, giving 1.2E+3.
                    const int exponent = number.isZero() ? 0 : number.scale - s.decimalPos;
                    AppendExponent(out, exponent, ch, minDigits, positiveSign);
                    // Only the first exponent is filled in; a later one takes the literal branch
                    // below.
                    s.scientific = false;
                } else {
                    out.push_back(ch);
                    if (src < format.size() && (format[src] == '+' || format[src] == '-'))
                        out.push_back(format[src++]);
                    while (src < format.size() && format[src] == '0')
                        out.push_back(format[src++]);
                }
                break;
            }
            default:
                out.push_back(ch);
                break;
        }
    }
    return out;
}

std::string IntegerText(const Decimal& d, uint64_t twosComplement, std::string_view spec,
                        int bits) {
    const auto standard = ParseStandard(spec);
    if (!standard) return Custom(d, spec);
    const int p = standard->precision.value_or(0);
    switch (standard->letter) {
        case 'G':
        case 'g':
            // A missing or zero precision keeps all digits and rules out scientific notation. With
            // one, 12345 under "G3" becomes 1.23E+04.
            if (p == 0) return General(d, 0, -1, standard->letter);
            return General(d, p, p, standard->letter);
        case 'D':
        case 'd': {
            std::string body = d.isZero() ? "0" : FixedBody(d, 0, false);
            // Zeros are inserted before the sign is added, so the precision counts digits alone:
            // -42 under "D5" gives -00042.
            if (static_cast<int>(body.size()) < p) body.insert(0, p - body.size(), '0');
            return Signed(d, body);
        }
        case 'R':
        case 'r':
            return General(d, 0, -1, 'G');
        case 'X':
        case 'x': {
            // Trims the sign-extended value to the argument's own width, so a 32-bit -1 gives
            // FFFFFFFF and not sixteen digits. Width 64 is handled apart because shifting a 64-bit
            // value by 64 is undefined.
            const uint64_t mask = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
            return Hex(twosComplement & mask, p, standard->letter == 'X');
        }
        case 'N':
        case 'n':
            return Fixed(d, standard->precision.value_or(2), true);
        case 'F':
        case 'f':
            return Fixed(d, standard->precision.value_or(2), false);
        case 'E':
        case 'e':
            return Scientific(d, standard->precision.value_or(6), standard->letter);
        case 'P':
        case 'p':
            return Percent(d, standard->precision.value_or(2));
        case 'C':
        case 'c':
            return Currency(d, standard->precision.value_or(2));
        default:
            throw engine::FormatError(std::string(kInvalidSpecifier));
    }
}

template <class F>
std::string FloatingText(F value, std::string_view spec, int digits) {
    // Non-finite values return before the spec is parsed, so even an invalid specifier does not
    // throw for them.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    const auto standard = ParseStandard(spec);
    if (!standard) return Custom(FromDouble(value, digits), spec);
    const int p = standard->precision.value_or(0);
    switch (standard->letter) {
        case 'G':
        case 'g':
            // A precision above the default fetches more digits, so 0.1 under "G17" shows
            // 0.10000000000000001. A smaller one rounds the default-length decimal a second time.
            return General(FromDouble(value, p > digits ? p : digits), p > 0 ? p : digits,
                           p > 0 ? p : digits, standard->letter);
        case 'R':
        case 'r':
            // All the shortest digits are kept, but the usual digit count still sets the switch to
            // scientific form: a double of 1e15 has 16 integer digits and prints as 1E+15.
            return General(Shortest(value), 0, digits, 'G');
        case 'N':
        case 'n':
            return Fixed(FromDouble(value, digits), standard->precision.value_or(2), true);
        case 'F':
        case 'f':
            // Digits past the conversion limit print as zeros: the double 1234567890123456789
            // under "F0" gives 1234567890123460000.
            return Fixed(FromDouble(value, digits), standard->precision.value_or(2), false);
        case 'E':
        case 'e':
            return Scientific(FromDouble(value, digits), standard->precision.value_or(6),
                              standard->letter);
        case 'P':
        case 'p':
            return Percent(FromDouble(value, digits), standard->precision.value_or(2));
        case 'C':
        case 'c':
            return Currency(FromDouble(value, digits), standard->precision.value_or(2));
        default:
            throw engine::FormatError(std::string(kInvalidSpecifier));
    }
}

}  // namespace

std::string FormatInteger(int64_t value, std::string_view spec, int bits) {
    // Negating in unsigned arithmetic also covers the lowest int64_t, whose magnitude does not fit
    // the signed type.
    const uint64_t magnitude =
        value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return IntegerText(FromMagnitude(magnitude, value < 0), static_cast<uint64_t>(value), spec,
                       bits);
}

std::string FormatUnsigned(uint64_t value, std::string_view spec, int bits) {
    return IntegerText(FromMagnitude(value, false), value, spec, bits);
}

std::string FormatDouble(double value, std::string_view spec) {
    return FloatingText(value, spec, kDoubleDigits);
}

std::string FormatFloat(float value, std::string_view spec) {
    return FloatingText(value, spec, kFloatDigits);
}

}  // namespace keel
