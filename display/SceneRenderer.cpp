/*
 * Draws the loaded scenes through an SDL renderer, one DrawFrame per frame. Collect first walks
 * the object trees and sorts what it finds into canvas layers and a list of world pieces, with
 * VisitObject passing placement, alpha and clip down to the children. DrawFrame then draws the
 * world pieces, including layers seen through a camera, and after them the overlay layers. The
 * draw methods turn local rects into screen quads with PlaneToScreen, fetch pictures through
 * TextureOf and end in DrawQuad or DrawFan. Positions keep y going up until those two, which flip
 * it for SDL.
 */
#include "display/SceneRenderer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "display/FillGeometry.h"
#include "engine/RectTransform.h"
#include "engine/Scene.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "engine/camera/Camera.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/sprite/Resources.h"
#include "engine/sprite/SpriteRenderer.h"
#include "engine/sprite/Texture.h"
#include "engine/tilemap/Tilemap.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/Text.h"

namespace keel::display {
namespace {

using engine::Color32;
using engine::Rect;
using engine::Vector2;
using engine::Vector3;

// An image that would need more is drawn once, stretched over its rect.
constexpr int kMaxTiles = 4096;      // tiles of one tiled image (a tiny sprite on a huge rect)
constexpr int kParticlesShown = 12;  // the stand-in particles of one system
constexpr uint64_t kSweepEvery = 120;
constexpr float kFarAway = 1e6f;  // pixels off screen past which a piece is not drawn  // frames
                                  // between sweeps of textures whose source is gone

Color32 Tinted(const engine::Color& c, float alpha) {
    // Values outside 0..1 are clamped before scaling, so the cast cannot wrap: 0.5 gives 128 and
    // 1.7 gives 255.
    auto byte = [](float v) {
        return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
    };
    return {byte(c.r), byte(c.g), byte(c.b), byte(c.a * alpha)};
}

// Rects that do not meet give a width or height of 0, not a negative one: 0..10 and 20..30 give a
// width of 0 at 20. Callers test for that to skip drawing.
Rect Intersect(const Rect& a, const Rect& b) {
    const float x0 = std::max(a.xMin(), b.xMin()), y0 = std::max(a.yMin(), b.yMin());
    const float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
    return Rect(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0));
}

// Absorbs the rounding error of turning fractions back into texture pixels, where 32 may come out
// as 31.99999.
bool NearInteger(float v) {
    return std::fabs(v - std::round(v)) < 1e-3f;
}

}  // namespace

// A walk step: an object under its parent's placement, rect, group alpha and clip.
struct SceneRenderer::Walk {
    const engine::SceneObject* object;
    int layer;  // -1: not under a canvas
    float alpha;
    Placement parentWorld;
    Rect parentRect;
    // In screen pixels with y going up, and valid only while `clipped` is set. An empty rect with
    // `clipped` set hides everything.
    Rect clip;
    bool clipped;
};

namespace {

// Local points of a placed plane to screen points, through a camera or straight (overlay).
struct PlaneToScreen {
    // The axes carry rotation and scale, so a local point is x * lx + y * ly + origin. Without a
    // camera the result already is in screen pixels.
    Vector3 x, y, origin;
    const engine::Camera* camera;
    // Set once a converted point lies at or behind the camera, where its projection is
    // meaningless, and not reset here. Callers check it after converting and before drawing.
    bool behind = false;

    Vector2 operator()(float lx, float ly) {
        const Vector3 p = x * lx + y * ly + origin;
        if (!camera) return {p.x, p.y};
        const Vector3 s = camera->WorldToScreenPoint(p);
        if (s.z <= 0) behind = true;
        return {s.x, s.y};
    }
    SceneRenderer::Quad QuadOf(const Rect& r) {
        // Corners run lower-left, upper-left, upper-right, lower-right. DrawQuad, DrawText and the
        // texture coordinates rely on this order.
        return {{(*this)(r.xMin(), r.yMin()), (*this)(r.xMin(), r.yMax()),
                 (*this)(r.xMax(), r.yMax()), (*this)(r.xMax(), r.yMin())}};
    }
};

}  // namespace

SceneRenderer::SceneRenderer(SDL_Renderer* target)
    : renderer(target), texts(target, library), pending(std::make_unique<std::vector<Walk>>()) {
    tileSprite = [](const std::string& name) { return engine::Resources::LoadSprite(name); };
}

SceneRenderer::~SceneRenderer() {
    // The renderer itself is not destroyed here and must still be alive, because these textures
    // belong to it.
    for (auto& [key, entry] : uploadedTextures) {
        if (entry.texture) SDL_DestroyTexture(entry.texture);
    }
}

void SceneRenderer::Collect() {
    layers.clear();
    world.clear();
    for (engine::Scene* scene : engine::SceneManager::loadedScenes()) {
        for (const engine::SceneObject* root : scene->GetRootObjects()) {
            // The walk uses its own stack in place of recursion, so deep hierarchies cost no call
            // depth, and the vector's memory is reused between roots.
            pending->clear();
            pending->push_back({root, -1, 1, Placement{}, Rect(), Rect(), false});
            while (!pending->empty()) {
                // Copied, not referenced: the pop removes the entry, and the pushes in VisitObject
                // may move the vector's storage.
                const Walk step = pending->back();
                pending->pop_back();
                VisitObject(step);
            }
        }
    }
}

