// The phone shape every Dock profile requires: a Home grid of 6 rows by 4 columns and a
// Dock of at most 4, as the read state's metrics report them.
#pragma once

#include <cstdint>
#include <span>

namespace tessaloom::apply {

// True when `metrics` parse to a dictionary whose "homeScreenIconRows" is 6,
// "homeScreenIconColumns" 4 and "homeScreenIconDockMaxCount" 4, each a number that is not a
// Boolean and whose integer and floating values agree (6.0 passes, 6.5 and true do not).
bool reviewedDockGrid(std::span<const uint8_t> metrics);

}  // namespace tessaloom::apply
