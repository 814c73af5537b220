// Copying live objects: the hierarchy, placement, flags and copyable components; references
// inside the copy point at the copy; the copies wake once the whole hierarchy exists.
#include <gtest/gtest.h>

#include "engine/Errors.h"
#include "engine/Instantiate.h"
#include "engine/Log.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/test/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/PointerEventTrigger.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"

namespace keel::engine {
namespace {

// Counts its object's children when it wakes.
class ChildCounter : public Component {
public:
    ChildCounter() = default;
    // The count is taken at the moment of waking, so it shows whether the children were already
    // attached by then.
    void Awake() override { seen = transform()->childCount(); }
    std::unique_ptr<Component> Clone() const override { return CopyOf(*this); }
    // childCount() never gives -1, so -1 means "not woken", while 0 means woken without children.
    int seen = -1;
    // Awake leaves this field alone, so a value found in a copy can only have come through Clone.
    int setting = 0;
};

// Unlike ChildCounter it does not override Clone, so Instantiate leaves it out of the copy and
// logs a warning instead of failing.
class NotCopyable : public Component {};

TEST(Instantiate, CopiesTheHierarchyAndItsComponents) {
    test::World world;
    SceneObject* row = SceneObject::CreateUI("row");
    row->SetLayer(5);
    row->SetTag("Item");
    RectTransform* rect = row->rectTransform();
    rect->SetAnchorMin({0, 1});
    rect->SetAnchorMax({1, 1});
    rect->SetPivot({0, 1});
    rect->SetSizeDelta({-10, 80});
    rect->SetAnchoredPosition({5, -20});
    row->transform()->SetLocalScale({2, 2, 1});
    // Added before label and hidden exist, so the original counter cannot have seen two children.
    // The 2 expected in the copy must come from the copy's own Awake.
    auto* counter = row->AddComponent<ChildCounter>();
    counter->setting = 7;
    row->AddComponent<Image>()->SetColor(Color::red);
    auto* scroll = row->AddComponent<ScrollRect>();
    SceneObject* label = SceneObject::CreateUI("label", row->transform());
    label->AddComponent<Text>()->SetText("hello");
    SceneObject* hidden = SceneObject::CreateUI("hidden", row->transform());
    hidden->SetActive(false);
    // The reference points inside the hierarchy being copied. It has to be redirected to the
    // copied label, or the copy would scroll the original's content.
    scroll->SetContent(label->rectTransform());
    row->AddComponent<NotCopyable>();
    int clicks = 0;
    auto* button = row->AddComponent<Button>();
    PointerEventTrigger::Entry bound;
    // The pointer callback and the click listener below raise the same counter, so either one
    // carried over to the copy could show up as a non-zero count.
    bound.callbacks.push_back([&](UIEventData&) { ++clicks; });
    row->AddComponent<PointerEventTrigger>()->entries().push_back(std::move(bound));
    button->onClick().AddListener([&] { ++clicks; });

    SceneObject* list = SceneObject::CreateUI("list");
    // With a parent but no third argument the local values are carried over as they are, which the
    // anchoredPosition check further down relies on.
    SceneObject* copy = Instantiate(row, list->transform());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name(), "row");
    EXPECT_EQ(copy->parentObject(), list);
    EXPECT_EQ(copy->layer(), 5);
    EXPECT_EQ(copy->tag(), "Item");
    EXPECT_TRUE(copy->activeSelf());
    RectTransform* copied = copy->rectTransform();
    EXPECT_EQ(copied->anchorMin(), Vector2(0, 1));
    EXPECT_EQ(copied->pivot(), Vector2(0, 1));
    EXPECT_EQ(copied->sizeDelta(), Vector2(-10, 80));
    EXPECT_EQ(copied->anchoredPosition(), Vector2(5, -20)) << "local placement, not world";
    EXPECT_EQ(copied->localScale().x, 2);

    // The inactive child counts as well: hidden is copied with its flag, not skipped. The
    // assertion stops the test before GetChild is used on a missing child.
    ASSERT_EQ(copy->transform()->childCount(), 2);
    EXPECT_EQ(copy->transform()->GetChild(0)->sceneObject()->GetComponent<Text>()->text(), "hello");
    EXPECT_FALSE(copy->transform()->GetChild(1)->sceneObject()->activeSelf());

