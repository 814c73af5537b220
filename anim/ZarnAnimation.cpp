/*
 * Plays named sprite sequences on a scene renderer or a UI image and offsets a frame when a
 * placement exists under its sprite's name. SetFrames stores a sequence under a key, StartPlay
 * selects one and shows its first frame, and FixedUpdate steps through it, reports frame numbers
 * and runs the completion handler at the end of a cycle. The template base holds this shared state
 * and stepping, and reaches the concrete classes through self() for finding components, showing a
 * frame and placing the parent. Init fills the handles these steps use, so the calls that show or
 * flip run it first.
 */
#include "anim/ZarnAnimation.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "engine/Errors.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/UserCallback.h"
#include "engine/sprite/SpriteRenderer.h"
#include "engine/ui/Image.h"
#include "util/UtilsExtend.h"

namespace keel {

namespace {

// Sprite sizes and placements are in pixels; ZarnAnimation::ShowFrame divides by this to get local
// units.
constexpr float kPixelsPerUnit = 100;

// Blanks at both ends are dropped. Empty text, leftover characters or a value outside the range of
// float throw FormatError.
float ParseDecimal(std::string_view text) {
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
    };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    std::string_view digits = text;
    // std::from_chars accepts a leading minus but no plus, so +12 is cut to 12 first.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    float value = 0;
    const char* end = digits.data() + digits.size();
    auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    // Without the test on ptr, 12px would pass as 12.
    if (digits.empty() || ec != std::errc() || ptr != end) {
        throw engine::FormatError("Input string was not in a correct format: \"" +
                                  std::string(text) + "\"");
    }
    return value;
}

// Clamped to the sequence: below 0 the first frame, at or past the end the last.
const std::shared_ptr<engine::Sprite>& FrameAt(const SpriteList& list, int index) {
    // For an empty list last is -1, a range std::clamp does not allow, so the caller must rule
    // that out first, as ShowSingleFrame does.
    const int last = static_cast<int>(list.size()) - 1;
    return list[static_cast<size_t>(std::clamp(index, 0, last))];
}

}  // namespace

// ---- extendRoleAnition ----

SpriteList* extendRoleAnition::ClearClone(SpriteList* list) {
    if (!list) return nullptr;
    static constexpr std::string_view kClone = "(Clone)";
    // The shared sprites are renamed in place, so other holders see the new name too. Placements
    // are looked up by that name, and a leftover suffix would miss its entry.
    for (auto& sprite : *list) {
        if (!sprite) continue;
        std::string name = sprite->name();
        // The search goes on from the cut, so repeated suffixes go too: Hero(Clone)(Clone) becomes
        // Hero.
        for (size_t at = name.find(kClone); at != std::string::npos; at = name.find(kClone, at)) {
            name.erase(at, kClone.size());
        }
        sprite->SetName(std::move(name));
    }
    return list;
}

// Takes x from the first line and y from the second, keyed by asset name; further lines are
// ignored and a repeated name keeps the last entry. Lines of 12 and 30 with scale 2 give (24,
// -60). One bad number throws and no map is returned.
PlacementMap detail::ReadPlacement(const TextAssetList& textArr, float scale) {
    PlacementMap map;
    for (const auto& asset : textArr) {
        if (!asset) continue;
        std::string text = asset->text();
        // Must come before the split, since lines holds views into text.
        std::erase(text, '\r');
        std::vector<std::string_view> lines;
        std::string_view rest = text;
        for (;;) {
            const size_t at = rest.find('\n');
            lines.push_back(rest.substr(0, at));
            if (at == std::string_view::npos) break;
            rest.remove_prefix(at + 1);
        }
        // Text without a line break is skipped, but a break right after the first line yields an
        // empty second line, which makes ParseDecimal throw.
        if (lines.size() < 2) continue;
        const float x = ParseDecimal(lines[0]);
        const float y = ParseDecimal(lines[1]);
        map[asset->name()] = engine::Vector2(x * scale, -(y * scale));
    }
    return map;
}

// ---- FrameSequenceAnimator ----

