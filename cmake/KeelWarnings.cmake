# Warnings are errors everywhere in Keel's own code.
function(keel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
    -Werror)
  # Fields guarded by a keel::engine::Mutex are checked by clang (engine/ThreadSafety.h).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wthread-safety)
  endif()
  # g++ 12 reports -Wrestrict inside its own std::string code for ordinary concatenations
  # (a known false positive of that release at -O2); it says nothing about our code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict)
    # Sanitizer instrumentation makes its flow analysis see uninitialised reads inside
    # std::variant and std::string that cannot happen; the plain build keeps the warning.
    if(KEEL_SANITIZE)
      target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
  endif()
endfunction()
