// The manifest format: reading with any key case, writing with no white space in table order,
// and rejecting texts that are no manifest (including package names that are no file names).
#include <gtest/gtest.h>

#include "engine/Errors.h"
#include "launcher/UpdateManifest.h"

namespace keel {
namespace {

// Thirty-two hex digits in mixed case: the Hash field keeps the text as written, while the parsed
// hash prints in lower case.
constexpr const char* kHash = "0123456789abcdef0123456789ABCDEF";

// z_p stands before a_p, so a map that sorted its names would fail here. The CRC 4294967295 is the
// largest unsigned 32-bit value and would not fit a signed int.
TEST(UpdateManifest, ReadsItemsInFileOrderWithAnyKeyCase) {
    const auto m = UpdateManifest::Parse(
        R"({"version":7,"Extra":[1,2],"ITEMS":{
              "z_p":{"name":"z_p","hash":"0123456789abcdef0123456789ABCDEF","crc":4294967295,"size":12},
              "a_p":{"Name":"a_p","Size":-1,"Unknown":{}}}})");
    EXPECT_EQ(m.Version, 7);
    ASSERT_TRUE(m.Items);
    ASSERT_EQ(m.Items->size(), 2u);
    auto it = m.Items->begin();
    EXPECT_EQ(it->key, "z_p");
    EXPECT_EQ(it->item.Hash, kHash);
    EXPECT_EQ(it->item.CRC, 4294967295u);
    EXPECT_EQ(it->item.Size, 12);
    ++it;
    EXPECT_EQ(it->key, "a_p");
    EXPECT_EQ(it->item.Hash, "");  // missing keys stay empty or 0
    EXPECT_EQ(it->item.CRC, 0u);
    // A negative size is accepted and kept; the reader does not reject it the way it rejects a
    // negative CRC.
    EXPECT_EQ(it->item.Size, -1);
    EXPECT_EQ(m.Items->Find("z_p")->GetHash().ToString(), "0123456789abcdef0123456789abcdef");
    // An empty hash text is allowed in a manifest, but the hash made from it is not valid, so
    // callers have to check isValid.
    EXPECT_FALSE(m.Items->Find("a_p")->GetHash().isValid());
    EXPECT_EQ(m.Items->Find("Z_P"), nullptr);  // package names are exact
}

// A name that comes twice in one object: the later value wins, the first place is kept (as a
// JSON object's member is replaced), at every level of the manifest.
TEST(UpdateManifest, ANameThatComesTwiceTakesTheLaterValueInTheFirstPlace) {
    const auto m = UpdateManifest::Parse(
        R"({"Version":1,"Items":{
              "a_p":{"Name":"a_p","Size":1,"Size":2},
              "b_p":{"Name":"b_p","Size":3},
              "a_p":{"Name":"a_p","Size":4,"CRC":5}},"Version":6})");
    EXPECT_EQ(m.Version, 6);
    ASSERT_TRUE(m.Items);
    ASSERT_EQ(m.Items->size(), 2u);
    EXPECT_EQ(m.Items->begin()->key, "a_p");
    EXPECT_EQ(m.Items->Find("a_p")->Size, 4);
    EXPECT_EQ(m.Items->Find("a_p")->CRC, 5u);
    EXPECT_EQ(m.Items->Find("b_p")->Size, 3);
    const auto inner =
        UpdateManifest::Parse(R"({"Items":{"a_p":{"Name":"a_p","Size":1,"Size":2}}})");
    EXPECT_EQ(inner.Items->Find("a_p")->Size, 2);
    // A later "Items" replaces an earlier one whole.
    const auto twice =
        UpdateManifest::Parse(R"({"Items":{"a_p":{"Name":"a_p"}},"Items":{"b_p":{"Name":"b_p"}}})");
    ASSERT_EQ(twice.Items->size(), 1u);
    EXPECT_TRUE(twice.Items->Contains("b_p"));
}

// A missing or null "Items" gives no map, while {} gives a map with no entries. The difference
// matters: the launcher stops on the first and completes at once on the second.
TEST(UpdateManifest, MissingKeysStayZeroOrNone) {
    const auto m = UpdateManifest::Parse("{}");
    EXPECT_EQ(m.Version, 0);
    EXPECT_FALSE(m.Items);
    EXPECT_FALSE(UpdateManifest::Parse(R"({"Version":1,"Items":null})").Items);
    const auto empty = UpdateManifest::Parse(R"({"Version":1,"Items":{}})");
    ASSERT_TRUE(empty.Items);
    EXPECT_TRUE(empty.Items->empty());
}