namespace detail {

template <class Self, class Target, class Rect>
void FrameSequenceAnimator<Self, Target, Rect>::Start() {
    self().Init();
}

template <class Self, class Target, class Rect>
const SpriteList& FrameSequenceAnimator<Self, Target, Rect>::StoreFrames(const std::string& key,
                                                                         SpriteList sprites,
                                                                         bool clearClone) {
    if (clearClone) extendRoleAnition::ClearClone(&sprites);
    auto& stored = spritesList[key];
    // A new list is made and the old one left unchanged, because played may still hold it and goes
    // on stepping through it until the next selection.
    stored = std::make_shared<const SpriteList>(std::move(sprites));
    return *stored;
}

template <class Self, class Target, class Rect>
bool FrameSequenceAnimator<Self, Target, Rect>::HaveKey(const std::string& key) const {
    return spritesList.contains(key);
}

// Goes back to frame 0. FixedUpdate does not step in Set mode, so the sprite on show then stays.
template <class Self, class Target, class Rect>
Self& FrameSequenceAnimator<Self, Target, Rect>::SetMode(PlayMode m) {
    mode = m;
    curFrame = 0;
    return self();
}

// Leaves the sequence and curFrame alone, so unless the mode is Set, the next step of a playing
// sequence replaces this sprite. The callback receives the current frame number.
template <class Self, class Target, class Rect>
Self& FrameSequenceAnimator<Self, Target, Rect>::SetSprite(
    const std::shared_ptr<engine::Sprite>& sp) {
    self().Init();
    self().ShowFrame(sp);
    ReportFrame(curFrame);
    return self();
}

// Returns false when the callback destroyed this animator, after which no member may be touched.
template <class Self, class Target, class Rect>
bool FrameSequenceAnimator<Self, Target, Rect>::ReportFrame(int32_t frame) {
    if (!actionFrame) return true;
    return engine::CallUserThenAlive(engine::Handle<FrameSequenceAnimator>(this),
                                     "frame animation frame", [&] { actionFrame(frame); });
}

// A forced play locks out unforced ones. The lock outlasts the sequence, since FixedUpdate does
// not clear it; ClearPlay does.
template <class Self, class Target, class Rect>
void FrameSequenceAnimator<Self, Target, Rect>::StartPlay(float speed, const std::string& key,
                                                          bool forcePlay, bool continuePlaying) {
    if (force && !forcePlay) return;
    force = forcePlay;
    self().Init();
    // This is the number of seconds between steps, so a larger value plays slower. It is set
    // before the early return below, so a repeated call can change the pace without a restart.
    interval = speed;
    if (key == playing && continuePlaying) return;
    lastPlayTime = engine::Time::realtimeSinceStartup();
    curFrame = 0;
    played = UtilsExtend::GetValue(spritesList, key);
    // With no sequence or an empty one, the sprite on show stays and FixedUpdate has nothing to
    // step.
    if (played && !played->empty()) {
        self().ShowFrame(played->front());
        if (!ReportFrame(curFrame)) return;  // the callback destroyed this animator
    }
    playing = key;
}

template <class Self, class Target, class Rect>
void FrameSequenceAnimator<Self, Target, Rect>::ShowSingleFrame(const std::string& key,
                                                                int frameIndex) {
    self().Init();
    auto sequence = UtilsExtend::GetValue(spritesList, key);
    if (!sequence || sequence->empty()) return;
    // Goes straight to the target and not through ShowFrame, so the position stays as it was and
    // no frame is reported. Of 4 frames, index 7 shows the fourth.
    if (auto* target = thisImage.get()) target->SetSprite(FrameAt(*sequence, frameIndex));
}

template <class Self, class Target, class Rect>
Self& FrameSequenceAnimator<Self, Target, Rect>::SetPlacement(
    std::shared_ptr<PlacementMap> placement) {
    // Null keeps the current placements. The map is shared, so a change made through another
    // holder takes effect at the next ShowFrame.
    if (placement) placements = std::move(placement);
    return self();
}

template <class Self, class Target, class Rect>
Self& FrameSequenceAnimator<Self, Target, Rect>::SetPlacement(const TextAssetList& textArr) {
    // If reading throws, the assignment is not reached and the old placements stay.
    placements = std::make_shared<PlacementMap>(ReadPlacement(textArr, self().PlacementScale()));
    return self();
}

template <class Self, class Target, class Rect>
Self& FrameSequenceAnimator<Self, Target, Rect>::OnFrame(std::function<void(int32_t)> frameAction) {
    actionFrame = std::move(frameAction);
    return self();
}

// Both kinds of handler share one map, so the latest registration for a key replaces the earlier
// one. The flag true makes this one run once.
template <class Self, class Target, class Rect>
Self& FrameSequenceAnimator<Self, Target, Rect>::OnComplete(std::function<void()> call,
                                                            const std::string& key) {
    completeCall[key] = ZarnEvent{std::move(call), true};
    return self();
}

// The flag false keeps the handler registered, so it runs at the end of each cycle of that key.
template <class Self, class Target, class Rect>
Self& FrameSequenceAnimator<Self, Target, Rect>::OnStepComplete(std::function<void()> call,
                                                                const std::string& key) {
    completeCall[key] = ZarnEvent{std::move(call), false};
    return self();
}

template <class Self, class Target, class Rect>
Self& FrameSequenceAnimator<Self, Target, Rect>::SetHorizontalFlipPic(bool flip) {
    self().Init();
    // Mirroring the parent also mirrors this object's own offset, which ShowFrame rewrites for
    // each frame. fan holds the present state, so asking for the same side twice does not move the
    // parent again.
    if (Rect* parent = parentRect.get()) {
        if (flip && !fan) {
            parent->SetLocalScale({-1, 1, 1});
            Self::PlaceParent(*parent, fanAnchor);
        } else if (!flip && fan) {
            Self::PlaceParent(*parent, parentAnchor);
            parent->SetLocalScale({1, 1, 1});
        }
    }
    fan = flip;
    return self();
}

template <class Self, class Target, class Rect>
void FrameSequenceAnimator<Self, Target, Rect>::ClearPlay() {
    spritesList.clear();
    // Goes through the setter so that the parent is moved back too, not just the flag cleared.
    // Completion handlers, placements and the frame callback survive a clear.
    SetHorizontalFlipPic(false);
    played.reset();
    force = false;
}

// With 3 frames and an interval of 0.1, StartPlay shows frame 0 at time 0, then the steps at about
// 0.1, 0.2 and 0.3 show frames 0, 1 and 2. The completion handler runs in that last step, as soon
// as the last frame is shown.
template <class Self, class Target, class Rect>
void FrameSequenceAnimator<Self, Target, Rect>::FixedUpdate() {
    const float now = engine::Time::realtimeSinceStartup();
    if (now - lastPlayTime < interval) return;
    // Set to now, not moved on by interval, so a stall of 0.35 s at interval 0.1 gives one step
    // and the missed ones are not made up.
    lastPlayTime = now;
    if (mode == PlayMode::Set || !played || played->empty()) return;

    const std::shared_ptr<const SpriteList> sequence = played;  // a callback may replace it
    if (curFrame < 0 || curFrame >= static_cast<int32_t>(sequence->size())) curFrame = 0;
    const std::shared_ptr<engine::Sprite> sprite = (*sequence)[static_cast<size_t>(curFrame)];
    // Here the report comes before the sprite is shown, the reverse of StartPlay.
    if (!ReportFrame(curFrame)) return;  // the callback destroyed this animator
    self().ShowFrame(sprite);
    ++curFrame;
    if (curFrame >= static_cast<int32_t>(sequence->size())) {
        auto found = completeCall.find(playing);
        if (found != completeCall.end()) {
            // Copied because the erase below destroys the stored function. Erasing before the call
            // lets the handler register a new one under the same key without losing it.
            const std::function<void()> call = found->second.a;
            if (found->second.del) completeCall.erase(found);
            if (call && !engine::CallUserThenAlive(engine::Handle<FrameSequenceAnimator>(this),
                                                   "frame animation completion", call)) {
                return;
            }
        }
        // The sequence loops: the next step starts again at the first frame.
        curFrame = 0;
    }
}

}  // namespace detail

