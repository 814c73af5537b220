// Grades the device as low, middle or high end from its processor count, graphics memory and
// system memory (the engine's system information).
#pragma once

namespace keel {

enum class DevicePerformanceLevel { Low = 0, Mid = 1, High = 2 };

class DevicePerformanceUtil {
public:
    DevicePerformanceUtil() = delete;
    static DevicePerformanceLevel GetDevicePerformanceLevel();
};

}  // namespace keel
