/*
 * Shows a long vertical or horizontal list with a small pool of reused views. InitData asks the
 * size callback about each item, fills the size and position tables, makes the views and lays out
 * the first items; Update then moves views along as the content scrolls. Item k goes into slot k %
 * viewCount(), and _previousPosition is the first item of the window. User callbacks may change
 * the data or destroy the list, so data changes raise _dataChanges, and a layout pass that finds
 * it changed after a callback stops. OnScrollChanged judges pulls past an end and OnDrop reports
 * them.
 */
#include "ui/EndlessScroll.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "engine/Assert.h"
#include "engine/Log.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/UserCallback.h"
#include "engine/template/Template.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"

namespace keel {

using engine::RectTransform;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;

namespace {

constexpr auto kVerticalAxis = RectTransform::Axis::Vertical;
constexpr auto kHorizontalAxis = RectTransform::Axis::Horizontal;

// The item a view holds, from its name; -1 when the name is not an index.
int32_t HeldItem(const SceneObject* view) {
    const std::string& name = view->name();
    int32_t index = -1;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), index);
    // The whole name must parse: "12" gives 12, while "12a" and an empty name give -1.
    return error == std::errc() && end == name.data() + name.size() ? index : -1;
}

}  // namespace

void EndlessScroll::Start() {
    Setup();
}

void EndlessScroll::OnDestroy() {
    // The listener holds a bare this, so it must not outlive the list.
    if (_scroll && valueChangedId) _scroll->onValueChanged().Remove(valueChangedId);
}

// Null both for a slot out of range and for a view that other code has destroyed, so callers test
// the result.
SceneObject* EndlessScroll::view(int slot) const {
    return slot >= 0 && slot < viewCount() ? _views[static_cast<size_t>(slot)].get() : nullptr;
}

float EndlessScroll::positionOf(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < _positions.size()
               ? _positions[static_cast<size_t>(index)]
               : 0;
}

// Vertical positions are stored negative, as y falls down the content; the sign is turned here so
// that both directions measure a growing distance from the content's start. The index is not
// checked.
float EndlessScroll::ItemStart(int32_t i) const {
    const float p = _positions[static_cast<size_t>(i)];
    return vertical() ? -p : p;
}

// The distance scrolled from the start, growing towards the end in both directions: a vertical
// content moves up (y grows), a horizontal one moves left (x falls).
float EndlessScroll::Scrolled() const {
    const Vector2 at = _content->anchoredPosition();
    return vertical() ? at.y : -at.x;
}

void EndlessScroll::SetScrolled(float distance) {
    const Vector2 at = _content->anchoredPosition();
    _content->SetAnchoredPosition(vertical() ? Vector2(at.x, distance) : Vector2(-distance, at.y));
}

float EndlessScroll::ContainerLength() const {
    return vertical() ? _container.height : _container.width;
}

// Setup -----------------------------------------------------------------------------------------

bool EndlessScroll::Setup() {
    // Start, InitData and ApplyDataTo all come through here, so data may be set before Start has
    // run, and the listener and labels are still made once.
    if (init) return true;
    auto* scroll = sceneObject()->GetComponent<engine::ScrollRect>();
    RectTransform* viewport = scroll ? scroll->viewRect() : nullptr;
    if (!viewport || viewport->childCount() == 0) return false;  // tried again at InitData
    init = true;
    // The pool size and the viewport's far end are worked out from this rect, as it is at setup.
    _container = sceneObject()->rectTransform()->rect();
    _scroll = scroll;
    valueChangedId =
        scroll->onValueChanged().Add([this](Vector2 normalized) { OnScrollChanged(normalized); });
    // Null when the first child is not a RectTransform; init stays true, and HasContent then stops
    // the data methods before they use the content.
    _content = dynamic_cast<RectTransform*>(viewport->GetChild(0));
    if (LabelsFont.empty()) AssignDefaultFont();
    PlaceLabels();
    return true;
}

