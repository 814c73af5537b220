/*
 * Holds an edited UTF-8 string and mirrors it into a text component and a placeholder. Setters and
 * typing both go through Apply, which enforces the limit, updates the display and then reports.
 * Select or ActivateInputField sets `focused`; while it is set, UpdateSelected events collect
 * typed input, and DeactivateInputField clears it and reports the final text.
 */
#include "engine/ui/TextField.h"

#include "engine/Input.h"
#include "engine/Instantiate.h"
#include "engine/SceneObject.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Text.h"

namespace keel::engine {
namespace {

// UTF-8 bytes after the first of a code point have the form 10xxxxxx: in C3 A9, A9 & C0 is 80.
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first `limit` code points of a UTF-8 text.
std::string CutToCodePoints(std::string text, int limit) {
    if (limit <= 0) return text;
    int seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsContinuation(text[i])) continue;
        // The cut falls on the first byte of the code point past the limit, never inside one. For
        // a, C3 A9, b and a limit of 2, it keeps three bytes.
        if (seen == limit) {
            text.resize(i);
            break;
        }
        ++seen;
    }
    return text;
}

// Trailing continuation bytes go first, then the lead byte ends the loop. An empty string is left
// alone.
void DropLastCodePoint(std::string& text) {
    while (!text.empty()) {
        const char c = text.back();
        text.pop_back();
        if (!IsContinuation(c)) break;
    }
}

}  // namespace

// `focused` and both events are not copied, so a clone starts outside editing and without
// listeners.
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

void TextField::Apply(std::string value, bool notify) {
    // Cutting comes before the comparison: with limit 3, typing d after abc yields abc again and
    // reports nothing.
    value = CutToCodePoints(std::move(value), limit);
    if (value == content) return;
    content = std::move(value);
    Show();
    if (!notify) return;
    const auto listeners = valueChanged;
    const std::string shownNow = content;  // the field may go while it is reported
    listeners->Invoke(shownNow);
}

void TextField::SetText(std::string value) {
    Apply(std::move(value), true);
}

void TextField::SetTextWithoutNotify(std::string value) {
    Apply(std::move(value), false);
}

void TextField::SetCharacterLimit(int value) {
    limit = value < 0 ? 0 : value;
    // Passes a copy of the content through the new limit, so lowering it may shorten the text and
    // report that.
    Apply(content, true);
}

void TextField::SetTextComponent(Text* value) {
    shown = value;
    Show();
}

void TextField::SetPlaceholder(Graphic* value) {
    hint = value;
    Show();
}

void TextField::Show() {
    if (Text* t = shown.get()) t->SetText(content);
    if (Graphic* g = hint.get()) g->SetEnabled(content.empty());
}

void TextField::ActivateInputField() {
    if (!canInteract || !isActiveAndEnabled()) return;
    focused = true;
    if (EventSystem* system = EventSystem::current()) system->SetSelectedObject(sceneObject());
}

void TextField::DeactivateInputField() {
    // Return followed by a deselect reports once, because the second call finds `focused` already
    // cleared.
    if (!focused) return;
    focused = false;
    const auto listeners = endEdit;
    const std::string value = content;
    listeners->Invoke(value);
}

// PointerDown is accepted here but has no case in OnUIEvent; editing starts with Select.
bool TextField::HandlesEvent(UIEventType type) const {
    return type == UIEventType::PointerDown || type == UIEventType::Select ||
           type == UIEventType::Deselect || type == UIEventType::UpdateSelected;
}

void TextField::OnUIEvent(UIEventType type, UIEventData&) {
    switch (type) {
        case UIEventType::Select:
            if (canInteract) focused = true;
            break;
        case UIEventType::Deselect:
            DeactivateInputField();
            break;
        case UIEventType::UpdateSelected:
            if (focused) TakeTyping();
            break;
        default:
            break;
    }
}

void TextField::TakeTyping() {
    // Edits gather in a copy and are applied once, so a frame's typing causes at most one change
    // report.
    std::string next = content;
    bool submit = false;
    for (char c : Input::inputString()) {
        if (c == '\b') {
            DropLastCodePoint(next);
        } else if (c == '\n' || c == '\r') {
            submit = true;
            // Characters after the line break in the same frame are dropped.
            break;
        } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
            // Control characters are skipped, while bytes from 0x80 up pass, so multi-byte
            // characters arrive whole. The unsigned cast matters because plain char may be
            // negative.
            next.push_back(c);
        }
    }
    if (Input::GetKeyDown(KeyCode::Backspace)) DropLastCodePoint(next);
    if (Input::GetKeyDown(KeyCode::Return)) submit = true;
    // A value listener may destroy the field inside Apply; the handle then tests false and no
    // member is touched. Applying first also means the last change is reported before editing
    // ends.
    const Handle<TextField> self(this);
    Apply(std::move(next), true);
    if (self && submit) DeactivateInputField();
}

}  // namespace keel::engine
