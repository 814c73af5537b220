// The small controls on the pointer events: the text field, the scrollbar's handle, the toggle.
#include <gtest/gtest.h>

#include "engine/ui/Button.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextField.h"
#include "engine/ui/Toggle.h"
#include "support/UIFixture.h"

namespace keel::engine {
namespace {

using uitest::UIScene;

// A text field wired as in a scene, with one child for the typed text and one for the hint. Both
// listeners capture this, so a Field must stay where it was built. They record the reports in
// order, which lets a test check how often a change was told as well as the final text.
struct Field : UIScene {
    Field() {
        Canvas* canvas = AddCanvas("c");
        SceneObject* object = AddBox("field", canvas, {0, 0}, {300, 40});
        field = object->AddComponent<TextField>();
        SceneObject* shown = SceneObject::CreateUI("text", object->transform());
        text = shown->AddComponent<Text>();
        // Neither child takes raycasts, so a press inside the box lands on the field's own
        // element.
        text->SetRaycastTarget(false);
        SceneObject* hintObject = SceneObject::CreateUI("hint", object->transform());
        hint = hintObject->AddComponent<Text>();
        hint->SetRaycastTarget(false);
        field->SetTextComponent(text);
        field->SetPlaceholder(hint);
        field->onValueChanged().AddListener([this](const std::string& v) { changes.push_back(v); });
        field->onEndEdit().AddListener([this](const std::string& v) { ended.push_back(v); });
    }
    void Type(const std::string& typed) {
        // Typed text is queued as input and reaches the field in the frame that follows, so a step
        // is needed before looking at it.
        Input::TypeText(typed);
        world.Step();
    }
    TextField* field;
    Text* text;
    Text* hint;
    std::vector<std::string> changes, ended;
};

TEST(TextField, TypingWhileSelected) {
    Field s;
    // Text typed while nothing is selected is dropped, not held back: after the field gets the
    // focus its text is "héllo" alone.
    s.Type("ignored");
    EXPECT_EQ(s.field->text(), "") << "not selected yet";
    EXPECT_TRUE(s.hint->enabled());
    s.Down({10, 10});
    s.Up();
    EXPECT_TRUE(s.field->isFocused());
    s.Type("héllo");
    EXPECT_EQ(s.field->text(), "héllo");
    EXPECT_EQ(s.text->text(), "héllo");
    EXPECT_FALSE(s.hint->enabled());
    // Both backspaces arrive in one frame and are reported as one change, so the recorded list
    // goes from "héllo" straight to "hél".
    s.Type("\b\b");
    EXPECT_EQ(s.field->text(), "hél") << "backspace removes whole characters";
    // The key is a second way to delete, apart from the typed character above, and must also
    // remove one character.
    Input::PressKey(KeyCode::Backspace);
    s.world.Step();
    Input::ReleaseKey(KeyCode::Backspace);
    EXPECT_EQ(s.field->text(), "hé");
    // A newline ends the edit and is not added to the text, so onEndEdit reports "hé".
    s.Type("\n");
    EXPECT_FALSE(s.field->isFocused());
    EXPECT_EQ(s.ended, std::vector<std::string>{"hé"});
    EXPECT_EQ(s.changes, (std::vector<std::string>{"héllo", "hél", "hé"}));
}

TEST(TextField, PressingElsewhereEndsEditing) {
    Field s;
    s.Down({10, 10});
    s.Up();
    s.Type("ab");
    // The press lands on nothing. That clears the selection, and losing the selection is what ends
    // the edit.
    s.Down({600, 600});
    s.Up();
    EXPECT_FALSE(s.field->isFocused());
    EXPECT_EQ(s.ended, std::vector<std::string>{"ab"});
    EXPECT_EQ(s.events->selectedObject(), nullptr);
}

TEST(TextField, CharacterLimit) {
    Field s;
    s.field->SetCharacterLimit(3);
    // The limit counts characters, not bytes: three of the five remain, although they take nine
    // bytes in UTF-8. It holds for text set from code as well as for typing.
    s.field->SetText("日本語です");
    EXPECT_EQ(s.field->text(), "日本語");
    s.field->ActivateInputField();
    s.Type("x");
    EXPECT_EQ(s.field->text(), "日本語");
    // Switched off first and then deactivated, so the press below would have to focus the field
    // afresh.
    s.field->SetInteractable(false);
    s.field->DeactivateInputField();
    s.Down({10, 10});
    s.Up();
    EXPECT_FALSE(s.field->isFocused()) << "not interactable";
}

TEST(Scrollbar, DraggingTheHandleMovesTheValue) {
    UIScene s;
    Canvas* canvas = s.AddCanvas("c");
    SceneObject* barObject = s.AddBox("bar", canvas, {100, 100}, {400, 20});
    auto* bar = barObject->AddComponent<Scrollbar>();
    SceneObject* handle = SceneObject::CreateUI("handle", barObject->transform());
    handle->rectTransform()->SetAnchorMin(Vector2::zero);  // full height; the bar sets x
    handle->rectTransform()->SetAnchorMax(Vector2::one);
    handle->rectTransform()->SetSizeDelta(Vector2::zero);
    handle->AddComponent<Image>();
    bar->SetHandleRect(handle->rectTransform());
    bar->SetSize(0.25f);
    // A value outside 0..1 cannot be mistaken for a report from the bar.
    float reported = -1;
    bar->onValueChanged().AddListener([&](float v) { reported = v; });
    // The handle spans 100 of the 400 units; the other 300 are the value's travel.
    s.Down({120, 110});  // on the handle, 30 units left of its centre
    // The grab point on the handle is kept: the value follows the distance from the press, 60 /
    // 300 = 0.2, and does not jump to centre the handle on the pointer. At x 270 it is 150 / 300 =
    // 0.5, and x 600 would give 1.6.
    s.Move({180, 110});
    EXPECT_NEAR(bar->value(), 0.2f, 1e-4) << "the handle moved 60 of the 300";
    s.Move({270, 110});
    EXPECT_NEAR(bar->value(), 0.5f, 1e-4);
    EXPECT_NEAR(reported, 0.5f, 1e-4);
    s.Move({600, 110});
    EXPECT_EQ(bar->value(), 1) << "kept within 0..1";
    s.Up();
    // The lower anchor is value * (1 - size), here 1 * 0.75.
    EXPECT_NEAR(handle->rectTransform()->anchorMin().x, 0.75f, 1e-5);

    // Three steps mean the values 0, 0.5 and 1, and 0.4 is nearest to 0.5.
    bar->SetNumberOfSteps(3);
    bar->SetValue(0.4f);
    EXPECT_EQ(bar->value(), 0.5f) << "snapped to a step";
    bar->SetDirection(Scrollbar::Direction::RightToLeft);
    // From right to left the lower anchor is (1 - value) * (1 - size) = 0.5 * 0.75 = 0.375, and
    // the size of 0.25 on top gives 0.625.
    EXPECT_NEAR(handle->rectTransform()->anchorMin().x, 0.375f, 1e-5);
    EXPECT_NEAR(handle->rectTransform()->anchorMax().x, 0.625f, 1e-5);
}

// A listener may destroy the control at once; the other listeners of that report still run.
TEST(Controls, AListenerMayDestroyItsControl) {
    UIScene s;
    Canvas* canvas = s.AddCanvas("c");
    // Counts the second listener of each of the four controls, which runs after the first has
    // destroyed the control. Four is reached only if none of those reports was cut short.
    int after = 0;
    SceneObject* b = s.AddBox("button", canvas, {0, 0}, {50, 50});
    auto* button = b->AddComponent<Button>();
    button->onClick().AddListener([b] { DestroyImmediate(b); });
    button->onClick().AddListener([&] { ++after; });
    s.Down({10, 10});
    s.Up();

    SceneObject* t = s.AddBox("toggle", canvas, {100, 0}, {50, 50});
    auto* toggle = t->AddComponent<Toggle>();
    toggle->onValueChanged().AddListener([t](bool) { DestroyImmediate(t); });
    toggle->onValueChanged().AddListener([&](bool) { ++after; });
    s.Down({110, 10});
    s.Up();

    SceneObject* f = s.AddBox("field", canvas, {200, 0}, {50, 50});
    auto* field = f->AddComponent<TextField>();
    field->onValueChanged().AddListener([f](const std::string&) { DestroyImmediate(f); });
    // The text is compared, not just the call counted: the string handed to the listeners must
    // still be intact after the field that reported it is gone.
    field->onValueChanged().AddListener([&](const std::string& v) { after += v == "x" ? 1 : 0; });
    field->SetText("x");

    SceneObject* bar = s.AddBox("bar", canvas, {300, 0}, {50, 50});
    auto* scrollbar = bar->AddComponent<Scrollbar>();
    scrollbar->onValueChanged().AddListener([bar](float) { DestroyImmediate(bar); });
    scrollbar->onValueChanged().AddListener([&](float) { ++after; });
    scrollbar->SetValue(0.5f);
    // One more frame runs after all four controls were destroyed, so anything still pointing at
    // them would be used here.
    s.world.Step();
    EXPECT_EQ(after, 4);
}

TEST(Toggle, AClickFlipsIt) {
    UIScene s;
    SceneObject* box = s.AddBox("toggle", s.AddCanvas("c"), {0, 0}, {50, 50});
    auto* toggle = box->AddComponent<Toggle>();
    std::vector<bool> seen;
    // A new toggle is off, so the first click reports true and the second false.
    toggle->onValueChanged().AddListener([&](bool on) { seen.push_back(on); });
    s.Down({10, 10});
    s.Up();
    s.Down({10, 10});
    s.Up();
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace keel::engine
