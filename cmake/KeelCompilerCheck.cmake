# Frame tasks are C++20 coroutines; g++ before 13 destroys the temporaries of a co_await expression
# twice, which corrupts memory in ordinary frame-task code. Keel and modules built on it use clang
# (or g++ 13 and later). Included by Keel's build and by its installed CMake package.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  message(WARNING "g++ ${CMAKE_CXX_COMPILER_VERSION} miscompiles coroutines: temporaries in a "
    "co_await expression are destroyed twice. Build Keel and game-logic modules with clang++ "
    "(-DCMAKE_CXX_COMPILER=clang++) or g++ 13 or later.")
endif()
