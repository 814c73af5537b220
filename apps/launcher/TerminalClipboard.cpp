/*
 * Wraps copied text in a base64 escape sequence and writes it straight to a terminal descriptor
 * chosen once at installation; text that is too long leaves a warning instead.
 */
#include "TerminalClipboard.h"

#include <unistd.h>

#include "engine/Clipboard.h"
#include "engine/Log.h"
#include "util/UtilsExtend.h"

namespace keel::launcher_app {
namespace {

constexpr size_t kMaxSequence = 100000;

void WriteAll(int fd, const std::string& bytes) {
    // write may take part of the bytes, so each round goes on from the count already written.
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) return;
        written += static_cast<size_t>(n);
    }
}

}  // namespace

std::string ClipboardSequence(const std::string& text) {
    const std::string encoded = UtilsExtend::ToBase64(
        extend::ByteSpan(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    // The 8 bytes are the 7 before the text and the closing BEL: 74994 bytes encode to 99992 and
    // just fit, one more does not.
    if (encoded.size() + 8 > kMaxSequence) return {};
    return "\x1b]52;c;" + encoded + "\x07";
}

void InstallTerminalClipboard() {
    const int fd = isatty(STDOUT_FILENO)   ? STDOUT_FILENO
                   : isatty(STDERR_FILENO) ? STDERR_FILENO
                                           : -1;
    if (fd < 0) return;
    engine::Clipboard::SetSystemSink([fd](const std::string& text) {
        const std::string sequence = ClipboardSequence(text);
        if (sequence.empty()) {
            engine::LogWarning("clipboard: the text is too long to hand to the terminal");
            return;
        }
        WriteAll(fd, sequence);
    });
}

}  // namespace keel::launcher_app
