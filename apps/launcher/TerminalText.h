// Text measured as a terminal shows it: UTF-8 in display columns (East Asian wide characters
// take two, combining marks none), and cut to a number of columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace keel::launcher_app {

size_t DisplayWidth(std::string_view text);

// The longest start of `text` that fits in `columns`, ending in "…" when it was cut.
std::string FitColumns(std::string_view text, size_t columns);

}  // namespace keel::launcher_app
