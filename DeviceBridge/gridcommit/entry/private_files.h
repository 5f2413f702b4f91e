// The apply worker's private work directory and its two input files.
//
// The request file, the device-identifier file and the response file lie directly in one
// directory that only the user can reach. The directory is opened once; every file in it
// is then reached by its bare name relative to that descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceBridge/common/lexical_path.h"
#include "DeviceBridge/common/private_file_reader.h"
#include "platform/files/UniqueFd.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit {

namespace detail {

inline constexpr int64_t MAX_DEVICE_IDENTIFIER_BYTES = 64;

struct PrivatePaths {
  common::LexicalPath request_path;
  common::LexicalPath response_path;
  // The work directory; the caller owns it.
  files::UniqueFd directory_fd;
};

// Checks the two paths (absolute, no "..", one parent, two names), opens their parent
// without following a final link and checks that it is a directory of the real user with
// permission bits exactly 0700. Throws ApplyBridgeError; a failing status query, or a
// failing close after a failed directory check, is the operating system's own failure.
PrivatePaths open_private_paths(std::string_view request_value, std::string_view response_value);

// Reads one private input file of the work directory: regular, the real user's, one link,
// permission bits exactly 0600, 1 to `maximum` bytes, unchanged while read (the change
// time counts only when `compare_ctime`). Throws ApplyBridgeError, or std::system_error
// for a failing status query, read or close.
std::vector<uint8_t> read_recovery_file(const std::string& filename, int directory_fd, int64_t maximum,
                                        bool compare_ctime = true, const common::ChunkObserver& after_chunk = {});

// Parses the request's bytes, XML or binary by content; the root must be a dictionary.
// Throws ApplyBridgeError.
plist::Dictionary parse_private_request(std::span<const uint8_t> bytes);

// Reads and parses the request file. Change times are not compared: the application may
// still be settling the file's attributes.
plist::Dictionary read_private_request(const common::LexicalPath& request_path, int directory_fd,
                                       const common::ChunkObserver& after_chunk = {});

// Reads the device identifier from the file `value` names, which must lie in the work
// directory and be neither the request nor the response file. At most 64 bytes, ASCII,
// returned unchanged (nothing is trimmed). Throws ApplyBridgeError.
std::string read_private_device_identifier(std::string_view value, const common::LexicalPath& request_path,
                                           const common::LexicalPath& response_path, int directory_fd,
                                           const common::ChunkObserver& after_chunk = {});

}  // namespace detail

}  // namespace tessaloom::gridcommit
