// The launcher program's view of the update screen: on a terminal a progress bar, the "{0}/{1}"
// text and the speed line, redrawn in place below the log, and the failure dialog as a prompt;
// without a terminal, a progress line on stderr at most once a second. Both show the bytes still
// to download and, on a terminal, an estimate of the time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/Log.h"

namespace keel::launcher_app {

struct ScreenState {
    float fill = 0;
    std::string progress;  // "3/12"
    std::string speed;     // empty while hidden
    bool dialogOpen = false;
    int64_t bytesToDownload = 0;  // the remote phase's total (0: nothing to download)
    int64_t bytesDownloaded = 0;
    int64_t bytesPerSecond = 0;  // the latest measured speed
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
    void ClearStatus();  // mutex held
    void DrawStatus();   // mutex held

    bool interactive;
    std::mutex mutex;
    ScreenState shown;
    bool statusDrawn = false;
    std::string lastProgress;
    int64_t lastBytesDownloaded = 0;  // with lastProgress: what the last progress line said
    bool lastDialog = false;
    bool sinkInstalled = false;
    std::string lastErrorText;
    std::chrono::steady_clock::time_point lastLine{};  // the last progress line without a terminal
    bool finished = false;                             // the update screen is gone: log lines only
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
