// A field value of a template: null, bool, number, text, list or object (keys in file order).
// Templates are JSON inside a package; this keeps JSON out of the headers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/Math.h"

namespace keel::engine {

class TemplateValue {
public:
    using List = std::vector<TemplateValue>;
    using Members = std::vector<std::pair<std::string, TemplateValue>>;

    TemplateValue() = default;
    TemplateValue(bool b) : value(b) {}
    TemplateValue(double d) : value(d) {}
    TemplateValue(std::string s) : value(std::move(s)) {}
    TemplateValue(List l) : value(std::move(l)) {}
    TemplateValue(Members m) : value(std::move(m)) {}

    bool isNull() const { return value.index() == 0; }
    bool isBool() const { return std::holds_alternative<bool>(value); }
    bool isNumber() const { return std::holds_alternative<double>(value); }
    bool isString() const { return std::holds_alternative<std::string>(value); }
    bool isList() const { return std::holds_alternative<List>(value); }
    bool isObject() const { return std::holds_alternative<Members>(value); }

    bool AsBool(bool fallback = false) const { return isBool() ? std::get<bool>(value) : fallback; }
    double AsNumber(double fallback = 0) const {
        return isNumber() ? std::get<double>(value) : fallback;
    }
    std::string AsString(const std::string& fallback = "") const {
        return isString() ? std::get<std::string>(value) : fallback;
    }
    const List& AsList() const;
    const Members& AsObject() const;

    // Object member lookup; none when absent or not an object.
    const TemplateValue* Get(std::string_view key) const;
    bool Has(std::string_view key) const { return Get(key) != nullptr; }

    // Typed member reads with a fallback when absent or of another type.
    bool GetBool(std::string_view key, bool fallback = false) const;
    float GetFloat(std::string_view key, float fallback = 0) const;
    int64_t GetInt(std::string_view key, int64_t fallback = 0) const;
    std::string GetString(std::string_view key, const std::string& fallback = "") const;
    // [x, y] / [x, y, z] / [r, g, b, a] lists.
    Vector2 GetVector2(std::string_view key, Vector2 fallback = {}) const;
    Vector3 GetVector3(std::string_view key, Vector3 fallback = {}) const;
    Color GetColor(std::string_view key, Color fallback = {1, 1, 1, 1}) const;

    // JSON text of this value (compact).
    std::string ToJson() const;
    // Throws FormatError.
    static TemplateValue ParseJson(std::string_view json);

private:
    std::variant<std::monostate, bool, double, std::string, List, Members> value;
};

}  // namespace keel::engine
