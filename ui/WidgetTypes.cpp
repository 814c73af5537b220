// The widgets by name, so UI templates can carry them with their settings, as the engine's own UI
// components: references to other objects of the template are paths below its root ("" is the
// root itself), and one that leads nowhere is an error of the template. Callbacks and the endless
// list's item template are set by code.
#include <string>
#include <vector>

#include "engine/Errors.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/template/ComponentRegistry.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Text.h"
#include "ui/BtnClickEvent.h"
#include "ui/BtnPress.h"
#include "ui/EndlessScroll.h"
#include "ui/InfinityScrollView.h"
#include "ui/ListenVisable.h"
#include "ui/MoveStick.h"
#include "ui/NoOverdrawImage.h"
#include "ui/OnHoldEvent.h"
#include "ui/RootMark.h"
#include "ui/SceneObjectActiveListener.h"
#include "ui/StaticMoveStick.h"
#include "ui/ToggleChange.h"

namespace keel {
namespace {

using engine::FormatError;
using engine::SceneObject;
using engine::TemplateContext;
using engine::TemplateValue;

// Turns one path into an object and never returns null: a value that is not a string and a path
// that finds nothing both throw. The key is passed along only to name the field in the error.
SceneObject* Resolve(const TemplateValue& path, std::string_view key,
                     const TemplateContext& context) {
    if (!path.isString())
        throw FormatError("template: \"" + std::string(key) + "\" must be a path");
    SceneObject* found = context.FindObject(path.AsString());
    if (!found)
        throw FormatError("template: \"" + std::string(key) + "\" names no object: \"" +
                          path.AsString() + "\"");
    return found;
}

// The object at the path of field `key`, or none when the field is absent.
SceneObject* ObjectAt(const TemplateValue& fields, std::string_view key,
                      const TemplateContext& context) {
    const TemplateValue* path = fields.Get(key);
    // Null therefore means only that the field is absent. Callers rely on this to keep a member's
    // present value, since a bad path has already thrown.
    return path ? Resolve(*path, key, context) : nullptr;
}

// The objects at a list of paths; `fallback` when the field is absent.
template <class Handle>
std::vector<Handle> ObjectsAt(const TemplateValue& fields, std::string_view key,
                              const TemplateContext& context, std::vector<Handle> fallback) {
    const TemplateValue* paths = fields.Get(key);
    // An absent field and an empty list differ: the first keeps the fallback, the second gives an
    // empty result that replaces it.
    if (!paths) return fallback;
    if (!paths->isList())
        throw FormatError("template: \"" + std::string(key) + "\" must be a list of paths");
    std::vector<Handle> found;
    // Order and duplicates are kept, and one bad path fails the whole list, so the result has
    // exactly one handle per path.
    for (const TemplateValue& path : paths->AsList())
        found.emplace_back(Resolve(path, key, context));
    return found;
}

// Finds a component on the object that the field points to. Null again means an absent field; an
// object without a T is an error of the template.
template <class T>
T* ComponentAt(const TemplateValue& fields, std::string_view key, const TemplateContext& context) {
    SceneObject* object = ObjectAt(fields, key, context);
    if (!object) return nullptr;
    T* component = object->GetComponent<T>();
    if (!component)
        throw FormatError("template: the object of \"" + std::string(key) +
                          "\" lacks the component it needs");
    return component;
}

// Reads an enum stored as a number. The enumerators must run from 0 to count - 1 without gaps, and
// `count` has to grow with the enum: with a count of 2, the values 0 and 1 pass while -1 and 2
// throw.
template <class E>
E EnumField(const TemplateValue& f, std::string_view key, E fallback, int count) {
    const int64_t v = f.GetInt(key, static_cast<int64_t>(fallback));
    // The range is tested on the 64-bit value, before the cast could cut a large number down to
    // one that looks valid.
    if (v < 0 || v >= count)
        throw FormatError("template: \"" + std::string(key) + "\" out of range");
    return static_cast<E>(v);
}

// Registers a widget under the name that templates use, with a factory and a function that fills
// in its settings. Changing a name breaks the templates that use it.
template <class T, class Read>
void Add(const char* name, Read read) {
    // `read` is captured by value because the registered function is used after Add has returned.
    engine::ComponentRegistry::Register(
        name, [] { return std::make_unique<T>(); },
        [read](engine::Component& c, const TemplateValue& fields, const TemplateContext& context) {
            // The cast is unchecked: it relies on the registry handing this reader only components
            // made by the factory registered beside it.
            read(static_cast<T&>(c), fields, context);
        });
}

// For widgets that take no settings from the template: only a factory is registered.
template <class T>
void AddPlain(const char* name) {
    engine::ComponentRegistry::Register(name, [] { return std::make_unique<T>(); });
}

// Each field is read with the member's present value as the default, so a setting left out of the
// template keeps what the class itself initialises. The other readers here follow the same
// pattern.
void ReadEndlessScroll(EndlessScroll& s, const TemplateValue& f, const TemplateContext&) {
    s.TopPadding = static_cast<int32_t>(f.GetInt("TopPadding", s.TopPadding));
    s.BottomPadding = static_cast<int32_t>(f.GetInt("BottomPadding", s.BottomPadding));
    s.LeftPadding = static_cast<int32_t>(f.GetInt("LeftPadding", s.LeftPadding));
    s.RightPadding = static_cast<int32_t>(f.GetInt("RightPadding", s.RightPadding));
    s.ItemSpacing = static_cast<int32_t>(f.GetInt("ItemSpacing", s.ItemSpacing));
    s.LabelsFont = f.GetString("LabelsFont", s.LabelsFont);
    struct Label {
        const char* key;
        std::string EndlessScroll::*field;
    };
    // Pairs each template key with the string member it fills, so a further label needs only one
    // more row. The table holds member pointers, not addresses in one widget, and can therefore be
    // static and serve every EndlessScroll.
    static const Label kLabels[] = {
        {"TopPullLabel", &EndlessScroll::TopPullLabel},
        {"TopReleaseLabel", &EndlessScroll::TopReleaseLabel},
        {"BottomPullLabel", &EndlessScroll::BottomPullLabel},
        {"BottomReleaseLabel", &EndlessScroll::BottomReleaseLabel},
        {"LeftPullLabel", &EndlessScroll::LeftPullLabel},
        {"LeftReleaseLabel", &EndlessScroll::LeftReleaseLabel},
        {"RightPullLabel", &EndlessScroll::RightPullLabel},
        {"RightReleaseLabel", &EndlessScroll::RightReleaseLabel},
    };
    for (const Label& l : kLabels)
        s.*l.field = f.GetString(l.key, s.*l.field);
    s.IsPullTop = f.GetBool("IsPullTop", s.IsPullTop);
    s.IsPullBottom = f.GetBool("IsPullBottom", s.IsPullBottom);
    s.IsPullLeft = f.GetBool("IsPullLeft", s.IsPullLeft);
    s.IsPullRight = f.GetBool("IsPullRight", s.IsPullRight);
    s.PullValue = f.GetFloat("PullValue", s.PullValue);
    s.LabelOffset = f.GetFloat("LabelOffset", s.LabelOffset);
    // The 2 is the number of enumerators accepted, so a third value of Type has to raise it.
    s.Type = EnumField(f, "Type", s.Type, 2);
}

// Fills the list view's settings. Object references and skip lists change only when their field is
// present, and the four enum fields each accept 0 or 1.
void ReadInfinityScrollView(InfinityScrollView& v, const TemplateValue& f,
                            const TemplateContext& context) {
    if (SceneObject* pattern = ObjectAt(f, "itemPattern", context)) v.itemPattern = pattern;
    v.type = EnumField(f, "type", v.type, 2);
    v.verticalType = EnumField(f, "verticalType", v.verticalType, 2);
    v.horizontalType = EnumField(f, "horizontalType", v.horizontalType, 2);
    v.locationType = EnumField(f, "locationType", v.locationType, 2);
    v.overrideX = f.GetFloat("overrideX", v.overrideX);
    v.overrideY = f.GetFloat("overrideY", v.overrideY);
    v.extraContentLength = f.GetFloat("extraContentLength", v.extraContentLength);
    v.itemGap = f.GetFloat("itemGap", v.itemGap);
    if (const TemplateValue* skips = f.Get("list_skip_Index")) {
        if (!skips->isList()) throw FormatError("template: \"list_skip_Index\" must be a list");
        // A list in the template replaces the present indices instead of adding to them. The
        // clearing comes after the type check, so a field of the wrong type leaves the old list
        // untouched.
        v.list_skip_Index.clear();
        for (const TemplateValue& i : skips->AsList())
            v.list_skip_Index.push_back(static_cast<int>(i.AsNumber()));
    }
    // The present list goes in as a copy for the fallback, so with the field absent the same
    // handles are assigned back.
    v.list_skip_Object = ObjectsAt(f, "list_skip_Object", context, v.list_skip_Object);
}

// Initialising this constant runs the registrations during static initialisation, with no call
// from elsewhere. The order between source files is not fixed at that stage, so
// ComponentRegistry::Register must not depend on another file's globals being ready.
const bool registered = [] {
    Add<EndlessScroll>("EndlessScroll", ReadEndlessScroll);
    Add<InfinityScrollView>("InfinityScrollView", ReadInfinityScrollView);
    Add<MoveStick>("MoveStick", [](MoveStick& s, const TemplateValue& f, const TemplateContext& c) {
        s.endFade = f.GetBool("endFade", s.endFade);
        s.onCircle = f.GetBool("onCircle", s.onCircle);
        // This stick takes the knob's rect transform, whereas StaticMoveStick below takes the
        // plain transform.
        if (SceneObject* knob = ObjectAt(f, "center", c)) s.center = knob->rectTransform();
    });
    Add<StaticMoveStick>("StaticMoveStick",
                         [](StaticMoveStick& s, const TemplateValue& f, const TemplateContext& c) {
                             s.onCircle = f.GetBool("onCircle", s.onCircle);
                             // StickBase::SetUpStick overwrites this value when Start runs, so the
                             // setting holds only until then.
                             s.worldCamera = f.GetBool("worldCamera", s.worldCamera);
                             // Without this field center stays unset, and StaticMoveStick::Start
                             // falls back to the first child.
                             if (SceneObject* knob = ObjectAt(f, "center", c))
                                 s.center = knob->transform();
                         });
    Add<BtnPress>("BtnPress", [](BtnPress& b, const TemplateValue& f, const TemplateContext&) {
        b.gapMills = f.GetInt("gapMills", b.gapMills);
    });
    Add<BtnClickEvent>("BtnClickEvent",
                       [](BtnClickEvent& b, const TemplateValue& f, const TemplateContext& c) {
                           b.Object = ObjectsAt(f, "Object", c, b.Object);
                           b.ClickOpen = f.GetBool("ClickOpen", b.ClickOpen);
                       });
    Add<OnHoldEvent>("OnHoldEvent",
                     [](OnHoldEvent& h, const TemplateValue& f, const TemplateContext& c) {
                         // The test keeps an absent field from overwriting activeObj with null.
                         if (SceneObject* shown = ObjectAt(f, "activeObj", c)) h.activeObj = shown;
                     });
    Add<ToggleChange_BottomUI>(
        "ToggleChange_BottomUI",
        [](ToggleChange_BottomUI& t, const TemplateValue& f, const TemplateContext& c) {
            if (SceneObject* shown = ObjectAt(f, "Object", c)) t.Object = shown;
        });
    Add<ToggleChange_BottomUIs>(
        "ToggleChange_BottomUIs",
        [](ToggleChange_BottomUIs& t, const TemplateValue& f, const TemplateContext& c) {
            t.Objects = ObjectsAt(f, "Objects", c, t.Objects);
        });
    Add<ToggleColorChange>("ToggleColorChange", [](ToggleColorChange& t, const TemplateValue& f,
                                                   const TemplateContext& c) {
        t.on = f.GetColor("on", t.on);
        t.off = f.GetColor("off", t.off);
        // Presence is tested separately so that an absent field keeps the present graphics while
        // an empty list removes them.
        if (f.Has("gs")) {
            t.gs.clear();
            // The empty fallback is never used, because the field is known to be present here.
            // Resolve has rejected paths without an object, so the handles are dereferenced
            // without a test.
            for (const auto& object : ObjectsAt<engine::Handle<SceneObject>>(f, "gs", c, {})) {
                auto* graphic = object->GetComponent<engine::Graphic>();
                if (!graphic) throw FormatError("template: an object of \"gs\" has no graphic");
                t.gs.emplace_back(graphic);
            }
        }
    });
    Add<ToggleTextChange>("ToggleTextChange", [](ToggleTextChange& t, const TemplateValue& f,
                                                 const TemplateContext& c) {
        t.on = f.GetColor("on", t.on);
        t.off = f.GetColor("off", t.off);
        // Null is left only for an absent field; an object without a Text has already thrown
        // inside ComponentAt.
        if (auto* text = ComponentAt<engine::Text>(f, "text", c)) t.text = text;
    });
    Add<NoOverdrawImage>("NoOverdrawImage",
                         [](NoOverdrawImage& g, const TemplateValue& f, const TemplateContext&) {
                             // Colour and raycast flag go through the graphic's getters and
                             // setters, with the present value as the default as for plain fields.
                             g.SetColor(f.GetColor("color", g.color()));
                             g.SetRaycastTarget(f.GetBool("raycastTarget", g.raycastTarget()));
                         });
    // Only the end points are stored here; the bar is not laid out until code calls FlashPosition.
    Add<RootMark>("RootMark", [](RootMark& r, const TemplateValue& f, const TemplateContext&) {
        r.startPoint = f.GetVector2("startPoint", r.startPoint);
        r.endPoint = f.GetVector2("endPoint", r.endPoint);
    });
    AddPlain<ListenVisable>("ListenVisable");
    AddPlain<SceneObjectActiveListener>("SceneObjectActiveListener");
    // The value carries no information; the lambda returns it so that there is a constant to
    // initialise.
    return true;
}();

}  // namespace
}  // namespace keel
