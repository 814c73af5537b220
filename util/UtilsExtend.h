// The foundation utility class: every operation is a static member, written
// UtilsExtend::NumShow(...). Each topic lives in its own struct under util/extend/.
#pragma once

#include "util/extend/Bytes.h"
#include "util/extend/Collections.h"
#include "util/extend/CompactNumber.h"
#include "util/extend/Files.h"
#include "util/extend/Geometry.h"
#include "util/extend/Hierarchy.h"
#include "util/extend/Json.h"
#include "util/extend/Markup.h"
#include "util/extend/Numbers.h"
#include "util/extend/Platform.h"
#include "util/extend/PointerEvents.h"
#include "util/extend/Press.h"
#include "util/extend/Random.h"
#include "util/extend/Time.h"
#include "util/extend/UILayers.h"
#include "util/extend/UITweens.h"
#include "util/extend/WorldObjects.h"

namespace keel {

// Public inheritance makes the static members of each topic reachable through this one name.
// Lookup does not overload across bases: if two of them declare a member with the same name, a
// call through UtilsExtend is ambiguous even when the parameters differ. A new operation therefore
// needs a name that no other base uses, or callers must name the topic struct.
struct UtilsExtend : extend::CompactNumber,
                     extend::Time,
                     extend::Numbers,
                     extend::Markup,
                     extend::Random,
                     extend::Collections,
                     extend::ByteCodecs,
                     extend::JsonCodec,
                     extend::Files,
                     extend::Hierarchy,
                     extend::PointerEvents,
                     extend::UILayers,
                     extend::UITweens,
                     extend::Press,
                     extend::Geometry,
                     extend::WorldObjects,
                     extend::Platform {
    // The operations are static and need no object; the deleted constructor makes declaring one a
    // compile error.
    UtilsExtend() = delete;
};

}  // namespace keel
