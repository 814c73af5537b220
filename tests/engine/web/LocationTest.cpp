// Locations as web requests take them: joining a base with a package name, the last segment a
// hashed request keeps an entry under, percent-encoding both ways, file URLs and local paths.
#include <gtest/gtest.h>

#include "engine/PathSegment.h"
#include "engine/web/Location.h"

namespace keel::engine_services_test {
namespace {

namespace location = engine::location;

TEST(Location, JoinLastSegmentAndEncoding) {
    struct Join {
        const char* base;
        const char* name;
        const char* joined;
    };
    // A remote base gets a slash if it lacks one and the name is percent-encoded, so '#' and '?'
    // cannot begin a fragment or query. A local base gets the name unchanged, and an empty base
    // adds no slash.
    for (const Join& c : {
             Join{"http://h:1/Android/AssetBundles/", "ui_p",
                  "http://h:1/Android/AssetBundles/ui_p"},
             Join{"http://h:1/a", "ui_p", "http://h:1/a/ui_p"},
             Join{"http://h:1/a/", "a b#?%", "http://h:1/a/a%20b%23%3F%25"},
             Join{"/data/AssetBundles", "a b", "/data/AssetBundles/a b"},  // local: as it is
             Join{"", "ui_p", "ui_p"},
         }) {
        EXPECT_EQ(location::Join(c.base, c.name), c.joined) << c.base << " + " << c.name;
    }

    struct Segment {
        const char* url;
        const char* last;
    };
    // Query and fragment are cut off and the rest is decoded once: "a%25b" becomes "a%b". A slash
    // at the end does not count, so "/data/folder/" gives "folder".
    for (const Segment& c : {
             Segment{"http://h:1/x/ui_p?v=2#top", "ui_p"},
             Segment{"http://h:1/x/a%20b", "a b"},
             Segment{"file:///data/x/ui_p", "ui_p"},
             Segment{"file:///data/a%25b", "a%b"},
             Segment{"C:\\packs\\ui_p", "ui_p"},
             Segment{"/data/folder/", "folder"},
             Segment{"ui_p", "ui_p"},
         }) {
        EXPECT_EQ(location::LastSegment(c.url), c.last) << c.url;
    }

    // %41 and %4a are 'A' and 'J'; "zz" is not hexadecimal and the last escape is one digit short.
    EXPECT_EQ(location::PercentDecode("%41%4a%zz%4"), "AJ%zz%4") << "bad escapes stay as they are";
    EXPECT_EQ(location::PercentDecode(location::PercentEncode("a/b c\x01\xff")), "a/b c\x01\xff");
    // The second argument lists characters to leave alone, here the slash of a path.
    EXPECT_EQ(location::PercentEncode("/a b", "/"), "/a%20b");
    EXPECT_EQ(location::FileUrl("/tmp/a b"), "file:///tmp/a%20b");
    EXPECT_EQ(location::LocalPath("file://localhost/tmp/a%20b"), "/tmp/a b");
    EXPECT_EQ(location::LocalPath("/tmp/x"), "/tmp/x");
    EXPECT_TRUE(location::HasScheme("ftp://x"));
    // A scheme has to start the text; with a slash in front it is a path that happens to contain
    // "://".
    EXPECT_FALSE(location::HasScheme("/a://b"));
    EXPECT_TRUE(location::IsRemote("https://x"));
    EXPECT_FALSE(location::IsRemote("file:///x"));

    EXPECT_EQ(engine::LastPathSegment("a/b/c"), "c");
    EXPECT_EQ(engine::LastPathSegment("a\\b"), "a\\b") << "a backslash separates only when asked";
    EXPECT_EQ(engine::LastPathSegment("a\\b", true), "b");
    EXPECT_EQ(engine::LastPathSegment("///"), "");
}

}  // namespace
}  // namespace keel::engine_services_test
