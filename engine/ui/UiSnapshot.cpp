#include "engine/ui/UiSnapshot.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <span>
#include <vector>

#include "engine/FileWrite.h"
#include "engine/RectTransform.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "engine/camera/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRectGeometry.h"

namespace keel::engine {
namespace {

// One canvas that paints on its own: a root canvas or one that overrides the sorting.
struct Layer {
    const Canvas* canvas;
    std::string body;
};

void AppendNumber(std::string& out, float value) {
    const double rounded = std::round(static_cast<double>(value) * 100) / 100;
    std::array<char, 32> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), rounded);
    out.append(buffer.data(), result.ptr);
}

void AppendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // XML 1.0 allows no control characters but tab, line feed and carriage return.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                    out += ' ';
                } else {
                    out += c;
                }
        }
    }
}

void AppendColour(std::string& out, const char* attribute, const Color& colour, float alpha) {
    auto channel = [](float v) { return static_cast<int>(std::lround(Mathf::Clamp01(v) * 255)); };
    out += ' ';
    out += attribute;
    out += "=\"rgb(";
    out += std::to_string(channel(colour.r)) + "," + std::to_string(channel(colour.g)) + "," +
           std::to_string(channel(colour.b)) + ")\" ";
    out += attribute;
    out += "-opacity=\"";
    AppendNumber(out, Mathf::Clamp01(colour.a * alpha));
    out += '"';
}

// Screen rect (x, y of the lower-left corner, width, height) of an element under `canvas`.
Rect ScreenRect(const RectTransform& rect, const Canvas& canvas) {
    const Camera* camera = canvas.eventCamera();
    Vector2 low(INFINITY, INFINITY), high(-INFINITY, -INFINITY);
    for (const Vector3& corner : rect.GetWorldCorners()) {
        const Vector2 p = UIRectGeometry::WorldToScreenPoint(camera, corner);
        low = Vector2::Min(low, p);
        high = Vector2::Max(high, p);
    }
    return Rect(low, high - low);
}

void AppendBox(std::string& out, const char* tag, const SceneObject& object, const Rect& r) {
    out += "  <";
    out += tag;
    out += " data-name=\"";
    AppendEscaped(out, object.name());
    out += "\" x=\"";
    AppendNumber(out, r.x);
    out += "\" y=\"";
    AppendNumber(out, static_cast<float>(Screen::height()) - r.yMax());
    out += "\" width=\"";
    AppendNumber(out, r.width);
    out += "\" height=\"";
    AppendNumber(out, r.height);
    out += '"';
}

void AppendText(std::string& out, const Text& text, const Rect& r, float alpha) {
    const int column = static_cast<int>(text.alignment()) % 3;  // left, centre, right
    const int row = static_cast<int>(text.alignment()) / 3;     // upper, middle, lower
    static constexpr const char* kAnchor[] = {"start", "middle", "end"};
    static constexpr const char* kBaseline[] = {"hanging", "central", "text-after-edge"};
    const float top = static_cast<float>(Screen::height()) - r.yMax();
    out += "  <text data-name=\"";
    AppendEscaped(out, text.sceneObject()->name());
    out += "\" x=\"";
    AppendNumber(out, r.x + r.width * 0.5f * static_cast<float>(column));
    out += "\" y=\"";
    AppendNumber(out, top + r.height * 0.5f * static_cast<float>(row));
    out += "\" font-size=\"";
    out += std::to_string(text.fontSize());
    out += "\" font-family=\"";
    AppendEscaped(out, text.font());
    out += "\" text-anchor=\"";
    out += kAnchor[column];
    out += "\" dominant-baseline=\"";
    out += kBaseline[row];
    out += '"';
    AppendColour(out, "fill", text.color(), alpha);
    out += '>';
    AppendEscaped(out, text.text());
    out += "</text>\n";
}

void AppendElement(std::string& out, const SceneObject& object, const Canvas& canvas, float alpha) {
    const Rect r = ScreenRect(*object.rectTransform(), canvas);
    const auto* image = object.GetComponent<Image>();
    const auto* text = object.GetComponent<Text>();
    if (image && image->enabled()) {
        AppendBox(out, "rect", object, r);
        AppendColour(out, "fill", image->color(), alpha);
        out += "/>\n";
    } else {
        AppendBox(out, "rect", object, r);
        out += " fill=\"none\" stroke=\"#888\" stroke-width=\"1\" stroke-dasharray=\"3 2\"/>\n";
    }
    if (text && text->enabled()) AppendText(out, *text, r, alpha);
}

class Painter {
public:
    std::vector<Layer> layers;

    // `layer` is the index of the layer the object paints on, or -1 outside any canvas.
    void Walk(const SceneObject& object, int layer, float alpha) {
        if (!object.alive() || !object.activeSelf()) return;
        if (const auto* group = object.GetComponent<CanvasGroup>()) alpha *= group->alpha();
        if (const auto* canvas = object.GetComponent<Canvas>()) {
            if (!canvas->enabled()) return;
            if (layer < 0 || canvas->overrideSorting()) {
                layer = static_cast<int>(layers.size());
                layers.push_back(Layer{canvas, {}});
            }
        }
        bool clipped = false;
        if (layer >= 0 && object.rectTransform()) {
            Layer& target = layers[static_cast<size_t>(layer)];
            AppendElement(target.body, object, *target.canvas, alpha);
            const auto* mask = object.GetComponent<RectMask>();
            if (mask && mask->enabled()) {
                // What lies below a mask shows only inside its rect (a list's viewport).
                const Rect r = ScreenRect(*object.rectTransform(), *target.canvas);
                const std::string id = "clip" + std::to_string(++clips);
                target.body += "  <clipPath id=\"" + id + "\">";
                AppendBox(target.body, "rect", object, r);
                target.body += "/></clipPath>\n  <g clip-path=\"url(#" + id + ")\">\n";
                clipped = true;
            }
        }
        for (const auto& child : object.childObjects())
            Walk(*child, layer, alpha);
        if (clipped) layers[static_cast<size_t>(layer)].body += "  </g>\n";
    }

private:
    int clips = 0;
};

}  // namespace

std::string UiSnapshotSvg(const Scene& scene) {
    Painter painter;
    for (const SceneObject* root : scene.GetRootObjects())
        painter.Walk(*root, -1, 1);
    // Equal sorting orders keep hierarchy order.
    std::stable_sort(
        painter.layers.begin(), painter.layers.end(), [](const Layer& a, const Layer& b) {
            return a.canvas->effectiveSortingOrder() < b.canvas->effectiveSortingOrder();
        });
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(Screen::width()) +
           "\" height=\"" + std::to_string(Screen::height()) + "\" viewBox=\"0 0 " +
           std::to_string(Screen::width()) + " " + std::to_string(Screen::height()) + "\">\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"#202020\"/>\n";
    for (const Layer& layer : painter.layers) {
        out += "<g data-canvas=\"";
        AppendEscaped(out, layer.canvas->sceneObject()->name());
        out += "\" data-sorting-order=\"" + std::to_string(layer.canvas->effectiveSortingOrder()) +
               "\">\n";
        out += layer.body;
        out += "</g>\n";
    }
    out += "</svg>\n";
    return out;
}

void WriteUiSnapshot(const Scene& scene, const std::string& path) {
    const std::string svg = UiSnapshotSvg(scene);
    WriteFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(svg.data()), svg.size()));
}

}  // namespace keel::engine
