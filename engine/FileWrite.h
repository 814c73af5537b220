// Replacing a file whole: a crash or a full disk leaves either the old content or all of the new.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace keel::engine {

// Flushes a folder's list of names (a rename or a new file in it) to disk; a folder that cannot be
// opened is left as it is. False when the flush failed.
bool FlushFolder(const std::string& folder);

// An unnamed temporary file (gone when closed) for data that is used and not kept; -1 with errno
// when none can be made.
int OpenUnnamedTempFile();

// Writes `bytes` to a temporary file beside `path`, flushes it, renames it over `path` and
// flushes the folder. Throws IOError naming the step that failed; the temporary file is removed.
void WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                         unsigned mode = 0644);

}  // namespace keel::engine
