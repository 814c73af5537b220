/*
 * Words the disk-full error and recognises it again by the same prefix, so the cause survives
 * being passed on as text.
 */
#include "engine/DiskFull.h"

#include <sys/statvfs.h>

#include <cerrno>

namespace keel::engine {

namespace {
constexpr std::string_view kDiskFull = "the disk is full: ";
}

bool IsNoSpace(int error) {
    return error == ENOSPC || error == EDQUOT;
}

std::string DiskFullText(std::string_view what, uint64_t needed, const std::string& folder) {
    // f_bavail counts blocks of f_frsize bytes: 1000 blocks of 4096 read as 4096000 free. If
    // statvfs fails, only the wording changes.
    struct statvfs fs {};
    const std::string free =
        ::statvfs(folder.c_str(), &fs) == 0
            ? std::to_string(static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize) + " are free"
            : "free space unknown";
    return std::string(kDiskFull) + std::string(what) + " needs " + std::to_string(needed) +
           " bytes in " + folder + ", " + free;
}

bool IsDiskFullText(std::string_view error) {
    return error.find(kDiskFull) != std::string_view::npos;
}

}  // namespace keel::engine
