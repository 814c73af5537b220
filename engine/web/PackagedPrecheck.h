// Checks packaged packages ahead of their requests: a few threads read and hash the files a local
// load will ask for, so that the request for one finds its check already made.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/ThreadSafety.h"
#include "engine/package/Hash128.h"

namespace keel::engine {

// Made, asked and destroyed on the main thread; its threads only read files and hash them. While
// one lives, a packaged package's request (WebRequest::Send) takes its check from it, waiting for
// it when it is still running, and checks the file itself when it holds none.
class PackagedPrecheck {
public:
    struct File {
        std::string path;       // the packaged file
        std::string name;       // its package
        Hash128 hash;           // what its bytes must hash to
        uint32_t crc = 0;       // 0: none to check
        uint64_t maxBytes = 0;  // a longer file is not read (0: no limit)
    };
    // What a file held when it was read: its stamp taken before reading, its size, hash and CRC.
    struct Outcome {
        struct stat before {};
        uint64_t size = 0;
        Hash128 hash;
        uint32_t crc = 0;
    };

    // Starts min(4, cores) threads over `files`, in their order. Only one lives at a time.
    explicit PackagedPrecheck(std::vector<File> files);
    // Stops the threads (files not begun are not read) and joins them.
    ~PackagedPrecheck();
    PackagedPrecheck(const PackagedPrecheck&) = delete;
    PackagedPrecheck& operator=(const PackagedPrecheck&) = delete;

    // What the living precheck read of `path` for `name`/`hash`, waiting for it if need be; none
    // when there is no precheck, it lists no such file, or the file could not be read whole.
    static std::optional<Outcome> Take(const std::string& path, const std::string& name,
                                       const Hash128& hash);

private:
    void Run();
    std::optional<Outcome> Wait(size_t index);

    const std::vector<File> files;
    std::unordered_map<std::string, size_t> index;  // name/hash -> place in `files`; main thread
    std::atomic<size_t> next{0};
    std::atomic<bool> stopping{false};
    Mutex mutex;
    std::condition_variable ready;
    std::vector<bool> done KEEL_GUARDED_BY(mutex);
    std::vector<std::optional<Outcome>> outcomes KEEL_GUARDED_BY(mutex);
    std::vector<std::thread> threads;
};

}  // namespace keel::engine
