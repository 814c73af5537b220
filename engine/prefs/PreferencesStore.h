// The preferences store: text, int and float entries in an SQLite database in the data folder.
// Every write is durable when the call returns (synchronous commits). Main thread only.
// SQLite failures throw IOError.
#pragma once

#include <cstdint>
#include <string>

namespace keel::engine {

class PreferencesStore {
public:
    static void SetString(const std::string& key, const std::string& value);
    static std::string GetString(const std::string& key, const std::string& fallback = "");
    static void SetInt(const std::string& key, int32_t value);
    static int32_t GetInt(const std::string& key, int32_t fallback = 0);
    static void SetFloat(const std::string& key, float value);
    static float GetFloat(const std::string& key, float fallback = 0.0f);
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    // Writes are already durable; kept so callers read as on a device.
    static void Save() {}

    // The database file: <data folder>/prefs.sqlite (Application::persistentDataPath()).
    static std::string DatabasePath();
    // Closes the database; the next call opens it again (tests, a changed data folder).
    static void Close();
};

// The obscured store: a second table whose values are stored encrypted and authenticated
// (AES-256-GCM, key derived from the setting "prefs.obscuredKey", the entry's name bound to its
// value). A value that fails to decode reads as absent. Throws InvalidOperationError when the
// setting is missing or empty.
class ObscuredPreferences {
public:
    static void SetString(const std::string& key, const std::string& value);
    static void SetDouble(const std::string& key, double value);
    // The stored text (a double reads as its shortest round-trip text); `fallback` if absent.
    static std::string GetString(const std::string& key, const std::string& fallback = "");
    static double GetDouble(const std::string& key, double fallback = 0.0);
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
};

}  // namespace keel::engine
