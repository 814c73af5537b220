// pkgtool sign-manifest: the detached, expiring, sequenced signature of an update manifest.
#pragma once

#include <string>
#include <vector>

namespace keel::pkgtool {

// pkgtool sign-manifest KEY_FILE MANIFEST --sequence N (--expires-in DURATION | --expires SECONDS)
// writes MANIFEST.sig. Returns the exit status (2 for bad usage); throws std::runtime_error.
int SignManifest(const std::vector<std::string>& args);

extern const char* kSignManifestUsage;

}  // namespace keel::pkgtool
