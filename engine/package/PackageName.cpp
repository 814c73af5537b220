/*
 * Checks a package name byte by byte as unsigned values, so that UTF-8 bytes from 0x80 up pass.
 */
#include "engine/package/PackageName.h"

namespace keel::engine {

bool IsValidPackageName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.size() > 255) return false;
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

}  // namespace keel::engine
