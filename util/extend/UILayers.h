// UI layer and component operations of the utility class: giving an element its own drawing
// layer (a canvas with its own sorting order and a UI raycaster) and taking it away again, the
// UI rect of a component's object, and a text's alpha.
#pragma once

namespace keel::engine {
class Component;
class RectTransform;
class Text;
class Transform;
}  // namespace keel::engine

namespace keel::extend {

struct UILayers {
    // Adds (or reuses) a canvas with override sorting at `order`, and a UI raycaster so the
    // element keeps receiving pointer events. engine::NullReferenceError for a null node.
    static void OverLayer(engine::Transform* node, int order);
    // Destroys the raycaster, then the canvas (at the end of the frame); without a canvas it
    // throws engine::NullReferenceError and changes nothing.
    static void DisableLayer(engine::Transform* node);
    // The UI rect of `node`'s object, or none (also for a null node).
    static engine::RectTransform* RectTransform(engine::Component* node);
    // The text colour's alpha := a; red, green and blue stay. engine::NullReferenceError for a
    // null text.
    static void Alpha(engine::Text* text, float a);
};

}  // namespace keel::extend
