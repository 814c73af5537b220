// The runtime's settings: server locations, cipher keys, SDK ids, the module public key.
// Loaded from a JSON file (nested objects become dotted keys) with environment overrides:
// key "net.desKey" is overridden by KEEL_NET_DESKEY. Nothing secret is compiled into code.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/ThreadSafety.h"

namespace keel::engine {

class Settings {
public:
    // The process-wide settings every component reads.
    static Settings& Global();

    // Merges a JSON settings file into these settings; throws IOError or FormatError.
    void LoadFile(const std::string& path);
    // Merges a JSON text (an object; nested objects become dotted keys); throws FormatError.
    void LoadJson(const std::string& json);

    bool Has(const std::string& key) const;
    std::optional<std::string> Find(const std::string& key) const;
    std::string GetString(const std::string& key, const std::string& fallback = "") const;
    int64_t GetInt(const std::string& key, int64_t fallback = 0) const;
    double GetDouble(const std::string& key, double fallback = 0) const;
    bool GetBool(const std::string& key, bool fallback = false) const;

    // The keys loaded or set, sorted (environment overrides are looked up per key, not listed).
    std::vector<std::string> Keys() const;

    void Set(const std::string& key, std::string value);
    void Remove(const std::string& key);
    void Clear();

    // The environment variable that overrides `key`.
    static std::string EnvironmentName(const std::string& key);

private:
    mutable Mutex mutex;
    std::map<std::string, std::string> values KEEL_GUARDED_BY(mutex);
};

}  // namespace keel::engine