void SceneRenderer::VisitObject(const Walk& step) {
    const engine::SceneObject& object = *step.object;
    // Returning before the children are pushed hides the whole subtree.
    if (!object.alive() || !object.activeSelf()) return;
    int layer = step.layer;
    float alpha = step.alpha;
    // One pass over the components: what the object draws and what changes how it draws.
    const engine::Component* placement = object.transform();
    const engine::Canvas* canvas = nullptr;
    const engine::CanvasGroup* group = nullptr;
    bool mask = false;
    // A member used as scratch space, so its memory is kept from one object to the next. Drawing
    // waits until the whole list is read, as a group or canvas may come after the graphic it
    // affects.
    visitDraws.clear();
    for (const auto& owned : object.allComponents()) {
        const engine::Component* c = owned.get();
        if (c == placement || !c->alive()) continue;
        if (const auto* graphic = dynamic_cast<const engine::Graphic*>(c)) {
            if (graphic->enabled()) visitDraws.push_back(c);
        } else if (const auto* isCanvas = dynamic_cast<const engine::Canvas*>(c)) {
            if (!canvas) canvas = isCanvas;
        } else if (const auto* isGroup = dynamic_cast<const engine::CanvasGroup*>(c)) {
            if (!group && isGroup->enabled()) group = isGroup;
        } else if (dynamic_cast<const engine::RectMask*>(c)) {
            mask = mask || c->enabled();
        } else if (c->enabled() && (dynamic_cast<const engine::SpriteRenderer*>(c) ||
                                    dynamic_cast<const engine::Tilemap*>(c) ||
                                    dynamic_cast<const engine::ParticleSystem*>(c))) {
            visitDraws.push_back(c);
        }
    }
    // Alphas multiply down the tree: 0.5 under 0.5 gives 0.25. A group that ignores its parents
    // starts again from its own value.
    if (group) alpha = group->ignoreParentGroups() ? group->alpha() : alpha * group->alpha();
    if (canvas) {
        if (!canvas->enabled()) return;
        // A nested canvas without its own sorting draws into the layer of the canvas around it.
        // With its own sorting it opens a new layer, but keeps the alpha and clip it inherited.
        if (layer < 0 || canvas->overrideSorting()) {
            const engine::Camera* camera = canvas->eventCamera();
            // A world-space canvas that no camera sees shows nothing.
            if (canvas->renderMode() == engine::Canvas::RenderMode::WorldSpace && !camera) return;
            // Children refer to the layer by index, since adding more layers may move the vector's
            // storage.
            layer = static_cast<int>(layers.size());
            layers.push_back(Layer{canvas, camera, camera == nullptr, {}});
            // A layer seen through a camera is sorted among the sprites as a piece of kind 3. One
            // without a camera is an overlay and is drawn after the world.
            if (camera) {
                const float distance =
                    canvas->renderMode() == engine::Canvas::RenderMode::ScreenSpaceCamera
                        ? canvas->planeDistance()
                        : Vector3::Dot(
                              object.transform()->position() - camera->transform()->position(),
                              camera->transform()->forward());
                world.push_back({canvas->effectiveSortingOrder(), distance, 3, canvas,
                                 static_cast<size_t>(layer)});
            }
        }
    }
    const engine::Transform* t = object.transform();
    const auto* rect = object.rectTransform();
    // Rect transforms are laid out against the parent's rect, so the size and position passed down
    // the walk have to be worked out parent first.
    const Rect own = rect ? rect->RectIn(step.parentRect) : Rect();
    const Vector3 local = rect ? rect->LocalPositionIn(step.parentRect) : t->localPosition();
    const Placement placed = step.parentWorld.Child(local, t->localRotation(), t->localScale());
    Rect clip = step.clip;
    bool clipped = step.clipped;
    // Looked up only when the object draws something. Without a main camera no sprite, tilemap or
    // particle piece is added.
    const engine::Camera* mainCamera = visitDraws.empty() ? nullptr : engine::Camera::main();
    for (const engine::Component* c : visitDraws) {
        if (const auto* graphic = dynamic_cast<const engine::Graphic*>(c)) {
            // A graphic needs both a canvas above it or on its own object and a rect transform.
            // `clip` is still the inherited one here, so a mask does not cut the graphics on its
            // own object.
            if (layer >= 0 && rect)
                layers[static_cast<size_t>(layer)].items.push_back(
                    {graphic, placed, own, alpha, clip, clipped});
        } else if (const auto* sprite = dynamic_cast<const engine::SpriteRenderer*>(c)) {
            // Each object layer is one bit of the mask: layer 5 is seen when bit 5 is set. The &
            // 31 keeps the shift within the mask's 32 bits.
            if (mainCamera && (mainCamera->cullingMask() >> (object.layer() & 31)) & 1u) {
                // Depth along the camera's view direction, not the straight distance, so sprites
                // on one plane facing the camera compare equal.
                const float d = Vector3::Dot(t->position() - mainCamera->transform()->position(),
                                             mainCamera->transform()->forward());
                world.push_back({sprite->sortingOrder(), d, 0, sprite, 0});
            }
        } else if (const auto* map = dynamic_cast<const engine::Tilemap*>(c)) {
            if (mainCamera) world.push_back({0, 0, 1, map, 0});
        } else if (const auto* particles = dynamic_cast<const engine::ParticleSystem*>(c)) {
            if (mainCamera) world.push_back({0, 0, 2, particles, 0});
        }
    }
    if (layer >= 0 && rect && mask) {
        // What lies below a mask shows only inside its rect (its bounds on screen).
        PlaneToScreen map{placed.x, placed.y, placed.origin,
                          layers[static_cast<size_t>(layer)].camera};
        const Quad q = map.QuadOf(own);
        // SDL clips only to upright rects, so a turned mask clips to the box around its four
        // corners.
        Vector2 low = q.corner[0], high = q.corner[0];
        for (const Vector2& p : q.corner) {
            low = Vector2::Min(low, p);
            high = Vector2::Max(high, p);
        }
        // A mask with a corner behind the camera becomes an empty rect, which hides everything
        // below it.
        const Rect bounds = map.behind ? Rect() : Rect(low, high - low);
        clip = clipped ? Intersect(clip, bounds) : bounds;
        clipped = true;
    }
    const auto& children = object.childObjects();
    // Pushed last to first, so the stack gives them back in hierarchy order and later siblings
    // draw over earlier ones.
    for (auto child = children.rbegin(); child != children.rend(); ++child)
        pending->push_back({child->get(), layer, alpha, placed, own, clip, clipped});
}

