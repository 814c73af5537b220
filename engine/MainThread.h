// The main thread is the one that made the current engine: it runs the frame loop and every game
// callback. Services that other threads may call (scene messages, queued work) tell them apart
// by it, from the first call on, whichever thread makes that call, and ask the main thread to
// start their own delivery when the first call comes from elsewhere.
#pragma once

namespace keel::engine {

// Called by the engine when it is made, on the thread that made it.
void NoteMainThread();
// True on the main thread; also true before any engine was made (nothing runs frames yet, so
// the caller is the one that will).
bool OnMainThread();

// From any thread: `start` runs on the main thread at the beginning of the next frame (once,
// however often it is asked for before then).
void RunOnMainThreadSoon(void (*start)());
// The engine's frame loop: runs what was asked for.
void RunMainThreadStarts();

}  // namespace keel::engine
