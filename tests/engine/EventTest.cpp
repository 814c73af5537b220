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

}  // namespace
}  // namespace keel::engine