void SceneRenderer::DrawFrame() {
    screenW = engine::Screen::width();
    screenH = engine::Screen::height();
    stats = {};
    // Forgotten at every frame, because between frames a texture can go and another can take its
    // address.
    memoSource = nullptr;
    const uint64_t uploadsBefore = uploads, textsBefore = texts.rendersMade();
    SDL_RenderSetClipRect(renderer, nullptr);
    // clipOn mirrors the renderer's clip state so DrawLayer can skip needless calls; the two must
    // change together.
    clipOn = false;
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, background.r, background.g, background.b, background.a);
    SDL_RenderClear(renderer);

    Collect();
    // The world: by sorting order, then back to front.
    std::stable_sort(world.begin(), world.end(), [](const WorldPiece& a, const WorldPiece& b) {
        if (a.order != b.order) return a.order < b.order;
        return a.distance > b.distance;
    });
    // Kinds 0 to 2 were added only with a main camera present, so dereferencing it below relies on
    // the main camera not changing between Collect and here.
    const engine::Camera* mainCamera = engine::Camera::main();
    for (const WorldPiece& piece : world) {
        switch (piece.kind) {
            case 0:
                DrawSpriteRenderer(*static_cast<const engine::SpriteRenderer*>(piece.what),
                                   *mainCamera);
                break;
            case 1:
                DrawTilemap(*static_cast<const engine::Tilemap*>(piece.what), *mainCamera);
                break;
            case 2:
                DrawParticles(*static_cast<const engine::ParticleSystem*>(piece.what), *mainCamera);
                break;
            default:
                DrawLayer(layers[piece.layer]);
        }
    }
    // Screen overlays on top, in sorting order (equal orders keep hierarchy order).
    std::vector<const Layer*> overlays;
    for (const Layer& layer : layers) {
        // Pointers into `layers` hold from here on, as nothing is added to it after Collect.
        if (layer.overlay) overlays.push_back(&layer);
    }
    std::stable_sort(overlays.begin(), overlays.end(), [](const Layer* a, const Layer* b) {
        return a->canvas->effectiveSortingOrder() < b->canvas->effectiveSortingOrder();
    });
    for (const Layer* layer : overlays)
        DrawLayer(*layer);
    SDL_RenderSetClipRect(renderer, nullptr);
    clipOn = false;

    texts.EndFrame();
    if (++frames % kSweepEvery == 0) {
        // Runs after drawing, so no texture used by this frame's calls is destroyed before they
        // were made. The weak reference tells that the source has gone without keeping it alive.
        std::erase_if(uploadedTextures, [](auto& entry) {
            if (!entry.second.source.expired()) return false;
            if (entry.second.texture) SDL_DestroyTexture(entry.second.texture);
            return true;
        });
    }
    // Both counters only run up, so the frame's share is the difference from the values taken at
    // its start.
    stats.textureUploads = static_cast<int>(uploads - uploadsBefore);
    stats.textsMade = static_cast<int>(texts.rendersMade() - textsBefore);
}

