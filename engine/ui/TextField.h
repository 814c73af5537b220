// A text field: an editable single line shown through a UI text. Pressing it selects it and
// starts editing; while selected it takes the text typed this frame (Input::inputString()),
// backspace removes the last character, return ends editing. A placeholder graphic shows while
// the text is empty.
#pragma once

#include <memory>

#include <string>

#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/Handle.h"
#include "engine/ui/UIEventHandler.h"

namespace keel::engine {

class Graphic;
class Text;

class TextField : public Component, public UIEventHandler {
public:
    TextField() = default;

    const std::string& text() const { return content; }
    // Cut to characterLimit code points; a change is reported and shown.
    void SetText(std::string value);
    void SetTextWithoutNotify(std::string value);
    // Most code points kept; 0 means no limit.
    int characterLimit() const { return limit; }
    void SetCharacterLimit(int value);
    Text* textComponent() const { return shown.get(); }
    void SetTextComponent(Text* value);
    Graphic* placeholder() const { return hint.get(); }
    void SetPlaceholder(Graphic* value);
    bool interactable() const { return canInteract; }
    void SetInteractable(bool value) { canInteract = value; }
    bool isFocused() const { return focused; }
    // Starts or ends editing as a press on it or elsewhere would.
    void ActivateInputField();
    void DeactivateInputField();

    Event<const std::string&>& onValueChanged() { return *valueChanged; }
    // The text when editing ends (return, or the selection moved away).
    Event<const std::string&>& onEndEdit() { return *endEdit; }

    // Takes pointer down, select, deselect and update-selected.
    bool HandlesEvent(UIEventType type) const override;
    void OnUIEvent(UIEventType type, UIEventData& data) override;

    std::unique_ptr<Component> Clone() const override;
    void RemapReferences(const CloneMap& map) override;

protected:
    TextField(const TextField& other);

private:
    void Apply(std::string value, bool notify);
    void Show();
    void TakeTyping();

    std::string content;
    int limit = 0;
    Handle<Text> shown;
    Handle<Graphic> hint;
    bool canInteract = true;
    bool focused = false;
    // Shared: a listener may destroy this field while a change is reported.
    using TextEvent = Event<const std::string&>;
    std::shared_ptr<TextEvent> valueChanged = std::make_shared<TextEvent>();
    std::shared_ptr<TextEvent> endEdit = std::make_shared<TextEvent>();
};

}  // namespace keel::engine
