// Work that engine services living outside the scene (the in-process Android side, the simulated
// SDK sides, the scene-message queue) hand to the main thread. It runs in a later frame of the
// current engine, in the frame-task step, and is dropped when that engine ends.
#pragma once

#include <functional>

namespace keel::engine {

// Runs `work` on the main thread in a later frame (frame count past the posting one), once
// `seconds` of real time (the engine's clock) have passed. On the main thread, call it with an
// engine running. From another thread (an SDK's callback) it is safe once the main thread has
// queued work or used the Android bridge: the work waits for the main thread's next pass, and
// its delay counts from there.
void RunLater(std::function<void()> work, double seconds = 0);

// Makes sure the current engine runs the queued work each frame, and records the calling thread
// as the main one (RunLater does it; services that queue work of their own from other threads
// call it from the main thread).
void EnsureLaterWork();

// Registers work that runs once every frame before the queued work, for services that keep a
// queue of their own; returns an id for RemoveEachFrame. Main thread only.
int AddEachFrame(std::function<void()> work);
void RemoveEachFrame(int id);

}  // namespace keel::engine