// The template's members are defined in this source file, so each animator type built on it needs
// its own instantiation here.
template class detail::FrameSequenceAnimator<ZarnAnimation, engine::SpriteRenderer,
                                             engine::Transform>;
template class detail::FrameSequenceAnimator<ZarnUIAnimation, engine::Image, engine::RectTransform>;

// ---- ZarnAnimation ----

void ZarnAnimation::Init() {
    // The parent's position is recorded on the first call only; recording it again during a flip
    // would take the flipped place for its home.
    if (start) return;
    start = true;
    engine::Transform* own = transform();
    engine::Transform* parent = own->parent();
    parentRect = parent;
    // Recorded and written back in the parent's own (local) frame, so a flip and its undo
    // return the parent exactly to where it was wherever the grandparent stands.
    if (parent) {
        const engine::Vector3 p = parent->localPosition();
        parentAnchor = {p.x, p.y};
    }
    // Both anchors are equal, so a flip mirrors the parent where it stands; the UI version shifts
    // it.
    fanAnchor = parentAnchor;
    thisImage = sceneObject()->GetComponent<engine::SpriteRenderer>();
    selfTransform = own;
}

void ZarnAnimation::PlaceParent(engine::Transform& parent, engine::Vector2 anchor) {
    parent.SetLocalPosition({anchor.x, anchor.y, 0});
}