void EndlessScroll::AssignDefaultFont() {
    LabelsFont = "Arial.ttf";
}

engine::Text* EndlessScroll::MakeLabel(const char* name, const std::string& text) {
    // The parent is the viewport, not the content, so a label stays at its edge while the items
    // move.
    SceneObject* object = SceneObject::CreateUI(name, _scroll->viewRect());
    auto* label = object->AddComponent<engine::Text>();
    label->SetFont(LabelsFont);
    label->SetFontSize(24);
    label->SetAlignment(engine::TextAnchor::MiddleCenter);
    label->SetText(text);
    object->transform()->SetLocalScale(Vector3::one);
    object->SetActive(false);
    return label;
}

void EndlessScroll::PlaceLabels() {
    // A strip LabelOffset long across the list at each end (the horizontal ones twice as long).
    struct Strip {
        Vector2 pivot, anchorMin, anchorMax, offsetMin, offsetMax;
        bool atOrigin;
    };
    auto shape = [](engine::Text* label, const Strip& s) {
        RectTransform* rect = label->sceneObject()->rectTransform();
        if (s.atOrigin) rect->SetPosition(Vector3::zero);
        rect->SetPivot(s.pivot);
        rect->SetAnchorMin(s.anchorMin);
        rect->SetAnchorMax(s.anchorMax);
        rect->SetOffsetMin(s.offsetMin);
        rect->SetOffsetMax(s.offsetMax);
        // Puts the pivot on the anchored edge. The left strip, for example, is first set from -2 *
        // o to 0, outside the viewport; with its pivot at x 0 this moves it to 0 to 2 * o, inside,
        // where a pulled content leaves a gap.
        rect->SetAnchoredPosition(Vector2::zero);
    };
    const float o = LabelOffset;
    if (vertical()) {
        TopLabel = MakeLabel("TopLabel", TopPullLabel);
        shape(TopLabel.get(), {{0.5f, 1}, {0, 1}, {1, 1}, {0, -o}, {0, 0}, false});
        BottomLabel = MakeLabel("BottomLabel", BottomPullLabel);
        shape(BottomLabel.get(), {{0.5f, 0}, {0, 0}, {1, 0}, {0, 0}, {0, o}, true});
    } else {
        LeftLabel = MakeLabel("LeftLabel", LeftPullLabel);
        shape(LeftLabel.get(), {{0, 0.5f}, {0, 0}, {0, 1}, {-2 * o, 0}, {0, 0}, false});
        RightLabel = MakeLabel("RightLabel", RightPullLabel);
        shape(RightLabel.get(), {{1, 0.5f}, {1, 0}, {1, 1}, {0, 0}, {2 * o, 0}, true});
    }
}

// Sizes, views and placement --------------------------------------------------------------------

std::optional<float> EndlessScroll::CalcSizesPositions(int32_t count) {
    // A copy: the callback may replace itself while it runs.
    const std::function<int32_t(int32_t)> sizeOf = vertical() ? OnHeight : OnWidth;
    std::vector<int32_t>& table = sizes();
    table.clear();
    _positions.clear();
    table.reserve(static_cast<size_t>(count));
    _positions.reserve(static_cast<size_t>(count));
    const float padStart = static_cast<float>(vertical() ? TopPadding : LeftPadding);
    const float padEnd = static_cast<float>(vertical() ? BottomPadding : RightPadding);
    const engine::Handle<EndlessScroll> self(this);
    const uint64_t changes = _dataChanges;
    double sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t size = 0;
        if (sizeOf) {
            // A callback that destroyed the list or changed its data ends this pass: the tables
            // are gone, or belong to the change, which laid the views out itself.
            if (!engine::CallUserThenAlive(self, "EndlessScroll item size",
                                           [&] { size = sizeOf(i); }) ||
                _dataChanges != changes)
                return std::nullopt;
        }
        table.push_back(size);
        const float at = static_cast<float>(sum) + padStart + static_cast<float>(i * ItemSpacing);
        _positions.push_back(vertical() ? -at : at);
        sum += size;
    }
    const float spacing = count > 0 ? static_cast<float>(ItemSpacing) * (count - 1) : 0;
    return static_cast<float>(sum) + padStart + padEnd + spacing;
}