void SceneRenderer::DrawLayer(const Layer& layer) {
    for (const Item& item : layer.items) {
        if (item.clipped) {
            if (item.clip.width <= 0 || item.clip.height <= 0) continue;  // masked away
            const int x0 = static_cast<int>(std::lround(item.clip.xMin()));
            const int x1 = static_cast<int>(std::lround(item.clip.xMax()));
            // SDL's clip rect counts from the top, so the upper edge comes first: on a screen 600
            // high, 100..250 from below becomes 350..500.
            const int y0 =
                static_cast<int>(std::lround(static_cast<float>(screenH) - item.clip.yMax()));
            const int y1 =
                static_cast<int>(std::lround(static_cast<float>(screenH) - item.clip.yMin()));
            // Rounding can leave nothing of a sliver thinner than a pixel.
            if (x1 <= x0 || y1 <= y0) continue;
            const Rect want(static_cast<float>(x0), static_cast<float>(y0),
                            static_cast<float>(x1 - x0), static_cast<float>(y1 - y0));
            // Neighbouring items mostly share a mask, so the clip is set only when it differs from
            // the current one.
            if (!clipOn || !(want == clipNow)) {
                const SDL_Rect r{x0, y0, x1 - x0, y1 - y0};
                SDL_RenderSetClipRect(renderer, &r);
                clipOn = true;
                clipNow = want;
            }
        } else if (clipOn) {
            SDL_RenderSetClipRect(renderer, nullptr);
            clipOn = false;
        }
        if (const auto* image = dynamic_cast<const engine::Image*>(item.graphic)) {
            DrawImage(*image, item, layer.camera);
        } else if (const auto* text = dynamic_cast<const engine::Text*>(item.graphic)) {
            DrawText(*text, item, layer.camera);
        } else {
            // Any other graphic shows as its rect in its colour.
            const Color32 colour = Tinted(item.graphic->color(), item.alpha);
            if (colour.a == 0) continue;
            PlaneToScreen map{item.world.x, item.world.y, item.world.origin, layer.camera};
            const Quad q = map.QuadOf(item.rect);
            if (!map.behind) DrawQuad(q, nullptr, {}, colour);
        }
    }
}

Rect SceneRenderer::SpriteUv(const engine::Sprite& sprite, const Rect& part) const {
    const auto& texture = *sprite.texture();
    const float tw = static_cast<float>(texture.width()), th = static_cast<float>(texture.height());
    // `part` is in fractions of the sprite from its lower-left corner, while the result starts at
    // the upper edge, matching the rows flipped at upload. A 32x32 sprite at (32, 0) in a 128x64
    // texture, taken whole, gives (0.25, 0.5, 0.25, 0.5).
    const Rect& s = sprite.rect();
    const float x0 = s.x + part.x * s.width, x1 = s.x + part.xMax() * s.width;
    const float y0 = s.y + part.y * s.height, y1 = s.y + part.yMax() * s.height;
    return {x0 / tw, 1 - y1 / th, (x1 - x0) / tw, (y1 - y0) / th};
}

void SceneRenderer::DrawImage(const engine::Image& image, const Item& item,
                              const engine::Camera* camera) {
    const Color32 colour = Tinted(image.color(), item.alpha);
    if (colour.a == 0) return;
    const auto& sprite = image.sprite();
    SDL_Texture* texture = sprite ? TextureOf(sprite->texture()) : nullptr;
    if (sprite && !texture) return;  // a sprite of an empty texture
    PlaneToScreen map{item.world.x, item.world.y, item.world.origin, camera};
    Rect r = item.rect;
    using Type = engine::Image::Type;
    const Type type = image.type();
    if (sprite && image.preserveAspect() && (type == Type::Simple || type == Type::Filled) &&
        sprite->rect().width > 0 && sprite->rect().height > 0 && r.width > 0 && r.height > 0) {
        const float aspect = sprite->rect().width / sprite->rect().height;
        // The picture is fitted inside the rect and centred: a square sprite in a 200x100 rect is
        // drawn 100x100, starting 50 from the left.
        if (r.width / r.height > aspect) {
            const float w = r.height * aspect;
            r = Rect(r.x + (r.width - w) / 2, r.y, w, r.height);
        } else {
            const float h = r.width / aspect;
            r = Rect(r.x, r.y + (r.height - h) / 2, r.width, h);
        }
    }
    // Draws one piece: `area` is in the item's local units, `part` in fractions of the sprite.
    // Without a sprite it is a plain coloured quad.
    auto whole = [&](const Rect& area, const Rect& part) {
        const Quad q = map.QuadOf(area);
        if (map.behind) return;
        DrawQuad(q, texture, sprite ? SpriteUv(*sprite, part) : Rect(), colour);
    };
    // A full fill takes the plain path at the end, which draws the same picture as a single quad.
    if (type == Type::Filled && image.fillAmount() < 1) {
        using Method = engine::Image::FillMethod;
        const Method method = image.fillMethod();
        if (method == Method::Horizontal || method == Method::Vertical) {
            const Rect part = LinearFill(method, image.fillAmount(), image.fillOrigin());
            if (part.width <= 0 || part.height <= 0) return;
            // The same fractions cut the rect and the sprite, so the picture is uncovered and not
            // squeezed: a half fill from the left shows its left half over the left half of the
            // rect.
            whole(Rect(r.x + part.x * r.width, r.y + part.y * r.height, part.width * r.width,
                       part.height * r.height),
                  part);
            return;
        }
        const auto fan =
            RadialFill(method, image.fillAmount(), image.fillOrigin(), image.fillClockwise());
        // Fewer than three points make no triangle; an empty fan means nothing is shown.
        if (fan.size() < 3) return;
        std::vector<Vector2> screen, uv;
        for (const Vector2& f : fan) {
            screen.push_back(map(r.x + f.x * r.width, r.y + f.y * r.height));
            if (sprite) {
                // A part of no size gives the texture coordinates of a single point. Without a
                // sprite `uv` stays empty, which DrawFan accepts.
                const Rect u = SpriteUv(*sprite, Rect(f.x, f.y, 0, 0));
                uv.push_back({u.x, u.y});
            }
        }
        if (!map.behind) DrawFan(screen, uv, texture, colour);
        return;
    }
    if (sprite && type == Type::Sliced) {
        const engine::Vector4& b = sprite->border();
        if (b.x > 0 || b.y > 0 || b.z > 0 || b.w > 0) {
            const Rect& s = sprite->rect();
            // The border holds left, bottom, right and top in x, y, z, w, so x and z cut the width
            // while y and w cut the height.
            const SliceStops sx = Slice(r.width, s.width, b.x, b.z);
            const SliceStops sy = Slice(r.height, s.height, b.y, b.w);
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    const Rect area(r.x + sx.drawn[i], r.y + sy.drawn[j],
                                    sx.drawn[i + 1] - sx.drawn[i], sy.drawn[j + 1] - sy.drawn[j]);
                    const Rect part(sx.source[i] / s.width, sy.source[j] / s.height,
                                    (sx.source[i + 1] - sx.source[i]) / s.width,
                                    (sy.source[j + 1] - sy.source[j]) / s.height);
                    // A border of zero leaves a row or column without size, which is skipped.
                    if (area.width > 0 && area.height > 0 && part.width > 0 && part.height > 0)
                        whole(area, part);
                }
            }
            return;
        }
    }
    if (sprite && type == Type::Tiled && sprite->rect().width > 0 && sprite->rect().height > 0) {
        const float tw = sprite->rect().width, th = sprite->rect().height;
        const float across = std::ceil(r.width / tw), up = std::ceil(r.height / th);
        // A size that is infinite or not a number also fails this test, which keeps the loops
        // below finite.
        if (across * up <= kMaxTiles) {
            for (float ty = 0; ty < up; ++ty) {
                for (float tx = 0; tx < across; ++tx) {
                    // The last column and row are cut, not squeezed: a 32 wide sprite over 100
                    // needs 4 tiles, the last 100 - 96 = 4 wide, showing 4 / 32 = 0.125 of the
                    // picture.
                    const float w = std::min(tw, r.width - tx * tw);
                    const float h = std::min(th, r.height - ty * th);
                    whole(Rect(r.x + tx * tw, r.y + ty * th, w, h), Rect(0, 0, w / tw, h / th));
                }
            }
            return;
        }
    }
    // Also reached by sliced images without borders and by tiled ones with too many tiles.
    whole(r, Rect(0, 0, 1, 1));
}

