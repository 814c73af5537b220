// Events: handlers may remove themselves or others while the event is being invoked.
#include <gtest/gtest.h>

#include <vector>

#include "engine/Event.h"

namespace keel::engine {
namespace {

std::vector<int> seen;
void Plain(int v) {
    seen.push_back(v * 10);
}

TEST(Event, RemovalDuringInvokeAndPlainFunctions) {
    seen.clear();
    Event<int> event;
    Event<int>::Id second = 0;
    event.Add([&](int v) {
        seen.push_back(v);
        event.Remove(second);  // removed before its turn: not called
    });
    second = event.Add([&](int v) { seen.push_back(v + 1); });
    event.AddOnce(&Plain);
    event.AddOnce(&Plain);
    EXPECT_EQ(event.count(), 3u) << "AddOnce adds a function once";
    event.Invoke(1);
    EXPECT_EQ(seen, (std::vector<int>{1, 10}));
    event.Remove(&Plain);
    EXPECT_FALSE(event.Contains(&Plain));
    seen.clear();
    event.Invoke(2);
    EXPECT_EQ(seen, (std::vector<int>{2}));
}

// Handlers that add, remove all, or invoke again while the event runs; the marked entries are
// dropped once the outermost call ends.
TEST(Event, ChangesWhileInvoking) {
    Event<int> event;
    std::vector<int> calls;
    bool nested = false;
    event.Add([&](int v) {
        calls.push_back(v);
        if (!nested) {
            nested = true;
            event.Invoke(v + 100);  // runs every handler present now, this one included
        }
    });
    event.Add([&](int v) {
        calls.push_back(-v);
        event.RemoveAll();  // the outer call does not reach this handler again
        event.Add([&](int w) { calls.push_back(w * 1000); });  // not called in this round
        EXPECT_EQ(event.count(), 1u) << "only the one just added is left";
    });
    event.Invoke(1);
    EXPECT_EQ(calls, (std::vector<int>{1, 101, -101}));
    EXPECT_EQ(event.count(), 1u);
    calls.clear();
    event.Invoke(2);
    EXPECT_EQ(calls, (std::vector<int>{2000}));
}

}  // namespace
}  // namespace keel::engine