bool EndlessScroll::HasContent() const {
    if (_content) return true;
    engine::LogWarning("EndlessScroll: the scroll rect's content was destroyed");
    return false;
}

void EndlessScroll::SetContentLength(float length) {
    _content->SetSizeWithCurrentAnchors(vertical() ? kVerticalAxis : kHorizontalAxis, length);
}

// Makes the pool once; later calls return at once until Clear empties it, so new sizes do not
// change the number of views. An empty size table counts as success with no views. The tables must
// be filled first, as the number of views comes from them.
bool EndlessScroll::CreateViews() {
    const std::vector<int32_t>& table = sizes();
    if (!_views.empty() || table.empty()) return true;
    if (!ItemTemplate) {
        engine::LogWarning("EndlessScroll: no item template is set");
        return false;
    }
    int64_t sum = 0;
    for (int32_t s : table)
        sum += s;
    // At least 1, so that items of size 0 do not lead to a division by zero.
    const int64_t average = std::max<int64_t>(1, sum / static_cast<int64_t>(table.size()));
    // Enough views of average size to fill the container, and four to spare: a length of 800 with
    // an average of 100 gives 8 + 4 = 12.
    const int count = static_cast<int>(std::lround(ContainerLength() / average)) + 4;
    _views.reserve(static_cast<size_t>(count));
    _rects.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        SceneObject* object = ItemTemplate->Instantiate(_content.get());
        RectTransform* rect = object->rectTransform();
        if (!rect) {
            engine::LogWarning("EndlessScroll: the item template is not a UI element");
            engine::DestroyImmediate(object);
            return false;
        }
        rect->SetLocalScale(Vector3::one);
        rect->SetLocalPosition(Vector3::zero);
        if (vertical()) {
            // The pivot and anchors sit at the content's start edge, so an anchored position is
            // the item's start, just as _positions holds it. Across the list the view stretches
            // with the content.
            rect->SetPivot({0.5f, 1});
            rect->SetAnchorMin({0, 1});
            rect->SetAnchorMax({1, 1});
        } else {
            rect->SetPivot({0, 0.5f});
            rect->SetAnchorMin({0, 0});
            rect->SetAnchorMax({0, 1});
        }
        rect->SetOffsetMin(Vector2::zero);
        rect->SetOffsetMax(Vector2::zero);
        _views.emplace_back(object);
        _rects.push_back(rect);
    }
    return true;
}

// Moves the slot's view to item k, names it after k and has OnFill fill it. False means that
// OnFill destroyed the list or changed its data: the caller must return without touching a member,
// since the list may be gone or already laid out anew.
bool EndlessScroll::Place(int slot, int32_t k) {
    RectTransform* rect = _rects[static_cast<size_t>(slot)];
    SceneObject* object = _views[static_cast<size_t>(slot)].get();
    if (!object) return true;  // destroyed by other code: nothing to place
    const Vector2 at = rect->anchoredPosition();
    const float position = _positions[static_cast<size_t>(k)];
    const float size = static_cast<float>(sizes()[static_cast<size_t>(k)]);
    if (vertical()) {
        rect->SetAnchoredPosition({at.x, position});
        rect->SetSizeWithCurrentAnchors(kVerticalAxis, size);
    } else {
        rect->SetAnchoredPosition({position, at.y});
        rect->SetSizeWithCurrentAnchors(kHorizontalAxis, size);
    }
    object->SetActive(true);
    // Set before OnFill, as UpdateVisible and Recycle later find the view's item by this name.
    object->SetName(std::to_string(k));
    if (!OnFill) return true;
    const engine::Handle<EndlessScroll> self(this);
    const uint64_t changes = _dataChanges;
    return engine::CallUserThenAlive(self, "EndlessScroll OnFill", [&] { OnFill(k, object); }) &&
           _dataChanges == changes;
}

