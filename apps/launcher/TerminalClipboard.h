// Hands what the game copies to the engine clipboard on to the terminal the program runs on,
// with the terminal's clipboard escape sequence (OSC 52), so a copied invite code lands on the
// desktop's clipboard; without a terminal the text stays on the engine clipboard only.
#pragma once

#include <string>

namespace keel::launcher_app {

// The escape sequence that sets the terminal's clipboard to `text`; empty when `text` is too
// long for terminals to take (they cap the sequence, typically near 100 000 bytes).
std::string ClipboardSequence(const std::string& text);

// Installs the engine clipboard's sink when stdout or stderr is a terminal.
void InstallTerminalClipboard();

}  // namespace keel::launcher_app