    auto* copiedCounter = copy->GetComponent<ChildCounter>();
    ASSERT_NE(copiedCounter, nullptr);
    EXPECT_NE(copiedCounter, counter);
    EXPECT_EQ(copiedCounter->setting, 7);
    EXPECT_EQ(copiedCounter->seen, 2) << "woke with its children in place";
    EXPECT_EQ(copy->GetComponent<Image>()->color(), Color::red);
    EXPECT_EQ(copy->GetComponent<ScrollRect>()->content(),
              copy->transform()->GetChild(0)->sceneObject()->rectTransform())
        << "the copied scroll rect scrolls the copied content";
    EXPECT_EQ(scroll->content(), label->rectTransform()) << "the original is unchanged";
    EXPECT_EQ(copy->GetComponent<NotCopyable>(), nullptr);
    EXPECT_TRUE(world.log().Contains(LogLevel::Warning, "cannot be copied"));

    // Clicking the copy's button runs the copy's listeners only, so the shared counter stays at 0
    // unless the lambda came along.
    copy->GetComponent<Button>()->Click();
    EXPECT_EQ(clicks, 0) << "listeners stay with the original";
    ASSERT_NE(copy->GetComponent<PointerEventTrigger>(), nullptr);
    EXPECT_TRUE(copy->GetComponent<PointerEventTrigger>()->entries().empty())
        << "so do bound pointer callbacks";
}

TEST(Instantiate, AnInactiveOriginalGivesASleepingCopy) {
    test::World world;
    SceneObject* templ = SceneObject::Create("template");
    // Awake has set seen to 0 on the original. Putting it back to -1 makes the copy start from
    // "not woken", so a wake during Instantiate would be visible.
    templ->AddComponent<ChildCounter>()->seen = -1;  // woke once; the copy must not
    templ->SetActive(false);
    SceneObject* copy = Instantiate(templ);
    EXPECT_FALSE(copy->activeSelf());
    EXPECT_EQ(copy->GetComponent<ChildCounter>()->seen, -1) << "not woken";
    copy->SetActive(true);
    // Activation delivers the Awake that was held back. The template has no children, so the count
    // goes from -1 to 0.
    EXPECT_EQ(copy->GetComponent<ChildCounter>()->seen, 0);
    EXPECT_EQ(copy->parentObject(), nullptr);
}

TEST(Instantiate, WorldPlacementKeptWhenAsked) {
    test::World world;
    SceneObject* a = SceneObject::Create("a");
    a->transform()->SetPosition({1, 2, 3});
    SceneObject* holder = SceneObject::Create("holder");
    holder->transform()->SetPosition({10, 0, 0});
    holder->transform()->SetLocalScale({2, 2, 2});
    SceneObject* kept = Instantiate(a, holder->transform(), true);
    EXPECT_EQ(kept->transform()->position(), Vector3(1, 2, 3));
    // The holder doubles everything, so a world scale of 1 needs a local scale of 1 / 2 = 0.5 on
    // each axis.
    EXPECT_EQ(kept->transform()->localScale(), Vector3(0.5f, 0.5f, 0.5f));
    SceneObject* local = Instantiate(a, holder->transform(), false);
    // The local position (1, 2, 3) is now read in the holder's space: 10 + 2*1 = 12, 0 + 2*2 = 4,
    // 0 + 2*3 = 6.
    EXPECT_EQ(local->transform()->position(), Vector3(12, 4, 6));
}

TEST(Instantiate, NoOriginal) {
    test::World world;
    // A null original is reported by an exception rather than by a null result.
    EXPECT_THROW(Instantiate(nullptr), ArgumentError);
    SceneObject* dying = SceneObject::Create("dying");
    Destroy(dying);  // queued: dead only at the end of the frame, so it can still be copied
    EXPECT_NE(Instantiate(dying), nullptr);
}

}  // namespace
}  // namespace keel::engine
