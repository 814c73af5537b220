// A write that fails for want of space is told apart from other failures: its error text says
// that the disk is full, what was to be stored, how many bytes it needs and how many are free,
// so that whoever shows it to a person can say what to do, and whoever retries knows that
// another source of the same bytes would not help.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace keel::engine {

// True for the errno values of a full disk or an exhausted quota.
bool IsNoSpace(int error);
// "the disk is full: <what> needs <needed> bytes in <folder>, <free> are free".
std::string DiskFullText(std::string_view what, uint64_t needed, const std::string& folder);
// True when `error` is (or contains) such a text.
bool IsDiskFullText(std::string_view error);

}  // namespace keel::engine
