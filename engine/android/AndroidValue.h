// The values that cross the Android bridge: null, the Java primitives the game passes, strings,
// references to objects on the Android side, and runnables. A value of the wrong kind is an
// AndroidError, never a crash.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/Errors.h"

namespace keel::engine {

// What the bridge raises: a class, method or field the Android side does not have, arguments of
// the wrong kinds, or no Android runtime at all (as in the editor).
class AndroidError : public Error {
public:
    using Error::Error;
};

// An object living on the Android side; the bridge hands out shared references to it.
class AndroidInstance {
public:
    explicit AndroidInstance(std::string className) : javaClass(std::move(className)) {}
    virtual ~AndroidInstance() = default;
    AndroidInstance(const AndroidInstance&) = delete;
    AndroidInstance& operator=(const AndroidInstance&) = delete;
    const std::string& className() const { return javaClass; }

private:
    std::string javaClass;
};

using AndroidRef = std::shared_ptr<AndroidInstance>;

// Code handed to the Android side to run later (on its user-interface thread, say).
struct AndroidRunnable {
    std::function<void()> run;
};

using AndroidValue = std::variant<std::monostate, bool, int32_t, int64_t, float, double,
                                  std::string, AndroidRef, AndroidRunnable>;
using AndroidArgs = std::vector<AndroidValue>;

// "null", "boolean", "int", "long", "float", "double", "String", the object's class, "Runnable".
std::string AndroidTypeName(const AndroidValue& value);

// The value as T (bool, int32_t, int64_t, float, double, std::string, AndroidRef,
// AndroidRunnable); `where` names the call in the error raised for another kind. An int widens
// to long and a float to double, as Java converts them; a null reference is a null AndroidRef.
template <class T>
T AndroidCast(const AndroidValue& value, const std::string& where);
template <>
bool AndroidCast<bool>(const AndroidValue& value, const std::string& where);
template <>
int32_t AndroidCast<int32_t>(const AndroidValue& value, const std::string& where);
template <>
int64_t AndroidCast<int64_t>(const AndroidValue& value, const std::string& where);
template <>
float AndroidCast<float>(const AndroidValue& value, const std::string& where);
template <>
double AndroidCast<double>(const AndroidValue& value, const std::string& where);
template <>
std::string AndroidCast<std::string>(const AndroidValue& value, const std::string& where);
template <>
AndroidRef AndroidCast<AndroidRef>(const AndroidValue& value, const std::string& where);
template <>
AndroidRunnable AndroidCast<AndroidRunnable>(const AndroidValue& value, const std::string& where);

}  // namespace keel::engine
