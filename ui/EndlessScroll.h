// A recycling list view on a scroll rect: any number of items of their own sizes shown with a fixed
// pool of views made from one template, pull labels at both ends with a pull report on release,
// extending the list at either end in place, and an animated scroll to either end.
//
// Item i is always held by the view in slot i mod L (L views); a view's name is its item's index.
//
// Decisions where the rules leave a choice, or where they would fail:
// - Setup runs before the first frame (or at the first initialisation if that comes first) rather
//   than in the creation hook: a list added by code gets its direction, label sizes and texts
//   after it was added, and its labels must be made from those.
// - No items, or items whose average size is below 1: an initialisation with no items makes no
//   views (the pool is made by the first initialisation that has items), and an average below 1
//   counts as 1, so the pool stays bounded by the list's viewport.
// - A first item no longer than the top padding (vertical): the scroll bucket would divide by 0;
//   the bucket size is taken as at least 1 unit.
// - Horizontal list at its start: it re-initialises, as the vertical list does, when the view in
//   slot 0 lies more than 10 units right of LeftPadding.
// - Extending a horizontal list: the start is found with the same sign change its recycling
//   uses (the distance scrolled from the left edge), so both directions start alike.
// - When extending finds no earlier item (the window starts at item 0), filling starts at item 0,
//   so the first item keeps its view.
// - Recycle(index): the views are laid out again from the window's first item (lowered so that the
//   window stays full at the end of the list), whatever the index and whether a view held it, so
//   every item in view keeps a view and every view its item's name; re-laying out from the slot
//   number would take the views of the items before the removed one away while they are on
//   screen, and skipping the re-layout when no view held the item would leave the views named
//   after the items they held before the removal.
// - The views always hold what shows in the viewport. When the item just before the held ones
//   shows (scrolling back, before the next bucket), the backward move is made at once; when more
//   is missing at either end (a fling faster than one view per bucket), the views are laid out
//   again from the item at the viewport's start (L views refilled, once). The per-bucket rule
//   alone leaves a blank strip at the start while scrolling back, and a blank viewport once a
//   fast fling stops.
// - Pull amount at the end: a list longer than its viewport that rests exactly at an end (after
//   MoveToSide or a jump) reads a normalised position of exactly 0 or 1; that is no pull, so the
//   end label stays hidden. The amount is then measured from that resting position. Lists no
//   longer than the viewport measure it from their rest position 0, as the rule says.
// - MoveToSide: after its last step the animation sets the position to the end itself; its
//   progress grows by frame time × 4 and seldom lands on exactly 1, so the last step alone stopped
//   up to one frame's share of the list short (at 60 fps, 6% of it), depending on frame timing.
// - A fill or size callback that reloads, removes or clears the items stops the loop that was
//   laying the views out or measuring the items (the change has done that for the new data); one
//   that destroys the list stops it as well.
// - A content destroyed by other code: the operations that lay the views out warn and do nothing.
// - Labels use LabelsFont, "Arial.ttf" when it is empty at setup. Label texts are only written
//   when they change.
// - Label texts, paddings, spacing, thresholds, font, template and direction are the caller's (or
//   the UI template's) settings; unset, the texts are empty, paddings and spacing 0, no end
//   offers pulling, LabelOffset is 80 and PullValue 1.5, the list vertical.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Handle.h"
#include "engine/Math.h"
#include "engine/Rect.h"
#include "engine/ui/UIEventHandler.h"

namespace keel::engine {
class RectTransform;
class SceneObject;
class ScrollRect;
class Template;
class Text;
}  // namespace keel::engine

namespace keel {

class EndlessScroll : public engine::Component, public engine::UIEventHandler {
public:
    enum class Direction { Top = 0, Bottom = 1, Left = 2, Right = 3 };
    enum class ScrollType { Vertical = 0, Horizontal = 1 };
    using HeightItem = std::function<int32_t(int32_t)>;
    using WidthItem = std::function<int32_t(int32_t)>;

    static constexpr int UPDATE_TIME_DIFF = 500;
    static constexpr float SCROLL_SPEED = 50;
    static constexpr float SCROLL_DURATION = 0.25f;

