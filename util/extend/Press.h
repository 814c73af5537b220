// The press-button entry of the utility class: attach a press-and-hold button to an element.
#pragma once

#include <functional>

namespace keel {
class BtnPress;
}
namespace keel::engine {
class Transform;
}

namespace keel::extend {

struct Press {
    // The element's BtnPress (added when it has none), repeating `call` every `gap` milliseconds
    // while held.
    static BtnPress* OnPress(engine::Transform* obj, std::function<void()> call, int gap);
};

}  // namespace keel::extend
