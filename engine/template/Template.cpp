/*
 * Turns template JSON into a tree of nodes, writes such a tree back to JSON, and builds live
 * objects from it. Parsing checks shapes and names the path of the object at fault. Instantiating
 * first builds the whole hierarchy under an inactive root while collecting field readers, then
 * runs those readers, then gives the root its own active state. This order lets a reader look up
 * objects anywhere in the new hierarchy.
 */
#include "engine/template/Template.h"

#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/template/ComponentRegistry.h"

namespace keel::engine {

namespace {

// Bounds the recursion of ParseNode. The root is depth 0 and depth 128 still passes, so 129 levels
// are accepted and the next one throws.
constexpr int kMaxDepth = 128;

// Callers rely on this never returning, because the code after a failed check uses the value as if
// it had the right type.
void Fail(const std::string& where, const std::string& what) {
    throw FormatError("template " + where + ": " + what);
}

Vector2 Vec2(const TemplateValue& o, std::string_view key, Vector2 fallback,
             const std::string& where) {
    const TemplateValue* v = o.Get(key);
    // A missing key gives the fallback, but a present key must have the exact shape: [1] is an
    // error and is not filled up.
    if (!v) return fallback;
    if (!v->isList() || v->AsList().size() != 2 || !v->AsList()[0].isNumber() ||
        !v->AsList()[1].isNumber())
        Fail(where, "\"" + std::string(key) + "\" must be a list of 2 numbers");
    return o.GetVector2(key, fallback);
}

Vector3 Vec3(const TemplateValue& o, std::string_view key, Vector3 fallback,
             const std::string& where) {
    const TemplateValue* v = o.Get(key);
    if (!v) return fallback;
    bool ok = v->isList() && v->AsList().size() == 3;
    // Indexing is within bounds because ok is true at the start only for a list of exactly three
    // items.
    for (size_t i = 0; ok && i < 3; ++i)
        ok = v->AsList()[i].isNumber();
    if (!ok) Fail(where, "\"" + std::string(key) + "\" must be a list of 3 numbers");
    return o.GetVector3(key, fallback);
}

TemplateNode ParseNode(const TemplateValue& v, int depth, const std::string& parentWhere) {
    if (depth > kMaxDepth) Fail(parentWhere, "nested too deeply");
    if (!v.isObject()) Fail(parentWhere, "an object must be a JSON object");
    TemplateNode node;
    if (auto* n = v.Get("name")) {
        if (!n->isString()) Fail(parentWhere, "\"name\" must be a text");
        node.name = n->AsString();
    }
    // The name has to be read first because it is part of the path in later messages: child "b" of
    // "a" reports as "a/b". An error in the name itself can only point at the parent.
    const std::string where = parentWhere.empty() ? node.name : parentWhere + "/" + node.name;
    if (auto* a = v.Get("active")) {
        if (!a->isBool()) Fail(where, "\"active\" must be true or false");
        node.active = a->AsBool();
    }
    node.layer = static_cast<int>(v.GetInt("layer", 0));
    node.tag = v.GetString("tag", "Untagged");
    if (auto* t = v.Get("transform")) {
        if (!t->isObject()) Fail(where, "\"transform\" must be an object");
        // The node's current value serves as the fallback, so a "transform" that gives only some
        // keys keeps the node's defaults for the rest.
        node.position = Vec3(*t, "position", node.position, where);
        node.euler = Vec3(*t, "euler", node.euler, where);
        node.scale = Vec3(*t, "scale", node.scale, where);
    }
    if (auto* r = v.Get("rect")) {
        if (!r->isObject()) Fail(where, "\"rect\" must be an object");
        // The presence of "rect" alone, even as an empty object, makes this a UI object.
        node.ui = true;
        node.anchorMin = Vec2(*r, "anchorMin", node.anchorMin, where);
        node.anchorMax = Vec2(*r, "anchorMax", node.anchorMax, where);
        node.pivot = Vec2(*r, "pivot", node.pivot, where);
        node.anchoredPosition = Vec2(*r, "anchoredPosition", node.anchoredPosition, where);
        node.sizeDelta = Vec2(*r, "sizeDelta", node.sizeDelta, where);
    }
    if (auto* cs = v.Get("components")) {
        if (!cs->isList()) Fail(where, "\"components\" must be a list");
        for (auto& c : cs->AsList()) {
            if (!c.isObject()) Fail(where, "a component must be an object");
            auto* type = c.Get("type");
            // Only the text is checked here. Whether the type is registered is settled in Build,
            // so a template can be parsed before the module with its components is loaded.
            if (!type || !type->isString() || type->AsString().empty())
                Fail(where, "a component needs a \"type\" text");
            TemplateComponent comp;
            comp.type = type->AsString();
            comp.enabled = c.GetBool("enabled", true);
            if (auto* f = c.Get("fields")) {
                if (!f->isObject())
                    Fail(where, "\"fields\" of " + comp.type + " must be an object");
                comp.fields = *f;
            } else {
                // A reader thus gets an object whether or not the template gave any fields.
                comp.fields = TemplateValue(TemplateValue::Members{});
            }
            node.components.push_back(std::move(comp));
        }
    }
    if (auto* ch = v.Get("children")) {
        if (!ch->isList()) Fail(where, "\"children\" must be a list");
        for (auto& c : ch->AsList())
            node.children.push_back(ParseNode(c, depth + 1, where));
    }
    return node;
}

TemplateValue List(std::initializer_list<float> values) {
    TemplateValue::List l;
    for (float f : values)
        l.emplace_back(static_cast<double>(f));
    return TemplateValue(std::move(l));
}

// The inverse of ParseNode, using the same keys. Default values are written out too, so the result
// can be longer than the JSON the node came from.
TemplateValue NodeValue(const TemplateNode& n) {
    TemplateValue::Members m;
    m.emplace_back("name", TemplateValue(n.name));
    m.emplace_back("active", TemplateValue(n.active));
    m.emplace_back("layer", TemplateValue(static_cast<double>(n.layer)));
    m.emplace_back("tag", TemplateValue(n.tag));
    TemplateValue::Members t;
    t.emplace_back("position", List({n.position.x, n.position.y, n.position.z}));
    t.emplace_back("euler", List({n.euler.x, n.euler.y, n.euler.z}));
    t.emplace_back("scale", List({n.scale.x, n.scale.y, n.scale.z}));
    m.emplace_back("transform", TemplateValue(std::move(t)));
    // Written for UI nodes only, since ParseNode would take even a default "rect" as the mark of a
    // UI object.
    if (n.ui) {
        TemplateValue::Members r;
        r.emplace_back("anchorMin", List({n.anchorMin.x, n.anchorMin.y}));
        r.emplace_back("anchorMax", List({n.anchorMax.x, n.anchorMax.y}));
        r.emplace_back("pivot", List({n.pivot.x, n.pivot.y}));
        r.emplace_back("anchoredPosition", List({n.anchoredPosition.x, n.anchoredPosition.y}));
        r.emplace_back("sizeDelta", List({n.sizeDelta.x, n.sizeDelta.y}));
        m.emplace_back("rect", TemplateValue(std::move(r)));
    }
    TemplateValue::List comps;
    for (auto& c : n.components) {
        TemplateValue::Members cm;
        cm.emplace_back("type", TemplateValue(c.type));
        cm.emplace_back("enabled", TemplateValue(c.enabled));
        cm.emplace_back("fields", c.fields);
        comps.emplace_back(std::move(cm));
    }
    m.emplace_back("components", TemplateValue(std::move(comps)));
    TemplateValue::List children;
    for (auto& c : n.children)
        children.push_back(NodeValue(c));
    m.emplace_back("children", TemplateValue(std::move(children)));
    return TemplateValue(std::move(m));
}

// A field reader waiting for the hierarchy to be complete. It owns neither pointer: the component
// belongs to its object and the fields lie in the template's node tree, so both must outlast the
// reader's run.
struct PendingFields {
    Component* component;
    ComponentFieldReader reader;
    const TemplateValue* fields;
};

// Creates an object, then its components, then its children. Readers queue in that order too, so
// those of a parent run before those of its children.
SceneObject* Build(const TemplateNode& node, Transform* parent, bool isRoot,
                   std::vector<PendingFields>& pending) {
    SceneObject* obj =
        node.ui ? SceneObject::CreateUI(node.name, parent) : SceneObject::Create(node.name, parent);
    // The root stays inactive while the hierarchy is built, so creation hooks run only once
    // every object exists and every field is set.
    obj->SetActive(isRoot ? false : node.active);
    obj->SetLayer(node.layer);
    obj->SetTag(node.tag);
    Transform* t = obj->transform();
    if (node.ui) {
        // The cast relies on the object having come from CreateUI, which the same flag chose
        // above.
        auto* rt = static_cast<RectTransform*>(t);
        rt->SetAnchorMin(node.anchorMin);
        rt->SetAnchorMax(node.anchorMax);
        rt->SetPivot(node.pivot);
        rt->SetSizeDelta(node.sizeDelta);
        rt->SetAnchoredPosition(node.anchoredPosition);
        // The anchored position sets x and y here, so of the transform's position only a nonzero z
        // is used: (5, 6, 7) changes z to 7 and ignores 5 and 6.
        if (node.position.z != 0) {
            Vector3 p = rt->localPosition();
            rt->SetLocalPosition(Vector3(p.x, p.y, node.position.z));
        }
    } else {
        t->SetLocalPosition(node.position);
    }
    t->SetLocalEulerAngles(node.euler);
    t->SetLocalScale(node.scale);
    for (auto& c : node.components) {
        auto component = ComponentRegistry::Create(c.type);
        // An unknown type costs only that component; the object, its other components and its
        // children are still built.
        if (!component) {
            LogWarning("template object " + node.name + ": component type \"" + c.type +
                       "\" is not registered; skipped");
            continue;
        }
        component->SetEnabled(c.enabled);
        Component* raw = obj->AddComponent(std::move(component));
        // An empty reader tests as false, so a type without one gets no entry and its template
        // fields have no effect.
        if (auto reader = ComponentRegistry::FieldReader(c.type))
            pending.push_back({raw, std::move(reader), &c.fields});
    }
    // Passing false gives children their own active flag at once; only the root's is held back.
    for (auto& child : node.children)
        Build(child, t, false, pending);
    return obj;
}

}  // namespace

std::shared_ptr<Template> Template::Parse(std::string_view json) {
    TemplateValue v = TemplateValue::ParseJson(json);
    // The root has an empty parent path, so error paths begin with its own name.
    return std::make_shared<Template>(ParseNode(v, 0, ""));
}

std::string Template::ToJson() const {
    return NodeValue(rootNode).ToJson();
}

SceneObject* Template::Instantiate(Transform* parent) const {
    if (!alive()) throw InvalidOperationError("template " + rootNode.name + " is destroyed");
    std::vector<PendingFields> pending;
    SceneObject* root = Build(rootNode, parent, true, pending);
    // Made once the hierarchy is finished, so a reader can find objects that were built after its
    // own component.
    TemplateContext context(root);
    try {
        for (auto& p : pending)
            p.reader(*p.component, *p.fields, context);
    } catch (...) {
        // A throwing reader leaves some fields unset, so the new hierarchy is removed before the
        // same exception goes on to the caller. The root has not been activated at this point.
        DestroyImmediate(root);
        throw;
    }
    // Activation comes last. A template with an inactive root is returned inactive, and activating
    // it is left to the caller.
    root->SetActive(rootNode.active);
    return root;
}

}  // namespace keel::engine
