// keel-launcher on a terminal of 80 columns (a pty): the status line fits, is redrawn in place
// and leaves no copy behind; and the text measure it is cut with.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "apps/launcher/TerminalText.h"
#include "support/HttpTestServer.h"
#include "support/Programs.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using keel::launcher_app::DisplayWidth;
using keel::launcher_app::FitColumns;

const fs::path kBinary = KEEL_BINARY_DIR;

TEST(TerminalText, WideCharactersTakeTwoColumnsAndCutsEndInAnEllipsis) {
    struct Case {
        std::string text;
        size_t width;
        size_t columns;
        std::string fitted;
    };
    const Case cases[] = {
        {"progress", 8, 8, "progress"},
        {"progress", 8, 5, "prog…"},
        {"下载速度", 8, 8, "下载速度"},
        {"下载速度", 8, 5, "下载…"},  // a wide character that would cross the edge goes
        {"下载速度", 8, 6, "下载…"},
        {"e\xcc\x81t\xc3\xa9", 3, 3, "e\xcc\x81t\xc3\xa9"},  // a combining accent takes none
        {"\xff\xfe", 2, 2, "\xff\xfe"},                      // bytes that are no UTF-8
        {"abc", 3, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DisplayWidth(c.text), c.width);
        EXPECT_EQ(FitColumns(c.text, c.columns), c.fitted);
        EXPECT_LE(DisplayWidth(FitColumns(c.text, c.columns)), c.columns);
    }
}

// Enough of a terminal to see what stays on it: printable text in cells (wide characters take
// two), wrapping at the right edge, carriage return, line feed, and the erase sequences.
class TerminalModel {
public:
    explicit TerminalModel(size_t columns) : columns(columns) {}

    void Feed(const std::string& bytes) {
        for (size_t at = 0; at < bytes.size();) {
            const char c = bytes[at];
            if (c == '\x1b' && at + 1 < bytes.size() && bytes[at + 1] == '[') {
                size_t end = at + 2;
                while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e))
                    ++end;
                if (end == bytes.size()) return;
                Control(bytes[end], bytes.substr(at + 2, end - at - 2));
                at = end + 1;
            } else if (c == '\r') {
                column = 0;
                ++at;
            } else if (c == '\n') {
                ++row;
                ++at;
            } else {
                size_t length = 1;
                const auto lead = static_cast<unsigned char>(c);
                if (lead >= 0xc0) length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
                Put(bytes.substr(at, length));
                at += length;
            }
        }
    }
    std::vector<std::string> Rows() const {
        std::vector<std::string> out;
        for (const auto& cells : screen) {
            std::string text;
            for (const auto& cell : cells)
                text += cell;
            out.push_back(text);
        }
        return out;
    }

private:
    void Row() {
        if (screen.size() <= row) screen.resize(row + 1, std::vector<std::string>(columns, " "));
    }
    void Put(const std::string& character) {
        const size_t width = DisplayWidth(character);
        if (width == 0) return;
        if (column + width > columns) {  // the terminal wraps
            ++row;
            column = 0;
        }
        Row();
        screen[row][column] = character;
        if (width == 2) screen[row][column + 1] = "";
        column += width;
    }
    void Control(char final, const std::string& parameter) {
        Row();
        if (final == 'K') {
            for (size_t i = column; i < columns; ++i)
                screen[row][i] = " ";
        } else if (final == 'J') {
            for (size_t i = column; i < columns; ++i)
                screen[row][i] = " ";
            screen.resize(row + 1);
        } else if (final == 'A') {
            row -= std::min<size_t>(row, parameter.empty() ? 1 : std::stoul(parameter));
        }
    }

    size_t columns;
    size_t row = 0, column = 0;
    std::vector<std::vector<std::string>> screen;
};

// Runs keel-launcher on a pseudo-terminal of 80 by 24 against `server` until it ends; all it
// wrote to the terminal, and its exit status.
std::string RunOnTerminal(keel::test::HttpTestServer& server, const fs::path& data, int& exit) {
    std::vector<std::string> args{(kBinary / "bin" / "keel-launcher").string(),
                                  "--update-url",
                                  server.hostPort() + "/game",
                                  "--assets",
                                  (kBinary / "demo" / "packaged").string(),
                                  "--data",
                                  data.string(),
                                  "--dialog",
                                  "ok",
                                  "--retries",
                                  "0"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    exit = -1;
    if (pid < 0) return {};
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(n));  // ends with EIO once the child is gone
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    if (WIFEXITED(status)) exit = WEXITSTATUS(status);
    return output;
}

TEST(TerminalProgram, TheStatusLineFitsEightyColumnsAndLeavesNoCopy) {
    if (!fs::is_directory(kBinary / "demo" / "remote")) GTEST_SKIP() << "the demo is not built";
    char pattern[] = "/tmp/keel-pty-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    keel::test::HttpTestServer server((kBinary / "demo" / "remote").string());
    keel::test::HttpTestServer::Fault slow;
    slow.bytesPerSecond = 100;  // common_p (252 bytes) takes about 2.5 s: many redraws
    server.SetFault("/game/Android/AssetBundles/common_p", slow);
    keel::test::HttpTestServer::Fault missing;
    missing.status = 404;  // the last package fails: the program ends there
    server.SetFault("/game/Android/AssetBundles/ui_p", missing);
    int exit = 0;
    const std::string output = RunOnTerminal(server, root / "data", exit);
    EXPECT_EQ(exit, 2) << output;

    TerminalModel terminal(80);
    terminal.Feed(output);
    int statusRows = 0;
    for (const std::string& row : terminal.Rows()) {
        if (row.starts_with("[#") || row.starts_with("[-")) ++statusRows;
    }
    const std::regex statusText(R"([0-9.]+ [KMG]?i?B of [0-9.]+ [KMG]?i?B)");
    EXPECT_TRUE(std::regex_search(output, statusText)) << "no status line was drawn";
    EXPECT_NE(output.find("…"), std::string::npos) << "the wide line was not cut";
    EXPECT_EQ(statusRows, 0) << "status lines left on the terminal:\n" << output;

    // A server silent before the first byte: the line says so, and for how long.
    keel::test::HttpTestServer::Fault silent;
    silent.delayMs = 4500;
    server.SetFault("/game/Android/AssetBundles/common_p", silent);
    const std::string waited = RunOnTerminal(server, root / "data2", exit);
    EXPECT_EQ(exit, 2) << waited;
    EXPECT_TRUE(std::regex_search(
        waited, std::regex(R"( 0 B of [0-9.]+ [KMG]?i?B, waiting for the server, 3 s)")))
        << waited;
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
