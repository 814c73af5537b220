// The routine a loading queue calls for one item: it gets the item and a result sink and returns
// the frame task that handles the item, or no task at all (an invalid FrameTask).
#pragma once

#include <functional>

#include "engine/FrameTask.h"

namespace keel {

// The sink keeps the last value handed to it as the item's result.
template <class TR>
using ResultSink = std::function<void(TR)>;

template <class TA, class TR>
using OnHandle = std::function<engine::FrameTask(TA item, ResultSink<TR> sink)>;

}  // namespace keel