void EndlessScroll::Hide(int slot) {
    if (SceneObject* object = view(slot)) object->SetActive(false);
}

// Initialisation and data changes ---------------------------------------------------------------

void EndlessScroll::InitData(int32_t count) {
    KEEL_ASSERT_MAIN_THREAD();
    // Raised before any callback runs, so that an outer pass, whose callback made this call, sees
    // the change when the callback returns.
    ++_dataChanges;
    if (!Setup()) {
        engine::LogWarning("EndlessScroll: no scroll rect with a content on this object");
        return;
    }
    if (!HasContent()) return;
    count = std::max<int32_t>(0, count);
    const std::optional<float> length = CalcSizesPositions(count);
    // Sizes come before views, because the pool is measured from them. The window and count below
    // are written only once both steps have succeeded; a pass cut short leaves them to the change
    // that cut it.
    if (!length || !CreateViews()) return;
    _previousPosition = 0;
    _count = count;
    SetContentLength(*length);
    SetScrolled(0);
    const engine::Handle<EndlessScroll> self(this);
    for (int slot = 0; slot < viewCount(); ++slot) {
        if (slot < count) {
            if (!Place(slot, slot)) return;
        } else {
            Hide(slot);
        }
    }
}

// Takes the new total and how many of those items were added at the given end, then sets the
// scroll position so that the earlier items stay in sight. Both counts are clamped, so newCount
// never exceeds count.
void EndlessScroll::ApplyDataTo(int32_t count, int32_t newCount, Direction direction) {
    KEEL_ASSERT_MAIN_THREAD();
    ++_dataChanges;
    if (!Setup() || !HasContent()) return;
    count = std::max<int32_t>(0, count);
    newCount = std::clamp<int32_t>(newCount, 0, count);
    _count = count;
    // When the pool can hold the whole list, or there is no pool yet, the list is laid out from
    // its start. Past this point count is greater than viewCount(), which is above 0, so the
    // remainders and table lookups below have valid operands.
    if (viewCount() >= count || _views.empty()) {
        InitData(count);
        return;
    }
    const std::optional<float> found = CalcSizesPositions(count);
    if (!found) return;
    const float length = *found;
    SetContentLength(length);
    const std::vector<int32_t>& table = sizes();
    double added = 0;
    if (direction == Direction::Top || direction == Direction::Left) {
        for (int32_t i = 0; i < newCount; ++i)
            added += table[static_cast<size_t>(i)] + ItemSpacing;
        // Skips exactly the new items: three of size 100 with spacing 10 give 330, which puts the
        // old first item where it would rest at the start of the list.
        SetScrolled(static_cast<float>(added));
        _previousPosition = newCount;
    } else {
        for (int32_t i = count - newCount; i < count; ++i)
            added += table[static_cast<size_t>(i)] + ItemSpacing;
        // Ends the viewport where the new items begin: with a length of 2000, 330 added and a
        // container of 800 the offset is 870, so 870 to 1670 shows.
        SetScrolled(length - static_cast<float>(added) - ContainerLength());
    }
    _previousPosition = std::min(_previousPosition, count - 1);
    int32_t first = Candidate(Scrolled() - static_cast<float>(ItemSpacing));
    if (first < 0) {
        _previousPosition = 0;
        first = 0;
    }
    const int32_t last = std::min<int32_t>(count, first + viewCount());
    for (int32_t j = first; j < last; ++j) {
        if (!Place(j % viewCount(), j)) return;
    }
}

