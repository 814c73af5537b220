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
    void SetType(Type value) { imageType = value; }
    FillMethod fillMethod() const { return method; }
    void SetFillMethod(FillMethod value) { method = value; }
    // Fraction shown, kept within 0..1.
    float fillAmount() const { return fill; }
    void SetFillAmount(float value);
    bool preserveAspect() const { return keepAspect; }
    void SetPreserveAspect(bool value) { keepAspect = value; }
    // Sizes the rect to the sprite's pixels: anchorMax = anchorMin, sizeDelta = pixel size.
    void SetNativeSize();

private:
    std::shared_ptr<Sprite> shown;
    Type imageType = Type::Simple;
    FillMethod method = FillMethod::Horizontal;
    float fill = 1;
    bool keepAspect = false;
};

}  // namespace keel::engine