// b_p is set before a_p and must be written first, so the output follows insertion order. Parsing
// the text and writing it again has to give the same bytes, since cache records are compared as
// text.
TEST(UpdateManifest, WritesTheFormatWithoutWhiteSpace) {
    UpdateManifest m;
    m.Version = -3;
    // Items is optional, so the map must be created before Set can be called on it.
    m.Items.emplace();
    m.Items->Set("b_p", UpdateItem{"b_p", kHash, 7, 1024});
    m.Items->Set("a_p", UpdateItem{"a_p", "", 0, 0});
    const std::string text = m.ToJson();
    EXPECT_EQ(text,
              R"({"Version":-3,"Items":{"b_p":{"Name":"b_p","Hash":")" + std::string(kHash) +
                  R"(","CRC":7,"Size":1024},"a_p":{"Name":"a_p","Hash":"","CRC":0,"Size":0}}})");
    const auto back = UpdateManifest::Parse(text);
    EXPECT_EQ(back.ToJson(), text);
}

TEST(UpdateManifest, RejectsTextsThatAreNoManifest) {
    // The numbers sit just past the limits: 2147483648 is one above the largest int and 4294967296
    // one above the largest CRC. One hash is too short, the other has the right length but ends in
    // "g". For names, both the map key and the Name field are tried, and a missing Name counts as
    // an empty one.
    const char* bad[] = {
        "",
        "not json",
        "[1,2]",
        R"({"Version":"7"})",
        R"({"Version":2147483648})",
        R"({"Version":1.5})",
        R"({"Items":[]})",
        R"({"Items":{"a_p":"x"}})",
        R"({"Items":{"a_p":{"Name":"a_p","CRC":-1}}})",
        R"({"Items":{"a_p":{"Name":"a_p","CRC":4294967296}}})",
        R"({"Items":{"a_p":{"Name":"a_p","Hash":"abc"}}})",
        R"({"Items":{"a_p":{"Name":"a_p","Hash":"0123456789abcdef0123456789abcdeg"}}})",
        R"({"Items":{"a_p":{"Name":7}}})",
        // Package names must be plain file names: they become paths and URLs.
        R"({"Items":{"a_p":{}}})",
        R"({"Items":{"a_p":{"Name":""}}})",
        R"({"Items":{"../a_p":{"Name":"a_p"}}})",
        R"({"Items":{"a_p":{"Name":"../../etc/passwd"}}})",
        R"({"Items":{"a_p":{"Name":"x\\y"}}})",
        R"({"Items":{"..":{"Name":"a_p"}}})",
        R"({"Items":{"a_p":{"Name":"a\u0001"}}})",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(UpdateManifest::Parse(text), engine::FormatError);
    }
}

TEST(UpdateManifest, ABadNameIsQuotedWholeInTheMessage) {
    // The message is read as a C string on its way to the log: a NUL in the name cut it there.
    for (const char* text : {R"({"Items":{"ui\u0000p":{"Name":"ui_p"}}})",
                             R"({"Items":{"ui_p":{"Name":"ui\u0000p"}}})"}) {
        SCOPED_TRACE(text);
        // EXPECT_THROW would not give access to the message, so the exception is caught by hand
        // and a parse that succeeds is reported as a failure.
        try {
            UpdateManifest::Parse(text);
            ADD_FAILURE() << "parsed";
        } catch (const engine::FormatError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(R"("ui\u0000p")"), std::string::npos) << message;
            EXPECT_NE(message.find("plain package name"), std::string::npos) << message;
        }
    }
}

// The second Set of "a" replaces the item where it stands: two entries remain, "a" is still first
// and its size is now 3. Removing and appending instead would change the order in which the
// manifest is written.
TEST(UpdateItemMap, SettingAnExistingNameKeepsItsPlace) {
    UpdateItemMap map;
    map.Set("a", UpdateItem{"a", "", 0, 1});
    map.Set("b", UpdateItem{"b", "", 0, 2});
    map.Set("a", UpdateItem{"a", "", 0, 3});
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.begin()->key, "a");
    EXPECT_EQ(map.Find("a")->Size, 3);
    EXPECT_TRUE(map.Contains("b"));
    EXPECT_FALSE(map.Contains("c"));
}

}  // namespace
}  // namespace keel
