// What the read and provisioning workers leave on their output streams: a failure receipt
// line on standard error, and the read worker's capture line on standard output.
//
// A failure receipt is one line "TESSALOOM_READ_FAILURE " followed by a JSON object with
// the keys "schemaVersion" (the integer 1), "category" (a string), and optionally "stage"
// (a stage phrase), "nativeCode" (an integer) and "exitCode" (an integer, required for
// "worker_crashed"). No other key is allowed. The whole line is at most 4,096 bytes.
//
// The capture line is "Customization capture customization-<32 lower-case hex digits>
// complete; order-only, not restorable."
//
// Both parsers take the bytes as captured (UTF-8; lines split at any newline character,
// CR LF counting as one, empty lines dropped) and decide on the first matching line alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "TessaloomLayout/reading/LiveCustomizationReadError.h"

namespace tessaloom::reading {

// The folder of the reader root where the read worker leaves its capture folders; the
// device selection creates it in the application's private folder.
inline constexpr const char* kLocalEvidenceFolderName = "LocalEvidence";

inline constexpr std::string_view kReadFailureReceiptPrefix = "TESSALOOM_READ_FAILURE ";
// The longest receipt line read, prefix included; longer prefixed lines are skipped.
inline constexpr size_t kReadFailureReceiptMaximumBytes = 4096;

// The error named by the first receipt line of at most 4,096 bytes, or none when that line
// is not a valid receipt, there is no such line, or the bytes are not UTF-8.
std::optional<LiveCustomizationReadError> parseReadFailureReceipt(std::span<const uint8_t> standardError);

// The capture identifier ("customization-" + 32 lower-case hex digits) of the first line
// that starts with "Customization capture " and ends with " complete; order-only, not
// restorable."; none when that line's middle is not such an identifier, there is no such
// line, or the bytes are not UTF-8.
std::optional<std::string> parseCaptureIdentifier(std::span<const uint8_t> standardOutput);

}  // namespace tessaloom::reading
