// A component with no behaviour of its own; scenes made for editing carry it as a marker.
#pragma once

#include "engine/Component.h"

namespace keel {

class EditorStart : public engine::Component {};

}  // namespace keel
