// A UI image: shows a sprite, optionally filled only up to a fraction (progress bars).
#pragma once

#include <memory>

#include "engine/sprite/Sprite.h"
#include "engine/ui/Graphic.h"

namespace keel::engine {

class Image : public Graphic {
public:
    enum class Type { Simple, Sliced, Tiled, Filled };
    enum class FillMethod { Horizontal, Vertical, Radial90, Radial180, Radial360 };

    const std::shared_ptr<Sprite>& sprite() const { return shown; }
    void SetSprite(std::shared_ptr<Sprite> value) {
        shown = std::move(value);
        SetVerticesDirty();
    }
    Type type() const { return imageType; }
    void SetType(Type value) {
        imageType = value;
        SetVerticesDirty();
    }
    FillMethod fillMethod() const { return method; }
    void SetFillMethod(FillMethod value) { method = value; }
    // Fraction shown, kept within 0..1.
    float fillAmount() const { return fill; }
    void SetFillAmount(float value);
    // Where the filled part starts: for horizontal fills 0 is the left edge and 1 the right, for
    // vertical fills 0 the bottom and 1 the top; radial fills count corners or edges from 0.
    int fillOrigin() const { return origin; }
    void SetFillOrigin(int value) {
        origin = value;
        SetVerticesDirty();
    }
    bool fillClockwise() const { return clockwise; }
    void SetFillClockwise(bool value) {
        clockwise = value;
        SetVerticesDirty();
    }
    bool preserveAspect() const { return keepAspect; }
    void SetPreserveAspect(bool value) { keepAspect = value; }
    // Sizes the rect to the sprite's pixels: anchorMax = anchorMin, sizeDelta = pixel size.
    void SetNativeSize();
    std::unique_ptr<Component> Clone() const override { return CopyOf(*this); }

private:
    std::shared_ptr<Sprite> shown;
    Type imageType = Type::Simple;
    FillMethod method = FillMethod::Horizontal;
    float fill = 1;
    int origin = 0;
    bool clockwise = true;
    bool keepAspect = false;
};

}  // namespace keel::engine
