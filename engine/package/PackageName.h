// Package names: the one rule for what may name a package. Names arrive from the network (in
// manifests and dependency lists) and become file names and URL segments, so only plain file
// names are packages.
#pragma once

#include <string_view>

namespace keel::engine {

// A plain file name: not empty, not "." or "..", at most 255 bytes, no "/" or "\", no control
// character.
bool IsValidPackageName(std::string_view name);

}  // namespace keel::engine
