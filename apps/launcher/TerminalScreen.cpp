/*
 * Shares one terminal row between a live status and the lines that scroll above it, and reads the
 * answer keys for its prompt. Drawing happens under the mutex, so a log line from another thread
 * cannot split a redraw; a writer clears the status, writes its line and draws the status again
 * from the last shown state. Key reading is separate: it may switch the terminal to raw mode and
 * keeps the old mode in one process-wide place, from which it is put back.
 */
#include "TerminalScreen.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace keel::launcher_app {

namespace {

struct SavedTerminal {
    bool saved = false;
    termios mode{};
};

// One instance for the process, so RestoreTerminal needs no KeyReader at hand.
SavedTerminal& Saved() {
    static SavedTerminal saved;
    return saved;
}

void Write(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// Log lines carry text from outside (a manifest, a server's error): its control characters are
// shown as \xNN rather than obeyed by the terminal (escape sequences can redraw the screen or
// write the clipboard). Line breaks and tabs stay.
std::string Visible(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // As unsigned values, bytes from 0x80 up do not turn negative and pass unchanged, which
        // keeps UTF-8 text whole; an escape byte becomes the four characters \x1b.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

constexpr int kBarWidth = 30;

// "12.3 MiB", "512 KiB", "800 B".
std::string Bytes(int64_t n) {
    char text[32];
    // From 1048576 bytes on, tenths of a MiB are shown; KiB drop the fraction, so 1535 gives "1
    // KiB".
    if (n >= (1 << 20))
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(n) / (1 << 20));
    else if (n >= 1024)
        std::snprintf(text, sizeof text, "%lld KiB", static_cast<long long>(n / 1024));
    else
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(n));
    return text;
}

// "4.0 MiB left, about 12 s": the rest of the remote phase's downloads at the latest speed.
std::string LeftToDownload(const ScreenState& s) {
    // Clamped, so a count past the announced total shows 0 B left and not a negative size.
    const int64_t left = std::max<int64_t>(0, s.bytesToDownload - s.bytesDownloaded);
    std::string text = Bytes(left) + " left";
    if (left > 0 && s.bytesPerSecond > 0) {
        // Rounds up, so a short rest still reads as 1 s: 4194304 bytes at 350000 a second give 12.
        // From 120 s on, minutes round down, and 179 s shows as 2 min.
        const int64_t seconds = (left + s.bytesPerSecond - 1) / s.bytesPerSecond;
        text += seconds >= 120 ? ", about " + std::to_string(seconds / 60) + " min"
                               : ", about " + std::to_string(seconds) + " s";
    }
    return text;
}

}  // namespace

void RestoreTerminal() {
    auto& saved = Saved();
    // The flag makes a second call do nothing and keeps a mode that was never saved from being
    // applied.
    if (saved.saved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved.mode);
        saved.saved = false;
    }
}

TerminalScreen::TerminalScreen(bool interactive_) : interactive(interactive_) {}

TerminalScreen::~TerminalScreen() {
    // The sink's lambda holds this, so it has to go before the members it uses are destroyed.
    if (sinkInstalled) engine::SetLogSink(nullptr);
    Finish();
}

void TerminalScreen::InstallLogSink() {
    engine::SetLogSink(
        [this](engine::LogLevel level, std::string_view text) { WriteLog(level, text); });
    sinkInstalled = true;
}

std::string TerminalScreen::lastError() {
    std::lock_guard lock(mutex);
    return lastErrorText;
}

void TerminalScreen::WriteLog(engine::LogLevel level, std::string_view text) {
    std::lock_guard lock(mutex);
    const std::string visible = Visible(text);
    // Kept in its escaped form; repeating it through Say adds no further escapes, as a backslash
    // is printable.
    if (level == engine::LogLevel::Error) lastErrorText = visible;
    // The status row ends without a line break, so it must be erased before the log line and drawn
    // again below it.
    ClearStatus();
    std::string line = "[";
    line += engine::LogLevelName(level);
    line += "] ";
    line += visible;
    line += '\n';
    Write(line);
    DrawStatus();
    std::fflush(stderr);
}

void TerminalScreen::Say(std::string_view text) {
    std::lock_guard lock(mutex);
    ClearStatus();
    Write(Visible(text));
    Write("\n");
    DrawStatus();
    std::fflush(stderr);
}

