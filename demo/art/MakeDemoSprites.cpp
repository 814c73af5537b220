// keel-demo-art: draws the demo's sprite sheet (a joystick base and knob, a button, list-item
// backgrounds, a panel, an icon) and writes it as a PNG with its sprite side file, as an
// artist's tool would. The build runs it; the demo content packs what it writes.
//   keel-demo-art OUT.png   (writes OUT.png and OUT.png.sprites.json)
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 256;

struct Rgba {
    float r, g, b, a;
};

// The sheet, y up from the bottom row as sprite rects count it.
struct Sheet {
    std::vector<Rgba> px = std::vector<Rgba>(kSize * kSize, Rgba{0, 0, 0, 0});
    // Paints `c` over the pixel with `coverage` (0..1), as a brush would.
    void Blend(int x, int y, Rgba c, float coverage) {
        if (x < 0 || y < 0 || x >= kSize || y >= kSize || coverage <= 0) return;
        Rgba& d = px[static_cast<size_t>(y) * kSize + static_cast<size_t>(x)];
        const float a = std::clamp(c.a * coverage, 0.0f, 1.0f);
        const float out = a + d.a * (1 - a);
        if (out <= 0) return;
        d.r = (c.r * a + d.r * d.a * (1 - a)) / out;
        d.g = (c.g * a + d.g * d.a * (1 - a)) / out;
        d.b = (c.b * a + d.b * d.a * (1 - a)) / out;
        d.a = out;
    }
};

float Coverage(float distanceInside) {
    return std::clamp(distanceInside + 0.5f, 0.0f, 1.0f);
}

// Signed distance to a rounded rect (negative inside).
float RoundedRect(float x, float y, float x0, float y0, float x1, float y1, float radius) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const float hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
    const float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

Rgba Mix(Rgba a, Rgba b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

// A rounded box with a vertical gradient (top `top`, bottom `bottom`) and an edge line.
void Box(Sheet& s, int x0, int y0, int w, int h, float radius, Rgba top, Rgba bottom, Rgba edge,
         float edgeWidth) {
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            const float d =
                RoundedRect(px, py, static_cast<float>(x0) + 1, static_cast<float>(y0) + 1,
                            static_cast<float>(x0 + w) - 1, static_cast<float>(y0 + h) - 1, radius);
            const float t = (py - static_cast<float>(y0)) / static_cast<float>(h);
            s.Blend(x, y, Mix(bottom, top, t), Coverage(-d));
            if (edgeWidth > 0) s.Blend(x, y, edge, Coverage(-d) * Coverage(d + edgeWidth));
        }
    }
}

void Disc(Sheet& s, float cx, float cy, float r, Rgba inner, Rgba outer, float highlight) {
    for (int y = static_cast<int>(cy - r) - 1; y <= static_cast<int>(cy + r) + 1; ++y) {
        for (int x = static_cast<int>(cx - r) - 1; x <= static_cast<int>(cx + r) + 1; ++x) {
            const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            const float d = std::hypot(px - cx, py - cy);
            // Lit from the upper left.
            const float lit = std::hypot(px - (cx - r * 0.35f), py - (cy + r * 0.35f)) / (r * 1.6f);
            Rgba c = Mix(inner, outer, std::clamp(lit, 0.0f, 1.0f));
            c = Mix(c, Rgba{1, 1, 1, c.a}, highlight * std::clamp(1 - lit * 2.2f, 0.0f, 1.0f));
            s.Blend(x, y, c, Coverage(r - d));
        }
    }
}

void Ring(Sheet& s, float cx, float cy, float outer, float inner, Rgba c) {
    for (int y = static_cast<int>(cy - outer) - 1; y <= static_cast<int>(cy + outer) + 1; ++y) {
        for (int x = static_cast<int>(cx - outer) - 1; x <= static_cast<int>(cx + outer) + 1; ++x) {
            const float d =
                std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
            s.Blend(x, y, c, Coverage(outer - d) * Coverage(d - inner));
        }
    }
}

// A filled polygon (convex or star-shaped from its first point), with 4x4 samples a pixel.
void Polygon(Sheet& s, const std::vector<std::pair<float, float>>& p, Rgba c) {
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (auto [x, y] : p) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    auto inside = [&](float x, float y) {
        bool in = false;
        for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
            if ((p[i].second > y) != (p[j].second > y) &&
                x < (p[j].first - p[i].first) * (y - p[i].second) / (p[j].second - p[i].second) +
                        p[i].first)
                in = !in;
        }
        return in;
    };
    for (int y = static_cast<int>(y0); y <= static_cast<int>(y1); ++y) {
        for (int x = static_cast<int>(x0); x <= static_cast<int>(x1); ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    hits += inside(static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / 4,
                                   static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / 4);
            s.Blend(x, y, c, static_cast<float>(hits) / 16);
        }
    }
}

std::vector<std::pair<float, float>> Star(float cx, float cy, float outer, float inner, int points,
                                          float turn) {
    std::vector<std::pair<float, float>> p;
    for (int i = 0; i < points * 2; ++i) {
        const float r = i % 2 ? inner : outer;
        const float a = turn + static_cast<float>(i) * 3.14159265f / static_cast<float>(points);
        p.emplace_back(cx + std::cos(a) * r, cy + std::sin(a) * r);
    }
    return p;
}

