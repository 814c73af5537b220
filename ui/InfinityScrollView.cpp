/*
 * Shows a long list with a small pool of item objects that move between data indices as the
 * content scrolls. The first Setup or Start measures template and viewport, subscribes to the
 * scroll event and lays out the items from index 0. After that, a scroll that changes the first
 * index moves at most one pool object, or rebuilds the window through FixFastReload. Two tables
 * carry the state: arrayCurrent maps a data index to its pool object, poolSlot maps back, and Hold
 * keeps them in step. Data indices count items only; locations also count skip objects, and
 * positions are computed from locations.
 */
#include "ui/InfinityScrollView.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "engine/Assert.h"
#include "engine/Instantiate.h"
#include "engine/Log.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/UserCallback.h"
#include "engine/ui/ScrollRect.h"
#include "ui/RectTransformExtensions.h"

namespace keel {

using engine::RectTransform;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;

namespace {

// Whether `obj` is named "item_" followed by `index` (checked without making the text).
bool NamedFor(const SceneObject* obj, int index) {
    static constexpr std::string_view kPrefix = "item_";
    const std::string& name = obj->name();
    if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0)
        return false;
    int value = -1;
    const char* first = name.data() + kPrefix.size();
    const char* last = name.data() + name.size();
    auto [end, error] = std::from_chars(first, last, value);
    // The whole rest of the name must be the number: "item_12" matches 12, "item_12x" does not,
    // and a number too large for an int comes back as an error.
    return error == std::errc() && end == last && value == index && *first != '+';
}

std::string ItemName(int index) {
    return "item_" + std::to_string(index);
}

}  // namespace

void InfinityScrollView::Start() {
    if (!init) CreationSetup();
}

void InfinityScrollView::OnDestroy() {
    // The subscribed lambda holds a bare this, so it must be gone before the component is. An id
    // of 0 means no subscription was made.
    if (scrollRect && valueChangedId) scrollRect->onValueChanged().Remove(valueChangedId);
}

SceneObject* InfinityScrollView::poolObject(int j) const {
    return j >= 0 && static_cast<size_t>(j) < listItem.size()
               ? listItem[static_cast<size_t>(j)].get()
               : nullptr;
}

SceneObject* InfinityScrollView::shownAt(int index) const {
    return poolObject(HeldAt(index));
}

int InfinityScrollView::HeldAt(int s) const {
    // The range test lets callers ask for slots past either end, as OnScrollChange does with index
    // + itemGenerate near the end of the list.
    if (s < 0 || static_cast<size_t>(s) >= arrayCurrent.size()) return -1;
    const int j = arrayCurrent[static_cast<size_t>(s)];
    return poolObject(j) ? j : -1;
}

void InfinityScrollView::Hold(int s, int j) {
    const int was = poolSlot[static_cast<size_t>(j)];
    // The old slot is emptied only if it still names j, since another object may have taken it
    // meanwhile. Moving object 0 from slot 0 to slot 7 leaves arrayCurrent[0] = -1,
    // arrayCurrent[7] = 0 and poolSlot[0] = 7. Neither s nor j is range-checked here.
    if (was >= 0 && arrayCurrent[static_cast<size_t>(was)] == j) {
        arrayCurrent[static_cast<size_t>(was)] = -1;
    }
    arrayCurrent[static_cast<size_t>(s)] = j;
    poolSlot[static_cast<size_t>(j)] = s;
}

// Set-up and layout -----------------------------------------------------------------------------

