#include "engine/ui/UiSnapshot.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "engine/FileWrite.h"
#include "engine/Log.h"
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
#include "engine/ui/UiPlacement.h"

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

// The bytes at the start of `text` that one UTF-8 sequence takes, and whether they make a whole
// one. A sequence cut short (or overlong, a surrogate, past U+10FFFF) takes the bytes up to where
// it fails, at least one: each such run becomes one replacement character.
size_t Utf8Sequence(std::string_view text, bool& whole) {
    const auto lead = static_cast<unsigned char>(text[0]);
    whole = false;
    if (lead < 0xC2 || lead > 0xF4) return 1;
    const size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    size_t run = 1;
    for (; run < expected && run < text.size(); ++run) {
        const auto b = static_cast<unsigned char>(text[run]);
        if (run == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) break;
    }
    whole = run == expected;
    return run;
}

// Text as XML character data or an attribute value: markup escaped, bytes that are no UTF-8
// replaced by U+FFFD, and the characters XML 1.0 does not allow blanked.
void AppendEscaped(std::string& out, std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (static_cast<unsigned char>(c) >= 0x80) {
            bool whole = false;
            const size_t length = Utf8Sequence(text.substr(at), whole);
            if (!whole) {
                out += "\xEF\xBF\xBD";
                at += length;
                continue;
            }
            const std::string_view sequence = text.substr(at, length);
            // U+FFFE and U+FFFF are no characters to XML.
            out += sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF" ? std::string_view(" ")
                                                                            : sequence;
            at += length;
            continue;
        }
        ++at;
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

using Placement = UiPlacement;

// Screen rect (x, y of the lower-left corner, width, height) of `rect` placed by `world`.
Rect ScreenRect(const Placement& world, const Rect& rect, const Canvas& canvas) {
    const Camera* camera = canvas.eventCamera();
    Vector2 low(INFINITY, INFINITY), high(-INFINITY, -INFINITY);
    for (const Vector2& corner : {rect.min(), Vector2(rect.xMin(), rect.yMax()), rect.max(),
                                  Vector2(rect.xMax(), rect.yMin())}) {
        const Vector2 p =
            UIRectGeometry::WorldToScreenPoint(camera, world.Apply({corner.x, corner.y, 0}));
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

void AppendElement(std::string& out, const SceneObject& object, const Rect& r, float alpha) {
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

bool Finite(std::initializer_list<float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

bool FiniteColour(const Color& c) {
    return Finite({c.r, c.g, c.b, c.a});
}

// Geometry that is no number or infinite, or a negative font size, has no SVG form: a file with
// them is well-formed XML that no viewer draws. Such an element is left out.
bool Drawable(const SceneObject& object, const Rect& r, float alpha) {
    if (!Finite({r.x, r.y, r.width, r.height, alpha})) return false;
    const auto* image = object.GetComponent<Image>();
    if (image && image->enabled() && !FiniteColour(image->color())) return false;
    const auto* text = object.GetComponent<Text>();
    return !(text && text->enabled() && (text->fontSize() < 0 || !FiniteColour(text->color())));
}

class Painter {
public:
    std::vector<Layer> layers;
    int leftOut = 0;
    std::string firstLeftOut;

    // Depth first, in hierarchy order, on a stack of its own: a tree of any depth is pictured.
    void Walk(const SceneObject& root) {
        pending.clear();
        pending.push_back({&root, -1, 1, Placement{}, Rect(), false});
        while (!pending.empty()) {
            const Step step = pending.back();
            pending.pop_back();
            if (step.closeClip) {
                layers[static_cast<size_t>(step.layer)].body += "  </g>\n";
            } else {
                Visit(step);
            }
        }
    }

private:
    // An object to picture under its parent's placement and rect, or the end of a mask's group.
    struct Step {
        const SceneObject* object;
        int layer;  // the index of the layer the object paints on, or -1 outside any canvas
        float alpha;
        Placement parentWorld;
        Rect parentRect;
        bool closeClip;
    };

    void Visit(const Step& step) {
        const SceneObject& object = *step.object;
        if (!object.alive() || !object.activeSelf()) return;
        int layer = step.layer;
        float alpha = step.alpha;
        if (const auto* group = object.GetComponent<CanvasGroup>()) alpha *= group->alpha();
        if (const auto* canvas = object.GetComponent<Canvas>()) {
            if (!canvas->enabled()) return;
            if (layer < 0 || canvas->overrideSorting()) {
                layer = static_cast<int>(layers.size());
                layers.push_back(Layer{canvas, {}});
            }
        }
        const Transform* t = object.transform();
        const auto* rect = object.rectTransform();
        const Rect own = rect ? rect->RectIn(step.parentRect) : Rect();
        const Vector3 local = rect ? rect->LocalPositionIn(step.parentRect) : t->localPosition();
        const Placement world = step.parentWorld.Child(local, t->localRotation(), t->localScale());
        if (layer >= 0 && rect) {
            Layer& target = layers[static_cast<size_t>(layer)];
            const Rect r = ScreenRect(world, own, *target.canvas);
            if (!Drawable(object, r, alpha)) {
                if (leftOut++ == 0) firstLeftOut = object.name();
                QueueChildren(object, layer, alpha, world, own);
                return;
            }
            AppendElement(target.body, object, r, alpha);
            const auto* mask = object.GetComponent<RectMask>();
            if (mask && mask->enabled()) {
                // What lies below a mask shows only inside its rect (a list's viewport).
                const std::string id = "clip" + std::to_string(++clips);
                target.body += "  <clipPath id=\"" + id + "\">";
                AppendBox(target.body, "rect", object, r);
                target.body += "/></clipPath>\n  <g clip-path=\"url(#" + id + ")\">\n";
                pending.push_back({&object, layer, alpha, world, own, true});
            }
        }
        QueueChildren(object, layer, alpha, world, own);
    }

    void QueueChildren(const SceneObject& object, int layer, float alpha, const Placement& world,
                       const Rect& own) {
        const auto& children = object.childObjects();
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.push_back({child->get(), layer, alpha, world, own, false});
    }

    std::vector<Step> pending;
    int clips = 0;
};

}  // namespace

std::string UiSnapshotSvg(const Scene& scene) {
    Painter painter;
    for (const SceneObject* root : scene.GetRootObjects())
        painter.Walk(*root);
    // Equal sorting orders keep hierarchy order.
    std::stable_sort(
        painter.layers.begin(), painter.layers.end(), [](const Layer& a, const Layer& b) {
            return a.canvas->effectiveSortingOrder() < b.canvas->effectiveSortingOrder();
        });
    if (painter.leftOut > 0) {
        LogWarning("UI snapshot: left out " + std::to_string(painter.leftOut) +
                   " element(s) whose geometry is no number, infinite or has a negative font "
                   "size (the first: \"" +
                   painter.firstLeftOut + "\")");
    }
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Scales to the window it is opened in; the view box keeps the screen's proportions.
    out +=
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" height=\"100%\" viewBox=\"0 0 " +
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
