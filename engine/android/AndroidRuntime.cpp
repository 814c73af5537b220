#include "engine/android/AndroidRuntime.h"

#include <mutex>

#include "engine/SceneMessage.h"
#include "engine/android/AndroidObject.h"

namespace keel::engine {
namespace {

std::mutex installMutex;
std::shared_ptr<AndroidRuntime>& Slot() {
    static std::shared_ptr<AndroidRuntime> runtime;
    return runtime;
}

}  // namespace

void AndroidRuntime::Install(std::shared_ptr<AndroidRuntime> runtime) {
    std::lock_guard lock(installMutex);
    Slot() = std::move(runtime);
}

std::shared_ptr<AndroidRuntime> AndroidRuntime::Installed() {
    std::lock_guard lock(installMutex);
    return Slot();
}

std::shared_ptr<AndroidRuntime> AndroidRuntime::Current() {
    auto runtime = Installed();
    if (!runtime) throw AndroidError("the Android runtime is not available on this platform");
    StartMessageDelivery();  // the Android side's answers may come from its own threads
    return runtime;
}

AndroidClass::AndroidClass(std::string className) : name(std::move(className)) {
    AndroidRuntime::Current()->FindClass(name);
}

AndroidObject CurrentActivity() {
    return AndroidObject(AndroidRuntime::Current()->CurrentActivity());
}

}  // namespace keel::engine
