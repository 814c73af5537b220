// The launcher program's view of the update screen: on a terminal a progress bar, the "{0}/{1}"
// text and the speed line, redrawn in place below the log, and the failure dialog as a prompt;
// without a terminal, one line each time the progress text changes.
#pragma once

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
    bool lastDialog = false;
    bool sinkInstalled = false;
    std::string lastErrorText;
    bool finished = false;  // the update screen is gone: log lines only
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
