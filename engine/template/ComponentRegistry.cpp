#include "engine/template/ComponentRegistry.h"

#include <map>
#include <mutex>

#include "engine/Errors.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"

namespace keel::engine {

namespace {
struct Registration {
    ComponentFactory factory;
    ComponentFieldReader reader;
};
// Registration may run from static initialisers of the library and of modules.
std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, Registration>& Registry() {
    static std::map<std::string, Registration> r;
    return r;
}
}  // namespace

SceneObject* TemplateContext::FindObject(const std::string& path) const {
    if (!rootObject) return nullptr;
    if (path.empty()) return rootObject;
    Transform* t = rootObject->transform()->Find(path);
    return t ? t->sceneObject() : nullptr;
}

void ComponentRegistry::Register(const std::string& typeName, ComponentFactory factory,
                                 ComponentFieldReader reader) {
    if (typeName.empty()) throw ArgumentError("typeName", "a component type needs a name");
    if (!factory) throw ArgumentError("factory");
    std::lock_guard lock(RegistryMutex());
    Registry()[typeName] = Registration{std::move(factory), std::move(reader)};
}

bool ComponentRegistry::Unregister(const std::string& typeName) {
    std::lock_guard lock(RegistryMutex());
    return Registry().erase(typeName) > 0;
}

bool ComponentRegistry::IsRegistered(const std::string& typeName) {
    std::lock_guard lock(RegistryMutex());
    return Registry().count(typeName) > 0;
}

std::unique_ptr<Component> ComponentRegistry::Create(const std::string& typeName) {
    ComponentFactory factory;
    {
        std::lock_guard lock(RegistryMutex());
        auto it = Registry().find(typeName);
        if (it == Registry().end()) return nullptr;
        factory = it->second.factory;
    }
    return factory();
}

ComponentFieldReader ComponentRegistry::FieldReader(const std::string& typeName) {
    std::lock_guard lock(RegistryMutex());
    auto it = Registry().find(typeName);
    return it == Registry().end() ? ComponentFieldReader{} : it->second.reader;
}

std::vector<std::string> ComponentRegistry::RegisteredTypes() {
    std::lock_guard lock(RegistryMutex());
    std::vector<std::string> names;
    for (auto& [name, reg] : Registry())
        names.push_back(name);
    return names;
}

}  // namespace keel::engine
