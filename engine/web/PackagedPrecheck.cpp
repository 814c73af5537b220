#include "engine/web/PackagedPrecheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <span>
#include <system_error>

#include "engine/Assert.h"
#include "engine/package/Crc32.h"

namespace fs = std::filesystem;

namespace keel::engine {

namespace {

PackagedPrecheck* living = nullptr;  // main thread only

std::string KeyOf(const std::string& name, const Hash128& hash) {
    return name + "/" + hash.ToString();
}

std::string Normal(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return ec ? std::string() : absolute.lexically_normal().string();
}

// Reads `file` whole; none when it is no regular file, too long, cannot be read or changed size
// meanwhile.
std::optional<PackagedPrecheck::Outcome> Check(const PackagedPrecheck::File& file) {
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    PackagedPrecheck::Outcome out;
    if (::fstat(fd, &out.before) != 0 || !S_ISREG(out.before.st_mode) ||
        (file.maxBytes > 0 && static_cast<uint64_t>(out.before.st_size) > file.maxBytes)) {
        ::close(fd);
        return std::nullopt;
    }
    Hash128Builder hasher;
    uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        std::span<const uint8_t> piece(buffer, static_cast<size_t>(n));
        hasher.Update(piece);
        if (file.crc != 0) out.crc = Crc32(piece, out.crc);
        out.size += static_cast<uint64_t>(n);
    }
    ::close(fd);
    if (out.size != static_cast<uint64_t>(out.before.st_size)) return std::nullopt;
    out.hash = hasher.Finish();
    return out;
}

// `files` with their paths in the form a request's path is compared in.
std::vector<PackagedPrecheck::File> Normalized(std::vector<PackagedPrecheck::File> files) {
    for (PackagedPrecheck::File& file : files)
        file.path = Normal(file.path);
    return files;
}

}  // namespace

PackagedPrecheck::PackagedPrecheck(std::vector<File> list)
    : files(Normalized(std::move(list))), done(files.size(), false), outcomes(files.size()) {
    KEEL_ASSERT_MAIN_THREAD();
    for (size_t i = 0; i < files.size(); ++i)
        index.emplace(KeyOf(files[i].name, files[i].hash), i);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t count = std::min<size_t>({4, cores, files.size()});
    try {
        for (size_t i = 0; i < count; ++i)
            threads.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
        // Fewer threads check the files; with none, every request checks its own.
    }
    living = this;
}

PackagedPrecheck::~PackagedPrecheck() {
    KEEL_ASSERT_MAIN_THREAD();
    if (living == this) living = nullptr;
    stopping.store(true, std::memory_order_relaxed);
    for (std::thread& thread : threads)
        thread.join();
}

void PackagedPrecheck::Run() {
    for (;;) {
        const size_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= files.size() || stopping.load(std::memory_order_relaxed)) return;
        std::optional<Outcome> outcome = Check(files[i]);
        {
            MutexLock lock(mutex);
            outcomes[i] = outcome;
            done[i] = true;
        }
        ready.notify_all();
    }
}

std::optional<PackagedPrecheck::Outcome> PackagedPrecheck::Wait(size_t i) {
    if (threads.empty()) return std::nullopt;
    MutexLock lock(mutex);
    lock.Wait(ready, [&]() KEEL_NO_THREAD_SAFETY_ANALYSIS { return done[i]; });
    return outcomes[i];
}

std::optional<PackagedPrecheck::Outcome> PackagedPrecheck::Take(const std::string& path,
                                                                const std::string& name,
                                                                const Hash128& hash) {
    KEEL_ASSERT_MAIN_THREAD();
    if (!living) return std::nullopt;
    auto found = living->index.find(KeyOf(name, hash));
    if (found == living->index.end() || living->files[found->second].path != Normal(path))
        return std::nullopt;
    return living->Wait(found->second);
}

}  // namespace keel::engine
