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

// Starts a program with stdin from /dev/null and stdout+stderr into `output`, in the folder
// `folder` (empty: this one); -1 on failure.
pid_t SpawnProgram(const std::vector<std::string>& args, const std::filesystem::path& output,
                   const std::filesystem::path& folder = {});

// Runs a program to its end as SpawnProgram starts it; its exit status, -1 when it did not exit.
int RunProgram(const std::vector<std::string>& args, const std::filesystem::path& output,
               const std::filesystem::path& folder = {});

// The children of a running process.
std::vector<pid_t> ChildrenOf(pid_t pid);

// True while the process exists and is not a zombie.
bool ProcessAlive(pid_t pid);

}  // namespace keel::test