// Fills the pool with consecutive items from index. When p reaches _count it stays there, so the
// remaining turns name and hide that one slot: with 5 items, 8 views and index 0, slots 0 to 4 are
// placed, slot 5 is hidden, and slots 6 and 7 keep their state.
void EndlessScroll::MoveDataTo(int32_t index, float length) {
    SetContentLength(length);
    int32_t p = index;
    for (int i = 0; i < viewCount(); ++i) {
        const int slot = p % viewCount();
        if (p < _count) {
            if (!Place(slot, p)) return;
            ++p;
        } else {
            if (SceneObject* object = view(slot)) object->SetName(std::to_string(p));
            Hide(slot);
        }
    }
}

void EndlessScroll::LayWindowFrom(int32_t first, float length) {
    // The inner max keeps the clamp's range valid when the list is empty. With 20 items and 12
    // views, first 15 makes _previousPosition 15 while the views hold items 8 to 19.
    _previousPosition = std::clamp<int32_t>(first, 0, std::max<int32_t>(0, _count - 1));
    // Near the end the views hold the last L items while the window's first item moves on.
    MoveDataTo(std::min<int32_t>(_previousPosition, std::max<int32_t>(0, _count - viewCount())),
               length);
}

// Takes one item out of the list. The size callback is asked again about the remaining _count - 1
// items by their new indices, so the caller's own data must already be without the removed one.
void EndlessScroll::Recycle(int32_t index) {
    ++_dataChanges;
    if (!HasContent()) return;
    _count = std::max<int32_t>(0, _count - 1);
    const std::optional<float> length = CalcSizesPositions(_count);
    if (!length || _views.empty()) return;
    const std::string name = std::to_string(index);
    for (int slot = 0; slot < viewCount(); ++slot) {
        SceneObject* object = view(slot);
        if (object && object->name() == name) Hide(slot);
    }
    // Every later item moved down one index, whether a view held the removed one or not.
    LayWindowFrom(_previousPosition, *length);
}

// Empties the list but keeps the views for the next InitData; with the count at 0, Update does
// nothing.
void EndlessScroll::RecycleAll() {
    ++_dataChanges;
    _count = 0;
    for (int slot = 0; slot < viewCount(); ++slot)
        Hide(slot);
}

// Fills the held items again in place, without asking for sizes or moving a view. OnFill may
// change the data here: the pass goes on, reading viewCount() and _count afresh on each turn, and
// ends early only when the list is destroyed.
void EndlessScroll::UpdateVisible() {
    for (int slot = 0; slot < viewCount(); ++slot) {
        SceneObject* object = view(slot);
        if (!object) continue;
        if (slot >= _count) {
            object->SetActive(false);
            continue;
        }
        object->SetActive(true);
        const int32_t item = HeldItem(object);
        if (item < 0 || item >= _count || !OnFill) continue;
        const engine::Handle<EndlessScroll> self(this);
        if (!engine::CallUserThenAlive(self, "EndlessScroll OnFill", [&] { OnFill(item, object); }))
            return;
    }
}

// The views are made again, with the sizes of the last initialisation, and left empty and hidden
// with the item count 0: the caller's next InitData fills them.
void EndlessScroll::RefreshViews() {
    KEEL_ASSERT_MAIN_THREAD();
    if (!HasContent()) return;
    // Clear leaves the size tables alone, and CreateViews reads them to decide how many views to
    // make.
    Clear();
    if (!Setup() || !CreateViews()) return;
    for (int slot = 0; slot < viewCount(); ++slot)
        Hide(slot);
}

void EndlessScroll::Clear() {
    KEEL_ASSERT_MAIN_THREAD();
    ++_dataChanges;
    for (auto& object : _views) {
        if (!object) continue;
        object->SetActive(false);
        engine::Destroy(object.get());
    }
    _views.clear();
    _rects.clear();
    _count = 0;
}

// Recycling while scrolling ---------------------------------------------------------------------

int32_t EndlessScroll::Candidate(float offset) const {
    return offset > ItemEnd(_previousPosition) ? _previousPosition + 1 : _previousPosition - 1;
}

