// The engine's system information: processor count and system memory read from the machine;
// the graphics device's vendor id and memory from the settings (system.graphicsVendorId,
// system.graphicsMemorySize), since no graphics device is queried here. Tests may inject values.
#pragma once

#include <optional>

namespace keel::engine {

class SystemInfo {
public:
    struct Values {
        int processorCount = 0;
        int systemMemorySize = 0;    // megabytes
        int graphicsMemorySize = 0;  // megabytes
        int graphicsDeviceVendorID = 0;
    };

    static int processorCount();
    static int systemMemorySize();
    static int graphicsMemorySize();
    static int graphicsDeviceVendorID();

    // Replaces every value (none: read the machine and the settings again).
    static void Override(std::optional<Values> values);
};

}  // namespace keel::engine
