// gridscribe's private read-only inputs: the pinned change profile and the request file.
//
// Both are read whole with the workers' private-file reader, under gridscribe's own
// sentences: a regular file with one link, owned by the process's real user, of 1 to
// `limit` bytes, optionally with exact permission bits, and unchanged from before the
// first read to after the last.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "DeviceBridge/common/private_file_reader.h"

namespace tessaloom::gridscribe {

inline constexpr const char* PRIVATE_INPUT_UNAVAILABLE_MESSAGE = "A private input file could not be opened.";
inline constexpr const char* PRIVATE_INPUT_FAILED_CHECKS_MESSAGE =
    "A private input file failed its ownership or size checks.";
inline constexpr const char* PRIVATE_INPUT_PERMISSIONS_MESSAGE = "A private input file has unexpected permissions.";
inline constexpr const char* PRIVATE_INPUT_EXCEEDS_LIMIT_MESSAGE = "A private input file exceeds its size limit.";
inline constexpr const char* PRIVATE_INPUT_CHANGED_MESSAGE = "A private input file changed while it was read.";

namespace detail {

// How one private input is read.
struct ReadonlyOptions {
  // The largest accepted size in bytes.
  int64_t limit = 0;
  // Permission bits (mode & 07777) the file must have exactly; none accepts any.
  std::optional<unsigned> required_mode;
  // An open directory: only the last component of the path is opened, relative to it,
  // and the other components are ignored. None opens the whole path.
  std::optional<int> directory_fd;
};

// Reads the private input at `path` and returns its bytes. The open never follows a
// final symbolic link, never waits on a named pipe and is close-on-exec; the descriptor
// is closed on every way out. Refusals, in the order of the checks: BridgeError
// PRIVATE_INPUT_UNAVAILABLE_MESSAGE (the open fails, also for an empty last component),
// PRIVATE_INPUT_FAILED_CHECKS_MESSAGE (not regular, not the real user's, link count not
// 1, empty, larger than the limit), PRIVATE_INPUT_PERMISSIONS_MESSAGE,
// PRIVATE_INPUT_EXCEEDS_LIMIT_MESSAGE (more than the limit arrives while reading) and
// PRIVATE_INPUT_CHANGED_MESSAGE (the length read, or the device, inode, size,
// modification or status-change time, differ afterwards). A failing status query, read
// or close is the operating system's own failure (std::system_error). `after_chunk` is a
// seam for tests that change the file while it is read.
std::vector<uint8_t> open_readonly(std::string_view path, const ReadonlyOptions& options,
                                   const common::ChunkObserver& after_chunk = {});

}  // namespace detail

}  // namespace tessaloom::gridscribe