void SceneRenderer::DrawText(const engine::Text& text, const Item& item,
                             const engine::Camera* camera) {
    const Color32 colour = Tinted(text.color(), item.alpha);
    const Rect& r = item.rect;
    if (colour.a == 0 || text.text().empty() || r.width <= 0 || r.height <= 0) return;
    PlaneToScreen map{item.world.x, item.world.y, item.world.origin, camera};
    const Quad box = map.QuadOf(r);
    if (map.behind) return;
    // Screen pixels per unit of the rect, along each of its axes.
    const float sx = Vector2::Distance(box.corner[3], box.corner[0]) / r.width;
    const float sy = Vector2::Distance(box.corner[1], box.corner[0]) / r.height;
    // Written with a negation so that a scale that is not a number is refused along with zero,
    // before the divisions below.
    if (!(sx > 0) || !(sy > 0)) return;
    TextStyle style;
    style.font = text.font();
    // The text is made at the size it has on screen, so its glyphs are not scaled up when drawn:
    // size 20 at a scale of 1.5 is made at 30 pixels.
    style.pixelSize =
        std::clamp(static_cast<int>(std::lround(static_cast<float>(text.fontSize()) * sy)), 1, 512);
    style.rich = text.supportRichText();
    // Alpha is left out of the style and goes into the quad's tint, so a fading text asks for the
    // same rendering at every step.
    style.colour = Color32(colour.r, colour.g, colour.b, 255);
    // Alignments count row by row from the upper left, three to a row: 5 gives column 2 and row 1,
    // which is right and middle.
    const int anchor = static_cast<int>(text.alignment());
    style.column = anchor % 3;
    style.wrapWidth = std::max(1, static_cast<int>(std::floor(r.width * sx + 0.5f)));
    const RenderedText& drawn = texts.Render(text.text(), style);
    if (!drawn.texture) return;
    // Back from screen pixels to the rect's units, in which the text is placed and cut.
    const float w = static_cast<float>(drawn.width) / sx, h = static_cast<float>(drawn.height) / sy;
    const int row = anchor / 3;  // upper, middle, lower
    const float x = style.column == 0   ? r.x
                    : style.column == 1 ? r.x + (r.width - w) / 2
                                        : r.xMax() - w;
    const float y = row == 0 ? r.yMax() - h : row == 1 ? r.y + (r.height - h) / 2 : r.y;
    // Cut to the rect: what lies outside it is not drawn.
    const Rect shown = Intersect(Rect(x, y, w, h), r);
    if (shown.width <= 0 || shown.height <= 0) return;
    // Measured from the text's upper edge: a text 50 high set at the top of a rect 30 high shows
    // from 0 with a height of 0.6, its upper 30 units.
    const Rect uv((shown.x - x) / w, (y + h - shown.yMax()) / h, shown.width / w, shown.height / h);
    const Quad q = map.QuadOf(shown);
    // The colours are already in the texture, so only the alpha is applied here.
    DrawQuad(q, drawn.texture, uv, Color32(255, 255, 255, colour.a));
}

