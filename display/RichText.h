// A text's characters with the colour and style each is drawn in: rich-text tags (<color=#rrggbb>
// or <color=#rrggbbaa> or a colour name, <b>, <i>, <size=N>) become spans; a tag that is not one
// of these, or not closed well, stays text as it was written. Bytes that are not UTF-8 become
// U+FFFD.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/Math.h"

namespace keel::display {

struct StyledChar {
    char32_t codePoint;
    engine::Color32 colour;
    bool bold = false;
    bool italic = false;
    int size = 0;  // pixels; 0: the text's own size
};

// With `rich` false every character is plain text in `colour`.
std::vector<StyledChar> ParseRichText(std::string_view text, bool rich, engine::Color32 colour);

// The code points of `text`, each invalid sequence one U+FFFD.
std::vector<char32_t> DecodeUtf8(std::string_view text);
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace keel::display