void Draw(Sheet& s) {
    // stick_base: [0, 96, 160, 160] — a translucent well with a ring and four arrows.
    Disc(s, 80, 176, 76, Rgba{0.16f, 0.19f, 0.26f, 0.55f}, Rgba{0.1f, 0.12f, 0.17f, 0.7f}, 0);
    Ring(s, 80, 176, 78, 70, Rgba{0.72f, 0.78f, 0.9f, 0.9f});
    Ring(s, 80, 176, 50, 48, Rgba{0.72f, 0.78f, 0.9f, 0.35f});
    const Rgba arrow{0.8f, 0.85f, 0.95f, 0.85f};
    Polygon(s, {{80, 246}, {70, 232}, {90, 232}}, arrow);
    Polygon(s, {{80, 106}, {90, 120}, {70, 120}}, arrow);
    Polygon(s, {{10, 176}, {24, 186}, {24, 166}}, arrow);
    Polygon(s, {{150, 176}, {136, 166}, {136, 186}}, arrow);
    // knob: [160, 160, 96, 96] — a lit ball with a rim.
    Disc(s, 208, 208, 44, Rgba{0.92f, 0.95f, 1, 1}, Rgba{0.45f, 0.52f, 0.66f, 1}, 0.6f);
    Ring(s, 208, 208, 44, 41, Rgba{0.3f, 0.35f, 0.45f, 0.9f});
    // button: [160, 96, 96, 64] — an orange pill, sliced (borders 18).
    Box(s, 160, 96, 96, 64, 16, Rgba{1, 0.74f, 0.32f, 1}, Rgba{0.88f, 0.5f, 0.12f, 1},
        Rgba{0.55f, 0.28f, 0.05f, 1}, 3);
    // item and item_alt: [0, 0, 64, 48], [64, 0, 64, 48] — list rows, sliced (borders 12).
    Box(s, 0, 0, 64, 48, 10, Rgba{0.33f, 0.37f, 0.46f, 1}, Rgba{0.26f, 0.29f, 0.37f, 1},
        Rgba{0.5f, 0.56f, 0.68f, 1}, 2);
    Box(s, 64, 0, 64, 48, 10, Rgba{0.38f, 0.43f, 0.53f, 1}, Rgba{0.3f, 0.34f, 0.43f, 1},
        Rgba{0.56f, 0.62f, 0.75f, 1}, 2);
    // icon: [128, 0, 64, 64] — a gold star on a dark badge.
    Disc(s, 160, 32, 30, Rgba{0.2f, 0.22f, 0.3f, 1}, Rgba{0.12f, 0.13f, 0.18f, 1}, 0);
    Polygon(s, Star(160, 31, 24, 10, 5, 3.14159265f / 2), Rgba{0.75f, 0.5f, 0.1f, 1});
    Polygon(s, Star(160, 31, 20, 8, 5, 3.14159265f / 2), Rgba{1, 0.82f, 0.3f, 1});
    // panel: [192, 0, 64, 64] — a dark panel with a light edge, sliced (borders 20).
    Box(s, 192, 0, 64, 64, 14, Rgba{0.2f, 0.23f, 0.31f, 0.96f}, Rgba{0.15f, 0.17f, 0.23f, 0.96f},
        Rgba{0.42f, 0.47f, 0.6f, 1}, 2);
}

const char* kSprites = R"({
  "readable": false,
  "sprites": [
    {"name": "stick_base", "rect": [0, 96, 160, 160]},
    {"name": "knob", "rect": [160, 160, 96, 96]},
    {"name": "button", "rect": [160, 96, 96, 64], "border": [18, 18, 18, 18]},
    {"name": "item", "rect": [0, 0, 64, 48], "border": [12, 12, 12, 12]},
    {"name": "item_alt", "rect": [64, 0, 64, 48], "border": [12, 12, 12, 12]},
    {"name": "icon", "rect": [128, 0, 64, 64]},
    {"name": "panel", "rect": [192, 0, 64, 64], "border": [20, 20, 20, 20]}
  ]
}
)";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: keel-demo-art OUT.png\n");
        return 64;
    }
    Sheet sheet;
    Draw(sheet);
    // PNG rows run top down.
    std::vector<unsigned char> rgba;
    rgba.reserve(kSize * kSize * 4);
    for (int row = kSize - 1; row >= 0; --row) {
        for (int x = 0; x < kSize; ++x) {
            const Rgba& p = sheet.px[static_cast<size_t>(row) * kSize + static_cast<size_t>(x)];
            for (float v : {p.r, p.g, p.b, p.a})
                rgba.push_back(
                    static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)));
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSize;
    image.height = kSize;
    image.format = PNG_FORMAT_RGBA;
    const std::string out = argv[1];
    if (!png_image_write_to_file(&image, out.c_str(), 0, rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "keel-demo-art: cannot write %s: %s\n", out.c_str(), image.message);
        return 1;
    }
    std::ofstream json(out + ".sprites.json");
    json << kSprites;
    if (!json) {
        std::fprintf(stderr, "keel-demo-art: cannot write %s.sprites.json\n", out.c_str());
        return 1;
    }
    return 0;
}