bool InfinityScrollView::CreationSetup() {
    // Set before anything else because Layout calls back into this method while init is false. It
    // also stays set when no scroll rect is found, so the set-up is not tried again.
    init = true;
    if (itemPattern) itemPattern->SetActive(false);
    auto* scroll = sceneObject()->GetComponent<engine::ScrollRect>();
    scrollRect = scroll;
    if (!scroll) {
        engine::LogWarning("InfinityScrollView: no scroll rect on " + sceneObject()->name());
        return false;
    }
    valueChangedId = scroll->onValueChanged().Add([this](Vector2 v) { OnScrollChange(v); });
    content = scroll->content();
    RectTransform* pattern = itemPattern ? itemPattern->rectTransform() : nullptr;
    itemSize_ = pattern ? (vertical() ? RectTransformExtensions::GetHeight(pattern)
                                      : RectTransformExtensions::GetWidth(pattern))
                        : 0;
    RectTransform* viewport = scroll->viewport();
    const float viewportLength = viewport
                                     ? (vertical() ? RectTransformExtensions::GetHeight(viewport)
                                                   : RectTransformExtensions::GetWidth(viewport))
                                     : 0;
    usable = content && step() > 0;
    // The extra two give one object partly scrolled out and one spare to move. A viewport of 500
    // with a step of 120 gives ceil(4.17) + 2 = 7. This is computed once: a later change of
    // itemGap alters step() but not the pool size.
    if (usable) itemGenerate = static_cast<int>(std::ceil(viewportLength / step())) + 2;
    return Layout();
}

void InfinityScrollView::Setup(int numberItem) {
    KEEL_ASSERT_MAIN_THREAD();
    const int before = totalNumberItem;
    // Stored before the layout, which sizes the content and the slot table from it. A negative
    // count is taken as 0.
    totalNumberItem = std::max(0, numberItem);
    // Without a layout the window keeps its table, so the list keeps the count it was made for
    // (the scroll events and rebuilds index that table by it).
    if (!Layout()) totalNumberItem = before;
}

void InfinityScrollView::Setup() {
    Layout();
}

bool InfinityScrollView::Layout() {
    // The creation-time set-up ends with this very layout.
    if (!init) return CreationSetup();
    if (!itemPattern || !usable) {
        engine::LogWarning("InfinityScrollView: no item template is linked to " +
                           sceneObject()->name());
        return false;
    }
    if (!content) {
        engine::LogWarning("InfinityScrollView: the content of " + sceneObject()->name() +
                           " was destroyed");
        return false;
    }
    // Skip objects take a full step each: 20 items and one skip index at a step of 120 make 2520,
    // plus the extra length.
    const float length =
        extraContentLength +
        std::trunc(step() * static_cast<float>(list_skip_Index.size() + totalNumberItem));
    if (vertical()) {
        RectTransformExtensions::SetHeight(content.get(), length);
    } else {
        RectTransformExtensions::SetWidth(content.get(), length);
    }
    // Both tables start empty so that Hold finds no slot left over from the previous count.
    arrayCurrent.assign(static_cast<size_t>(totalNumberItem), -1);
    poolSlot.assign(static_cast<size_t>(itemGenerate), -1);
    // OnFill is game code and may destroy this component, so the handle is tested after each
    // Reload before any member is touched again.
    const engine::Handle<InfinityScrollView> self(this);
    for (int i = 0; i < itemGenerate; ++i) {
        if (!content) return true;  // a fill destroyed it: nothing more to lay out
        SceneObject* obj = isInit ? poolObject(i) : MakePoolObject(i);
        if (!obj) continue;  // destroyed by other code
        // With fewer items than pool objects the surplus is hidden and holds no slot: 3 items in a
        // pool of 7 hide objects 3 to 6.
        if (i >= totalNumberItem) {
            obj->SetActive(false);
            continue;
        }
        obj->SetActive(true);
        Hold(i, i);
        Reload(obj, i);
        if (!self) return true;
    }
    isInit = true;
    PlaceSkipObjects();
    return true;
}

SceneObject* InfinityScrollView::MakePoolObject(int i) {
    SceneObject* obj = engine::Instantiate(itemPattern.get(), content.get(), false);
    obj->SetActive(false);
    obj->SetName(ItemName(i));
    obj->transform()->SetLocalScale(Vector3::one);
    // The pool index is the position in this list, so objects must be added in the order of i.
    listItem.emplace_back(obj);
    if (RectTransform* rect = obj->rectTransform()) ShapeForDirection(rect);
    return obj;
}

