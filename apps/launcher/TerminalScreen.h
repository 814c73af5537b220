// The launcher program's view of the update screen: on a terminal one status line below the log
// (a bar of the update's bytes, the "{0}/{1}" text, the bytes, speed and time left, the speed
// text), cut to the terminal's width and redrawn in place, and the failure dialog as a prompt;
// without a terminal, a progress line on stderr at most once a second and always the last one.
// Both say when the server has sent nothing for a few seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "engine/Log.h"
#include "engine/ThreadSafety.h"

namespace keel::launcher_app {

struct ScreenState {
    float fill = 0;
    std::string progress;  // "3/12"
    std::string speed;     // empty while hidden
    bool dialogOpen = false;
    int64_t bytesToDownload = 0;  // the remote phase's total (0: nothing to download)
    int64_t bytesDownloaded = 0;
    int64_t bytesPerSecond = 0;  // the latest measured speed
    int64_t bytesResumed = 0;    // of bytesDownloaded: the current package's part found on disk
};

class TerminalScreen {
public:
    // `interactive`: draw in place (stderr is a terminal).
    explicit TerminalScreen(bool interactive);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    // Becomes the log sink: every line appears above the status line.
    void InstallLogSink();
    void Show(const ScreenState& state);
    // Writes a line of the program itself (not a log line) above the status line.
    void Say(std::string_view text);
    // Clears the status line for good (the update screen is gone).
    void Finish();
    // The text of the last error-level log line, empty when there was none.
    std::string lastError();

private:
    void WriteLog(engine::LogLevel level, std::string_view text);
    // The mutex is held for all below.
    void ShowAsLines(const ScreenState& state, int stalledSeconds) KEEL_REQUIRES(mutex);
    void FlushProgress() KEEL_REQUIRES(mutex);  // writes the progress line not yet written, if any
    void ClearStatus() KEEL_REQUIRES(mutex);
    void DrawStatus() KEEL_REQUIRES(mutex);
    std::string StatusLine(size_t columns) const KEEL_REQUIRES(mutex);
    // Seconds without a new byte of a download under way (0 until that is long enough to say).
    int StalledSeconds(const ScreenState& state) KEEL_REQUIRES(mutex);
    // The download's speed over the last few seconds.
    int64_t MeasuredRate(const ScreenState& state) KEEL_REQUIRES(mutex);
    static std::string ProgressLine(const ScreenState& state, int stalledSeconds);

    bool interactive;
    bool sinkInstalled = false;  // the program's own thread only: set once, read at the end
    engine::Mutex mutex;
    ScreenState shown KEEL_GUARDED_BY(mutex);
    int shownStall KEEL_GUARDED_BY(mutex) = 0;
    bool statusDrawn KEEL_GUARDED_BY(mutex) = false;
    std::string drawnLine KEEL_GUARDED_BY(mutex);  // the status line on the terminal, as drawn
    int64_t bytesSeen KEEL_GUARDED_BY(mutex) =
        0;  // with lastByteAt: when the downloaded bytes last moved
    std::chrono::steady_clock::time_point lastByteAt KEEL_GUARDED_BY(mutex){};
    std::deque<std::pair<std::chrono::steady_clock::time_point, int64_t>> samples
        KEEL_GUARDED_BY(mutex);
    int64_t resumedSeen KEEL_GUARDED_BY(mutex) = 0;
    int64_t completedTotal KEEL_GUARDED_BY(mutex) = 0;  // the last download total seen
    std::string lastProgress KEEL_GUARDED_BY(mutex);
    int64_t lastBytesDownloaded KEEL_GUARDED_BY(mutex) =
        0;  // with lastProgress: what the last progress line said
    std::string pendingProgress
        KEEL_GUARDED_BY(mutex);  // a progress line without a terminal, not yet written
    bool lastDialog KEEL_GUARDED_BY(mutex) = false;
    std::string lastErrorText KEEL_GUARDED_BY(mutex);
    std::chrono::steady_clock::time_point lastLine
        KEEL_GUARDED_BY(mutex){};                  // the last progress line without a terminal
    bool finished KEEL_GUARDED_BY(mutex) = false;  // the update screen is gone: log lines only
};

// Keys from the terminal for the dialog prompt: raw single keys on a terminal, lines otherwise.
class KeyReader {
public:
    KeyReader();
    ~KeyReader();
    KeyReader(const KeyReader&) = delete;
    KeyReader& operator=(const KeyReader&) = delete;

    enum class Key { None, Ok, Cancel, End };
    // Does not block: the key pressed since the last call, if any.
    Key Poll();

private:
    bool raw = false;
    bool ended = false;
    std::string pending;
};

// Puts the terminal back as it was (also from a signal handler's exit path).
void RestoreTerminal();

}  // namespace keel::launcher_app
