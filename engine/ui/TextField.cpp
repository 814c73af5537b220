#include "engine/ui/TextField.h"

#include "engine/Instantiate.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Text.h"

namespace keel::engine {

TextField::TextField(const TextField& other)
    : Component(other),
      content(other.content),
      limit(other.limit),
      shown(other.shown),
      hint(other.hint),
      canInteract(other.canInteract) {}

std::unique_ptr<Component> TextField::Clone() const {
    return std::unique_ptr<Component>(new TextField(*this));
}

void TextField::RemapReferences(const CloneMap& map) {
    shown = map.Find(shown.get());
    hint = map.Find(hint.get());
}

void TextField::SetText(std::string value) {
    content = std::move(value);
}
void TextField::SetTextWithoutNotify(std::string value) {
    content = std::move(value);
}
void TextField::SetCharacterLimit(int value) {
    limit = value;
}
void TextField::SetTextComponent(Text* value) {
    shown = value;
}
void TextField::SetPlaceholder(Graphic* value) {
    hint = value;
}
void TextField::ActivateInputField() {}
void TextField::DeactivateInputField() {}
bool TextField::HandlesEvent(UIEventType) const {
    return false;
}
void TextField::OnUIEvent(UIEventType, UIEventData&) {}

}  // namespace keel::engine
