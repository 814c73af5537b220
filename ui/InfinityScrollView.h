// A long list in a scroll rect shown with a pool of item objects copied from one template: only
// as many as fit in the viewport plus two. As the list scrolls, the object that leaves the window
// moves to the slot that enters it and is filled again; a jump of more than one slot rebuilds the
// window. Skip objects can stand at chosen data positions, shifting the items behind them.
//
// Decisions where the rules leave a choice, or where they would fail:
// - The creation-time set-up runs before the first frame (or at the first Setup() if that comes
//   first) rather than in the creation hook: a view added by code gets its template, direction and
//   gap after it was added, and must measure those, not the defaults.
// - A template with no length along the list and no gap (a step of 0) would divide by zero: it is
//   treated as having no template (a warning, no layout).
// - Emptying the window before a rebuild empties the slots that the pool objects hold (the only
//   ones that can be full), so a rebuild costs the pool's size, not the list's length.
// - The value-changed notification is the scroll rect's own event.
// - A layout that cannot run (no template, or a content destroyed by other code) warns and leaves
//   the list as it was, its item count included: the window's table is made for that count.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/Component.h"
#include "engine/Handle.h"
#include "engine/Math.h"

namespace keel::engine {
class RectTransform;
class SceneObject;
class ScrollRect;
}  // namespace keel::engine

namespace keel {

class InfinityScrollView : public engine::Component {
public:
    enum class InfinityType : int32_t { Vertical = 0, Horizontal = 1 };
    enum class VerticalType : int32_t { TopToBottom = 0, BottomToTop = 1 };
    enum class HorizontalType : int32_t { LeftToRight = 0, RigthToLeft = 1 };
    enum class DetemineLocationType : int32_t { BaseOnObjectCreate = 0, OverrideLocation = 1 };

    engine::Handle<engine::SceneObject> itemPattern;
    engine::Handle<engine::ScrollRect> scrollRect;
    engine::Handle<engine::RectTransform> content;
    InfinityType type = InfinityType::Vertical;
    VerticalType verticalType = VerticalType::TopToBottom;
    HorizontalType horizontalType = HorizontalType::LeftToRight;
    DetemineLocationType locationType = DetemineLocationType::BaseOnObjectCreate;
    float overrideX = 0, overrideY = 0;
    float extraContentLength = 0;
    std::function<void(engine::SceneObject*, int)> OnFill;
    float itemGap = 0;
    std::vector<int> list_skip_Index;
    // Weak: skip objects destroyed by other code are passed over.
    std::vector<engine::Handle<engine::SceneObject>> list_skip_Object;

    void Start() override;
    void OnDestroy() override;

    void Setup(int numberItem);
    void Setup();
    void OnScrollChange(engine::Vector2 vec);
    void InternalReload();
    bool FixFastReload(int index);
    int GetLocaltionWithSkip(int index) const;
    int GetIndexRejectSkip(int index) const;

    // The pool and the window (for callers and tests).
    int poolSize() const { return itemGenerate; }
    engine::SceneObject* poolObject(int j) const;
    // The object showing data index `index`, or none.
    engine::SceneObject* shownAt(int index) const;
    float step() const { return itemSize_ + itemGap; }

protected:
    virtual void Reload(engine::SceneObject* obj, int indexReload);

private:
    bool CreationSetup();
    // Setup(): false when there was nothing to lay out with (no template, no content).
    bool Layout();
    bool vertical() const { return type == InfinityType::Vertical; }
    engine::Vector3 GetLocationAppear(engine::Vector2 initVec, int location) const;
    int GetCurrentIndex() const;
    void ShapeForDirection(engine::RectTransform* rect) const;
    engine::SceneObject* MakePoolObject(int i);
    void PlaceSkipObjects();
    // Puts pool object `j` into slot `s` of the window, out of the slot it was in.
    void Hold(int s, int j);
    // The pool object in slot `s`, or -1 when the slot is empty (or its object was destroyed).
    int HeldAt(int s) const;

    float itemSize_ = 0;
    int itemGenerate = 10;
    int totalNumberItem = 0;
    std::vector<engine::Handle<engine::SceneObject>> listItem;
    std::vector<int> arrayCurrent;  // by data index: the pool object shown there, or -1
    std::vector<int> poolSlot;      // by pool object: the data index it shows, or -1
    int cacheOld = -1;
    bool isInit = false;
    bool init = false;
    bool usable = false;  // the set-up found a template with a length and a scroll rect
    uint64_t valueChangedId = 0;
};

}  // namespace keel