    HeightItem OnHeight;
    WidthItem OnWidth;
    std::function<void(int32_t, engine::SceneObject*)> OnFill;
    std::function<void(Direction)> OnPull;
    std::shared_ptr<engine::Template> ItemTemplate;
    int32_t TopPadding = 0, BottomPadding = 0, LeftPadding = 0, RightPadding = 0;
    int32_t ItemSpacing = 0;
    std::string LabelsFont;
    std::string TopPullLabel, TopReleaseLabel, BottomPullLabel, BottomReleaseLabel;
    std::string LeftPullLabel, LeftReleaseLabel, RightPullLabel, RightReleaseLabel;
    bool IsPullTop = false, IsPullBottom = false, IsPullLeft = false, IsPullRight = false;
    float PullValue = 1.5f;
    float LabelOffset = 80;
    // Weak: labels destroyed by other code (a game tidying the viewport) are passed over.
    engine::Handle<engine::Text> TopLabel;
    engine::Handle<engine::Text> BottomLabel;
    engine::Handle<engine::Text> LeftLabel;
    engine::Handle<engine::Text> RightLabel;
    ScrollType Type = ScrollType::Vertical;

    void Start() override;
    void Update() override;
    void OnDestroy() override;
    // Takes the drop: a drag released over the list reports a pending pull.
    bool HandlesEvent(engine::UIEventType type) const override;
    void OnUIEvent(engine::UIEventType type, engine::UIEventData& data) override;

    void InitData(int32_t count);
    void ApplyDataTo(int32_t count, int32_t newCount, Direction direction);
    void MoveToSide(Direction direction);
    void Recycle(int32_t index);
    void RecycleAll();
    void UpdateVisible();
    void RefreshViews();
    void Clear();

    // What the list holds now (for callers and tests).
    int32_t count() const { return _count; }
    int viewCount() const { return static_cast<int>(_views.size()); }
    engine::SceneObject* view(int slot) const;
    // The item's offset along the list in the content (vertical: negative, downward).
    float positionOf(int32_t index) const;
    int32_t firstHeldItem() const { return _previousPosition; }

private:
    bool vertical() const { return Type == ScrollType::Vertical; }
    std::vector<int32_t>& sizes() { return vertical() ? _heights : _widths; }
    const std::vector<int32_t>& sizes() const { return vertical() ? _heights : _widths; }
    // Distance of item i's leading edge from the content's start (positive both ways).
    float ItemStart(int32_t i) const;
    float ItemEnd(int32_t i) const {
        return ItemStart(i) + static_cast<float>(sizes()[static_cast<size_t>(i)]);
    }
    // How far the content is scrolled from its start along the list.
    float Scrolled() const;
    void SetScrolled(float distance);
    float ContainerLength() const;

    bool Setup();
    void AssignDefaultFont();
    engine::Text* MakeLabel(const char* name, const std::string& text);
    void PlaceLabels();
    // The content length; none when a size callback destroyed the list or changed its data.
    std::optional<float> CalcSizesPositions(int32_t count);
    // False, with a warning, once other code destroyed the scroll rect's content.
    bool HasContent() const;
    void SetContentLength(float length);
    bool CreateViews();
    // Shows item k in its slot: place, size, name, fill. False when the fill destroyed the list or
    // changed its data (then that change laid the views out, and the caller's loop must stop).
    bool Place(int slot, int32_t k);
    void Hide(int slot);
    void MoveDataTo(int32_t index, float length);
    // Makes `first` the window's first item and lays the views out for it.
    void LayWindowFrom(int32_t first, float length);
    int32_t Candidate(float offset) const;
    // Brings the item at the viewport's start into the window when the bucket rule cannot.
    bool FollowFastScroll(float scrolled);
    void OnScrollChanged(engine::Vector2 normalized);
    void ShowLabel(const engine::Handle<engine::Text>& label, bool shown, const std::string& text);
    void OnDrop();
    engine::FrameTask ScrollToSide(Direction direction);

    engine::Handle<engine::ScrollRect> _scroll;
    engine::Handle<engine::RectTransform> _content;
    engine::Rect _container;
    std::vector<engine::RectTransform*> _rects;
    std::vector<engine::Handle<engine::SceneObject>> _views;
    bool _isCanLoadUp = false, _isCanLoadDown = false, _isCanLoadLeft = false,
         _isCanLoadRight = false;
    int32_t _previousPosition = 0;
    int32_t _count = 0;
    std::vector<int32_t> _heights, _widths;  // by item index
    std::vector<float> _positions;           // by item index
    std::chrono::system_clock::time_point _lastMoveTime{};
    bool _moved = false;  // a scroll-to-end request was accepted before
    float _previousScrollPosition = 0;
    int32_t _saveStepPosition = 0;
    bool init = false;
    uint64_t valueChangedId = 0;
    uint64_t _dataChanges = 0;  // counts the calls that change the items or the views
};

}  // namespace keel
