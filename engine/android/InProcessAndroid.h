// The Android side on machines without Android: an in-process runtime holding the classes the
// game calls, registered by name (built in: the activity, "android.widget.Toast",
// "java.lang.String"; the SDK sides add theirs). Its user-interface thread is a queue that the
// main loop runs in the next frame, after the call that posted to it has returned, so what the
// game hands to it runs in order and never during the game's own call. As on a device, the
// bridge may be called from any thread (a toast or runOnUiThread from a worker): the class table
// and the queue are behind a lock, and a class's method runs on the calling thread. The toasts
// shown are read on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/ThreadSafety.h"
#include "engine/android/AndroidRuntime.h"

namespace keel::engine {

// One class of the in-process side: how to construct it, its static and instance methods and
// its static fields. A missing constructor means the class cannot be instantiated.
struct AndroidClassDefinition {
    using Constructor = std::function<AndroidRef(const AndroidArgs&)>;
    using StaticMethod = std::function<AndroidValue(const AndroidArgs&)>;
    using Method = std::function<AndroidValue(AndroidInstance& self, const AndroidArgs&)>;

    std::string name;
    Constructor construct;
    std::map<std::string, StaticMethod> staticMethods;
    std::map<std::string, Method> methods;
    std::map<std::string, AndroidValue> staticFields;
};

class InProcessAndroid final : public AndroidRuntime,
                               public std::enable_shared_from_this<InProcessAndroid> {
public:
    static constexpr const char* kActivityClass = "com.keel.player.GameActivity";

    struct Toast {
        std::string text;
        int32_t duration = 0;  // LENGTH_SHORT 0, LENGTH_LONG 1
    };

    InProcessAndroid();
    ~InProcessAndroid() override;

    // Adds or replaces a class.
    void RegisterClass(AndroidClassDefinition definition) KEEL_EXCLUDES(mutex);

    // AndroidRuntime
    void FindClass(const std::string& className) override;
    AndroidRef New(const std::string& className, const AndroidArgs& args) override;
    AndroidValue CallStatic(const std::string& className, const std::string& method,
                            const AndroidArgs& args) override;
    AndroidValue Call(const AndroidRef& target, const std::string& method,
                      const AndroidArgs& args) override;
    AndroidValue GetStatic(const std::string& className, const std::string& field) override;
    AndroidRef CurrentActivity() override;

    // The user-interface thread: runs `work` in the next frame; from any thread. RunUiThread runs
    // the queue now (the main thread; tests).
    void PostToUiThread(std::function<void()> work) KEEL_EXCLUDES(mutex);
    void RunUiThread() KEEL_EXCLUDES(mutex);
    // True while the queue runs, on the thread that runs it.
    bool onUiThread() const;

    // Toasts shown so far, oldest first (each is also written to the log). Main thread.
    const std::vector<Toast>& toasts() const { return shownToasts; }

    // Checks the count of `args` and reads argument `index` as T; `where` names the call.
    static void ExpectCount(const std::string& where, const AndroidArgs& args, size_t count);
    template <class T>
    static T Arg(const std::string& where, const AndroidArgs& args, size_t index) {
        return AndroidCast<T>(args.at(index), where + " argument " + std::to_string(index + 1));
    }
    // A text argument: a String, or a "java.lang.String" object made by the game.
    static std::string TextArg(const std::string& where, const AndroidArgs& args, size_t index);

private:
    // Copies of what one call needs, taken under the lock: the table may change during the call
    // (a class that replaces itself), and on another thread.
    AndroidClassDefinition::Constructor ConstructorOf(const std::string& className)
        KEEL_EXCLUDES(mutex);
    AndroidClassDefinition::StaticMethod StaticMethodOf(const std::string& className,
                                                        const std::string& method)
        KEEL_EXCLUDES(mutex);
    AndroidClassDefinition::Method MethodOf(const std::string& className, const std::string& method)
        KEEL_EXCLUDES(mutex);
    const AndroidClassDefinition& Class(const std::string& className) const KEEL_REQUIRES(mutex);
    void RegisterBuiltIns();

    mutable Mutex mutex;
    std::map<std::string, AndroidClassDefinition> classes KEEL_GUARDED_BY(mutex);
    const AndroidRef activity;
    std::deque<std::function<void()>> uiQueue KEEL_GUARDED_BY(mutex);
    std::atomic<bool> uiThreadRunning{false};
    std::vector<Toast> shownToasts;  // the user-interface thread's
    int pumpId = 0;
};

// A "java.lang.String" object of the in-process side.
class JavaString final : public AndroidInstance {
public:
    explicit JavaString(std::string text)
        : AndroidInstance("java.lang.String"), value(std::move(text)) {}
    const std::string value;
};

}  // namespace keel::engine
