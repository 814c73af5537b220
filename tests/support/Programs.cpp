/*
 * Starts and watches child processes through posix_spawn and /proc. SpawnProgram prepares the
 * redirections, arguments and environment, and returns without waiting; RunProgram adds the wait
 * and turns the status into one number. ChildrenOf and ProcessAlive read the kernel's text files
 * with ReadText.
 */
#include "support/Programs.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

extern char** environ;

namespace keel::test {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the kernel picks an unused one and getsockname reads it
    // back. Closing the socket then leaves the port for the caller to bind.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

namespace {

// This process's environment with `extra` added, each entry replacing a variable of its name.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The '=' stays in the name so that only whole names match: an extra "PATH=x" replaces
        // PATH but not PATHEXT.
        const std::string name = entry.substr(0, entry.find('=')) + "=";
        const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& x) {
            return x.compare(0, name.size(), name) == 0;
        });
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The result points into `strings`, which must outlive it and stay unchanged; the closing null is
// the end mark exec expects.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

pid_t SpawnProgram(const std::vector<std::string>& args, const fs::path& output,
                   const SpawnOptions& options) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | (options.append ? O_APPEND : O_TRUNC),
                                     0644);
    // The actions run in the order they were added. Stderr copies stdout only once that is the
    // output file, and the folder changes last, so a relative `output` is resolved against the
    // caller's folder.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (!options.folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
    std::vector<std::string> argCopy = args;
    std::vector<std::string> env = Environment(options.environment);
    const std::vector<char*> argv = Pointers(argCopy);
    const std::vector<char*> envp = Pointers(env);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

int RunProgram(const std::vector<std::string>& args, const fs::path& output,
               const SpawnOptions& options) {
    const pid_t pid = SpawnProgram(args, output, options);
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A program killed by a signal gives -1, the same as one that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code ec;
    // The kernel lists children per thread, so every task of the process is read. With `ec`, a
    // process that is gone gives an empty list instead of an exception.
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::istringstream list(ReadText(task.path() / "children"));
        for (pid_t child = 0; list >> child;)
            children.push_back(child);
    }
    return children;
}

bool ProcessAlive(pid_t pid) {
    // Signal 0 only checks that the process can be signalled. It succeeds for a zombie too, so the
    // state has to be read as well.
    if (kill(pid, 0) != 0) return false;
    // "PID (NAME) STATE ...": the state follows the last parenthesis.
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    // The name may itself contain parentheses, so the search runs from the end: in "12 (a) b) Z 1"
    // the state is Z, two characters after the last one.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace keel::test
