#include "engine/Settings.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/Errors.h"
#include "engine/detail/JsonDepth.h"

namespace keel::engine {
namespace {

// {"net":{"port":80}} becomes "net.port" with the text "80". An empty object adds no entry.
void Flatten(const nlohmann::json& node, const std::string& prefix,
             std::map<std::string, std::string>& out) {
    for (auto it = node.begin(); it != node.end(); ++it) {
        std::string key = prefix.empty() ? it.key() : prefix + "." + it.key();
        const auto& value = it.value();
        if (value.is_object()) {
            Flatten(value, key, out);
        } else if (value.is_string()) {
            // Taken directly because dump() would keep the JSON quotes around the text.
            out[key] = value.get<std::string>();
        } else {
            // Arrays are stored whole as JSON text and null as "null"; true becomes "true", which
            // GetBool accepts.
            out[key] = value.dump();
        }
    }
}

}  // namespace

Settings& Settings::Global() {
    static Settings settings;
    return settings;
}

void Settings::LoadFile(const std::string& path) {
    // The system's reason, not only "cannot read": a folder opens but does not read.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw IOError("cannot read settings file " + path + ": " + std::strerror(EISDIR));
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw IOError("cannot read settings file " + path + ": " +
                      (errno ? std::strerror(errno) : "it does not open"));
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        LoadJson(text.str());
    } catch (const FormatError& e) {
        throw FormatError(path + ": " + e.what());
    }
}

void Settings::LoadJson(const std::string& json) {
    nlohmann::json root;
    try {
        root = detail::ParseJsonBounded<nlohmann::json>(json);
    } catch (const nlohmann::json::exception& e) {
        throw FormatError(std::string("settings are not valid JSON: ") + e.what());
    } catch (const FormatError& e) {
        throw FormatError(std::string("settings: ") + e.what());
    }
    if (!root.is_object()) throw FormatError("settings must be a JSON object");
    std::map<std::string, std::string> flat;
    Flatten(root, "", flat);
    MutexLock lock(mutex);
    for (auto& [key, value] : flat)
        values[key] = std::move(value);
}

// Different keys can share a variable: "a.b" and "a_b" both give KEEL_A_B.
std::string Settings::EnvironmentName(const std::string& key) {
    std::string name = "KEEL_";
    for (char c : key) {
        // The cast matters because isalnum and toupper are undefined for negative char values.
        name += std::isalnum(static_cast<unsigned char>(c))
                    ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                    : '_';
    }
    return name;
}

std::optional<std::string> Settings::Find(const std::string& key) const {
    if (const char* env = std::getenv(EnvironmentName(key).c_str())) return std::string(env);
    MutexLock lock(mutex);
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

bool Settings::Has(const std::string& key) const {
    return Find(key).has_value();
}

std::string Settings::GetString(const std::string& key, const std::string& fallback) const {
    return Find(key).value_or(fallback);
}

int64_t Settings::GetInt(const std::string& key, int64_t fallback) const {
    auto text = Find(key);
    if (!text) return fallback;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must be consumed: "12px" stops at the p and is rejected, as is a number too
    // large for 64 bits.
    if (ec != std::errc() || end != text->data() + text->size()) {
        throw FormatError("setting " + key + " is not an integer: " + *text);
    }
    return value;
}

double Settings::GetDouble(const std::string& key, double fallback) const {
    auto text = Find(key);
    if (!text) return fallback;
    double value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec != std::errc() || end != text->data() + text->size()) {
        throw FormatError("setting " + key + " is not a number: " + *text);
    }
    return value;
}

bool Settings::GetBool(const std::string& key, bool fallback) const {
    auto text = Find(key);
    if (!text) return fallback;
    // The match is exact, so "True" or "yes" ends in the FormatError below.
    if (*text == "true" || *text == "1") return true;
    if (*text == "false" || *text == "0") return false;
    throw FormatError("setting " + key + " is not a boolean: " + *text);
}

std::vector<std::string> Settings::Keys() const {
    MutexLock lock(mutex);
    std::vector<std::string> keys;
    keys.reserve(values.size());
    for (const auto& entry : values)
        keys.push_back(entry.first);
    return keys;
}

void Settings::Set(const std::string& key, std::string value) {
    MutexLock lock(mutex);
    values[key] = std::move(value);
}

void Settings::Remove(const std::string& key) {
    MutexLock lock(mutex);
    values.erase(key);
}

void Settings::Clear() {
    MutexLock lock(mutex);
    values.clear();
}

}  // namespace keel::engine
