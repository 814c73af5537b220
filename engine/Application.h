// The running application: quitting, focus, the platform it runs as and its folders.
#pragma once

#include <string>

#include "engine/Event.h"

namespace keel::engine {

// Platform ids as the engine reports them (game logic compares the numbers).
enum class RuntimePlatform : int {
    OSXEditor = 0,
    OSXPlayer = 1,
    WindowsPlayer = 2,
    WindowsEditor = 7,
    IPhonePlayer = 8,
    Android = 11,
    LinuxPlayer = 13,
    LinuxEditor = 16,
};

class Application {
public:
    // Asks the application to end; the program's frame runner stops after the current frame.
    static void Quit(int exitCode = 0);
    static bool isQuitRequested();
    static int exitCode();
    // Raised once, when Quit is first called.
    static Event<>& quitting();

    static bool isFocused();
    static void SetFocused(bool focused);

    static RuntimePlatform platform();
    static void SetPlatform(RuntimePlatform platform);
    static bool isEditor();

    // The folder (or URL) of the application's own packaged assets.
    static const std::string& streamingAssetsPath();
    static void SetStreamingAssetsPath(std::string path);
    // The folder the application may write to (bundle cache, preferences).
    static const std::string& persistentDataPath();
    static void SetPersistentDataPath(std::string path);

    // Engine-internal: a new engine starts with no quit request and focus on.
    static void ResetForEngine();
};

}  // namespace keel::engine