void TerminalScreen::Show(const ScreenState& state) {
    std::lock_guard lock(mutex);
    if (finished) return;
    if (!interactive) {
        // A log reader wants progress, not one line a frame: at most one a second, and the last.
        const auto now = std::chrono::steady_clock::now();
        // True for a new final text such as "12/12", whose halves match; it gets past the
        // one-second limit so that the end is not lost. The comparison with lastProgress keeps
        // later frames from printing it again.
        const bool last = !state.progress.empty() && state.progress != lastProgress &&
                          state.progress.substr(0, state.progress.find('/')) ==
                              state.progress.substr(state.progress.find('/') + 1);
        // Within one long package only the bytes move: they are progress too.
        const bool moved =
            state.progress != lastProgress || state.bytesDownloaded != lastBytesDownloaded;
        if (!state.progress.empty() && moved &&
            (last || now - lastLine >= std::chrono::seconds(1))) {
            std::string line = "progress " + state.progress;
            if (state.bytesToDownload > 0) {
                line += ", " + Bytes(state.bytesDownloaded) + " of " +
                        Bytes(state.bytesToDownload) + " downloaded";
                if (state.bytesPerSecond > 0) line += ", " + Bytes(state.bytesPerSecond) + "/s";
            }
            line += "\n";
            Write(line);
            std::fflush(stderr);
            lastLine = now;
            lastProgress = state.progress;
            lastBytesDownloaded = state.bytesDownloaded;
        }
        // Reported on the change from closed to open, not once a frame.
        if (state.dialogOpen && !lastDialog) {
            Write("Update failed: the dialog is open (OK retries, Cancel quits)\n");
        }
        lastDialog = state.dialogOpen;
        shown = state;
        return;
    }
    const bool changed = state.fill != shown.fill || state.progress != shown.progress ||
                         state.speed != shown.speed || state.dialogOpen != shown.dialogOpen ||
                         state.bytesDownloaded != shown.bytesDownloaded;
    shown = state;
    // An unchanged frame costs no output unless the status is missing, as on the first call.
    if (!changed && statusDrawn) return;
    ClearStatus();
    DrawStatus();
    std::fflush(stderr);
}

void TerminalScreen::Finish() {
    std::lock_guard lock(mutex);
    ClearStatus();
    // From here on Show returns at once and DrawStatus does nothing, while log lines and Say still
    // write.
    finished = true;
    std::fflush(stderr);
}

void TerminalScreen::ClearStatus() {
    if (!interactive || !statusDrawn) return;
    // Goes to column 0 and erases to the end of the row; the cursor is still there because
    // DrawStatus writes no line break.
    Write("\r\033[K");
    statusDrawn = false;
}

void TerminalScreen::DrawStatus() {
    if (!interactive || finished) return;
    std::string line;
    if (shown.dialogOpen) {
        line = "Update failed. Press Enter to retry, q to quit.";
    } else {
        // fmax also turns a NaN into 0, which keeps lround in range; a fill of 0.5 gives 15 of the
        // 30 marks.
        const float fill = std::fmin(1.0f, std::fmax(0.0f, shown.fill));
        const int done = static_cast<int>(std::lround(fill * kBarWidth));
        line = "[";
        for (int i = 0; i < kBarWidth; ++i)
            line += i < done ? "#" : "-";
        line += "] ";
        line += shown.progress;
        if (!shown.speed.empty()) {
            line += "  ";
            line += shown.speed;
        }
        if (shown.bytesToDownload > 0) {
            line += "  ";
            line += LeftToDownload(shown);
        }
    }
    Write(line);
    statusDrawn = true;
}

KeyReader::KeyReader() {
    if (!isatty(STDIN_FILENO)) return;
    auto& saved = Saved();
    if (tcgetattr(STDIN_FILENO, &saved.mode) != 0) return;
    termios mode = saved.mode;
    // Without ICANON a key arrives before Enter, and without ECHO it does not spoil the status
    // row. ISIG is untouched, so Ctrl-C still raises its signal.
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) return;
    // Set after the mode has changed, so a failure above leaves nothing to restore and the reader
    // works on whole lines.
    saved.saved = true;
    raw = true;
}

KeyReader::~KeyReader() {
    RestoreTerminal();
}

KeyReader::Key KeyReader::Poll() {
    if (ended) return Key::End;
    for (;;) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        // The zero timeout keeps the frame loop from waiting; a hang-up goes on to read, so that
        // the end of input is noticed.
        if (poll(&fd, 1, 0) <= 0 || !(fd.revents & (POLLIN | POLLHUP))) break;
        char buffer[64];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            ended = true;
            break;
        }
        pending.append(buffer, static_cast<size_t>(n));
    }
    // A raw terminal gives single keys; a pipe gives lines ("q" quits, anything else retries).
    while (!pending.empty()) {
        if (raw) {
            const char c = pending.front();
            // Later keys stay in pending for the next call; keys that mean nothing are skipped.
            pending.erase(0, 1);
            if (c == '\n' || c == '\r') return Key::Ok;
            if (c == 'q' || c == 'Q') return Key::Cancel;
            continue;
        }
        const auto newline = pending.find('\n');
        // A line not yet ended waits here for its rest.
        if (newline == std::string::npos) break;
        const std::string line = pending.substr(0, newline);
        pending.erase(0, newline + 1);
        return (!line.empty() && (line[0] == 'q' || line[0] == 'Q')) ? Key::Cancel : Key::Ok;
    }
    return ended ? Key::End : Key::None;
}

}  // namespace keel::launcher_app
