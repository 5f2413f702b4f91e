// The one folder a worker's private files lie in, opened once so that every later file
// operation goes through its descriptor and a bare final name.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/files/UniqueFd.h"

namespace tessaloom::common {

// The sentences of one module's refusals and the way it raises them.
struct PrivateDirectoryMessages {
  // The open fails: missing, not a directory, a symbolic link as the final component.
  std::string unavailable;
  // Not a directory owned by the process's real user with exactly the required bits.
  std::string not_private;
  // Throws the module's error with the given sentence. It must throw.
  void (*raise)(const std::string& message) = nullptr;
};

// Opens `path` read-only as a directory, without following a final symbolic link,
// close-on-exec, and keeps it only when it is a directory owned by the real user whose
// permission bits (mode & 07777, so set-id and sticky bits count) are exactly `mode`.
// Otherwise the descriptor is closed and `not_private` raised. A failing status query,
// or a failing close before that refusal, is the operating system's own failure
// (std::system_error).
files::UniqueFd open_private_directory(const std::string& path, mode_t mode, const PrivateDirectoryMessages& messages);

}  // namespace tessaloom::common
