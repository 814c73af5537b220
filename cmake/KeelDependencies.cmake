# Debian libraries Keel builds on; heavy headers stay inside .cpp files, so they are private.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(CURL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle hogweed)

add_library(keel_private_deps INTERFACE)
target_link_libraries(keel_private_deps INTERFACE CURL::libcurl SQLite::SQLite3 ZLIB::ZLIB
  nlohmann_json::nlohmann_json PkgConfig::NETTLE)
# Standalone Asio (header only) without Boost.
target_compile_definitions(keel_private_deps INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)

if(KEEL_TESTS OR KEEL_BENCH)
  find_package(GTest REQUIRED)
  # cpp-httplib is header only; tests and demos use it for loopback HTTP servers.
  find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
  # Debian ships it compiled (libcpp-httplib.so, built with TLS, zlib and brotli): code that uses
  # it links the library and sees the same feature macros, so link PkgConfig::HTTPLIB.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
