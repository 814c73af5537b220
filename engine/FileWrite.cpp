/*
 * Writes a file whole by way of a temporary file in the same folder, and opens temporary files
 * that have no name. The write path goes create, write, fsync, close, rename, folder flush, and
 * the file at the target path is not touched before the rename. Once the temporary file exists, a
 * failed step up to the rename goes through one helper that removes it and throws.
 */
#include "engine/FileWrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/Errors.h"

namespace keel::engine {

namespace {

// Takes the error number as an argument because unlink may itself change errno.
[[noreturn]] void Fail(const std::string& temp, const std::string& what, int error) {
    ::unlink(temp.c_str());
    throw IOError(what + ": " + std::strerror(error));
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, unsigned mode) {
    // The process id keeps two processes writing the same file off each other's temporary file.
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw IOError("cannot create " + temp + ": " + std::strerror(errno));
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write may take only part of the bytes, so the loop goes on from `done`. A result of
        // zero counts as a full disk; retrying it could loop forever.
        if (n <= 0) {
            // Saved before close, which can overwrite errno.
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            Fail(temp, "cannot write " + path, error);
        }
        done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete content.
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        Fail(temp, "cannot flush " + path, error);
    }
    if (::close(fd) != 0) Fail(temp, "cannot write " + path, errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) Fail(temp, "cannot replace " + path, errno);
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // A bare name such as "save.dat" has an empty parent path, so the current folder is flushed.
    FlushFolder(folder.empty() ? "." : folder);  // the rename itself on disk
}

int OpenUnnamedTempFile() {
    std::error_code ec;
    std::string dir = std::filesystem::temp_directory_path(ec).string();
    if (dir.empty()) dir = "/tmp";
    // Not every file system supports O_TMPFILE; the fallback makes a named file and unlinks it
    // while open, so it lasts until the descriptor closes.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string pattern = dir + "/keel-body-XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(pattern.c_str());
    return fd;
}

bool FlushFolder(const std::string& folder) {
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return true;
    const bool flushed = ::fsync(dir) == 0;
    ::close(dir);
    return flushed;
}

}  // namespace keel::engine
