// The component type registry: creates components by their registered type name, so a template
// can name any component type, including types of a game-logic module registered when it loads.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/template/TemplateValue.h"

namespace keel::engine {

class SceneObject;

// What a component's field reader can reach while a template is instantiated.
class TemplateContext {
public:
    explicit TemplateContext(SceneObject* root) : rootObject(root) {}
    // The new hierarchy's root object.
    SceneObject* root() const { return rootObject; }
    // The object at a path below the root ("a/b"; "" is the root itself), or none.
    SceneObject* FindObject(const std::string& path) const;

private:
    SceneObject* rootObject;
};

using ComponentFactory = std::function<std::unique_ptr<Component>()>;
// Sets a new component's fields from the template; runs before the component's creation hook.
using ComponentFieldReader =
    std::function<void(Component&, const TemplateValue& fields, const TemplateContext&)>;

class ComponentRegistry {
public:
    // Registers (or replaces) a type. Throws ArgumentError for an empty name or factory.
    static void Register(const std::string& typeName, ComponentFactory factory,
                         ComponentFieldReader reader = {});
    // Registers T, default-constructed; when T has
    //   void ReadFields(const TemplateValue&, const TemplateContext&)
    // that reads its fields.
    template <class T>
    static void Register(const std::string& typeName) {
        ComponentFieldReader reader;
        if constexpr (requires(T & t, const TemplateValue& v, const TemplateContext& c) {
                          t.ReadFields(v, c);
                      }) {
            reader = [](Component& c, const TemplateValue& v, const TemplateContext& ctx) {
                static_cast<T&>(c).ReadFields(v, ctx);
            };
        }
        Register(
            typeName, [] { return std::make_unique<T>(); }, std::move(reader));
    }
    static bool Unregister(const std::string& typeName);
    static bool IsRegistered(const std::string& typeName);
    // A new component of that type, or none when the name is not registered.
    static std::unique_ptr<Component> Create(const std::string& typeName);
    // The field reader of a type (empty when it has none or is unknown).
    static ComponentFieldReader FieldReader(const std::string& typeName);
    static std::vector<std::string> RegisteredTypes();
};

// Registers a type when the library or module holding this line is loaded:
//   KEEL_REGISTER_COMPONENT(MyComponent, "MyComponent")
#define KEEL_REGISTER_COMPONENT(Type, Name)                      \
    namespace {                                                  \
    const bool keelRegistered_##Type = [] {                      \
        ::keel::engine::ComponentRegistry::Register<Type>(Name); \
        return true;                                             \
    }();                                                         \
    }

}  // namespace keel::engine
