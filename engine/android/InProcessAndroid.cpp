/*
 * Runs Android calls made by name inside this process. A call copies the matching function out of
 * the class table under the lock, releases the lock, then runs the copy through Guarded, so class
 * code can call back into the runtime. Work for the user-interface thread goes the other way:
 * runOnUiThread puts it on a queue, and a per-frame hook set up by the constructor drains that
 * queue. Showing a toast is accepted only during such a drain, so game code makes the toast and
 * calls show from a posted runnable.
 */
#include "engine/android/InProcessAndroid.h"

#include <exception>
#include <utility>

#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/RunLater.h"
#include "engine/UserCallback.h"

namespace keel::engine {
namespace {

// Holds what makeText was given until show reads it; making one displays and records nothing.
class ToastObject final : public AndroidInstance {
public:
    ToastObject(std::string text, int32_t duration)
        : AndroidInstance("android.widget.Toast"), text(std::move(text)), duration(duration) {}
    const std::string text;
    const int32_t duration;
};

// `self` as the in-process type behind its class name; an object made elsewhere under that name
// is the bridge's error, not a bad cast.
template <class T>
T& Self(AndroidInstance& self, const std::string& where) {
    // Methods are found by class name text alone, so the C++ type behind `self` is unproven until
    // this cast succeeds.
    auto* typed = dynamic_cast<T*>(&self);
    if (!typed) throw AndroidError(where + ": not an object made by the Android side");
    return *typed;
}

// Runs one call into a class of the in-process side: what the class raises that is not already
// the bridge's error reaches the caller as one, the way Java exceptions cross the bridge.
template <class F>
AndroidValue Guarded(const std::string& where, F&& call) {
    try {
        return call();
    } catch (const AndroidError&) {
        // Rethrown as it is, so a message that already names its call does not get `where` put in
        // front a second time.
        throw;
    } catch (const std::exception& e) {
        throw AndroidError(where + ": " + e.what());
    }
}

}  // namespace

InProcessAndroid::InProcessAndroid() : activity(std::make_shared<AndroidInstance>(kActivityClass)) {
    RegisterBuiltIns();
    // The hook holds a plain `this`, since weak_from_this is still empty during construction; the
    // destructor must therefore remove it.
    pumpId = AddEachFrame([this] { RunUiThread(); });
}

InProcessAndroid::~InProcessAndroid() {
    RemoveEachFrame(pumpId);
}

void InProcessAndroid::RegisterClass(AndroidClassDefinition definition) {
    // Copied first because `definition` is moved from in the assignment below, which also needs
    // the key.
    std::string name = definition.name;
    MutexLock lock(mutex);
    classes[name] = std::move(definition);
}

// The reference points into the table, so it holds only while the caller keeps the lock; callers
// copy what they need before returning.
const AndroidClassDefinition& InProcessAndroid::Class(const std::string& className) const {
    auto found = classes.find(className);
    if (found == classes.end()) throw AndroidError("Android class not found: " + className);
    return found->second;
}

AndroidClassDefinition::Constructor InProcessAndroid::ConstructorOf(const std::string& className) {
    MutexLock lock(mutex);
    const auto& definition = Class(className);
    // An empty function marks a class without a constructor, such as the built-in toast, which
    // comes from makeText instead.
    if (!definition.construct) throw AndroidError(className + " cannot be instantiated");
    return definition.construct;
}

AndroidClassDefinition::StaticMethod InProcessAndroid::StaticMethodOf(const std::string& className,
                                                                      const std::string& method) {
    MutexLock lock(mutex);
    const auto& methods = Class(className).staticMethods;
    auto found = methods.find(method);
    if (found == methods.end()) throw AndroidError("no static method " + className + "." + method);
    return found->second;
}

AndroidClassDefinition::Method InProcessAndroid::MethodOf(const std::string& className,
                                                          const std::string& method) {
    MutexLock lock(mutex);
    const auto& methods = Class(className).methods;
    auto found = methods.find(method);
    if (found == methods.end()) throw AndroidError("no method " + className + "." + method);
    return found->second;
}

void InProcessAndroid::FindClass(const std::string& className) {
    MutexLock lock(mutex);
    // Called only for the error it raises on an unknown name; the definition itself is not needed.
    Class(className);
}

AndroidRef InProcessAndroid::New(const std::string& className, const AndroidArgs& args) {
    const auto construct = ConstructorOf(className);
    AndroidRef made;
    // Guarded passes on an AndroidValue, so the new object leaves through the captured `made` and
    // the returned null is ignored.
    Guarded(className + ".<init>", [&] {
        made = construct(args);
        return AndroidValue{};
    });
    if (!made) throw AndroidError(className + ".<init> made no object");
    return made;
}

AndroidValue InProcessAndroid::CallStatic(const std::string& className, const std::string& method,
                                          const AndroidArgs& args) {
    const auto call = StaticMethodOf(className, method);
    return Guarded(className + "." + method, [&] { return call(args); });
}

AndroidValue InProcessAndroid::Call(const AndroidRef& target, const std::string& method,
                                    const AndroidArgs& args) {
    if (!target) throw AndroidError(method + ": the object is null");
    const auto call = MethodOf(target->className(), method);
    return Guarded(target->className() + "." + method, [&] { return call(*target, args); });
}

AndroidValue InProcessAndroid::GetStatic(const std::string& className, const std::string& field) {
    MutexLock lock(mutex);
    const auto& fields = Class(className).staticFields;
    auto found = fields.find(field);
    if (found == fields.end()) throw AndroidError("no static field " + className + "." + field);
    // The copy is made before the lock is released, so a later RegisterClass cannot disturb it.
    return found->second;
}

AndroidRef InProcessAndroid::CurrentActivity() {
    // Needs no lock: the reference is const and set at construction.
    return activity;
}

void InProcessAndroid::PostToUiThread(std::function<void()> work) {
    {
        MutexLock lock(mutex);
        uiQueue.push_back(std::move(work));
    }
    // The pump belongs to the main thread: another thread asks it to make sure of it.
    if (OnMainThread()) {
        EnsureLaterWork();
    } else {
        RunOnMainThreadSoon(&EnsureLaterWork);
    }
}

void InProcessAndroid::RunUiThread() {
    // A runnable that calls this again gets no nested run. Otherwise newer work would overtake the
    // rest of the batch, and the inner run would clear the flag while the outer one was still
    // going.
    if (uiThreadRunning) return;
    // A runnable may uninstall this runtime: it stays alive until the queue has run.
    const auto keep = weak_from_this().lock();
    // Work posted while the queue runs waits for the next frame.
    std::deque<std::function<void()>> batch;
    {
        MutexLock lock(mutex);
        // With A and B queued and A posting C, the batch holds A and B while C lands in the
        // emptied queue. Swapping also lets the runnables run unlocked, so they can post.
        batch.swap(uiQueue);
    }
    uiThreadRunning = true;
    // CallUser lets no exception out, so one failing runnable neither stops those after it nor
    // leaves the flag set.
    for (auto& work : batch)
        CallUser("Android user-interface thread", work);
    uiThreadRunning = false;
}

bool InProcessAndroid::onUiThread() const {
    // Both tests are needed: the flag alone would also be true for a worker during the run, and
    // the main thread alone would pass outside it.
    return uiThreadRunning && OnMainThread();
}

void InProcessAndroid::ExpectCount(const std::string& where, const AndroidArgs& args,
                                   size_t count) {
    if (args.size() != count) {
        throw AndroidError(where + ": takes " + std::to_string(count) + " argument(s), got " +
                           std::to_string(args.size()));
    }
}

std::string InProcessAndroid::TextArg(const std::string& where, const AndroidArgs& args,
                                      size_t index) {
    const AndroidValue& value = args.at(index);
    if (auto* ref = std::get_if<AndroidRef>(&value)) {
        // A null reference makes this cast give null too, and then goes to the ordinary string
        // conversion below.
        if (auto* text = dynamic_cast<const JavaString*>(ref->get())) return text->value;
    }
    return Arg<std::string>(where, args, index);
}

void InProcessAndroid::RegisterBuiltIns() {
    AndroidClassDefinition activityClass{kActivityClass, {}, {}, {}, {}};
    activityClass.methods["getApplicationContext"] = [](AndroidInstance&, const AndroidArgs& args) {
        ExpectCount("getApplicationContext", args, 0);
        // One context shared by every call and every runtime in the process, so comparing two
        // results finds the same object.
        static const AndroidRef context =
            std::make_shared<AndroidInstance>("android.app.Application");
        return AndroidValue(context);
    };
    activityClass.methods["runOnUiThread"] = [this](AndroidInstance&, const AndroidArgs& args) {
        ExpectCount("runOnUiThread", args, 1);
        auto runnable = Arg<AndroidRunnable>("runOnUiThread", args, 0);
        // Checked here so the caller gets the error; once queued, it would only show up in the log
        // a frame later.
        if (!runnable.run) throw AndroidError("runOnUiThread: the runnable is empty");
        // Queued even when already on the user-interface thread, so the runnable never runs inside
        // this call.
        PostToUiThread(std::move(runnable.run));
        return AndroidValue{};
    };
    RegisterClass(std::move(activityClass));
    RegisterClass(AndroidClassDefinition{"android.app.Application", {}, {}, {}, {}});

    AndroidClassDefinition string{"java.lang.String", {}, {}, {}, {}};
    string.construct = [](const AndroidArgs& args) -> AndroidRef {
        ExpectCount("java.lang.String.<init>", args, 1);
        // TextArg also lets a string object be built from another one.
        return std::make_shared<JavaString>(TextArg("java.lang.String.<init>", args, 0));
    };
    string.methods["toString"] = [](AndroidInstance& self, const AndroidArgs& args) {
        ExpectCount("java.lang.String.toString", args, 0);
        return AndroidValue(Self<JavaString>(self, "java.lang.String.toString").value);
    };
    RegisterClass(std::move(string));

    AndroidClassDefinition toast{"android.widget.Toast", {}, {}, {}, {}};
    toast.staticFields["LENGTH_SHORT"] = int32_t{0};
    toast.staticFields["LENGTH_LONG"] = int32_t{1};
    toast.staticMethods["makeText"] = [](const AndroidArgs& args) {
        const std::string where = "android.widget.Toast.makeText";
        ExpectCount(where, args, 3);
        // Any non-null object passes as the context; its class is not checked.
        if (!Arg<AndroidRef>(where, args, 0)) throw AndroidError(where + ": the context is null");
        return AndroidValue(
            std::make_shared<ToastObject>(TextArg(where, args, 1), Arg<int32_t>(where, args, 2)));
    };
    toast.methods["show"] = [this](AndroidInstance& self, const AndroidArgs& args) {
        ExpectCount("android.widget.Toast.show", args, 0);
        // As on a device: a toast belongs to the user-interface thread.
        if (!onUiThread()) {
            throw AndroidError("android.widget.Toast.show: not on the user-interface thread");
        }
        auto& shown = Self<ToastObject>(self, "android.widget.Toast.show");
        // No lock is needed, as the check above admits only the main thread. Showing the same
        // toast twice adds two entries.
        shownToasts.push_back(Toast{shown.text, shown.duration});
        // Any duration other than 1 is logged as short, while the recorded entry keeps the number
        // given.
        LogInfo(std::string("toast (") + (shown.duration == 1 ? "long" : "short") +
                "): " + shown.text);
        return AndroidValue{};
    };
    RegisterClass(std::move(toast));
}

}  // namespace keel::engine