void InfinityScrollView::ShapeForDirection(RectTransform* rect) const {
    Vector2 anchorMin = rect->anchorMin(), anchorMax = rect->anchorMax(), pivot = rect->pivot();
    if (vertical()) {
        if (verticalType == VerticalType::BottomToTop) {
            anchorMin.y = anchorMax.y = 0;
            pivot.y = 0;
        } else {
            pivot.y = 1;
        }
    } else if (horizontalType == HorizontalType::RigthToLeft) {
        anchorMin.x = anchorMax.x = 1;
        pivot.x = 1;
    } else {
        pivot.x = 0;
    }
    rect->SetAnchorMin(anchorMin);
    rect->SetAnchorMax(anchorMax);
    rect->SetPivot(pivot);
}

void InfinityScrollView::PlaceSkipObjects() {
    int placed = 0;
    for (size_t k = 0; k < list_skip_Index.size(); ++k) {
        if (k >= list_skip_Object.size() || !list_skip_Object[k]) continue;
        engine::Handle<SceneObject>& skip = list_skip_Object[k];
        // An index beyond the list puts the skip object right after the last item. Adding the
        // number already placed makes room for the earlier ones: skip indices 2 and 5 stand at
        // locations 2 and 6, and item 5 follows at 7.
        const int p = std::min(list_skip_Index[k], totalNumberItem);
        const Vector3 scale = skip->transform()->localScale();
        if (!skip->activeInHierarchy()) {
            // The clone replaces the handle in the list, so a later layout finds it active and
            // moves it instead of cloning again.
            skip = engine::Instantiate(skip.get(), skip->transform()->parent(), false);
            skip->SetActive(true);
        }
        skip->transform()->SetParent(content.get(), true);
        skip->transform()->SetLocalScale(scale);
        RectTransform* rect = skip->rectTransform();
        if (rect) ShapeForDirection(rect);
        Vector2 base(overrideX, overrideY);
        if (locationType != DetemineLocationType::OverrideLocation) {
            // Only the coordinate across the list is used from this position; GetLocationAppear
            // replaces the one along it.
            const SceneObject* first = poolObject(0);
            const Vector3 at = first ? first->transform()->localPosition() : Vector3::zero;
            base = Vector2(at.x, at.y);
        }
        skip->transform()->SetLocalPosition(GetLocationAppear(base, p + placed));
        ++placed;
    }
}

// Positions and indices -------------------------------------------------------------------------

Vector3 InfinityScrollView::GetLocationAppear(Vector2 initVec, int location) const {
    const float along = static_cast<float>(location) * step();
    if (vertical()) {
        return {initVec.x, verticalType == VerticalType::TopToBottom ? -along : along, 0};
    }
    return {horizontalType == HorizontalType::LeftToRight ? along : -along, initVec.y, 0};
}

// Gives a location, not yet a data index, so callers pass it through GetIndexRejectSkip. The sign
// is turned so that scrolling away from the start counts up in all four directions: 250 units at a
// step of 120 is location 2. The content is dereferenced unchecked, so callers test it first.
int InfinityScrollView::GetCurrentIndex() const {
    const Vector2 at = content->anchoredPosition();
    float along = 0;
    if (vertical()) {
        along = verticalType == VerticalType::TopToBottom ? at.y : -at.y;
    } else {
        along = horizontalType == HorizontalType::LeftToRight ? -at.x : at.x;
    }
    // Counted in floats first: a content placed past what an int counts (or at no number at all)
    // is at the nearest end.
    const float steps = std::trunc(along / step());
    // Written as a negation so that NaN, which fails every comparison, also ends up at 0.
    if (!(steps > 0)) return 0;
    const int last = std::max(totalNumberItem - 1, 0);
    return steps >= static_cast<float>(last) ? last : static_cast<int>(steps);
}

// With a skip index of 2, item 1 stays at location 1 and item 2 moves to location 3.
int InfinityScrollView::GetLocaltionWithSkip(int index) const {
    int location = index;
    for (int skip : list_skip_Index) {
        if (skip <= index) ++location;
    }
    return location;
}

// With a skip index of 2, location 3 gives item 2, and the skip object's own location 2 gives item
// 1. The floor of 0 covers a skip object at the very start.
int InfinityScrollView::GetIndexRejectSkip(int index) const {
    int data = index;
    for (int skip : list_skip_Index) {
        if (skip <= index) --data;
    }
    return std::max(data, 0);
}

