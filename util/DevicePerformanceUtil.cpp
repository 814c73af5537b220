/*
 * Grades the machine through a chain of early returns in which the first matching rule decides.
 * Graphics vendor and core count come first and can settle on Low before any memory size is read.
 */
#include "util/DevicePerformanceUtil.h"

#include <string>

#include "engine/Log.h"
#include "engine/SystemInfo.h"

namespace keel {

DevicePerformanceLevel DevicePerformanceUtil::GetDevicePerformanceLevel() {
    using engine::SystemInfo;
    constexpr int kIntelVendorId = 0x8086;
    if (SystemInfo::graphicsDeviceVendorID() == kIntelVendorId) return DevicePerformanceLevel::Low;
    const int cores = SystemInfo::processorCount();
    engine::LogInfo("CPU核心数:" + std::to_string(cores));
    if (cores < 5) return DevicePerformanceLevel::Low;
    const int graphicsMemory = SystemInfo::graphicsMemorySize();
    engine::LogInfo("显存:" + std::to_string(graphicsMemory));
    const int memory = SystemInfo::systemMemorySize();
    engine::LogInfo("内存:" + std::to_string(memory));
    // High needs both sizes to reach their upper limits: 8000 graphics with 6000 system memory
    // gives Mid, and with 3000 gives Low.
    if (graphicsMemory >= 6000) {
        if (memory >= 8000) return DevicePerformanceLevel::High;
        return memory >= 4000 ? DevicePerformanceLevel::Mid : DevicePerformanceLevel::Low;
    }
    if (graphicsMemory >= 2000) {
        return memory >= 4000 ? DevicePerformanceLevel::Mid : DevicePerformanceLevel::Low;
    }
    return DevicePerformanceLevel::Low;
}

}  // namespace keel
