// The engine clipboard, process-wide: the text last copied. Where the program runs on a terminal
// it also hands the text on to that terminal's clipboard (see SetSystemSink).
#pragma once

#include <functional>
#include <string>

namespace keel::engine {

class Clipboard {
public:
    using Sink = std::function<void(const std::string& text)>;

    static void SetText(std::string text);
    static std::string text();
    // Called with every copied text (the launcher passes it to the terminal); returns the old
    // sink. Safe from any thread; the sink runs on the copying thread.
    static Sink SetSystemSink(Sink sink);
};

}  // namespace keel::engine
