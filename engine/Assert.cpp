#include "engine/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace keel::engine::detail {

void AssertionFailed(const char* function, const char* message, const char* file, int line) {
    // Straight to stderr, not through the log: the log's sink may be what is broken.
    std::fprintf(stderr, "keel: %s: %s (%s:%d)\n", function, message, file, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace keel::engine::detail
