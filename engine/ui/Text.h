// A UI text: shows a string (UTF-8) with a font size and an alignment.
#pragma once

#include <string>

#include "engine/ui/Graphic.h"

namespace keel::engine {

// Templates store the alignment as a number that is cast to this enum, so the order must stay:
// rows from upper to lower, and left, center, right within a row. 4 is MiddleCenter, for example.
enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};

class Text : public Graphic {
public:
    const std::string& text() const { return content; }
    void SetText(std::string value) {
        // TextField pushes its content here whenever it refreshes its display, so an unchanged
        // string returns before the vertices are marked dirty.
        if (value == content) return;
        content = std::move(value);
        SetVerticesDirty();
    }
    int fontSize() const { return size; }
    void SetFontSize(int value) { size = value; }
    const std::string& font() const { return fontName; }
    void SetFont(std::string value) { fontName = std::move(value); }
    TextAnchor alignment() const { return anchor; }
    void SetAlignment(TextAnchor value) { anchor = value; }
    bool supportRichText() const { return richText; }
    void SetSupportRichText(bool value) { richText = value; }
    std::unique_ptr<Component> Clone() const override { return CopyOf(*this); }

private:
    std::string content;
    int size = 14;
    std::string fontName = "Arial";
    TextAnchor anchor = TextAnchor::UpperLeft;
    bool richText = true;
};

}  // namespace keel::engine
