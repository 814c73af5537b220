// The port to the Android runtime: classes and objects by name, calls by name with typed values,
// static fields and the current activity. A device build implements it over the Java native
// interface; on these machines the in-process side (InProcessAndroid.h) does. Game code uses the
// facades of AndroidObject.h, which go through the installed runtime.
#pragma once

#include <memory>
#include <string>

#include "engine/android/AndroidValue.h"

namespace keel::engine {

class AndroidRuntime {
public:
    virtual ~AndroidRuntime() = default;

    // Each raises AndroidError for an unknown class, method or field and for arguments of the
    // wrong kinds; what the Android code itself raises arrives as AndroidError too.
    virtual void FindClass(const std::string& className) = 0;
    virtual AndroidRef New(const std::string& className, const AndroidArgs& args) = 0;
    virtual AndroidValue CallStatic(const std::string& className, const std::string& method,
                                    const AndroidArgs& args) = 0;
    virtual AndroidValue Call(const AndroidRef& target, const std::string& method,
                              const AndroidArgs& args) = 0;
    virtual AndroidValue GetStatic(const std::string& className, const std::string& field) = 0;
    virtual AndroidRef CurrentActivity() = 0;

    // The runtime the bridge uses (process-wide; none until one is installed, as in the editor).
    static void Install(std::shared_ptr<AndroidRuntime> runtime);
    static std::shared_ptr<AndroidRuntime> Installed();
    // The installed runtime; AndroidError when there is none.
    static std::shared_ptr<AndroidRuntime> Current();
};

}  // namespace keel::engine
