// Answers that need no transfer: a request whose bytes are already on this machine (a bundle
// cache entry, a packaged asset, a local file) is answered where it is sent, inside Send on the
// main thread, so the frame task that sent it goes on in the same frame instead of a frame
// later. What cannot be answered so (a remote location, a local file that cannot be read or
// linked) goes to the network thread, which reports it as before. Private to engine/web.
#pragma once

#include "engine/web/detail/WebTransfer.h"

namespace keel::engine::detail {

// True when `t` has ended here (answered or failed); false: hand it to the network thread.
bool AnswerAtOnce(WebTransfer& t);
// An unhashed package request for a local file: opened where it lies, no copy.
void OpenLocalPackage(WebTransfer& t);

}  // namespace keel::engine::detail
