// Shared pieces of the engine-service tests: a temporary data folder wired into the engine, and small
// package builders.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/bundle/BundleCache.h"
#include "engine/bundle/Hash128.h"
#include "engine/package/PackageWriter.h"
#include "engine/prefs/PreferencesStore.h"
#include "engine/web/WebRequest.h"

namespace keel::engine_services_test {

namespace fs = std::filesystem;

// A fresh folder under the build tree, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        static int counter = 0;
        path = fs::path(KEEL_BINARY_DIR) / "tmp" /
               ("services-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    std::string str() const { return path.string(); }
    fs::path path;
};

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}
inline void WriteText(const std::string& path, const std::string& text) {
    WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A package with one text asset "<name>/data" of `payloadSize` bytes (pattern from `seed`).
inline std::vector<uint8_t> MakePackage(const std::string& name, size_t payloadSize = 64,
                                        int seed = 1) {
    engine::PackageWriter w(name);
    std::vector<uint8_t> payload(payloadSize);
    uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
    for (auto& b : payload) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    w.AddText(name + "/data", std::span<const uint8_t>(payload));
    return w.ToBytes();
}

// Points the engine's data folder (bundle cache, preferences) at a temporary folder.
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = engine::Application::persistentDataPath();
        engine::Application::SetPersistentDataPath(data.str());
        engine::PreferencesStore::Close();
    }
    void TearDown() override {
        engine::PreferencesStore::Close();
        engine::Application::SetPersistentDataPath(previous);
    }
    TempFolder data;
    std::string previous;
};

// Sends the request and waits for it to end (a test failure after 20 s).
inline std::shared_ptr<engine::WebRequest> Finish(std::shared_ptr<engine::WebRequest> r) {
    r->Send();
    EXPECT_TRUE(r->Wait(std::chrono::seconds(20))) << r->url();
    return r;
}

}  // namespace keel::engine_services_test
