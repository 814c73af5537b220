// Runs the pkgtool program as a shell would, for the tests of its commands.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

#ifdef KEEL_PKGTOOL

namespace keel::engine_services_test {

// pkgtool's exit status and what it said on stdout and stderr.
struct PkgtoolOutput {
    int code;
    std::string text;
};

// Runs pkgtool with `args` (shell words, in `folder` when one is given) to its end.
inline PkgtoolOutput Pkgtool(const std::string& args, const std::string& folder = "") {
    const std::string cmd =
        (folder.empty() ? "" : "cd " + folder + " && ") + KEEL_PKGTOOL + " " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string text;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, p))
        text.append(buffer, n);
    const int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

}  // namespace keel::engine_services_test

#endif  // KEEL_PKGTOOL
