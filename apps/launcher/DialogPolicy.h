// Who answers the update screen's retry dialog for keel-launcher: the person at the terminal,
// OK after a wait that doubles each time, Cancel, or the person clicking in the window; and when
// to give up.
#pragma once

#include <optional>
#include <string>

namespace keel {
class HotUpdate;
}

namespace keel::launcher_app {

class KeyReader;
class TerminalScreen;

// Window: the person clicks in the window (no automatic answer).
enum class DialogMode { Ask, Ok, Cancel, Window };

// "ask", "ok" or "cancel".
std::optional<DialogMode> ParseDialog(const std::string& text);

class DialogPolicy {
public:
    // `retryLimit`: failures answered before giving up, -1 for no limit. `keys` answers in Ask
    // mode; `screen` announces each automatic retry. Both must outlive the policy.
    DialogPolicy(DialogMode mode, int retryLimit, KeyReader* keys, TerminalScreen& screen);

    // Called each frame of the update scene: clicks the answer once it is due. The reason when
    // the launcher gives up.
    std::optional<std::string> Answer(HotUpdate& launcher);

private:
    double Backoff() const;

    DialogMode mode;
    int retryLimit;
    KeyReader* keys;
    TerminalScreen& screen;
    double openedAt = -1;  // when the open dialog opened; -1 while it is closed
    int failures = 0;      // times the dialog opened
};

}  // namespace keel::launcher_app
