/*
 * Maps type names to a factory and an optional field reader, all behind one mutex. Creating a
 * component and fetching its reader are separate lookups by the same name, so the caller decides
 * when the fields are read. Functions are handed out as copies and run without the lock.
 */
#include "engine/template/ComponentRegistry.h"

#include <map>

#include "engine/Errors.h"
#include "engine/SceneObject.h"
#include "engine/ThreadSafety.h"
#include "engine/Transform.h"

namespace keel::engine {

namespace {
struct Registration {
    ComponentFactory factory;
    ComponentFieldReader reader;
};
// Registration may run from static initialisers of the library and of modules.
struct RegistryState {
    Mutex mutex;
    std::map<std::string, Registration> types KEEL_GUARDED_BY(mutex);
};
RegistryState& State() {
    // Constructed on the first call, so the map exists even for a static initialiser that runs
    // before others.
    static RegistryState state;
    return state;
}
}  // namespace

SceneObject* TemplateContext::FindObject(const std::string& path) const {
    if (!rootObject) return nullptr;
    if (path.empty()) return rootObject;
    // The search starts below the root, so paths leave out the root's own name.
    Transform* t = rootObject->transform()->Find(path);
    return t ? t->sceneObject() : nullptr;
}

void ComponentRegistry::Register(const std::string& typeName, ComponentFactory factory,
                                 ComponentFieldReader reader) {
    if (typeName.empty()) throw ArgumentError("typeName", "a component type needs a name");
    if (!factory) throw ArgumentError("factory");
    RegistryState& s = State();
    MutexLock lock(s.mutex);
    // Replaces the whole entry: registering a name again without a reader also drops the earlier
    // reader.
    s.types[typeName] = Registration{std::move(factory), std::move(reader)};
}

bool ComponentRegistry::Unregister(const std::string& typeName) {
    RegistryState& s = State();
    MutexLock lock(s.mutex);
    return s.types.erase(typeName) > 0;
}

bool ComponentRegistry::IsRegistered(const std::string& typeName) {
    RegistryState& s = State();
    MutexLock lock(s.mutex);
    return s.types.count(typeName) > 0;
}

std::unique_ptr<Component> ComponentRegistry::Create(const std::string& typeName) {
    // Copied under the lock but called after it is released, so a component constructor can use
    // the registry without meeting a lock its own thread holds.
    ComponentFactory factory;
    {
        RegistryState& s = State();
        MutexLock lock(s.mutex);
        auto it = s.types.find(typeName);
        if (it == s.types.end()) return nullptr;
        factory = it->second.factory;
    }
    return factory();
}

ComponentFieldReader ComponentRegistry::FieldReader(const std::string& typeName) {
    RegistryState& s = State();
    MutexLock lock(s.mutex);
    auto it = s.types.find(typeName);
    return it == s.types.end() ? ComponentFieldReader{} : it->second.reader;
}

std::vector<std::string> ComponentRegistry::RegisteredTypes() {
    RegistryState& s = State();
    MutexLock lock(s.mutex);
    std::vector<std::string> names;
    // The map keeps its keys sorted, so names come out in text order, not in order of
    // registration.
    for (auto& [name, reg] : s.types)
        names.push_back(name);
    return names;
}

}  // namespace keel::engine
