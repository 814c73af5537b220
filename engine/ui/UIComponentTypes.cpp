// The engine's UI components by name, so templates can carry them: each reads its settings from
// the template's fields, and references to other objects as paths below the template's root
// ("" is the root itself).
#include <string>

#include "engine/Errors.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/template/ComponentRegistry.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/PointerEventTrigger.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextField.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UIRaycaster.h"

namespace keel::engine {
namespace {

// The object at the path of field `key`, or none when the field is absent; a path that leads
// nowhere is an error of the template.
SceneObject* Referenced(const TemplateValue& fields, std::string_view key,
                        const TemplateContext& context) {
    const TemplateValue* path = fields.Get(key);
    // Null stands for an absent field alone, since a wrong type or an unknown path throws. Callers
    // can therefore take null as "leave the setting as it is".
    if (!path) return nullptr;
    if (!path->isString())
        throw FormatError("template: \"" + std::string(key) + "\" must be a path");
    SceneObject* found = context.FindObject(path->AsString());
    if (!found)
        throw FormatError("template: \"" + std::string(key) + "\" names no object: \"" +
                          path->AsString() + "\"");
    return found;
}

// Looks the path up through Referenced, then asks the object for a T. An object without one throws
// instead of returning null, so a mistake in the template is not taken for an absent field. The
// component must already be on the object when this runs.
template <class T>
T* ReferencedComponent(const TemplateValue& fields, std::string_view key,
                       const TemplateContext& context) {
    SceneObject* object = Referenced(fields, key, context);
    if (!object) return nullptr;
    T* found = object->GetComponent<T>();
    if (!found)
        throw FormatError("template: \"" + std::string(key) +
                          "\" names an object without the "
                          "component it needs: \"" +
                          object->name() + "\"");
    return found;
}

// The same contract as ReferencedComponent, for objects that must have a RectTransform: null if
// the field is absent, an error if the object has no rect.
RectTransform* ReferencedRect(const TemplateValue& fields, std::string_view key,
                              const TemplateContext& context) {
    SceneObject* object = Referenced(fields, key, context);
    if (!object) return nullptr;
    if (!object->rectTransform())
        throw FormatError("template: \"" + std::string(key) +
                          "\" names an object without a UI "
                          "rect: \"" +
                          object->name() + "\"");
    return object->rectTransform();
}

// `count` is the number of enumerators, which must run from 0 without gaps. For the scrollbar's
// direction it is 4, so 0..3 pass and 4 throws. An enumerator added at the end is rejected until
// the count at the call is raised.
template <class Enum>
Enum EnumField(const TemplateValue& fields, std::string_view key, Enum fallback, int count) {
    const int64_t v = fields.GetInt(key, static_cast<int64_t>(fallback));
    // Tested on the 64-bit value before the cast, so a huge number cannot wrap round into the
    // valid range.
    if (v < 0 || v >= count)
        throw FormatError("template: \"" + std::string(key) + "\" is out of range");
    return static_cast<Enum>(v);
}

// Settings shared by the graphics registered below, Image and Text; their readers call this first.
void ReadGraphic(Graphic& g, const TemplateValue& f) {
    g.SetColor(f.GetColor("color", g.color()));
    g.SetRaycastTarget(f.GetBool("raycastTarget", g.raycastTarget()));
}

// Adapts a reader for T to the registry, which deals in Component. The static_cast holds because
// the factory registered under the same name makes a T. `read` is a plain function pointer
// captured by value, so readers must be lambdas without captures.
template <class T>
void Add(const char* name, void (*read)(T&, const TemplateValue&, const TemplateContext&)) {
    ComponentRegistry::Register(
        name, [] { return std::make_unique<T>(); },
        [read](Component& c, const TemplateValue& fields, const TemplateContext& context) {
            read(static_cast<T&>(c), fields, context);
        });
}

// For components that take no settings from a template; only a factory is registered.
template <class T>
void AddPlain(const char* name) {
    ComponentRegistry::Register(name, [] { return std::make_unique<T>(); });
}

// Exists for its initializer, which registers the types during static initialization. Register
// must therefore work that early, and since nothing refers to this constant, the object file has
// to be linked in for the names to be known.
const bool registered = [] {
    Add<Canvas>("Canvas", [](Canvas& c, const TemplateValue& f, const TemplateContext&) {
        // The readers pass the component's current setting as the fallback, so an absent field
        // keeps the default from the class, such as font size 14 for Text.
        c.SetRenderMode(EnumField(f, "renderMode", c.renderMode(), 3));
        c.SetSortingOrder(static_cast<int>(f.GetInt("sortingOrder", c.sortingOrder())));
        c.SetOverrideSorting(f.GetBool("overrideSorting", c.overrideSorting()));
        c.SetPlaneDistance(f.GetFloat("planeDistance", c.planeDistance()));
    });
    AddPlain<UIRaycaster>("UIRaycaster");
    AddPlain<RectMask>("RectMask");
    AddPlain<PointerEventTrigger>("PointerEventTrigger");
    Add<EventSystem>(
        "EventSystem", [](EventSystem& e, const TemplateValue& f, const TemplateContext&) {
            e.SetDragThreshold(static_cast<int>(f.GetInt("dragThreshold", e.dragThreshold())));
        });
    Add<CanvasGroup>(
        "CanvasGroup", [](CanvasGroup& g, const TemplateValue& f, const TemplateContext&) {
            g.SetAlpha(f.GetFloat("alpha", g.alpha()));
            g.SetInteractable(f.GetBool("interactable", g.interactable()));
            g.SetBlocksRaycasts(f.GetBool("blocksRaycasts", g.blocksRaycasts()));
            g.SetIgnoreParentGroups(f.GetBool("ignoreParentGroups", g.ignoreParentGroups()));
        });
    Add<Image>("Image", [](Image& i, const TemplateValue& f, const TemplateContext&) {
        ReadGraphic(i, f);
        i.SetType(EnumField(f, "type", i.type(), 4));
        i.SetFillMethod(EnumField(f, "fillMethod", i.fillMethod(), 5));
        i.SetFillAmount(f.GetFloat("fillAmount", i.fillAmount()));
        i.SetFillOrigin(static_cast<int>(f.GetInt("fillOrigin", i.fillOrigin())));
    });
    Add<Text>("Text", [](Text& t, const TemplateValue& f, const TemplateContext&) {
        ReadGraphic(t, f);
        t.SetText(f.GetString("text", t.text()));
        t.SetFontSize(static_cast<int>(f.GetInt("fontSize", t.fontSize())));
        t.SetFont(f.GetString("font", t.font()));
        // Nine matches the enumerators of TextAnchor: 8 is LowerRight and 9 throws.
        t.SetAlignment(EnumField(f, "alignment", t.alignment(), 9));
    });
    Add<Button>("Button", [](Button& b, const TemplateValue& f, const TemplateContext&) {
        b.SetInteractable(f.GetBool("interactable", b.interactable()));
    });
    Add<Toggle>("Toggle", [](Toggle& t, const TemplateValue& f, const TemplateContext&) {
        t.SetInteractable(f.GetBool("interactable", t.interactable()));
        // Loading the initial state is not a change to report, so notification is off.
        t.SetIsOn(f.GetBool("isOn", t.isOn()), false);
    });
    Add<ScrollRect>(
        "ScrollRect", [](ScrollRect& s, const TemplateValue& f, const TemplateContext& c) {
            // Assigned only when the field is present; an absent reference leaves the scroll
            // rect's own setting untouched. The two scrollbars below follow the same rule.
            if (auto* r = ReferencedRect(f, "content", c)) s.SetContent(r);
            if (auto* r = ReferencedRect(f, "viewport", c)) s.SetViewport(r);
            s.SetHorizontal(f.GetBool("horizontal", s.horizontal()));
            s.SetVertical(f.GetBool("vertical", s.vertical()));
            s.SetMovementType(EnumField(f, "movementType", s.movementType(), 3));
            s.SetElasticity(f.GetFloat("elasticity", s.elasticity()));
            s.SetInertia(f.GetBool("inertia", s.inertia()));
            s.SetDecelerationRate(f.GetFloat("decelerationRate", s.decelerationRate()));
            s.SetScrollSensitivity(f.GetFloat("scrollSensitivity", s.scrollSensitivity()));
            if (auto* b = ReferencedComponent<Scrollbar>(f, "horizontalScrollbar", c))
                s.SetHorizontalScrollbar(b);
            if (auto* b = ReferencedComponent<Scrollbar>(f, "verticalScrollbar", c))
                s.SetVerticalScrollbar(b);
        });
    // Steps are set before the value so that the value snaps as it is loaded: 5 steps and 0.6 give
    // 0.5. In the other order, SetNumberOfSteps would do the snapping and report it as a change.
    // At this point the value is still 0, which lies on a step, so nothing is reported.
    Add<Scrollbar>("Scrollbar", [](Scrollbar& s, const TemplateValue& f, const TemplateContext& c) {
        s.SetDirection(EnumField(f, "direction", s.direction(), 4));
        if (auto* r = ReferencedRect(f, "handleRect", c)) s.SetHandleRect(r);
        if (auto* g = ReferencedComponent<Graphic>(f, "targetGraphic", c)) s.SetTargetGraphic(g);
        s.SetNumberOfSteps(static_cast<int>(f.GetInt("numberOfSteps", s.numberOfSteps())));
        s.SetSize(f.GetFloat("size", s.size()));
        s.SetValueWithoutNotify(f.GetFloat("value", s.value()));
        s.SetInteractable(f.GetBool("interactable", s.interactable()));
    });
    // The limit comes before the text, so a limit of 3 cuts "hello" to "hel" without a report. The
    // references come first because setting them refreshes the display; with an empty text the
    // later call finds no change and returns early, yet the placeholder is already enabled.
    Add<TextField>("TextField", [](TextField& t, const TemplateValue& f, const TemplateContext& c) {
        if (auto* shown = ReferencedComponent<Text>(f, "textComponent", c))
            t.SetTextComponent(shown);
        if (auto* hint = ReferencedComponent<Graphic>(f, "placeholder", c)) t.SetPlaceholder(hint);
        t.SetCharacterLimit(static_cast<int>(f.GetInt("characterLimit", t.characterLimit())));
        t.SetTextWithoutNotify(f.GetString("text", t.text()));
        t.SetInteractable(f.GetBool("interactable", t.interactable()));
    });
    return true;
}();

}  // namespace
}  // namespace keel::engine
