// Replacing a file whole: a crash or a full disk leaves either the old content or all of the new.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace keel::engine {

// Writes `bytes` to a temporary file beside `path`, flushes it, renames it over `path` and
// flushes the folder. Throws IOError naming the step that failed; the temporary file is removed.
void WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                         unsigned mode = 0644);

}  // namespace keel::engine
