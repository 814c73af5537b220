#include "engine/SystemInfo.h"

#include <unistd.h>

#include "engine/Settings.h"
#include "engine/ThreadSafety.h"

namespace keel::engine {
namespace {

Mutex overrideMutex;
std::optional<SystemInfo::Values> overridden KEEL_GUARDED_BY(overrideMutex);

std::optional<SystemInfo::Values> Overridden() {
    MutexLock lock(overrideMutex);
    return overridden;
}

int ClampToInt(int64_t value) {
    if (value < 0) return 0;
    return value > INT32_MAX ? INT32_MAX : static_cast<int>(value);
}

}  // namespace

int SystemInfo::processorCount() {
    if (auto v = Overridden()) return v->processorCount;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, which is reported as one processor.
    return online > 0 ? static_cast<int>(online) : 1;
}

int SystemInfo::systemMemorySize() {
    if (auto v = Overridden()) return v->systemMemorySize;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    // Multiplied in 64 bits before dividing: 2097152 pages of 4096 bytes give 8192 megabytes.
    return ClampToInt(static_cast<int64_t>(pages) * pageSize / (1024 * 1024));
}

int SystemInfo::graphicsMemorySize() {
    if (auto v = Overridden()) return v->graphicsMemorySize;
    return ClampToInt(Settings::Global().GetInt("system.graphicsMemorySize", 0));
}

int SystemInfo::graphicsDeviceVendorID() {
    if (auto v = Overridden()) return v->graphicsDeviceVendorID;
    return ClampToInt(Settings::Global().GetInt("system.graphicsVendorId", 0));
}

void SystemInfo::Override(std::optional<Values> values) {
    MutexLock lock(overrideMutex);
    overridden = values;
}

}  // namespace keel::engine
