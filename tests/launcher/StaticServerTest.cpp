// The demo's update server: it serves its folder, and stopping it does not wait for the
// connections a client keeps open (the launcher program quits right after the demo does).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "../../apps/launcher/StaticServer.h"
#include "engine/web/WebRequest.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TEST(StaticServer, ServesItsFolderAndStopsAtOnce) {
    char pattern[] = "/tmp/keel-static-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    std::ofstream(root / "hello.txt") << "hello";
    auto server = std::make_unique<keel::launcher_app::StaticServer>(root.string());
    const std::string url = "http://127.0.0.1:" + std::to_string(server->port()) + "/hello.txt";
    for (int i = 0; i < 2; ++i) {  // the network thread keeps its connection for the next one
        auto request = keel::engine::WebRequest::Get(url);
        request->Send();
        ASSERT_TRUE(request->Wait(std::chrono::seconds(10)));
        EXPECT_EQ(request->text(), "hello");
    }
    const auto start = Clock::now();
    server.reset();
    // A stop that waits out a kept-alive connection takes seconds; a prompt one, milliseconds.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
