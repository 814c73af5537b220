#include "TerminalScreen.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "TerminalText.h"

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

// No byte for this long while a download is under way: the line says it waits for the server.
constexpr auto kStallShown = std::chrono::seconds(3);
// The span the speed on the line is measured over.
constexpr auto kRateWindow = std::chrono::seconds(4);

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

bool Downloading(const ScreenState& s) {
    return s.bytesToDownload > 0 && s.bytesDownloaded < s.bytesToDownload;
}

// "about 12 s", "about 3 min": the rest of the update's bytes at the latest speed.
std::string Estimate(const ScreenState& s) {
    const int64_t left = std::max<int64_t>(0, s.bytesToDownload - s.bytesDownloaded);
    if (left == 0 || s.bytesPerSecond <= 0) return {};
    const int64_t seconds = (left + s.bytesPerSecond - 1) / s.bytesPerSecond;
    return seconds >= 120 ? "about " + std::to_string(seconds / 60) + " min"
                          : "about " + std::to_string(seconds) + " s";
}

std::string Waiting(int stalledSeconds) {
    return "waiting for the server, " + std::to_string(stalledSeconds) + " s";
}

// The terminal's own account of the update: its bytes, then the speed and the time left, or
// how long the server has been silent.
std::string Amounts(const ScreenState& s, int stalledSeconds) {
    std::string text = Bytes(s.bytesDownloaded) + " of " + Bytes(s.bytesToDownload);
    if (stalledSeconds > 0) return text + ", " + Waiting(stalledSeconds);
    if (Downloading(s) && s.bytesPerSecond > 0) {
        text += ", " + Bytes(s.bytesPerSecond) + "/s";
        if (const std::string estimate = Estimate(s); !estimate.empty()) text += ", " + estimate;
    }
    return text;
}

// The bar shows what the user waits for: the update's bytes while there are any to download,
// the launcher's own progress otherwise.
float Fill(const ScreenState& s) {
    const double fill = s.bytesToDownload > 0 ? static_cast<double>(s.bytesDownloaded) /
                                                    static_cast<double>(s.bytesToDownload)
                                              : s.fill;
    return static_cast<float>(std::fmin(1.0, std::fmax(0.0, fill)));
}

// The terminal's columns now (it may have been resized since the last line).
size_t TerminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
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
    engine::MutexLock lock(mutex);
    return lastErrorText;
}

void TerminalScreen::WriteLog(engine::LogLevel level, std::string_view text) {
    engine::MutexLock lock(mutex);
    const std::string visible = Visible(text);
    if (level == engine::LogLevel::Error) lastErrorText = visible;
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
    engine::MutexLock lock(mutex);
    FlushProgress();
    ClearStatus();
    Write(Visible(text));
    Write("\n");
    DrawStatus();
    std::fflush(stderr);
}

int64_t TerminalScreen::MeasuredRate(const ScreenState& state) {
    // Bytes over the last seconds: the per-frame speed of the update scene jumps with every
    // burst the server sends, which makes a poor estimate of the time left.
    const auto now = std::chrono::steady_clock::now();
    // Bytes found on disk arrive at once and were not transferred: they move the baseline.
    if (state.bytesResumed > resumedSeen) {
        for (auto& sample : samples)
            sample.second += state.bytesResumed - resumedSeen;
    }
    resumedSeen = state.bytesResumed;
    if (!samples.empty() && state.bytesDownloaded < samples.back().second) samples.clear();
    if (samples.empty() || samples.back().second != state.bytesDownloaded)
        samples.emplace_back(now, state.bytesDownloaded);
    while (samples.size() > 2 && now - samples[1].first > kRateWindow)
        samples.pop_front();
    const double seconds = std::chrono::duration<double>(now - samples.front().first).count();
    if (samples.size() < 2 || seconds < 0.5) return state.bytesPerSecond;
    return static_cast<int64_t>(
        static_cast<double>(state.bytesDownloaded - samples.front().second) / seconds);
}

int TerminalScreen::StalledSeconds(const ScreenState& state) {
    const auto now = std::chrono::steady_clock::now();
    if (!Downloading(state) || state.dialogOpen || state.bytesDownloaded != bytesSeen) {
        bytesSeen = state.bytesDownloaded;
        lastByteAt = now;
        return 0;
    }
    const auto silent = now - lastByteAt;
    if (silent < kStallShown) return 0;
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(silent).count());
}

