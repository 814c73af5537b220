// JSON operations of the utility class over nlohmann/json with its default settings. Built-in
// types (numbers, texts, vectors and string-keyed maps of them) work as they are; another type
// works once it has its ADL conversions and KEEL_JSON_TYPE (see util/Json.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "util/Json.h"

namespace keel::extend {

struct JsonCodec {
    // A text is returned as it is; anything else as its JSON text; a missing object as "null".
    static std::string EncodeObject(std::string_view text) { return std::string(text); }
    static std::string EncodeObject(const std::string& text) { return text; }
    static std::string EncodeObject(const char* text) {
        return text ? std::string(text) : std::string("null");
    }
    static std::string EncodeObject(std::nullptr_t) { return "null"; }
    template <class T>
    static std::string EncodeObject(T* object) {
        return object ? EncodeObject(*object) : std::string("null");
    }
    template <class T>
    static std::string EncodeObject(const std::shared_ptr<T>& object) {
        return object ? EncodeObject(*object) : std::string("null");
    }
    template <class T>
    static std::string EncodeObject(const std::optional<T>& object) {
        return object ? EncodeObject(*object) : std::string("null");
    }
    template <class... Ts>
    static std::string EncodeObject(const std::variant<Ts...>& object) {
        return std::visit([](const auto& held) { return EncodeObject(held); }, object);
    }
    // Defined in util/detail/JsonImpl.h; instantiated for the built-in types in Json.cpp.
    template <class T>
    static std::string EncodeObject(const T& object);

    // "" for a missing object, otherwise EncodeObject.
    template <class T>
    static std::string ToJson(const T& object) {
        if (IsMissing(object)) return std::string();
        return EncodeObject(object);
    }

    // The JSON text read as a T; on failure the error text followed by the input is logged at
    // error level and the result is a value-initialised T (none for pointers and optionals).
    template <class T>
    static T DecodeJson(std::string_view json);

    // The EncodeObject texts of the elements joined by ","; every leading and trailing "," of the
    // result is removed. `format` is not used.
    template <class List>
    static std::string Format(const List& list, std::string_view format) {
        (void)format;
        if constexpr (std::is_pointer_v<List>) {
            if (list == nullptr) return std::string();
            return Format(*list, format);
        } else {
            std::string joined;
            for (const auto& element : list) {
                joined += EncodeObject(element);
                joined.push_back(',');
            }
            return TrimCommas(joined);
        }
    }
    static std::string Format(std::nullptr_t, std::string_view) { return std::string(); }

private:
    template <class T>
    static bool IsMissing(const T& object) {
        if constexpr (std::is_null_pointer_v<T>) {
            return true;
        } else if constexpr (std::is_pointer_v<T>) {
            return object == nullptr;
        } else if constexpr (requires { object.has_value(); }) {
            return !object.has_value();
        } else if constexpr (requires {
                                 static_cast<bool>(object);
                                 object.get();
                             }) {
            return !object;
        } else {
            return false;
        }
    }
    static std::string TrimCommas(std::string_view text);
};

}  // namespace keel::extend
