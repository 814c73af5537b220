// Every utility test runs in one fixed time zone, UTC+8 without daylight saving, set before any
// test (and so before the time base first reads the zone).
#include <cstdlib>
#include <ctime>

namespace {

const bool kZoneFixed = [] {
    setenv("TZ", "CST-8", 1);
    tzset();
    return true;
}();

}  // namespace
