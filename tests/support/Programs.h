// Running the built programs (keel-launcher, pkgtool, keel-demo-server) as a user does: to their
// end with their output in a file, in the background, or on a terminal of a given size.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace keel::test {

std::string ReadText(const std::filesystem::path& file);

// A free TCP port on 127.0.0.1 (free when asked).
int FreePort();

// How SpawnProgram starts a program.
struct SpawnOptions {
    // NAME=VALUE entries added to this process's environment, replacing a variable of the same
    // name (a DISPLAY of the caller's must not send the program to another screen).
    std::vector<std::string> environment;
    bool append = false;           // add to `output` rather than start it anew
    std::filesystem::path folder;  // the program's working folder (empty: this one)
};

// Starts a program with stdin from /dev/null and stdout+stderr into `output`; -1 on failure.
pid_t SpawnProgram(const std::vector<std::string>& args, const std::filesystem::path& output,
                   const SpawnOptions& options = {});

// Runs a program to its end as SpawnProgram starts it; its exit status, -1 when it did not exit.
int RunProgram(const std::vector<std::string>& args, const std::filesystem::path& output,
               const SpawnOptions& options = {});

// The children of a running process.
std::vector<pid_t> ChildrenOf(pid_t pid);

// True while the process exists and is not a zombie.
bool ProcessAlive(pid_t pid);

}  // namespace keel::test