ZarnAnimation& ZarnAnimation::SetFrames(const std::string& key, SpriteList sprites,
                                        bool clearClone) {
    for (const auto& sprite : StoreFrames(key, std::move(sprites), clearClone)) {
        if (!sprite) continue;
        const engine::Vector2 size = sprite->rect().size();
        // Half the size with y negated is the step from the top left corner to the centre: a 200
        // by 100 sprite gives (100, -50).
        spriteSize[sprite] = {size.x * 0.5f, size.y * -0.5f};
    }
    return *this;
}

void ZarnAnimation::ShowFrame(const std::shared_ptr<engine::Sprite>& sp) {
    if (auto* renderer = thisImage.get()) renderer->SetSprite(sp);
    engine::Transform* own = selfTransform.get();
    if (!own) return;
    if (sp && placements) {
        auto found = placements->find(sp->name());
        if (found != placements->end()) {
            engine::Vector2 half;
            auto size = spriteSize.find(sp);
            if (size != spriteSize.end()) {
                half = size->second;
            } else {  // never registered: its own half size, as registering would record
                half = {sp->rect().width * 0.5f, sp->rect().height * -0.5f};
            }
            // For half size (100, -50) and placement (24, -60) the local position is (1.24, -1.1).
            own->SetLocalPosition({(half.x + found->second.x) / kPixelsPerUnit,
                                   (half.y + found->second.y) / kPixelsPerUnit, 0});
            return;
        }
    }
    // A null sprite or one without a placement goes to the origin, so the offset of the previous
    // frame does not linger.
    own->SetLocalPosition({0, 0, 0});
}

ZarnAnimation& ZarnAnimation::Play(float speed, const std::string& key, bool forcePlay,
                                   bool continuePlaying) {
    StartPlay(speed, key, forcePlay, continuePlaying);
    return *this;
}

// Does not stop a playing sequence, whose next step replaces this frame unless the mode is Set.
ZarnAnimation& ZarnAnimation::Play(const std::string& key, int frameIndex) {
    ShowSingleFrame(key, frameIndex);
    return *this;
}

ZarnAnimation& ZarnAnimation::SetScaleRate(float r) {
    // Placements already read keep the factor they were multiplied by.
    placementScale = r;
    return *this;
}

ZarnAnimation& ZarnAnimation::Clear() {
    // ShowFrame works without these entries, as it then derives the half size from the sprite
    // itself.
    spriteSize.clear();
    ClearPlay();
    return *this;
}

