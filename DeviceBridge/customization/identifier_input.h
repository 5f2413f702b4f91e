// The device identifier a worker is handed on standard input, never on its command line.
#pragma once

#include <cstddef>
#include <string>

namespace tessaloom::customization {

// The sentence of every refusal of the identifier input.
inline constexpr const char* EXPLICIT_DEVICE_REQUIRED_MESSAGE = "explicit device required";
// The most bytes the input may hold; a longer input is refused.
inline constexpr size_t IDENTIFIER_INPUT_MAXIMUM_BYTES = 1024;

// Reads `fd` to its end and returns the text with surrounding ASCII white space removed.
// The application writes the identifier's bytes with no line feed and closes the pipe.
// More than IDENTIFIER_INPUT_MAXIMUM_BYTES, text that is not UTF-8, or a failing read is
// ProbeError EXPLICIT_DEVICE_REQUIRED_MESSAGE. Empty input gives the empty text; whether
// the identifier has the right form is the caller's check.
std::string read_device_identifier(int fd = 0);

}  // namespace tessaloom::customization
