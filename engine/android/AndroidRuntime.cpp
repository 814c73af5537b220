/*
 * Holds the one process-wide Android runtime and gives the facades their way to it: Current()
 * raises an error when none is installed, while Installed() leaves that check to its caller.
 */
#include "engine/android/AndroidRuntime.h"

#include <utility>

#include "engine/InstalledService.h"
#include "engine/SceneMessage.h"
#include "engine/android/AndroidObject.h"

namespace keel::engine {
namespace {

// Made at first use, so Install works even from another file's static initialiser.
InstalledService<AndroidRuntime>& Slot() {
    static InstalledService<AndroidRuntime> slot;
    return slot;
}

}  // namespace

void AndroidRuntime::Install(std::shared_ptr<AndroidRuntime> runtime) {
    Slot().Install(std::move(runtime));
}

std::shared_ptr<AndroidRuntime> AndroidRuntime::Installed() {
    return Slot().Get();
}

std::shared_ptr<AndroidRuntime> AndroidRuntime::Current() {
    auto runtime = Installed();
    if (!runtime) throw AndroidError("the Android runtime is not available on this platform");
    StartMessageDelivery();  // the Android side's answers may come from its own threads
    return runtime;
}

AndroidClass::AndroidClass(std::string className) : name(std::move(className)) {
    // Only the error for an unknown class matters here; later calls pass the name again.
    AndroidRuntime::Current()->FindClass(name);
}

AndroidObject CurrentActivity() {
    return AndroidObject(AndroidRuntime::Current()->CurrentActivity());
}

}  // namespace keel::engine