void SceneRenderer::DrawSpriteRenderer(const engine::SpriteRenderer& sr,
                                       const engine::Camera& camera) {
    const auto& sprite = sr.sprite();
    if (!sprite) return;
    SDL_Texture* texture = TextureOf(sprite->texture());
    if (!texture) return;
    const Color32 colour = Tinted(sr.color(), 1);
    if (colour.a == 0) return;
    const engine::Transform* t = sr.transform();
    const Vector3 origin = t->TransformPoint(Vector3::zero);
    // Differences of transformed points give the axes with the object's and its parents' rotation
    // and scale included.
    PlaneToScreen map{t->TransformPoint(Vector3::right) - origin,
                      t->TransformPoint(Vector3::up) - origin, origin, &camera};
    const Rect& s = sprite->rect();
    if (s.width <= 0 || s.height <= 0) return;
    const float ppu = sprite->pixelsPerUnit();
    // A simple sprite takes its size from its pixels: 32 pixels at 100 per unit are 0.32 wide. The
    // other modes use the renderer's own size.
    const Vector2 size =
        sr.drawMode() == engine::SpriteRenderer::DrawMode::Simple ? s.size() / ppu : sr.size();
    const Vector2 pivot(sprite->pivot().x / s.width, sprite->pivot().y / s.height);
    // Places the rect so that the pivot falls on the origin: a pivot in the middle of a 0.32 wide
    // sprite starts it at -0.16.
    const Rect r(-pivot.x * size.x, -pivot.y * size.y, size.x, size.y);
    auto piece = [&](const Rect& area, Rect part) {
        // A flip takes two steps: here the piece is swapped for the one on the opposite side of
        // the sprite, and below its coordinates are reversed so the piece itself is mirrored.
        if (sr.flipX()) part = Rect(1 - part.xMax(), part.y, part.width, part.height);
        if (sr.flipY()) part = Rect(part.x, 1 - part.yMax(), part.width, part.height);
        const Quad q = map.QuadOf(area);
        if (map.behind) return;
        Rect uv = SpriteUv(*sprite, part);
        // The negative width runs the coordinates from right to left. DrawQuad cannot copy such a
        // piece as a rect and draws it as triangles.
        if (sr.flipX()) uv = Rect(uv.xMax(), uv.y, -uv.width, uv.height);
        if (sr.flipY()) uv = Rect(uv.x, uv.yMax(), uv.width, -uv.height);
        DrawQuad(q, texture, uv, colour);
    };
    const engine::Vector4& b = sprite->border();
    if (sr.drawMode() == engine::SpriteRenderer::DrawMode::Sliced &&
        (b.x > 0 || b.y > 0 || b.z > 0 || b.w > 0)) {
        // Slicing works in world units here, so the sprite's pixels are divided by ppu and the
        // source stops multiplied by it again to get fractions.
        const SliceStops sx = Slice(r.width, s.width / ppu, b.x / ppu, b.z / ppu);
        const SliceStops sy = Slice(r.height, s.height / ppu, b.y / ppu, b.w / ppu);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                const Rect area(r.x + sx.drawn[i], r.y + sy.drawn[j], sx.drawn[i + 1] - sx.drawn[i],
                                sy.drawn[j + 1] - sy.drawn[j]);
                const Rect part(sx.source[i] * ppu / s.width, sy.source[j] * ppu / s.height,
                                (sx.source[i + 1] - sx.source[i]) * ppu / s.width,
                                (sy.source[j + 1] - sy.source[j]) * ppu / s.height);
                if (area.width > 0 && area.height > 0 && part.width > 0 && part.height > 0)
                    piece(area, part);
            }
        }
        return;
    }
    piece(r, Rect(0, 0, 1, 1));
}

void SceneRenderer::DrawTilemap(const engine::Tilemap& tilemap, const engine::Camera& camera) {
    const engine::Transform* t = tilemap.transform();
    const Vector3 origin = t->TransformPoint(Vector3::zero);
    PlaneToScreen map{t->TransformPoint(Vector3::right) - origin,
                      t->TransformPoint(Vector3::up) - origin, origin, &camera};
    const Vector3& cell = tilemap.cellSize();
    tilemap.ForEachTile([&](const engine::Vector3Int& at, const std::string& name) {
        const Vector3 corner = tilemap.CellToLocal(at);
        // One map serves every cell, so the flag is cleared for each; otherwise one cell behind
        // the camera would hide all that follow.
        map.behind = false;
        const Quad q = map.QuadOf(Rect(corner.x, corner.y, cell.x, cell.y));
        if (map.behind) return;
        const auto sprite = tileSprite ? tileSprite(name) : nullptr;
        SDL_Texture* texture = sprite ? TextureOf(sprite->texture()) : nullptr;
        if (texture) {
            DrawQuad(q, texture, SpriteUv(*sprite, Rect(0, 0, 1, 1)), Color32(255, 255, 255, 255));
            return;
        }
        // A tile without a picture: a cell in a colour of its name's own.
        const size_t h = std::hash<std::string>{}(name);
        DrawQuad(q, nullptr, {},
                 Color32(static_cast<uint8_t>(96 + (h & 0x7F)),
                         static_cast<uint8_t>(96 + ((h >> 8) & 0x7F)),
                         static_cast<uint8_t>(96 + ((h >> 16) & 0x7F)), 255));
    });
}

