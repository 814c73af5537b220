/*
 * Holds the lookups and conversions for a tree of loosely typed values. The typed getters go
 * through Get and answer with the caller's fallback when a member is missing or has another type,
 * so code reading fields need not check shapes first. Parsing turns text into ordered JSON and
 * then into the tree through FromJson, with bad text and too deep nesting reported as FormatError;
 * writing runs the other way through ToJsonValue. The ordered JSON type keeps object members in
 * the order of the text.
 */
#include "engine/template/TemplateValue.h"

#include <nlohmann/json.hpp>

#include "engine/Errors.h"
#include "engine/detail/JsonDepth.h"

namespace keel::engine {

using nlohmann::ordered_json;

const TemplateValue::List& TemplateValue::AsList() const {
    // The result is a reference, so a value of another type needs an empty list that outlives the
    // call.
    static const List empty;
    return isList() ? std::get<List>(value) : empty;
}

const TemplateValue::Members& TemplateValue::AsObject() const {
    static const Members empty;
    return isObject() ? std::get<Members>(value) : empty;
}

const TemplateValue* TemplateValue::Get(std::string_view key) const {
    if (!isObject()) return nullptr;
    // Members are a vector of pairs, so this is a linear scan, and the first of several equal keys
    // wins.
    for (auto& [k, v] : std::get<Members>(value))
        if (k == key) return &v;
    return nullptr;
}

bool TemplateValue::GetBool(std::string_view key, bool fallback) const {
    auto* v = Get(key);
    return v ? v->AsBool(fallback) : fallback;
}
float TemplateValue::GetFloat(std::string_view key, float fallback) const {
    auto* v = Get(key);
    return v && v->isNumber() ? static_cast<float>(v->AsNumber()) : fallback;
}
int64_t TemplateValue::GetInt(std::string_view key, int64_t fallback) const {
    auto* v = Get(key);
    if (!v || !v->isNumber()) return fallback;
    double d = v->AsNumber();
    // Casting a double outside the int64_t range is undefined, so the limits sit just inside it.
    // The negated form also sends NaN to the fallback, since NaN fails both comparisons. The cast
    // then drops the fraction: 2.9 gives 2 and -2.9 gives -2.
    if (!(d >= -9.2e18 && d <= 9.2e18)) return fallback;
    return static_cast<int64_t>(d);
}
std::string TemplateValue::GetString(std::string_view key, const std::string& fallback) const {
    auto* v = Get(key);
    return v && v->isString() ? v->AsString() : fallback;
}

namespace {
// Accepts only a list of exactly `n` numbers. A wrong element partway through returns false with
// earlier ones already written, so callers may read `out` only after true.
bool Numbers(const TemplateValue* v, size_t n, float* out) {
    if (!v || !v->isList() || v->AsList().size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (!v->AsList()[i].isNumber()) return false;
        out[i] = static_cast<float>(v->AsList()[i].AsNumber());
    }
    return true;
}
}  // namespace

Vector2 TemplateValue::GetVector2(std::string_view key, Vector2 fallback) const {
    float f[2];
    return Numbers(Get(key), 2, f) ? Vector2(f[0], f[1]) : fallback;
}
Vector3 TemplateValue::GetVector3(std::string_view key, Vector3 fallback) const {
    float f[3];
    return Numbers(Get(key), 3, f) ? Vector3(f[0], f[1], f[2]) : fallback;
}
Color TemplateValue::GetColor(std::string_view key, Color fallback) const {
    float f[4];
    // Tries four numbers, then three with alpha 1: [1, 0, 0] becomes opaque red, while a list of
    // two ends at the fallback.
    if (Numbers(Get(key), 4, f)) return Color(f[0], f[1], f[2], f[3]);
    if (Numbers(Get(key), 3, f)) return Color(f[0], f[1], f[2], 1);
    return fallback;
}

namespace {
ordered_json ToJsonValue(const TemplateValue& v) {
    if (v.isBool()) return v.AsBool();
    // Numbers are held as double, so an integer read from JSON is written back as floating point:
    // 3 becomes 3.0.
    if (v.isNumber()) return v.AsNumber();
    if (v.isString()) return v.AsString();
    if (v.isList()) {
        ordered_json a = ordered_json::array();
        for (auto& item : v.AsList())
            a.push_back(ToJsonValue(item));
        return a;
    }
    if (v.isObject()) {
        ordered_json o = ordered_json::object();
        for (auto& [k, item] : v.AsObject())
            o[k] = ToJsonValue(item);
        return o;
    }
    return nullptr;
}

TemplateValue FromJson(const ordered_json& j, int depth) {
    // The root has depth 0, so 64 levels below it are accepted and the next one throws, which
    // bounds the recursion.
    if (depth > 64) throw FormatError("template value is nested too deeply");
    switch (j.type()) {
        case ordered_json::value_t::boolean:
            return TemplateValue(j.get<bool>());
        case ordered_json::value_t::number_integer:
        case ordered_json::value_t::number_unsigned:
        case ordered_json::value_t::number_float:
            return TemplateValue(j.get<double>());
        case ordered_json::value_t::string:
            return TemplateValue(j.get<std::string>());
        case ordered_json::value_t::array: {
            TemplateValue::List list;
            for (auto& item : j)
                list.push_back(FromJson(item, depth + 1));
            return TemplateValue(std::move(list));
        }
        case ordered_json::value_t::object: {
            TemplateValue::Members members;
            for (auto& [k, item] : j.items())
                members.emplace_back(k, FromJson(item, depth + 1));
            return TemplateValue(std::move(members));
        }
        // JSON null ends up here and becomes the default, null value.
        default:
            return TemplateValue();
    }
}
}  // namespace

std::string TemplateValue::ToJson() const {
    return ToJsonValue(*this).dump();
}

TemplateValue TemplateValue::ParseJson(std::string_view text) {
    ordered_json j;
    try {
        j = detail::ParseJsonBounded<ordered_json>(text);
    } catch (const nlohmann::json::exception&) {
        throw FormatError("template value is not valid JSON");
    } catch (const FormatError& e) {
        throw FormatError(std::string("template value: ") + e.what());
    }
    // Runs outside the try, so the depth error, which already names the template value, does not
    // get the prefix twice.
    return FromJson(j, 0);
}

}  // namespace keel::engine
