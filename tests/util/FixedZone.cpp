// Every utility test runs in one fixed time zone, UTC+8 without daylight saving, set before any
// test (and so before the time base first reads the zone); a child started to check another zone
// names it in KEEL_TEST_ZONE.
#include <cstdlib>
#include <ctime>

namespace {

const bool kZoneFixed = [] {
    const char* zone = std::getenv("KEEL_TEST_ZONE");
    setenv("TZ", zone ? zone : "CST-8", 1);
    tzset();
    return true;
}();

}  // namespace