void SceneRenderer::DrawParticles(const engine::ParticleSystem& system,
                                  const engine::Camera& camera) {
    // The engine keeps a system's timing, not its particles: a few stand-in particles rise from
    // its position while it emits, each fading over the particle lifetime.
    if (system.isStopped()) return;
    const float lifetime = system.startLifetime();
    // The lifetime is a divisor below.
    if (lifetime <= 0) return;
    const float now = system.time();
    const Vector3 at = system.transform()->position();
    // The camera's own axes make each particle's square face the camera.
    const Vector3 up = camera.transform()->up(), right = camera.transform()->right();
    for (int k = 0; k < kParticlesShown; ++k) {
        // The ages are spread evenly over one lifetime and wrap around: with a lifetime of 2 at
        // time 0.5, particle 3 of 12 has age 0.5 + 0.5 = 1.
        const float age =
            std::fmod(now + lifetime * static_cast<float>(k) / kParticlesShown, lifetime);
        if (!system.isEmitting() && age > now) continue;
        const float turn = static_cast<float>(k) * 2.39996f;  // the golden angle spreads them
        // Over its life a particle rises one unit along the camera's up axis and drifts 0.3
        // sideways at most.
        const Vector3 centre = at + (right * std::cos(turn) * 0.3f + up) * (age / lifetime);
        PlaneToScreen map{right, up, centre, &camera};
        const Quad q = map.QuadOf(Rect(-0.06f, -0.06f, 0.12f, 0.12f));
        if (map.behind) continue;
        DrawQuad(q, nullptr, {},
                 Color32(255, 230, 160, static_cast<uint8_t>(255 * (1 - age / lifetime))));
    }
}

void SceneRenderer::DrawQuad(Quad quad, SDL_Texture* texture, Rect uv, Color32 colour) {
    auto& c = quad.corner;
    // A layout gone wrong (a size of infinity, a position not a number, a turned quad far
    // beyond the screen) draws nothing.
    for (const Vector2& p : c) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > kFarAway ||
            std::fabs(p.y) > kFarAway)
            return;
    }
    // Counted before the cut to the screen, so a quad wholly outside it still counts.
    ++stats.quads;
    const float W = static_cast<float>(screenW), H = static_cast<float>(screenH);
    // Compared exactly: a quad turned even slightly, seen in perspective or mirrored by a negative
    // scale takes the triangle path.
    const bool axisAligned = c[0].x == c[1].x && c[2].x == c[3].x && c[0].y == c[3].y &&
                             c[1].y == c[2].y && c[3].x > c[0].x && c[1].y > c[0].y;
    if (axisAligned && (c[0].x < 0 || c[0].y < 0 || c[2].x > W || c[2].y > H)) {
        // Only what is on screen: a renderer copies a scaled picture whole, however large.
        const float x0 = std::max(c[0].x, 0.0f), y0 = std::max(c[0].y, 0.0f);
        const float x1 = std::min(c[2].x, W), y1 = std::min(c[2].y, H);
        if (x1 <= x0 || y1 <= y0) return;
        const float w = c[2].x - c[0].x, h = c[2].y - c[0].y;
        // The texture part shrinks by the same share as the quad: x from -100 to 300 with u from 0
        // to 1 keeps 0..300 and becomes u 0.25 with width 0.75. The vertical part starts from the
        // top. Negative widths of flipped pieces work out the same way.
        uv = Rect(uv.x + (x0 - c[0].x) / w * uv.width, uv.y + (c[2].y - y1) / h * uv.height,
                  uv.width * (x1 - x0) / w, uv.height * (y1 - y0) / h);
        c[0] = {x0, y0};
        c[1] = {x0, y1};
        c[2] = {x1, y1};
        c[3] = {x1, y0};
    }
    if (axisAligned) {
        const SDL_FRect to{c[0].x, H - c[1].y, c[3].x - c[0].x, c[1].y - c[0].y};
        if (!texture) {
            SDL_SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, colour.a);
            SDL_RenderFillRectF(renderer, &to);
            return;
        }
        int tw = 0, th = 0;
        SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th);
        const float x = uv.x * static_cast<float>(tw), y = uv.y * static_cast<float>(th);
        const float w = uv.width * static_cast<float>(tw), h = uv.height * static_cast<float>(th);
        // SDL_RenderCopyF takes its source in whole pixels only. A part that starts or ends within
        // a pixel goes to the triangles below, which take fractions; rounding it would shift the
        // picture.
        if (w > 0 && h > 0 && NearInteger(x) && NearInteger(y) && NearInteger(w) &&
            NearInteger(h)) {
            const SDL_Rect from{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                                static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h))};
            SDL_SetTextureColorMod(texture, colour.r, colour.g, colour.b);
            SDL_SetTextureAlphaMod(texture, colour.a);
            SDL_RenderCopyF(renderer, texture, &from, &to);
            return;
        }
    }
    const SDL_Color tint{colour.r, colour.g, colour.b, colour.a};
    // Texture rows run top down, so the lower corners of the quad take vBottom and the upper ones
    // vTop.
    const float u0 = uv.x, u1 = uv.x + uv.width, vTop = uv.y, vBottom = uv.y + uv.height;
    const SDL_Vertex v[4] = {
        {{c[0].x, H - c[0].y}, tint, {u0, vBottom}},
        {{c[1].x, H - c[1].y}, tint, {u0, vTop}},
        {{c[2].x, H - c[2].y}, tint, {u1, vTop}},
        {{c[3].x, H - c[3].y}, tint, {u1, vBottom}},
    };
    // Two triangles that share the diagonal from the lower-left to the upper-right corner.
    static constexpr int kIndices[] = {0, 1, 2, 0, 2, 3};
    if (texture) {
        SDL_SetTextureColorMod(texture, 255, 255, 255);
        SDL_SetTextureAlphaMod(texture, 255);
    }
    SDL_RenderGeometry(renderer, texture, v, 4, kIndices, 6);
}

