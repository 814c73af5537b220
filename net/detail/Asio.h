// Standalone Asio for the .cpp files of the networking code (never include it from a header that
// others include). Its inlined code trips -Wnull-dereference, which is silenced for it alone.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio.hpp>
#pragma GCC diagnostic pop
