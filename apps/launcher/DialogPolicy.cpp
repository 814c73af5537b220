#include "DialogPolicy.h"

#include <algorithm>
#include <cmath>

#include "TerminalScreen.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/ui/Button.h"
#include "launcher/HotUpdate.h"

namespace keel::launcher_app {
namespace {

void Click(HotUpdate& launcher, const char* path) {
    engine::Transform* found = launcher.transform()->Find(path);
    if (auto* button = found ? found->sceneObject()->GetComponent<engine::Button>() : nullptr)
        button->Click();
}

}  // namespace

std::optional<DialogMode> ParseDialog(const std::string& text) {
    if (text == "ask") return DialogMode::Ask;
    if (text == "ok") return DialogMode::Ok;
    if (text == "cancel") return DialogMode::Cancel;
    return std::nullopt;
}

DialogPolicy::DialogPolicy(DialogMode mode_, int retryLimit_, KeyReader* keys_,
                           TerminalScreen& screen_)
    : mode(mode_), retryLimit(retryLimit_), keys(keys_), screen(screen_) {}

// Backing off as a careful client does: 1 s, 2 s, 4 s ... at most 30 s.
double DialogPolicy::Backoff() const {
    return std::max(1.0, std::min(30.0, std::ldexp(1.0, std::min(failures, 6) - 1)));
}

std::optional<std::string> DialogPolicy::Answer(HotUpdate& launcher) {
    engine::Transform* dialog = launcher.transform()->Find("Dialog");
    if (!dialog || !dialog->sceneObject()->activeSelf()) {
        openedAt = -1;
        return std::nullopt;
    }
    const double now = engine::Time::realtimeSinceStartup();
    if (openedAt < 0) {
        openedAt = now;
        ++failures;
        if (retryLimit >= 0 && failures > retryLimit)
            return "gave up after " + std::to_string(retryLimit) + " retries";
        if (mode == DialogMode::Ok) {
            screen.Say("retrying in " + std::to_string(static_cast<int>(Backoff())) +
                       " s (attempt " + std::to_string(failures) +
                       (retryLimit >= 0 ? " of " + std::to_string(retryLimit) : "") + ")");
        }
    }
    switch (mode) {
        case DialogMode::Ask:
            switch (keys->Poll()) {
                case KeyReader::Key::Ok:
                    Click(launcher, "Dialog/btnOk");
                    break;
                case KeyReader::Key::Cancel:
                case KeyReader::Key::End:  // nobody left to answer
                    Click(launcher, "Dialog/btnCancel");
                    break;
                case KeyReader::Key::None:
                    break;
            }
            break;
        case DialogMode::Ok:
            if (now - openedAt >= Backoff()) Click(launcher, "Dialog/btnOk");
            break;
        case DialogMode::Cancel:
            Click(launcher, "Dialog/btnCancel");
            break;
        case DialogMode::Window:  // the person clicks in the window
            break;
    }
    return std::nullopt;
}

}  // namespace keel::launcher_app
