// A real nginx for tests and benchmarks: one process in the foreground on 127.0.0.1 at a free
// port, serving a folder, with its configuration, logs and temporary files in a folder of its
// own. Starts in the constructor (ready once it accepts a connection), stops in the destructor.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Programs.h"  // FreePort

namespace keel::test {

class Nginx {
public:
    static constexpr const char* kBinary = "/usr/sbin/nginx";

    Nginx(const std::filesystem::path& folder, const std::filesystem::path& www);
    ~Nginx();
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    bool Accepts() const;
    // Packages fetched since the last call ("GET /game/Android/AssetBundles/NAME ... 200").
    std::vector<std::string> TakeDownloads();

    pid_t pid = -1;
    int port = 0;
    std::filesystem::path access;
    size_t seen = 0;
};

}  // namespace keel::test
