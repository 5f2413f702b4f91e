// The three device libraries a worker is told to open, and what their file names must look
// like.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaloom::common {

// The device libraries by name, always in the order "imobiledevice", "usbmuxd", "plist",
// each the lexically normalised absolute path of a shared object.
using LibraryPaths = std::vector<std::pair<std::string, std::string>>;

// Whether a final path component names a shared object: "lib", at least one character,
// ".so", then any number of ".N" version groups ("libplist-2.0.so.3"). Case counts.
bool is_shared_object_name(std::string_view name) noexcept;

}  // namespace tessaloom::common
