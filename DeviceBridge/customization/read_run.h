// The read worker's run: one full read of the phone named on standard input, stored as a
// private capture under the reader root, answered with one line on standard output and
// status 0, or with one receipt line on standard error and status 1.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "DeviceBridge/common/library_paths.h"
#include "DeviceBridge/common/worker_run.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::customization {

// The most app icons one read samples.
inline constexpr int64_t READ_ICON_LIMIT = 512;
// The capture folder's name is this prefix and 32 lower-case hexadecimal digits.
inline constexpr const char* CAPTURE_FOLDER_PREFIX = "customization-";
inline constexpr const char* CAPTURE_FILE_NAME = "customization.plist";
inline constexpr const char* EVIDENCE_FOLDER_NAME = "LocalEvidence";
// The label the source record check names.
inline constexpr const char* SOURCE_RECORD_LABEL = "bundled customer read runtime";

inline constexpr const char* READER_ROOT_UNAVAILABLE_MESSAGE = "The reader root is unavailable.";
inline constexpr const char* READER_ROOT_NOT_PRIVATE_MESSAGE = "The reader root is not private to this user.";
inline constexpr const char* EVIDENCE_FOLDER_NOT_PRIVATE_MESSAGE = "The capture folder is not private to this user.";
inline constexpr const char* CAPTURE_STORAGE_FAILED_MESSAGE = "The capture could not be stored.";
inline constexpr const char* DEVICE_IDENTITY_MISMATCH_MESSAGE =
    "The phone does not match the expected model and software.";
inline constexpr const char* READ_ENVELOPE_INVALID_MESSAGE = "The read returned an envelope without metadata.";
inline constexpr const char* READ_PAYLOAD_INVALID_MESSAGE = "The read returned a payload that could not be decoded.";

// What a run does besides its own checks and files. Each returns its result or throws.
struct ReadActions {
  // The read envelope of the phone `udid` (transport::read_customization's form).
  std::function<plist::Dictionary(const std::string& udid, const common::LibraryPaths& libraries, int64_t icon_limit,
                                  bool include_installed_apps)>
      read;
  // The worker directory whose source record --require-source-record checks.
  std::function<std::string()> worker_directory;
  // The descriptor the device identifier is read from.
  int identifier_fd = 0;
};

using ReadEnvironment = common::WorkerEnvironment<ReadActions>;

// The real read (transport's, over the libraries on the command line), the loaded
// module's directory and standard input.
ReadActions default_read_actions();

// Runs one read with `args`, the arguments after the program name, as bytes. Returns 0
// after the capture line, 1 after a receipt line, and for an option error 2 after the
// parser's usage and error text (no receipt); a help request prints the help and returns
// 0. Nothing escapes it.
int main(const std::vector<std::string>& args, const ReadEnvironment& environment);

// The same on the process's own streams with the default actions.
int main(const std::vector<std::string>& args);

namespace detail {

// 32 lower-case hexadecimal digits of 16 fresh random bytes.
std::string new_capture_id();
// The time now in UTC as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string utc_timestamp_now();

}  // namespace detail

}  // namespace tessaloom::customization