// The name is more than a label: FixFastReload compares it with the slot, so an override or an
// OnFill that leaves another name causes a rebuild. The object is named and placed before OnFill
// sees it.
void InfinityScrollView::Reload(SceneObject* obj, int indexReload) {
    obj->SetName(ItemName(indexReload));
    const int location = GetLocaltionWithSkip(indexReload);
    Vector2 base(overrideX, overrideY);
    if (locationType != DetemineLocationType::OverrideLocation) {
        // Taking the object's own position does not add up over repeated reloads, because the
        // coordinate along the list is replaced and only the one across it is kept.
        const Vector3 at = obj->transform()->localPosition();
        base = Vector2(at.x, at.y);
    }
    obj->transform()->SetLocalPosition(GetLocationAppear(base, location));
    if (OnFill) engine::CallUser("InfinityScrollView OnFill", [&] { OnFill(obj, indexReload); });
}

// Scrolling -------------------------------------------------------------------------------------

void InfinityScrollView::OnScrollChange(Vector2) {
    if (arrayCurrent.empty() || !content) return;
    const int index = GetIndexRejectSkip(GetCurrentIndex());
    // Scroll events within the same item end here, so the window is examined only when the first
    // index changes.
    if (index == cacheOld) return;
    cacheOld = index;
    if (FixFastReload(index)) return;
    const engine::Handle<InfinityScrollView> self(this);
    // Scrolled back by one: the object just past the window's end moves to its start. With a pool
    // of 7 and index 0, slot 7 gives its object to slot 0.
    if (HeldAt(index) < 0) {
        const int from = index + itemGenerate;
        const int j = HeldAt(from);
        if (from <= totalNumberItem - 1 && j >= 0) {
            Hold(index, j);
            Reload(poolObject(j), index);
        }
        return;
    }
    // Scrolled forward by one: the object behind the first item moves ahead. With a pool of 7 and
    // index 1, slot 0 gives its object to slot 7. At either end of the list there is no such slot,
    // and nothing moves.
    const int from = index - 1, to = index - 1 + itemGenerate;
    if (from < 0 || to > totalNumberItem - 1) return;
    const int j = HeldAt(from);
    if (j >= 0 && HeldAt(to) < 0) {
        Hold(to, j);
        Reload(poolObject(j), to);
    }
}

bool InfinityScrollView::FixFastReload(int index) {
    if (arrayCurrent.empty() || listItem.empty()) return false;
    bool consistent = true;
    // The first and last slots of the window are left out, since a one-item scroll may leave them
    // unfilled and OnScrollChange handles that. With a pool of 7, going from index 0 to 2 checks
    // slots 3 to 7, finds 7 empty and rebuilds.
    for (int s = index + 1; s <= index + itemGenerate - 2 && s < totalNumberItem; ++s) {
        const int j = HeldAt(s);
        if (j < 0 || !NamedFor(poolObject(j), s)) {
            consistent = false;
            break;
        }
    }
    if (consistent) return false;
    for (size_t j = 0; j < poolSlot.size(); ++j) {
        if (poolSlot[j] >= 0) arrayCurrent[static_cast<size_t>(poolSlot[j])] = -1;
        poolSlot[j] = -1;
    }
    int start = index;
    // Near the end the window is pulled back so the whole pool stays in use: 20 items, a pool of 7
    // and index 15 start at 13. A list shorter than the pool would go negative, hence the floor of
    // 0.
    if (index + itemGenerate > totalNumberItem) start = totalNumberItem - itemGenerate;
    start = std::max(start, 0);
    const engine::Handle<InfinityScrollView> self(this);
    for (int j = 0; j < itemGenerate && start + j < totalNumberItem; ++j) {
        SceneObject* obj = poolObject(j);
        if (!obj) continue;
        Hold(start + j, j);
        Reload(obj, start + j);
        if (!self) return true;
    }
    return true;
}

void InfinityScrollView::InternalReload() {
    // Goes around the cacheOld test, so the window can be checked without the first index having
    // changed. Objects that already match are not filled again.
    if (arrayCurrent.empty() || !content) return;
    FixFastReload(GetIndexRejectSkip(GetCurrentIndex()));
}

}  // namespace keel
