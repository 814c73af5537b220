/*
 * Keeps one process-wide record of the quit request, exit code, focus, platform and folders behind
 * static methods. Quit only records the request and tells the subscribers; the loop that runs the
 * frames has to poll isQuitRequested and stop. The Engine constructor clears part of the record
 * through ResetForEngine.
 */
#include "engine/Application.h"

namespace keel::engine {
namespace {

struct ApplicationState {
    bool quitRequested = false;
    int exitCode = 0;
    bool focused = true;
    RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
    std::string streamingAssets = "StreamingAssets";
    std::string persistentData = "data";
    Event<> quitting;
};

ApplicationState& State() {
    static ApplicationState state;
    return state;
}

}  // namespace

void Application::Quit(int exitCode) {
    auto& s = State();
    // The first call wins: after Quit(3), a later Quit(0) leaves the exit code at 3. A subscriber
    // that calls Quit also returns here, because the flag is set before Invoke.
    if (s.quitRequested) return;
    s.quitRequested = true;
    s.exitCode = exitCode;
    s.quitting.Invoke();
}

bool Application::isQuitRequested() {
    return State().quitRequested;
}
int Application::exitCode() {
    return State().exitCode;
}
Event<>& Application::quitting() {
    return State().quitting;
}

bool Application::isFocused() {
    return State().focused;
}
void Application::SetFocused(bool focused) {
    State().focused = focused;
}

RuntimePlatform Application::platform() {
    return State().platform;
}
void Application::SetPlatform(RuntimePlatform platform) {
    State().platform = platform;
}
bool Application::isEditor() {
    const auto p = State().platform;
    return p == RuntimePlatform::WindowsEditor || p == RuntimePlatform::OSXEditor ||
           p == RuntimePlatform::LinuxEditor;
}

const std::string& Application::streamingAssetsPath() {
    return State().streamingAssets;
}
void Application::SetStreamingAssetsPath(std::string path) {
    State().streamingAssets = std::move(path);
}
const std::string& Application::persistentDataPath() {
    return State().persistentData;
}
void Application::SetPersistentDataPath(std::string path) {
    State().persistentData = std::move(path);
}

// Platform and folders survive, so they can be set before an engine is built; quitting subscribers
// have to be added afterwards.
void Application::ResetForEngine() {
    auto& s = State();
    s.quitRequested = false;
    s.exitCode = 0;
    s.focused = true;
    s.quitting.RemoveAll();
}

}  // namespace keel::engine