// Catches a scroll that outran the single steps of Update, leaving a gap at either end of the
// viewport. True means that the views were dealt with and Update must stop for this frame.
bool EndlessScroll::FollowFastScroll(float scrolled) {
    const int32_t L = viewCount();
    // The items the views hold: from the window's first item, or the last L at the end.
    const int32_t first = std::min(_previousPosition, std::max<int32_t>(0, _count - L));
    const int32_t last = std::min(_count, first + L) - 1;
    auto shows = [&](int32_t i) { return ItemEnd(i) > scrolled; };
    // An item just before the held ones still reaches into the viewport. With 12 views and
    // _previousPosition 10 the views hold 10 to 21, so this asks about item 9, and the test for
    // ahead below asks about item 22.
    const bool behind = first >= 1 && shows(first - 1);
    if (behind && first == _previousPosition && !(first >= 2 && shows(first - 2))) {
        // One item back: the backward move the next bucket would make, made now.
        if (Place((first - 1) % L, first - 1)) _previousPosition = first - 1;
        // True even when Place failed: its callback then changed or destroyed the list, and Update
        // must not go on.
        return true;
    }
    const bool ahead = last + 1 < _count && scrolled + ContainerLength() > ItemStart(last + 1);
    if (!behind && !ahead) return false;
    // The first item that shows at the viewport's start.
    int32_t low = 0, high = _count - 1;
    // A binary search, which relies on item ends never decreasing along the list. If no item
    // reaches past the viewport's start, it settles on the last one.
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if (shows(mid)) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    // No size has changed, so the content keeps its present length.
    LayWindowFrom(low, vertical() ? _content->rect().height : _content->rect().width);
    return true;
}

void EndlessScroll::Update() {
    if (_count <= 0 || _views.empty() || !_content || !_scroll) return;
    const float offset = Scrolled() - static_cast<float>(ItemSpacing);
    const float padStart = static_cast<float>(vertical() ? TopPadding : LeftPadding);
    const SceneObject* slot0 = view(0);  // none when other code destroyed it
    const Vector2 first = slot0 ? slot0->rectTransform()->anchoredPosition() : Vector2::zero;
    const float firstStart = vertical() ? -first.y : first.x;
    // The content is back at its start, but slot 0 lies more than 10 past the padding, so it holds
    // a later item than 0, for instance item 12 of a pool of 12. The list is laid out again from
    // the first item.
    if (slot0 && offset <= 0 && firstStart > padStart + 10) {
        InitData(_count);
        return;
    }
    if (offset < 0 || _previousPosition < 0 || _previousPosition >= _count) return;
    if (FollowFastScroll(Scrolled())) return;
    int32_t candidate = Candidate(offset);

    const std::vector<int32_t>& table = sizes();
    int32_t divisor =
        static_cast<int32_t>(std::trunc(_positions[0] + static_cast<float>(table[0])));
    if (divisor == 0) divisor = 1;
    // Counted in floats first: a content placed past what an int counts (or at no number at all)
    // is in the last bucket.
    const float buckets = std::trunc((offset + offset / 1.25f) / static_cast<float>(divisor));
    const int32_t bucket = buckets < static_cast<float>(std::numeric_limits<int32_t>::max())
                               ? static_cast<int32_t>(buckets)
                               : std::numeric_limits<int32_t>::max();
    if (bucket == _saveStepPosition) return;
    // Stored before the velocity is read, so a bucket entered at zero velocity is used up without
    // a step.
    _saveStepPosition = bucket;

    const Vector2 velocity = _scroll->velocity();
    if (candidate < 0 || candidate == _previousPosition ||
        (vertical() ? velocity.y : velocity.x) == 0)
        return;
    int32_t k = 0;
    int slot = 0;
    const int L = viewCount();
    // Forward, the view of the item leaving the window goes to the far end: with 12 views and
    // _previousPosition 3, slot 3 passes from item 3 to item 15.
    if (candidate > _previousPosition) {
        candidate = _previousPosition + 1;
        k = candidate + L - 1;
        slot = ((candidate - 1) % L + L) % L;
        // No item is left to load at the end, so only the window's first item moves on and the
        // views keep the last items.
        if (k >= _count) {
            _previousPosition = candidate;
            return;
        }
    } else {
        // Backward, the last view comes to the front: from _previousPosition 4, slot 3 passes from
        // item 15 to item 3. Near the end of the list the slot already holds k and is just filled
        // again.
        candidate = _previousPosition - 1;
        k = candidate;
        slot = candidate % L;
    }
    if (!Place(slot, k)) return;
    _previousPosition = candidate;
}

