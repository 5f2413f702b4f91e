// The careful reader of the workers' small private input files.
//
// A file is read whole into memory and only when it is a regular file owned by the
// process's real user (or, for a file the application ships, an installed file the real
// user may trust: platform/files/InstalledFileTrust.h), with exactly one link, of 1 to `maximum` bytes, optionally with
// exact permission bits, and unchanged from the status taken before the first read to
// the status taken after the last. Each module gives its own sentences and its own error
// type; a failure of the status query, of a read call or of the final close is the
// operating system's own failure (std::system_error) and is never translated.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessaloom::common {

// The sentences of one module's refusals and the way it raises them.
struct PrivateFileMessages {
  // The open fails: missing file, symbolic link, no permission.
  std::string unavailable;
  // Not a regular file, an owner or write permission the rules refuse, link count not 1,
  // empty or larger than the maximum.
  std::string failed_checks;
  // Permission bits differ from the required ones. A module whose rules put the mode
  // among the other checks gives the same sentence as `failed_checks`.
  std::string unexpected_permissions;
  // More than the maximum arrived while reading.
  std::string exceeds_limit;
  // The length read or the file's identity differ after reading.
  std::string changed;
  // Throws the module's error with the given sentence. It must throw.
  void (*raise)(const std::string& message) = nullptr;
};

// Who may own the file read.
enum class FileOwnership {
  // The real user alone: the files the programs keep for the user (requests, recovery
  // files, captures).
  user,
  // A file the application ships (its worker modules and records): owned by the real user
  // or by root and writable by neither its group nor others. The caller checks the folders
  // above it (files::isTrustedInstalledFolderChain).
  installed,
};

struct PrivateFileRules {
  // The largest accepted size in bytes; at least 0.
  int64_t maximum = 0;
  // Exact permission bits (mode & 07777) the file must have; none accepts any.
  std::optional<mode_t> required_mode;
  // Whether the status-change time is part of the identity compared after the read.
  bool compare_ctime = true;
  FileOwnership ownership = FileOwnership::user;
};

// The rules for a file the application ships: at most `maximum` bytes, any permission bits
// but group and other write, the change time compared.
inline PrivateFileRules installed_file_rules(int64_t maximum) {
  return PrivateFileRules{
      .maximum = maximum, .required_mode = std::nullopt, .compare_ctime = true, .ownership = FileOwnership::installed};
}

// Called after each chunk is read with the descriptor and the total so far: a seam for
// tests that change the file while it is being read. Production callers pass nothing.
using ChunkObserver = std::function<void(int fd, size_t total)>;

// The largest amount one read call asks for.
inline constexpr size_t PRIVATE_FILE_READ_CHUNK = 1'048'576;

// Opens `filename` relative to `directory_fd` (AT_FDCWD: relative to the working
// directory, or a whole absolute path) without following a final symbolic link, without
// waiting on a named pipe, close-on-exec, and returns its bytes. The file's descriptor
// never outlives the call. Checks, in order: kind, owner, link count (one, for a file of
// the user's own; any, for an installed file), size, then permission bits.
std::vector<uint8_t> read_private_file(int directory_fd, const std::string& filename, const PrivateFileRules& rules,
                                       const PrivateFileMessages& messages, const ChunkObserver& after_chunk = {});

// Each chunk of a file streamed by stream_private_file, in order.
using ChunkConsumer = std::function<void(std::span<const uint8_t> chunk)>;

// The largest chunk stream_private_file hands on.
inline constexpr size_t PRIVATE_FILE_STREAM_CHUNK = 65'536;

// As read_private_file, with the same checks in the same order, but the bytes are handed
// to `consume` chunk by chunk as they are read and never held whole: for files that are
// only hashed. Whatever `consume` saw is of a file that passed the checks made before the
// read; the refusal for a file that changed while it was read (messages.changed) comes
// after the last chunk, so a caller decides on what it consumed only once this returns.
void stream_private_file(int directory_fd, const std::string& filename, const PrivateFileRules& rules,
                         const PrivateFileMessages& messages, const ChunkConsumer& consume);

}  // namespace tessaloom::common
