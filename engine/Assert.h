// Checks of programmer errors: a documented rule broken by the caller (a main-thread-only call
// made from another thread, an object used after the promise that it outlives its user broke).
// On in Debug and sanitizer builds (KEEL_ASSERTIONS), where a failure names the call and aborts;
// compiled out in Release. Errors of outside input are never assertions.
#pragma once

#include "engine/MainThread.h"

namespace keel::engine::detail {

// Writes "keel: <function>: <message> (<file>:<line>)" to stderr, then aborts.
[[noreturn]] void AssertionFailed(const char* function, const char* message, const char* file,
                                  int line);

}  // namespace keel::engine::detail

#if defined(__GNUC__) || defined(__clang__)
#define KEEL_FUNCTION_NAME __PRETTY_FUNCTION__
#else
#define KEEL_FUNCTION_NAME __func__
#endif

#if defined(KEEL_ASSERTIONS) && KEEL_ASSERTIONS
#define KEEL_ASSERT(cond, msg)  \
    ((cond)                     \
         ? static_cast<void>(0) \
         : ::keel::engine::detail::AssertionFailed(KEEL_FUNCTION_NAME, msg, __FILE__, __LINE__))
#else
#define KEEL_ASSERT(cond, msg) static_cast<void>(sizeof(static_cast<bool>(cond)))
#endif

// For operations that only the main thread (the one running the frame loop) may call.
#define KEEL_ASSERT_MAIN_THREAD()               \
    KEEL_ASSERT(::keel::engine::OnMainThread(), \
                "called from another thread; only the main thread (the frame loop's) may call it")