// Pull labels and pull reports ------------------------------------------------------------------

void EndlessScroll::ShowLabel(const engine::Handle<engine::Text>& label, bool shown,
                              const std::string& text) {
    // The labels of the other direction are never made, and a label may have been destroyed.
    if (!label) return;
    if (shown && label->text() != text) label->SetText(text);
    label->sceneObject()->SetActive(shown);
}

// Works out how far the content is pulled past each end, shows the label there, and arms the flag
// that OnDrop reads. With LabelOffset 40 and PullValue 1.5, a vertical list at y -50 shows the
// pull text; at -70, beyond 60, it shows the release text and arms _isCanLoadUp.
void EndlessScroll::OnScrollChanged(Vector2 normalized) {
    if (vertical()) {
        _isCanLoadUp = _isCanLoadDown = false;
    } else {
        _isCanLoadLeft = _isCanLoadRight = false;
    }
    if (_views.empty() || !_content) return;
    const Vector2 at = _content->anchoredPosition();
    const float o = LabelOffset, release = LabelOffset * PullValue;
    // A content no longer than the viewport always reads as at an end and rests at 0; a longer
    // one reads exactly 0 or 1 only when it rests at an end, which is no pull.
    const RectTransform* view = _scroll->viewRect();
    const engine::Rect contentRect = _content->rect();
    const bool fits = view && (vertical() ? contentRect.height <= view->rect().height
                                          : contentRect.width <= view->rect().width);
    if (vertical()) {
        const float v = normalized.y, y = at.y;
        float b = 0;
        if ((v == 1 || v == 0) && fits) {
            b = y;
        } else if (v < 0) {
            // Below 0 the content is past its bottom end, and the pull is counted from the last
            // position recorded before that: from 1000 to 1050 it is 50.
            b = y - _previousScrollPosition;
        } else {
            _previousScrollPosition = y;
        }
        const bool top = y < -o && IsPullTop;
        _isCanLoadUp = top && y < -release;
        ShowLabel(TopLabel, top, _isCanLoadUp ? TopReleaseLabel : TopPullLabel);
        const bool bottom = b > o && IsPullBottom;
        _isCanLoadDown = bottom && b > release;
        ShowLabel(BottomLabel, bottom, _isCanLoadDown ? BottomReleaseLabel : BottomPullLabel);
    } else {
        const float h = normalized.x, x = at.x;
        float r = 0;
        if ((h == 1 || h == 0) && fits) {
            r = x;
        } else if (h > 1) {
            // The right end mirrors this: past 1, x keeps falling, so the pull is negative and is
            // compared with -o and -release.
            r = x - _previousScrollPosition;
        } else {
            _previousScrollPosition = x;
        }
        const bool left = x > o && IsPullLeft;
        _isCanLoadLeft = left && x > release;
        ShowLabel(LeftLabel, left, _isCanLoadLeft ? LeftReleaseLabel : LeftPullLabel);
        const bool right = r < -o && IsPullRight;
        _isCanLoadRight = right && r < -release;
        ShowLabel(RightLabel, right, _isCanLoadRight ? RightReleaseLabel : RightPullLabel);
    }
}

