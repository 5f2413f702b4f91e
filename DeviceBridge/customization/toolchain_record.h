// The read toolchain record the application hands the worker: which runtime receipt the
// read runs under, and that it may only read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessaloom::customization {

// The only mode the record may name.
inline constexpr const char* TOOLCHAIN_READ_MODE = "readPreviewOnly";
// The largest record read.
inline constexpr int64_t TOOLCHAIN_RECORD_MAXIMUM_BYTES = 65'536;

inline constexpr const char* TOOLCHAIN_RECORD_UNAVAILABLE_MESSAGE = "The read toolchain record is unavailable.";
inline constexpr const char* TOOLCHAIN_RECORD_INVALID_MESSAGE = "The read toolchain record is invalid.";

// Reads the record at `path` (a regular file of the user, one link, not through a final
// symbolic link) and checks it: a JSON object with "schemaVersion" 1, "mode"
// TOOLCHAIN_READ_MODE and "runtimeReceiptSHA256" of 64 lower-case hexadecimal digits;
// other keys are ignored. Every failure is ReadFailure in category "configuration".
void check_toolchain_record(const std::string& path);

namespace detail {

// The record's checks on its bytes; a faulty record is ReadFailure
// TOOLCHAIN_RECORD_INVALID_MESSAGE.
void check_toolchain_record_bytes(std::string_view bytes);

}  // namespace detail

}  // namespace tessaloom::customization
