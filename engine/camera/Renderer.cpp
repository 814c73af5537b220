#include "engine/camera/Renderer.h"

#include <algorithm>
#include <utility>

#include "engine/Handle.h"
#include "engine/SceneObject.h"
#include "engine/UserCallback.h"
#include "engine/camera/Camera.h"

namespace keel::engine {

namespace {

std::vector<Renderer*>& Registry() {
    static std::vector<Renderer*> renderers;
    return renderers;
}

// The pass runs in the after-all-updates hook of a hidden object that lives across scenes.
class VisibilityPass final : public Component {
public:
    static Handle<VisibilityPass> instance;
    void LateUpdate() override { Renderer::UpdateVisibility(); }
};

Handle<VisibilityPass> VisibilityPass::instance;

bool SeenByAnyCamera(const Renderer& renderer) {
    const int layer = renderer.sceneObject() ? renderer.sceneObject()->layer() : 0;
    const uint32_t bit = layer >= 0 && layer < 32 ? (1u << layer) : 0u;
    const Bounds box = renderer.bounds();
    for (const Camera* camera : Camera::created()) {
        if (!camera->isActiveAndEnabled() || (camera->cullingMask() & bit) == 0) continue;
        if (camera->CanSee(box)) return true;
    }
    return false;
}

}  // namespace

Renderer::Renderer() {
    Registry().push_back(this);
}

Renderer::~Renderer() {
    std::erase(Registry(), this);
}

void Renderer::Awake() {
    EnsureVisibilityPass();
}

const std::vector<Renderer*>& Renderer::allRenderers() {
    return Registry();
}

void Renderer::EnsureVisibilityPass() {
    if (VisibilityPass::instance) return;
    auto* object = SceneObject::Create("[Visibility]");
    object->DontDestroyOnLoad();
    VisibilityPass::instance = object->AddComponent<VisibilityPass>();
}

void Renderer::UpdateVisibility() {
    // Both buffers keep their capacity, so a frame without changes allocates nothing.
    static std::vector<std::pair<Handle<Renderer>, bool>> changes;
    static std::vector<Handle<Component>> receivers;
    static bool running = false;
    if (running) return;  // a visibility hook asked for a pass: the current one is enough
    running = true;
    changes.clear();
    for (Renderer* renderer : Registry()) {
        const bool drawn = renderer->isActiveAndEnabled() && renderer->HasContent();
        const bool seen = drawn && SeenByAnyCamera(*renderer);
        if (seen == renderer->visibleNow) continue;
        renderer->visibleNow = seen;
        changes.emplace_back(renderer, seen);
    }
    // Hooks run after the pass, so a hook that adds or destroys renderers cannot upset it.
    for (size_t i = 0; i < changes.size(); ++i) {
        Renderer* renderer = changes[i].first.get();
        if (!renderer || !renderer->sceneObject()) continue;
        const bool seen = changes[i].second;
        receivers.clear();
        for (const auto& component : renderer->sceneObject()->allComponents()) {
            receivers.emplace_back(component.get());
        }
        for (auto& receiver : receivers) {
            Component* c = receiver.get();
            if (!c) continue;
            if (seen) {
                CallUser("OnBecameVisible", [c] { c->OnBecameVisible(); });
            } else {
                CallUser("OnBecameInvisible", [c] { c->OnBecameInvisible(); });
            }
        }
    }
    changes.clear();
    receivers.clear();
    running = false;
}

}  // namespace keel::engine