std::shared_ptr<engine::Sprite> ZarnAnimation::HorizontalFlipPic(const engine::Sprite& sp) {
    const engine::Texture* source = sp.texture().get();
    if (!source) throw engine::ArgumentError("sp", "the sprite has no texture");
    const int w = source->width(), h = source->height();
    const auto& pixels = source->GetPixels32();  // throws for an unreadable texture
    auto flipped = std::make_shared<engine::Texture>(w, h);
    std::vector<engine::Color32> out(pixels.size());
    for (int y = 0; y < h; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
        // With w = 4, column 0 takes column 3 and column 1 takes column 2; rows keep their place.
        for (int i = 0; i < w; ++i)
            out[row + static_cast<size_t>(i)] = pixels[row + static_cast<size_t>(w - 1 - i)];
    }
    flipped->SetPixels32(std::move(out));
    flipped->Apply();
    // The copy keeps the source's name, so placements keyed by sprite name still find it.
    return std::make_shared<engine::Sprite>(sp.name(), flipped, sp.rect(), sp.pivot());
}

std::shared_ptr<engine::Texture> ZarnAnimation::VerticalFlipPic(const engine::Texture& texture2d) {
    const int w = texture2d.width(), h = texture2d.height();
    const auto& pixels = texture2d.GetPixels32();
    auto flipped = std::make_shared<engine::Texture>(w, h);
    std::vector<engine::Color32> out(pixels.size());
    for (int i = 0; i < h; ++i) {
        // With h = 3, row 0 takes row 2 and the middle row stays. The source is only read.
        const auto from = pixels.begin() + static_cast<std::ptrdiff_t>(h - 1 - i) * w;
        std::copy(from, from + w, out.begin() + static_cast<std::ptrdiff_t>(i) * w);
    }
    flipped->SetPixels32(std::move(out));
    flipped->Apply();
    return flipped;
}

// ---- ZarnUIAnimation ----

void ZarnUIAnimation::Init() {
    if (start) return;
    start = true;
    auto* own = sceneObject()->rectTransform();
    engine::Transform* parent = transform()->parent();
    auto* parentUi = parent ? parent->sceneObject()->rectTransform() : nullptr;
    parentRect = parentUi;
    if (parentUi) parentAnchor = parentUi->anchoredPosition();
    // A parent at (100, 20) stands at (150, 20) while flipped.
    fanAnchor = {parentAnchor.x + 50, parentAnchor.y};
    thisImage = sceneObject()->GetComponent<engine::Image>();
    selfTransform = own;
    // With the pivot at the top left corner, a placement positions that corner directly, so
    // ShowFrame needs no half size here.
    if (own) own->SetPivot({0, 1});
}

void ZarnUIAnimation::PlaceParent(engine::RectTransform& parent, engine::Vector2 anchor) {
    parent.SetAnchoredPosition(anchor);
}

ZarnUIAnimation& ZarnUIAnimation::SetFrames(const std::string& key, SpriteList sprites,
                                            bool clearClone) {
    StoreFrames(key, std::move(sprites), clearClone);
    return *this;
}

void ZarnUIAnimation::ShowFrame(const std::shared_ptr<engine::Sprite>& sp) {
    if (auto* image = thisImage.get()) {
        image->SetSprite(sp);
        // Frames may differ in size, so the image is resized for each one; a null sprite has no
        // size to take.
        if (sp) image->SetNativeSize();
    }
    engine::RectTransform* own = selfTransform.get();
    if (!own) return;
    if (sp && placements) {
        auto found = placements->find(sp->name());
        if (found != placements->end()) {
            own->SetAnchoredPosition(found->second);
            return;
        }
    }
    own->SetAnchoredPosition({0, 0});
}

ZarnUIAnimation& ZarnUIAnimation::Play(float speed, const std::string& key, bool forcePlay) {
    // Passing false for continuePlaying makes a repeated call with the same key restart the
    // sequence.
    StartPlay(speed, key, forcePlay, false);
    return *this;
}

ZarnUIAnimation& ZarnUIAnimation::PlayFrame(const std::string& key, int frameIndex) {
    ShowSingleFrame(key, frameIndex);
    return *this;
}

ZarnUIAnimation& ZarnUIAnimation::Clear() {
    ClearPlay();
    return *this;
}

}  // namespace keel
