// Runs the interpreter's own modules on the same inputs as the shared layer, through
// python/plist_oracle.py, and describes values in the form that script uses.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace tessaloom::common::testing {

std::string hex(std::span<const uint8_t> bytes);
std::string hex(std::string_view bytes);

// The script's description of a decoded value (dates in microseconds).
std::string describe(const plist::Value& value);

// The script's form of a value to build (dates as the stored seconds, which the script
// turns into a date the way the binary reader does).
std::string encode(const plist::Value& value);

// One answer line per request line, from one run of /usr/bin/python3.11.
std::vector<std::string> ask_python(const std::vector<std::string>& requests);

}  // namespace tessaloom::common::testing
