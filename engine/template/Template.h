// A template: a scene-object hierarchy stored in a package (JSON, format in
// docs/package-format.md): names, active flags, layers, tags, transforms or UI rects, and
// components by registered type name with their fields. Instantiate makes new scene objects.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/template/TemplateValue.h"

namespace keel::engine {

class SceneObject;
class Transform;

struct TemplateComponent {
    std::string type;
    bool enabled = true;
    TemplateValue fields;
};

struct TemplateNode {
    std::string name = "New Object";
    bool active = true;
    int layer = 0;
    std::string tag = "Untagged";
    bool ui = false;            // has a UI rect instead of a plain transform
    Vector3 position{0, 0, 0};  // plain transform: local position (UI rect: z only)
    Vector3 euler{0, 0, 0};     // local Euler angles, degrees
    Vector3 scale{1, 1, 1};
    Vector2 anchorMin{0.5f, 0.5f}, anchorMax{0.5f, 0.5f}, pivot{0.5f, 0.5f};
    Vector2 anchoredPosition{0, 0}, sizeDelta{100, 100};
    std::vector<TemplateComponent> components;
    std::vector<TemplateNode> children;
};

class Template final : public Object {
public:
    // Throws FormatError for bad JSON or a bad shape.
    static std::shared_ptr<Template> Parse(std::string_view json);
    std::string ToJson() const;

    explicit Template(TemplateNode root) : rootNode(std::move(root)) {}
    const std::string& name() const { return rootNode.name; }
    const TemplateNode& root() const { return rootNode; }

    // New scene objects below `parent` (none: the active scene's root). Fields are set before
    // the components' creation hooks run. A component type that is not registered is skipped
    // with a warning. Throws InvalidOperationError for a destroyed template.
    SceneObject* Instantiate(Transform* parent = nullptr) const;

    void Destroy() { MarkDead(); }

private:
    TemplateNode rootNode;
};

}  // namespace keel::engine
