/*
 * Expands composite format strings. FormatList copies literal text and, at each opening brace,
 * lets ParseItem read the placeholder and move the shared position past it. The chosen argument
 * then renders itself through FormatArg::Text, and AppendAligned pads the result to the requested
 * width. Malformed input throws, so no partial text is returned.
 */
#include "util/Format.h"

#include "engine/Errors.h"
#include "util/NumberFormat.h"
#include "util/text/Utf8.h"

namespace keel {
namespace {

constexpr std::string_view kBadFormat = "Input string was not in a correct format.";
constexpr std::string_view kBadIndex =
    "Index (zero based) must be greater than or equal to zero and less than the size of the "
    "argument list.";
constexpr int kLimit = 1'000'000;

[[noreturn]] void Fail(std::string_view message) {
    throw engine::FormatError(std::string(message));
}

// Merges several lambdas into one callable, so that std::visit picks the matching one by overload
// resolution.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// One parsed placeholder: "{0,-8:X2}" gives index 0, width 8, left true and spec "X2". The spec is
// a view into the format string and must not outlive it.
struct Item {
    int index = 0;
    int width = 0;
    bool left = false;
    std::string_view spec;
};

// Reads "index[,alignment][:spec]}" starting after the opening brace; `pos` ends after the "}".
Item ParseItem(std::string_view f, std::size_t& pos) {
    auto skipSpaces = [&] {
        while (pos < f.size() && f[pos] == ' ')
            ++pos;
    };
    auto number = [&] {
        if (pos >= f.size() || f[pos] < '0' || f[pos] > '9') Fail(kBadFormat);
        int n = 0;
        while (pos < f.size() && f[pos] >= '0' && f[pos] <= '9') {
            n = n * 10 + (f[pos++] - '0');
            // Testing after each digit keeps n below the limit before the next multiplication, so
            // a long run of digits cannot overflow the int.
            if (n >= kLimit) Fail(kBadFormat);
        }
        return n;
    };
    Item item;
    item.index = number();
    skipSpaces();
    if (pos < f.size() && f[pos] == ',') {
        ++pos;
        skipSpaces();
        if (pos < f.size() && f[pos] == '-') {
            item.left = true;
            ++pos;
        }
        item.width = number();
        skipSpaces();
    }
    if (pos < f.size() && f[pos] == ':') {
        const std::size_t start = ++pos;
        while (pos < f.size() && f[pos] != '}') {
            // A spec cannot contain braces: an opening one is an error and the first closing one
            // ends the placeholder.
            if (f[pos] == '{') Fail(kBadFormat);
            ++pos;
        }
        item.spec = f.substr(start, pos - start);
    }
    if (pos >= f.size() || f[pos] != '}') Fail(kBadFormat);
    ++pos;
    return item;
}

void AppendAligned(std::string& out, const std::string& text, const Item& item) {
    // Width counts code points rather than bytes, so multi-byte UTF-8 text lines up. Text longer
    // than the width is kept whole: the padding is then negative and neither append runs.
    const int pad = item.width - static_cast<int>(text::CodePointCount(text));
    if (pad > 0 && !item.left) out.append(pad, ' ');
    out += text;
    if (pad > 0 && item.left) out.append(pad, ' ');
}

}  // namespace

// A null argument becomes empty text, yet its placeholder still gets its padding. Only the numeric
// alternatives look at the spec.
std::string FormatArg::Text(std::string_view spec) const {
    return std::visit(Overload{
                          [](std::monostate) { return std::string(); },
                          [](bool b) { return std::string(b ? "True" : "False"); },
                          [](Char c) { return text::EncodeUtf8(c.value); },
                          [&](Signed s) { return FormatInteger(s.value, spec, s.bits); },
                          [&](Unsigned u) { return FormatUnsigned(u.value, spec, u.bits); },
                          [&](float f) { return FormatFloat(f, spec); },
                          [&](double d) { return FormatDouble(d, spec); },
                          [](std::string_view t) { return std::string(t); },
                          [](const std::string& t) { return t; },
                      },
                      held);
}

std::string FormatList(std::string_view format, std::span<const FormatArg> args) {
    std::string out;
    out.reserve(format.size() + 16 * args.size());
    std::size_t pos = 0;
    while (pos < format.size()) {
        const char ch = format[pos++];
        // A closing brace outside a placeholder is valid only when doubled; ParseItem has already
        // consumed those that end one.
        if (ch == '}') {
            if (pos < format.size() && format[pos] == '}') {
                out.push_back('}');
                ++pos;
                continue;
            }
            Fail(kBadFormat);
        }
        if (ch != '{') {
            out.push_back(ch);
            continue;
        }
        if (pos < format.size() && format[pos] == '{') {
            out.push_back('{');
            ++pos;
            continue;
        }
        const Item item = ParseItem(format, pos);
        // The parser accepts no minus sign before the index, so only the upper bound needs
        // checking.
        if (item.index >= static_cast<int>(args.size())) Fail(kBadIndex);
        AppendAligned(out, args[item.index].Text(item.spec), item);
    }
    return out;
}

}  // namespace keel
