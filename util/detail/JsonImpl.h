// The heavy half of the JSON operations (the full nlohmann/json header): include it only in the
// .cpp files that define a type's conversions, and end those with KEEL_JSON_TYPE(Type).
#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/detail/JsonDepth.h"
#include "util/extend/Json.h"

namespace keel::extend {

// Everything converts as nlohmann/json does by default...
template <class T, class SFINAE>
struct JsonSerializer : nlohmann::adl_serializer<T, SFINAE> {};

// ...except integers: a number that is not integral or does not fit the target throws, where the
// default would wrap it (3000000000 into an int) or convert with undefined behaviour (1e10).
template <class T>
struct JsonSerializer<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static void to_json(Json& json, T value) { nlohmann::adl_serializer<T>::to_json(json, value); }

    static void from_json(const Json& json, T& value) {
        switch (json.type()) {
            case Json::value_t::number_integer:
                value = Fit(json.template get_ref<const Json::number_integer_t&>());
                return;
            case Json::value_t::number_unsigned:
                value = Fit(json.template get_ref<const Json::number_unsigned_t&>());
                return;
            case Json::value_t::number_float:
                value = FitFloat(json.template get_ref<const Json::number_float_t&>());
                return;
            default:  // texts, arrays and the like fail as by default; a boolean reads as 0 or 1
                nlohmann::adl_serializer<T>::from_json(json, value);
        }
    }

private:
    static T Fit(std::int64_t number) {
        bool fits;
        if constexpr (std::is_signed_v<T>) {
            fits =
                number >= std::numeric_limits<T>::min() && number <= std::numeric_limits<T>::max();
        } else {
            fits =
                number >= 0 && static_cast<std::uint64_t>(number) <= std::numeric_limits<T>::max();
        }
        if (!fits) Fail(std::to_string(number));
        return static_cast<T>(number);
    }
    static T Fit(std::uint64_t number) {
        if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            Fail(std::to_string(number));
        return static_cast<T>(number);
    }
    static T FitFloat(double number) {
        // Bounds are powers of two, exact as doubles: [-2^digits, 2^digits) for signed targets.
        constexpr int digits = std::numeric_limits<T>::digits;
        const double high = std::ldexp(1.0, digits);
        const double low = std::is_signed_v<T> ? -high : 0.0;
        if (!(number >= low && number < high) || std::trunc(number) != number) {
            Fail(nlohmann::json(number).dump());
        }
        return static_cast<T>(number);
    }
    [[noreturn]] static void Fail(const std::string& number) {
        throw engine::FormatError("JSON number " + number + " does not fit a " +
                                  std::to_string(sizeof(T) * 8) +
                                  (std::is_signed_v<T> ? "-bit integer" : "-bit unsigned integer"));
    }
};

}  // namespace keel::extend

namespace keel::extend::detail {

// Writes with U+FFFD for invalid UTF-8 rather than failing.
std::string DumpJson(const Json& json);

template <class T>
struct JsonValue {
    static void Write(Json& json, const T& value) { json = value; }
    static T Read(const Json& json) { return json.get<T>(); }
};
template <class T>
struct JsonValue<std::optional<T>> {
    static std::optional<T> Read(const Json& json) {
        if (json.is_null()) return std::nullopt;
        return JsonValue<T>::Read(json);
    }
};
template <class T>
struct JsonValue<std::shared_ptr<T>> {
    static std::shared_ptr<T> Read(const Json& json) {
        if (json.is_null()) return nullptr;
        return std::make_shared<T>(JsonValue<T>::Read(json));
    }
};

}  // namespace keel::extend::detail

namespace keel::extend {

template <class T>
std::string JsonCodec::EncodeObject(const T& object) {
    Json json;
    detail::JsonValue<T>::Write(json, object);
    return detail::DumpJson(json);
}

// Texts come from outside (files, downloads): one nested deeper than any real document fails
// like a syntax error.
template <class T>
T JsonCodec::DecodeJson(std::string_view json) {
    try {
        return detail::JsonValue<T>::Read(engine::detail::ParseJsonBounded<Json>(json));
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