bool EndlessScroll::HandlesEvent(engine::UIEventType type) const {
    return type == engine::UIEventType::Drop;
}

void EndlessScroll::OnUIEvent(engine::UIEventType type, engine::UIEventData&) {
    if (type == engine::UIEventType::Drop) OnDrop();
}

void EndlessScroll::OnDrop() {
    std::optional<Direction> pulled;
    if (vertical()) {
        if (_isCanLoadUp) {
            pulled = Direction::Top;
        } else if (_isCanLoadDown) {
            pulled = Direction::Bottom;
        }
        _isCanLoadUp = _isCanLoadDown = false;
    } else {
        if (_isCanLoadLeft) {
            pulled = Direction::Left;
        } else if (_isCanLoadRight) {
            pulled = Direction::Right;
        }
        // The flags are cleared before OnPull runs, so one release reports one pull, and no member
        // is written after a callback that may destroy the list.
        _isCanLoadLeft = _isCanLoadRight = false;
    }
    if (pulled && OnPull) engine::CallUser("EndlessScroll OnPull", [&] { OnPull(*pulled); });
}

// Scrolling to an end ---------------------------------------------------------------------------

void EndlessScroll::MoveToSide(Direction direction) {
    KEEL_ASSERT_MAIN_THREAD();
    const auto now = engine::Time::WallNow();
    // Calls within UPDATE_TIME_DIFF milliseconds of the last accepted one are dropped, not queued.
    // _moved lets the first call through, when there is no earlier time to compare with.
    if (_moved && now - _lastMoveTime < std::chrono::milliseconds(UPDATE_TIME_DIFF)) return;
    _moved = true;
    _lastMoveTime = now;
    StartTask(ScrollToSide(direction));
}

engine::FrameTask EndlessScroll::ScrollToSide(Direction direction) {
    if (!_scroll) co_return;
    float speed = SCROLL_SPEED;
    const float start = vertical() ? _scroll->verticalNormalizedPosition()
                                   : _scroll->horizontalNormalizedPosition();
    // Normalized positions run from 0 at the bottom or left to 1 at the top or right.
    const float end = (direction == Direction::Bottom || direction == Direction::Left) ? 0.f : 1.f;
    // The sign of the velocity along the list, as the scroll rect reads it.
    const float sign = vertical() ? (direction == Direction::Top ? -1.f : 1.f)
                                  : (direction == Direction::Left ? 1.f : -1.f);
    auto setVelocity = [&](float v) {
        _scroll->SetVelocity(vertical() ? Vector2(0, sign * v) : Vector2(sign * v, 0));
    };
    for (float t = 0; t <= 1;) {
        // The speed shrinks from its last value, not from the start value: at t 0, 0.25, 0.5 and
        // 0.75 it is 1, 0.75, 0.375 and about 0.09 of SCROLL_SPEED.
        speed = engine::Mathf::Lerp(speed, 0, t);
        const float at = engine::Mathf::Lerp(start, end, t);
        if (vertical()) {
            _scroll->SetVerticalNormalizedPosition(at);
        } else {
            _scroll->SetHorizontalNormalizedPosition(at);
        }
        setVelocity(speed);
        // Progress reaches 1 after a quarter of a second of frame time.
        t += engine::Time::deltaTime() * 4;
        co_await engine::NextFrame{};
        // The scroll rect can be destroyed between frames, so it is tested after each wait.
        if (!_scroll) co_return;
    }
    // The progress seldom lands on exactly 1: the last step would stop up to one frame's share of
    // the list short of the end.
    if (vertical()) {
        _scroll->SetVerticalNormalizedPosition(end);
    } else {
        _scroll->SetHorizontalNormalizedPosition(end);
    }
    // Leaves the list with a velocity other than 0, without which Update makes no single step.
    setVelocity(SCROLL_SPEED);
}

}  // namespace keel
