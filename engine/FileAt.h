// Reading and writing a whole span at an offset of an open file, across short transfers and
// interrupted calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keel::engine {

// True when all `size` bytes were read; false at the file's end or on an error (errno says which
// error; it is not set at the end).
bool ReadAt(int fd, void* out, size_t size, uint64_t offset);
// True when all `size` bytes were written; false on an error (errno says which).
bool WriteAt(int fd, const void* data, size_t size, uint64_t offset);

}  // namespace keel::engine