std::string TerminalScreen::ProgressLine(const ScreenState& state, int stalledSeconds) {
    std::string line = "progress " + state.progress;
    if (state.bytesToDownload > 0) {
        line += ", " + Bytes(state.bytesDownloaded) + " of " + Bytes(state.bytesToDownload) +
                " downloaded";
        if (stalledSeconds > 0)
            line += ", " + Waiting(stalledSeconds);
        else if (state.bytesPerSecond > 0)
            line += ", " + Bytes(state.bytesPerSecond) + "/s";
    }
    return line + "\n";
}

void TerminalScreen::FlushProgress() {
    if (pendingProgress.empty()) return;
    Write(pendingProgress);
    pendingProgress.clear();
    lastLine = std::chrono::steady_clock::now();
}

void TerminalScreen::Show(const ScreenState& state) {
    engine::MutexLock lock(mutex);
    if (finished) return;
    const int stalled = StalledSeconds(state);
    ScreenState measured = state;
    if (Downloading(state)) measured.bytesPerSecond = MeasuredRate(state);
    // The pipeline clears its byte counts in the frame its downloads complete: what the user saw
    // last is then all of them.
    if (state.bytesToDownload > 0) {
        completedTotal = state.bytesToDownload;
    } else if (completedTotal > 0) {
        measured.bytesToDownload = measured.bytesDownloaded = completedTotal;
    }
    if (!interactive) {
        ShowAsLines(measured, stalled);
        return;
    }
    shown = measured;
    shownStall = stalled;
    const std::string line = StatusLine(TerminalColumns());
    if (statusDrawn && line == drawnLine) return;
    ClearStatus();
    DrawStatus();
    std::fflush(stderr);
}

void TerminalScreen::ShowAsLines(const ScreenState& state, int stalled) {
    // A log reader wants progress, not one line a frame: at most one a second, one every few
    // seconds of a stall, and always the last state (printed before anything else is said).
    const auto now = std::chrono::steady_clock::now();
    const bool moved =
        state.progress != lastProgress || state.bytesDownloaded != lastBytesDownloaded;
    const bool stallNote = stalled > 0 && now - lastLine >= std::chrono::seconds(5);
    if (!state.progress.empty() && (moved || stallNote)) {
        pendingProgress = ProgressLine(state, stalled);
        lastProgress = state.progress;
        lastBytesDownloaded = state.bytesDownloaded;
    }
    const bool last = !state.progress.empty() &&
                      state.progress.substr(0, state.progress.find('/')) ==
                          state.progress.substr(state.progress.find('/') + 1) &&
                      !Downloading(state);
    if (!pendingProgress.empty() && (last || now - lastLine >= std::chrono::seconds(1))) {
        FlushProgress();
    }
    if (state.dialogOpen && !lastDialog) {
        FlushProgress();
        Write("Update failed: the dialog is open (OK retries, Cancel quits)\n");
    }
    lastDialog = state.dialogOpen;
    shown = state;
    std::fflush(stderr);
}

void TerminalScreen::Finish() {
    engine::MutexLock lock(mutex);
    if (!finished) FlushProgress();
    ClearStatus();
    finished = true;
    std::fflush(stderr);
}

// The status line is drawn with the cursor put back at its start, and cleared from there to the
// end of the screen: a line the terminal wrapped or reflowed after a resize goes as a whole.
void TerminalScreen::ClearStatus() {
    if (!interactive || !statusDrawn) return;
    Write("\r\033[J");
    statusDrawn = false;
}

std::string TerminalScreen::StatusLine(size_t columns) const {
    // One column spare: a line that fills the last column leaves some terminals a row further.
    const size_t room = columns > 1 ? columns - 1 : 1;
    if (shown.dialogOpen)
        return FitColumns("Update failed. Press Enter to retry, q to quit.", room);
    const size_t barWidth = std::clamp<size_t>(columns / 4, 10, 30);
    const auto done = static_cast<size_t>(std::lround(Fill(shown) * static_cast<float>(barWidth)));
    std::string line = "[";
    for (size_t i = 0; i < barWidth; ++i)
        line += i < done ? '#' : '-';
    line += "] ";
    line += shown.progress;
    if (shown.bytesToDownload > 0) line += "  " + Amounts(shown, shownStall);
    // The update scene's own speed text comes last: it repeats the numbers above, so it is what
    // a narrow terminal cuts first.
    if (!shown.speed.empty() && shownStall == 0) line += "  " + shown.speed;
    return FitColumns(Visible(line), room);
}

void TerminalScreen::DrawStatus() {
    if (!interactive || finished) return;
    drawnLine = StatusLine(TerminalColumns());
    Write(drawnLine);
    Write("\r");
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
