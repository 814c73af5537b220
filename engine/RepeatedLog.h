// One kind of log line that outside input can trigger at any rate (a server flooding frames of
// unknown ids, a peer sending what does not decipher): the first line of a second is written,
// the rest of that second are counted and summed up in one line "… N more in the last second"
// at the same level. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/Log.h"
#include "engine/ThreadSafety.h"

namespace keel::engine {

class RepeatedLog {
public:
    explicit RepeatedLog(LogLevel level);
    // Writes the summary still owed.
    ~RepeatedLog();
    RepeatedLog(const RepeatedLog&) = delete;
    RepeatedLog& operator=(const RepeatedLog&) = delete;

    void Write(std::string_view text);
    // The same with a text made only when it is written: a flood costs a count, not a format.
    template <class MakeText>
    requires std::is_invocable_v<MakeText&>
    void Write(MakeText&& makeText) {
        if (Admit()) Log(level, std::string(makeText()));
    }

    // Writes the summary of a second that has ended; nothing when none is owed.
    void Flush();
    // Flush for every RepeatedLog alive. The engine calls it once a frame, a server loop once a
    // round, so a summary comes out soon after its second ends even when the flood stopped.
    static void FlushAll();

    // The summary line for `count` lines left out.
    static std::string Summary(uint64_t count);

private:
    // True when the line is to be written (the first of its second); writes an owed summary
    // of the second before first.
    bool Admit();
    // The count of lines left out in a second that has ended at `now`, taken (0 for none).
    uint64_t TakeEnded(double now) KEEL_REQUIRES(mutex);
    // Ends the running second whenever it began: the count of lines left out, taken.
    uint64_t Take() KEEL_REQUIRES(mutex);

    const LogLevel level;
    Mutex mutex;
    bool open KEEL_GUARDED_BY(mutex) = false;  // a second is running
    double openedAt KEEL_GUARDED_BY(mutex) = 0;
    uint64_t leftOut KEEL_GUARDED_BY(mutex) = 0;
};

}  // namespace keel::engine
