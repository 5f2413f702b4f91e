/*
 * Turns the request and response paths into one opened private directory, and raw request bytes
 * into a dictionary of an accepted shape. Paths are first normalised purely as text; then their
 * parents are resolved on disk, compared, and the shared one is opened. The returned paths keep
 * their textual form, while the descriptor belongs to the resolved folder. Checking the request's
 * contents is separate and works only on bytes already read.
 */
#include "DeviceBridge/gridscribe/request_directory.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "DeviceBridge/common/private_directory.h"
#include "DeviceBridge/common/request_plist.h"
#include "DeviceBridge/gridscribe/module_constants.h"

namespace tessaloom::gridscribe::detail {
namespace {

const common::PrivateDirectoryMessages& requestDirectoryMessages() {
  // Static, so the returned reference stays valid after the call.
  static const common::PrivateDirectoryMessages messages{
      .unavailable = REQUEST_DIRECTORY_UNOPENED_MESSAGE,
      .not_private = REQUEST_DIRECTORY_NOT_PRIVATE_MESSAGE,
      .raise = &raise_bridge_error,
  };
  return messages;
}

// Everything before the last component of a path in normal form: "/" for a path
// directly under the root.
std::string parentOf(const std::string& normalPath) {
  // "/a/b" gives "/a", and "/a" has its slash at 0 and gives "/". The input must contain a slash,
  // as the results of absolute_path do.
  const size_t slash = normalPath.rfind('/');
  return slash == 0 ? std::string("/") : normalPath.substr(0, slash);
}

// The canonical form of an existing folder, every symbolic link followed; none when a
// component is missing or cannot be searched. A path holding a NUL byte names nothing.
std::optional<std::string> canonicalFolder(const std::string& path) {
  // c_str() would end at the NUL, and realpath would resolve a shorter path than the one given.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  // With a null buffer realpath allocates the result with malloc, so it must be released with
  // free, not delete.
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// Accepts null, so a lookup result can be passed directly; a value that is not a string simply
// does not match.
bool isString(const plist::Value* value, std::string_view text) {
  return value != nullptr && value->isString() && *value->asString() == text;
}

}  // namespace

std::string absolute_path(std::string_view value, std::string_view /*label*/) {
  if (!value.starts_with('/')) throw BridgeError(ABSOLUTE_PATH_INVALID_MESSAGE);
  std::string normal;
  size_t start = 0;
  // With "/a", start goes 0, 1, 3 and the loop ends past size 2. A trailing slash gives one last
  // empty component, which is skipped, so "/a//./b/" becomes "/a/b".
  while (start <= value.size()) {
    size_t end = value.find('/', start);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view component = value.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    // Refused rather than resolved: after a symbolic link, removing the previous component as text
    // could name a different folder.
    if (component == "..") throw BridgeError(ABSOLUTE_PATH_INVALID_MESSAGE);
    normal += '/';
    normal += component;
  }
  // The root alone has no final component.
  if (normal.empty()) throw BridgeError(ABSOLUTE_PATH_INVALID_MESSAGE);
  return normal;
}

std::string final_component(std::string_view normal_path) {
  const size_t slash = normal_path.rfind('/');
  return std::string(slash == std::string_view::npos ? normal_path : normal_path.substr(slash + 1));
}

PrivateRequestDirectory open_private_request_directory(std::string_view request_path, std::string_view response_path) {
  std::string request = absolute_path(request_path, "request");
  std::string response = absolute_path(response_path, "response");

  // Only the parents have to exist; neither file is looked up here.
  const std::optional<std::string> requestParent = canonicalFolder(parentOf(request));
  if (!requestParent) throw BridgeError(REQUEST_DIRECTORY_UNAVAILABLE_MESSAGE);
  const std::optional<std::string> responseParent = canonicalFolder(parentOf(response));
  if (!responseParent) throw BridgeError(REQUEST_DIRECTORY_UNAVAILABLE_MESSAGE);

  // Parents are compared in canonical form, so two spellings through a link count as one folder.
  // If "/l" links to "/a", then "/l/x" and "/a/x" share both parent and name and are refused.
  if (*requestParent != *responseParent || final_component(request) == final_component(response)) {
    throw BridgeError(REQUEST_RESPONSE_PLACEMENT_MESSAGE);
  }

  files::UniqueFd directory =
      common::open_private_directory(*requestParent, PRIVATE_DIRECTORY_MODE, requestDirectoryMessages());
  return PrivateRequestDirectory{std::move(request), std::move(response), std::move(directory)};
}

plist::Dictionary request_value(std::span<const uint8_t> raw) {
  std::optional<plist::Dictionary> request = common::request_dictionary(raw, MAX_PRIVATE_FILE_BYTES);
  if (!request) throw BridgeError(REQUEST_PLIST_INVALID_MESSAGE);

  const plist::Value* action = request->find("action");
  if (isString(action, "read")) {
    if (request->size() != 1) throw BridgeError(READ_REQUEST_SHAPE_MESSAGE);
    return std::move(*request);
  }
  if (isString(action, "apply")) {
    const plist::Value* iconState = request->find("iconState");
    // Both keys are known to be present, so a size of 2 proves there is no other.
    if (request->size() != 2 || iconState == nullptr || !iconState->isData()) {
      throw BridgeError(APPLY_REQUEST_SHAPE_MESSAGE);
    }
    return std::move(*request);
  }
  // A missing action, one that is not a string and an unknown word all end here.
  throw BridgeError(OPERATION_UNSUPPORTED_MESSAGE);
}

}  // namespace tessaloom::gridscribe::detail
