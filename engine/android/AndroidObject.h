// The Android bridge as game code uses it: an Android class by name (static methods and fields)
// and an Android object (made with constructor arguments, instance methods), each call by name
// with typed arguments and a typed result. Everything raises AndroidError (see AndroidRuntime.h).
//
//   AndroidClass toast("android.widget.Toast");
//   AndroidObject shown = toast.CallStatic<AndroidObject>("makeText", context, text,
//                                                        toast.GetStatic<int32_t>("LENGTH_SHORT"));
//   shown.Call("show");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/android/AndroidRuntime.h"
#include "engine/android/AndroidValue.h"

namespace keel::engine {

class AndroidObject;

namespace detail {
AndroidValue ToAndroid(const AndroidObject& object);
inline AndroidValue ToAndroid(std::nullptr_t) {
    return std::monostate{};
}
inline AndroidValue ToAndroid(bool v) {
    return v;
}
inline AndroidValue ToAndroid(int32_t v) {
    return v;
}
inline AndroidValue ToAndroid(int64_t v) {
    return v;
}
inline AndroidValue ToAndroid(float v) {
    return v;
}
inline AndroidValue ToAndroid(double v) {
    return v;
}
inline AndroidValue ToAndroid(std::string v) {
    return v;
}
inline AndroidValue ToAndroid(const char* v) {
    return v ? AndroidValue(std::string(v)) : AndroidValue(std::monostate{});
}
// An absent text is a Java null.
inline AndroidValue ToAndroid(const std::optional<std::string>& v) {
    return v ? AndroidValue(*v) : AndroidValue(std::monostate{});
}
inline AndroidValue ToAndroid(AndroidRunnable v) {
    return v;
}
inline AndroidValue ToAndroid(AndroidValue v) {
    return v;
}

template <class R>
R FromAndroid(AndroidValue value, const std::string& where);
}  // namespace detail

class AndroidObject {
public:
    AndroidObject() = default;  // a null reference
    explicit AndroidObject(AndroidRef ref) : object(std::move(ref)) {}
    // Makes a new object of `className` with these constructor arguments.
    template <class... A>
    static AndroidObject New(const std::string& className, A&&... args) {
        return AndroidObject(AndroidRuntime::Current()->New(
            className, AndroidArgs{detail::ToAndroid(std::forward<A>(args))...}));
    }

    // Calls an instance method; R is void, bool, int32_t, int64_t, float, double, std::string
    // or AndroidObject.
    template <class R = void, class... A>
    R Call(const std::string& method, A&&... args) const {
        const std::string where = className() + "." + method;
        if (!object) throw AndroidError(where + ": the object is null");
        return detail::FromAndroid<R>(
            AndroidRuntime::Current()->Call(
                object, method, AndroidArgs{detail::ToAndroid(std::forward<A>(args))...}),
            where);
    }

    bool isNull() const { return !object; }
    const AndroidRef& ref() const { return object; }
    std::string className() const { return object ? object->className() : "null"; }

private:
    AndroidRef object;
};

class AndroidClass {
public:
    // Looks the class up at once: AndroidError when the Android side has no such class.
    explicit AndroidClass(std::string className);

    template <class R = void, class... A>
    R CallStatic(const std::string& method, A&&... args) const {
        return detail::FromAndroid<R>(
            AndroidRuntime::Current()->CallStatic(
                name, method, AndroidArgs{detail::ToAndroid(std::forward<A>(args))...}),
            name + "." + method);
    }
    template <class R>
    R GetStatic(const std::string& field) const {
        return detail::FromAndroid<R>(AndroidRuntime::Current()->GetStatic(name, field),
                                      name + "." + field);
    }
    const std::string& className() const { return name; }

private:
    std::string name;
};

// The engine's current Android activity; AndroidError without an Android runtime.
AndroidObject CurrentActivity();

namespace detail {
inline AndroidValue ToAndroid(const AndroidObject& object) {
    return object.ref() ? AndroidValue(object.ref()) : AndroidValue(std::monostate{});
}
template <class R>
R FromAndroid(AndroidValue value, const std::string& where) {
    if constexpr (std::is_void_v<R>) {
        (void)value;
        (void)where;
    } else if constexpr (std::is_same_v<R, AndroidObject>) {
        return AndroidObject(AndroidCast<AndroidRef>(value, where + " result"));
    } else {
        return AndroidCast<R>(value, where + " result");
    }
}
}  // namespace detail

}  // namespace keel::engine
