// The heavy half of the JSON operations (the full nlohmann/json header): include it only in the
// .cpp files that define a type's conversions, and end those with KEEL_JSON_TYPE(Type).
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

#include "engine/Log.h"
#include "util/extend/Json.h"

namespace keel::extend::detail {

// Writes with U+FFFD for invalid UTF-8 rather than failing.
std::string DumpJson(const nlohmann::json& json);

template <class T>
struct JsonValue {
    static void Write(nlohmann::json& json, const T& value) { json = value; }
    static T Read(const nlohmann::json& json) { return json.get<T>(); }
};
template <class T>
struct JsonValue<std::optional<T>> {
    static std::optional<T> Read(const nlohmann::json& json) {
        if (json.is_null()) return std::nullopt;
        return JsonValue<T>::Read(json);
    }
};
template <class T>
struct JsonValue<std::shared_ptr<T>> {
    static std::shared_ptr<T> Read(const nlohmann::json& json) {
        if (json.is_null()) return nullptr;
        return std::make_shared<T>(JsonValue<T>::Read(json));
    }
};

}  // namespace keel::extend::detail

namespace keel::extend {

template <class T>
std::string JsonCodec::EncodeObject(const T& object) {
    nlohmann::json json;
    detail::JsonValue<T>::Write(json, object);
    return detail::DumpJson(json);
}

template <class T>
T JsonCodec::DecodeJson(std::string_view json) {
    try {
        return detail::JsonValue<T>::Read(nlohmann::json::parse(json));
    } catch (const std::exception& e) {
        engine::LogError(std::string(e.what()) + std::string(json));
        return T{};
    }
}

}  // namespace keel::extend

// Instantiates the JSON operations for a type with ADL conversions.
#define KEEL_JSON_TYPE(Type)                                                                   \
    template std::string keel::extend::JsonCodec::EncodeObject<Type>(const Type&);             \
    template Type keel::extend::JsonCodec::DecodeJson<Type>(std::string_view);                 \
    template std::optional<Type> keel::extend::JsonCodec::DecodeJson<std::optional<Type>>(     \
        std::string_view);                                                                     \
    template std::shared_ptr<Type> keel::extend::JsonCodec::DecodeJson<std::shared_ptr<Type>>( \
        std::string_view);
