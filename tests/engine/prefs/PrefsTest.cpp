// The preferences store and its obscured twin: typed entries, keys that are data, encoded values.
#include <gtest/gtest.h>

#include "engine/Settings.h"
#include "engine/prefs/PreferencesStore.h"
#include "support/ServicesFixture.h"

namespace keel::engine_services_test {
namespace {

using engine::PreferencesStore;

// Takes its data folder from the base class and adds only a suite name of its own.
class PrefsTest : public DataFolderTest {};

TEST_F(PrefsTest, TypedEntriesHasAndDelete) {
    EXPECT_FALSE(PreferencesStore::HasKey("a"));
    EXPECT_EQ(PreferencesStore::GetString("a", "dflt"), "dflt");
    PreferencesStore::SetString("a", "text");
    PreferencesStore::SetInt("n", -5);
    PreferencesStore::SetFloat("f", 1.5f);
    // Quotes and SQL in a key must be stored as plain text; if the key ran as a statement, the
    // other entries would be lost.
    PreferencesStore::SetString("quote'; DROP TABLE prefs; --", "x");
    EXPECT_EQ(PreferencesStore::GetString("a"), "text");
    EXPECT_EQ(PreferencesStore::GetInt("n"), -5);
    EXPECT_FLOAT_EQ(PreferencesStore::GetFloat("f"), 1.5f);
    EXPECT_EQ(PreferencesStore::GetString("quote'; DROP TABLE prefs; --"), "x");
    EXPECT_EQ(PreferencesStore::GetInt("a", 9), 9) << "another type reads as absent";
    EXPECT_EQ(PreferencesStore::GetString("n", "d"), "d");
    // A stored empty string counts as present, so the default is not used.
    PreferencesStore::SetString("a", "");
    EXPECT_TRUE(PreferencesStore::HasKey("a"));
    EXPECT_EQ(PreferencesStore::GetString("a", "d"), "");
    PreferencesStore::DeleteKey("a");
    EXPECT_FALSE(PreferencesStore::HasKey("a"));
    PreferencesStore::DeleteAll();
    EXPECT_FALSE(PreferencesStore::HasKey("n"));
}

TEST_F(PrefsTest, ObscuredValuesAreEncodedAndBoundToTheirKey) {
    // The obscured store needs this setting before it can write; the last lines remove it and
    // expect a throw.
    engine::Settings::Global().Set("prefs.obscuredKey", "k1");
    using engine::ObscuredPreferences;
    ObscuredPreferences::SetString("gold", "plain-text-marker");
    ObscuredPreferences::SetDouble("ratio", 0.1);
    EXPECT_EQ(ObscuredPreferences::GetString("gold"), "plain-text-marker");
    // A double is kept as short decimal text, so it can also be read as a string.
    EXPECT_EQ(ObscuredPreferences::GetString("ratio"), "0.1");
    EXPECT_DOUBLE_EQ(ObscuredPreferences::GetDouble("ratio"), 0.1);
    EXPECT_EQ(ObscuredPreferences::GetString("none", "d"), "d");
    EXPECT_TRUE(ObscuredPreferences::HasKey("gold"));

    PreferencesStore::Close();  // flush everything into the main database file
    // Looks through every file in the folder, so plain text left in a side file of the database
    // would be found too.
    for (auto& f : fs::directory_iterator(data.path)) {
        auto bytes = ReadFile(f.path().string());
        std::string raw(bytes.begin(), bytes.end());
        EXPECT_EQ(raw.find("plain-text-marker"), std::string::npos) << f.path();
    }

    engine::Settings::Global().Set("prefs.obscuredKey", "other");
    EXPECT_FALSE(ObscuredPreferences::HasKey("gold")) << "another key cannot read it";
    EXPECT_EQ(ObscuredPreferences::GetString("gold", "d"), "d");
    // The entry can be seen only under the key it was written with, so that key is put back before
    // deleting; otherwise its absence afterwards would prove nothing.
    engine::Settings::Global().Set("prefs.obscuredKey", "k1");
    ObscuredPreferences::DeleteKey("gold");
    EXPECT_FALSE(ObscuredPreferences::HasKey("gold"));
    engine::Settings::Global().Remove("prefs.obscuredKey");
    EXPECT_THROW(ObscuredPreferences::SetString("x", "y"), engine::InvalidOperationError);
}

}  // namespace
}  // namespace keel::engine_services_test
