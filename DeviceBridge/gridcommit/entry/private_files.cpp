/*
 * Opens the worker's private directory and reads the request and device-identifier files in it,
 * turning failed checks into the worker's own error type. The caller first gets the checked paths
 * and directory descriptor from open_private_paths, then passes them to the readers, which use
 * only the bare file name with that descriptor. Both readers share one bounded file read and
 * differ in size limit and in whether change times count. The shared reading code takes its error
 * sentences from message tables here.
 */
#include "DeviceBridge/gridcommit/entry/private_files.h"

#include <optional>
#include <utility>

#include "DeviceBridge/common/private_directory.h"
#include "DeviceBridge/common/request_plist.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"

namespace tessaloom::gridcommit::detail {
namespace {

constexpr const char* kPathsInvalid = "Private request and response paths are invalid.";
constexpr const char* kDirectoryUnavailable = "The private request directory is unavailable.";
constexpr const char* kDirectoryNotPrivate = "The request directory must be private and owner-owned.";
constexpr const char* kRequestInvalid = "The private request plist is invalid.";
constexpr const char* kIdentityInvalid = "The command-line device identity is invalid.";

// Handed to the shared code as a function pointer, so that its refusals arrive as ApplyBridgeError
// and carry this worker's sentences.
void raiseApplyBridgeError(const std::string& message) { throw ApplyBridgeError(message); }

// The table is a function-local static, so the returned reference stays valid after the call.
const common::PrivateDirectoryMessages& workDirectoryMessages() {
  static const common::PrivateDirectoryMessages messages{
      .unavailable = kDirectoryUnavailable,
      .not_private = kDirectoryNotPrivate,
      .raise = &raiseApplyBridgeError,
  };
  return messages;
}

const common::PrivateFileMessages& recoveryFileMessages() {
  static const common::PrivateFileMessages messages{
      .unavailable = "The durable recovery evidence is unavailable.",
      .failed_checks = "The durable recovery evidence failed its privacy checks.",
      // The mode is one of the privacy checks here.
      .unexpected_permissions = "The durable recovery evidence failed its privacy checks.",
      .exceeds_limit = "The durable recovery evidence exceeds its size limit.",
      .changed = "The durable recovery evidence changed while being read.",
      .raise = &raiseApplyBridgeError,
  };
  return messages;
}

}  // namespace

// The comparison is on path text alone and touches no file. "/w/a" with "/w/b" passes; "/w/a" with
// "/v/b" fails on the parents, and "/w/a" twice fails on the names, since both would be one file.
PrivatePaths open_private_paths(std::string_view request_value, std::string_view response_value) {
  common::LexicalPath request(request_value);
  common::LexicalPath response(response_value);
  if (!request.is_absolute() || !response.is_absolute() || request.has_parent_reference() ||
      response.has_parent_reference() || request.parent() != response.parent() || request.name() == response.name()) {
    throw ApplyBridgeError(kPathsInvalid);
  }

  // One descriptor serves both paths because their parents were just found equal. It is opened
  // only after the text checks pass, and the result then owns it.
  files::UniqueFd fd = common::open_private_directory(request.parent(), MAX_DIRECTORY_MODE, workDirectoryMessages());
  return PrivatePaths{std::move(request), std::move(response), std::move(fd)};
}

std::vector<uint8_t> read_recovery_file(const std::string& filename, int directory_fd, int64_t maximum,
                                        bool compare_ctime, const common::ChunkObserver& after_chunk) {
  // The size limit and change-time rule come from the caller, but the 0600 mode is fixed for every
  // file read this way.
  const common::PrivateFileRules rules{
      .maximum = maximum,
      .required_mode = MAX_PRIVATE_MODE,
      .compare_ctime = compare_ctime,
  };
  return common::read_private_file(directory_fd, filename, rules, recoveryFileMessages(), after_chunk);
}

plist::Dictionary parse_private_request(std::span<const uint8_t> bytes) {
  // The size limit is applied again here because this function can also be given bytes that did
  // not come through the file reader.
  std::optional<plist::Dictionary> dictionary = common::request_dictionary(bytes, MAX_PRIVATE_FILE_BYTES);
  if (!dictionary) throw ApplyBridgeError(kRequestInvalid);
  return std::move(*dictionary);
}

plist::Dictionary read_private_request(const common::LexicalPath& request_path, int directory_fd,
                                       const common::ChunkObserver& after_chunk) {
  const std::vector<uint8_t> bytes =
      read_recovery_file(request_path.name(), directory_fd, MAX_PRIVATE_FILE_BYTES, false, after_chunk);
  return parse_private_request(bytes);
}

std::string read_private_device_identifier(std::string_view value, const common::LexicalPath& request_path,
                                           const common::LexicalPath& response_path, int directory_fd,
                                           const common::ChunkObserver& after_chunk) {
  const common::LexicalPath path(value);
  // Sharing the request's parent is what makes the bare name valid with directory_fd. The name
  // tests keep one file from serving in two roles.
  if (!path.is_absolute() || path.has_parent_reference() || path.parent() != request_path.parent() ||
      path.name() == request_path.name() || path.name() == response_path.name()) {
    throw ApplyBridgeError(kIdentityInvalid);
  }
  // Change times are compared here, unlike for the request file.
  const std::vector<uint8_t> bytes =
      read_recovery_file(path.name(), directory_fd, MAX_DEVICE_IDENTIFIER_BYTES, true, after_chunk);
  // Only bytes from 0x80 up are refused. A line break is ASCII and stays in the result, so 40
  // characters plus a newline return as 41; the form of the identifier is not checked here.
  for (uint8_t byte : bytes) {
    if (byte >= 0x80) throw ApplyBridgeError(kIdentityInvalid);
  }
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace tessaloom::gridcommit::detail