void SceneRenderer::DrawFan(const std::vector<Vector2>& screen, const std::vector<Vector2>& uv,
                            SDL_Texture* texture, Color32 colour) {
    // The same limits as in DrawQuad; one bad point drops the whole fan.
    for (const Vector2& p : screen) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > kFarAway ||
            std::fabs(p.y) > kFarAway)
            return;
    }
    ++stats.quads;
    const float H = static_cast<float>(screenH);
    const SDL_Color tint{colour.r, colour.g, colour.b, colour.a};
    std::vector<SDL_Vertex> v;
    v.reserve(screen.size());
    for (size_t i = 0; i < screen.size(); ++i) {
        // Points without texture coordinates get zeros, which have no effect when there is no
        // texture.
        const Vector2 t = i < uv.size() ? uv[i] : Vector2();
        v.push_back({{screen[i].x, H - screen[i].y}, tint, {t.x, t.y}});
    }
    std::vector<int> indices;
    // Every triangle starts at the first point: five points give (0, 1, 2), (0, 2, 3) and (0, 3,
    // 4).
    for (size_t i = 1; i + 1 < screen.size(); ++i) {
        indices.push_back(0);
        indices.push_back(static_cast<int>(i));
        indices.push_back(static_cast<int>(i + 1));
    }
    if (texture) {
        SDL_SetTextureColorMod(texture, 255, 255, 255);
        SDL_SetTextureAlphaMod(texture, 255);
    }
    SDL_RenderGeometry(renderer, texture, v.data(), static_cast<int>(v.size()), indices.data(),
                       static_cast<int>(indices.size()));
}

SDL_Texture* SceneRenderer::TextureOf(const std::shared_ptr<engine::Texture>& source) {
    if (!source || source->width() <= 0 || source->height() <= 0) return nullptr;
    // Neighbours mostly share a sheet: the last texture of this frame is known (no texture can
    // go while a frame is drawn, the scene holds it).
    if (source.get() == memoSource && source->pixelsVersion() == memoVersion) return memoTexture;
    // Keyed by address, which alone does not identify a texture once its memory is reused; the
    // weak reference settles that below.
    Uploaded& entry = uploadedTextures[source.get()];
    // Another texture at the address of one that is gone.
    if (entry.texture && entry.source.lock() != source) {
        SDL_DestroyTexture(entry.texture);
        entry = Uploaded{};
    }
    if (!entry.texture) {
        entry.texture =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                              source->width(), source->height());
        // The entry stays without a texture, so the next call tries again.
        if (!entry.texture) return nullptr;
        SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(entry.texture, SDL_ScaleModeLinear);
        entry.source = source;
        entry.width = source->width();
        entry.height = source->height();
        // Any value other than the current version would do: it makes the check below upload the
        // pixels of a new texture.
        entry.version = source->pixelsVersion() + 1;  // not yet uploaded
    }
    // Pixels changed later arrive here too, and are uploaded again into the same SDL texture.
    if (entry.version != source->pixelsVersion()) {
        // The renderer's rows run top down; the texture's bottom up.
        const auto& pixels = source->pixelData();
        const size_t w = static_cast<size_t>(entry.width), h = static_cast<size_t>(entry.height);
        std::vector<engine::Color32> flipped(pixels.size());
        for (size_t row = 0; row < h; ++row)
            std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>((h - 1 - row) * w), w,
                        flipped.begin() + static_cast<std::ptrdiff_t>(row * w));
        // The pitch is four bytes per pixel, so Color32 has to be laid out as r, g, b, a in
        // memory, the byte order of RGBA32.
        SDL_UpdateTexture(entry.texture, nullptr, flipped.data(), static_cast<int>(w * 4));
        entry.version = source->pixelsVersion();
        ++uploads;
    }
    // Set only after the upload, so the shortcut above returns a texture whose pixels are current.
    memoSource = source.get();
    memoVersion = entry.version;
    memoTexture = entry.texture;
    return entry.texture;
}

}  // namespace keel::display
