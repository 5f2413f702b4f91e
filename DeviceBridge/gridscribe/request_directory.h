// gridscribe's private request directory: the paths it is given, the one directory that
// holds the request and the response, and the request's two accepted shapes.
//
// The directory is opened once, by its canonical path and without following a final
// link; every later file operation of the run goes through its descriptor and a bare
// final name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/files/UniqueFd.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridscribe {

inline constexpr const char* ABSOLUTE_PATH_INVALID_MESSAGE = "A required absolute path is invalid.";
inline constexpr const char* REQUEST_DIRECTORY_UNAVAILABLE_MESSAGE = "The private request directory is unavailable.";
inline constexpr const char* REQUEST_RESPONSE_PLACEMENT_MESSAGE =
    "Request and response must use one private directory and distinct files.";
inline constexpr const char* REQUEST_DIRECTORY_UNOPENED_MESSAGE = "The private request directory could not be opened.";
inline constexpr const char* REQUEST_DIRECTORY_NOT_PRIVATE_MESSAGE =
    "The request directory must be owner-owned with mode 700.";
inline constexpr const char* REQUEST_PLIST_INVALID_MESSAGE = "The private request plist is invalid.";
inline constexpr const char* READ_REQUEST_SHAPE_MESSAGE = "The read request shape is invalid.";
inline constexpr const char* APPLY_REQUEST_SHAPE_MESSAGE = "The apply request shape is invalid.";
inline constexpr const char* OPERATION_UNSUPPORTED_MESSAGE = "The requested operation is not supported.";

namespace detail {

// The request and response paths in the normal form of absolute_path (not resolved), and
// the canonical directory that holds both; the caller owns the descriptor.
struct PrivateRequestDirectory {
  std::string request_path;
  std::string response_path;
  files::UniqueFd directory_fd;
};

// `value` as an absolute path in normal form: every empty component (repeated slashes,
// a leading "//" included, a trailing slash) and every "." component dropped. Refuses,
// with BridgeError ABSOLUTE_PATH_INVALID_MESSAGE, a path that is not absolute, has a ".."
// component or names the root alone. `label` ("request", "response", "profile",
// "library") names the caller's role and changes nothing.
std::string absolute_path(std::string_view value, std::string_view label);

// The last component of a path in the normal form of absolute_path.
std::string final_component(std::string_view normal_path);

// Checks both paths with absolute_path, resolves both parents to canonical paths
// (following every link; each component must exist), requires one parent and two
// different final names, and opens that parent. Refusals, in this order (BridgeError):
// ABSOLUTE_PATH_INVALID_MESSAGE (request first), REQUEST_DIRECTORY_UNAVAILABLE_MESSAGE,
// REQUEST_RESPONSE_PLACEMENT_MESSAGE, REQUEST_DIRECTORY_UNOPENED_MESSAGE, and
// REQUEST_DIRECTORY_NOT_PRIVATE_MESSAGE when the opened entry is not a directory of the
// real user with permission bits exactly 0700 (its descriptor is closed first). A failing
// status query of the open directory is the operating system's own failure.
PrivateRequestDirectory open_private_request_directory(std::string_view request_path, std::string_view response_path);

// The request dictionary in `raw`, XML or binary by content, returned unchanged when it
// is {"action": "read"} or {"action": "apply", "iconState": <data>}. Refusals, in this
// order (BridgeError): REQUEST_PLIST_INVALID_MESSAGE (no property list, or not a
// dictionary), READ_REQUEST_SHAPE_MESSAGE, APPLY_REQUEST_SHAPE_MESSAGE,
// OPERATION_UNSUPPORTED_MESSAGE (any other action, or none).
plist::Dictionary request_value(std::span<const uint8_t> raw);

}  // namespace detail

}  // namespace tessaloom::gridscribe
