/*
 * Reads a bridge value as one requested type, or raises an AndroidError naming the call, the
 * wanted kind and the kind it got. Each cast asks the variant for an exact alternative, so nothing
 * is converted by chance; int to long and float to double are the two widenings let through.
 * Failed casts end in Mismatch, which words the error with AndroidTypeName.
 */
#include "engine/android/AndroidValue.h"

namespace keel::engine {
namespace {

// Never returns, which lets the casts end on it without a return value. An int read as text gives
// "Foo.bar result: expected String, got int".
[[noreturn]] void Mismatch(const AndroidValue& value, const char* expected,
                           const std::string& where) {
    throw AndroidError(where + ": expected " + expected + ", got " + AndroidTypeName(value));
}

}  // namespace

std::string AndroidTypeName(const AndroidValue& value) {
    struct Namer {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(bool) const { return "boolean"; }
        std::string operator()(int32_t) const { return "int"; }
        std::string operator()(int64_t) const { return "long"; }
        std::string operator()(float) const { return "float"; }
        std::string operator()(double) const { return "double"; }
        std::string operator()(const std::string&) const { return "String"; }
        std::string operator()(const AndroidRef& ref) const {
            // An empty reference reads as null, the same as the monostate.
            return ref ? ref->className() : "null";
        }
        std::string operator()(const AndroidRunnable&) const { return "Runnable"; }
    };
    return std::visit(Namer{}, value);
}

template <>
bool AndroidCast<bool>(const AndroidValue& value, const std::string& where) {
    if (auto* v = std::get_if<bool>(&value)) return *v;
    Mismatch(value, "boolean", where);
}

template <>
int32_t AndroidCast<int32_t>(const AndroidValue& value, const std::string& where) {
    if (auto* v = std::get_if<int32_t>(&value)) return *v;
    Mismatch(value, "int", where);
}

template <>
int64_t AndroidCast<int64_t>(const AndroidValue& value, const std::string& where) {
    if (auto* v = std::get_if<int64_t>(&value)) return *v;
    // Every int fits in a long; the reverse is refused, so a long of 5 does not read as an int.
    if (auto* v = std::get_if<int32_t>(&value)) return *v;
    Mismatch(value, "long", where);
}

template <>
float AndroidCast<float>(const AndroidValue& value, const std::string& where) {
    // A double is refused, as narrowing it could lose digits.
    if (auto* v = std::get_if<float>(&value)) return *v;
    Mismatch(value, "float", where);
}

template <>
double AndroidCast<double>(const AndroidValue& value, const std::string& where) {
    if (auto* v = std::get_if<double>(&value)) return *v;
    if (auto* v = std::get_if<float>(&value)) return *v;
    Mismatch(value, "double", where);
}

template <>
std::string AndroidCast<std::string>(const AndroidValue& value, const std::string& where) {
    // Null is a mismatch here, since a std::string cannot hold it.
    if (auto* v = std::get_if<std::string>(&value)) return *v;
    Mismatch(value, "String", where);
}

template <>
AndroidRef AndroidCast<AndroidRef>(const AndroidValue& value, const std::string& where) {
    if (auto* v = std::get_if<AndroidRef>(&value)) return *v;
    if (std::holds_alternative<std::monostate>(value)) return nullptr;
    Mismatch(value, "an object", where);
}

template <>
AndroidRunnable AndroidCast<AndroidRunnable>(const AndroidValue& value, const std::string& where) {
    // The function inside may still be empty; runOnUiThread checks that itself.
    if (auto* v = std::get_if<AndroidRunnable>(&value)) return *v;
    Mismatch(value, "Runnable", where);
}

}  // namespace keel::engine
