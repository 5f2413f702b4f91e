/*
 * Takes a reply from an empty, exclusively created file to a synced property list, or takes the
 * file away again. Reservation hands back a descriptor; writing and discarding receive it later
 * together with the directory and the name, and compare device and inode first, so they go on only
 * while the name still leads to the reserved file. Inside, a failed system call travels as
 * CallFailed, which reservation and writing each turn into a BridgeError of their own, while
 * discarding just returns.
 */
#include "DeviceBridge/gridscribe/response_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <vector>

#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/gridscribe/module_constants.h"

namespace tessaloom::gridscribe::detail {
namespace {

// A system call that failed; each operation turns it into its own sentence.
struct CallFailed {};

// Relies on these calls reporting failure as a negative result; errno is dropped here, since the
// callers raise one fixed sentence whatever the cause.
void check(int result) {
  if (result < 0) throw CallFailed{};
}

// The calls the interpreter repeats when a signal interrupts them.
template <class Call>
auto retried(Call call) {
  // errno counts only after a negative result, so an EINTR left over from an earlier call cannot
  // cause a repeat.
  for (;;) {
    auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

// No name holds a NUL byte; a system call would read a shorter one.
bool hasNul(const std::string& name) { return name.find('\0') != std::string::npos; }

// An inode number is unique only within its device, so both fields have to match.
bool sameFile(const struct stat& left, const struct stat& right) {
  return left.st_dev == right.st_dev && left.st_ino == right.st_ino;
}

// The mask keeps the setuid, setgid and sticky bits in the comparison, so mode 04600 is refused
// although its permission bits are 0600.
bool isPrivateFileOfUser(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_uid == ::getuid() && (status.st_mode & 07777) == PRIVATE_MODE;
}

// The reservation's steps after the create: exact mode, the file's checks, a durable
// entry.
void finishReservation(int fd, int directoryFd, FileCalls& calls) {
  // The mode given to openat is cut by the file-creation mask: 0600 under mask 0277 would become
  // 0400. fchmod is not subject to the mask.
  check(calls.fchmod(fd, PRIVATE_MODE));
  struct stat status {};
  check(calls.fstat(fd, &status));
  // A link count above one means that a second name reaches the same file, which removing this
  // name would leave behind.
  if (!isPrivateFileOfUser(status) || status.st_nlink != 1) throw CallFailed{};
  check(retried([&] { return calls.fsync(directoryFd); }));
}

// Removes the file a failed reservation created; failures are ignored, and a failed
// removal skips the directory's fsync.
void undoReservation(int fd, int directoryFd, const std::string& name, FileCalls& calls) {
  // The descriptor is still a bare int at this point, so nothing else would close it.
  calls.close(fd);
  if (calls.unlinkat(directoryFd, name.c_str(), 0) == 0) retried([&] { return calls.fsync(directoryFd); });
}

// Truncation comes first so that a shorter retry leaves no tail of a longer attempt. It does not
// move the file offset, hence the seek: after 900 bytes of a failed attempt, a 300-byte retry
// would otherwise start at 900 and leave zeros before it.
void writeAll(int fd, const std::vector<uint8_t>& bytes, FileCalls& calls) {
  check(retried([&] { return calls.ftruncate(fd, 0); }));
  // Compared directly because check takes an int, which can be narrower than off_t.
  if (calls.lseek(fd, 0, SEEK_SET) < 0) throw CallFailed{};
  size_t offset = 0;
  while (offset < bytes.size()) {
    // A short write is continued, not refused: if 600 of 1000 bytes are taken, the next round asks
    // for the remaining 400 from offset 600.
    const ssize_t written = retried([&] { return calls.write(fd, bytes.data() + offset, bytes.size() - offset); });
    // Zero counts as failure too, since the offset would stand still and the loop would not end.
    if (written <= 0) throw BridgeError(RESPONSE_NOT_PERSISTED_MESSAGE);
    offset += static_cast<size_t>(written);
  }
}

void persist(int fd, int directoryFd, const std::string& name, const plist::Value& response, FileCalls& calls) {
  // Encoding and the size check come before any file call, so a refused value leaves the reserved
  // file as it was.
  const std::vector<uint8_t> bytes = common::plistlib::dumps(response, common::plistlib::Fmt::binary, true);
  if (bytes.empty() || bytes.size() > static_cast<uint64_t>(MAX_PRIVATE_FILE_BYTES)) {
    throw BridgeError(RESPONSE_TOO_LARGE_MESSAGE);
  }

  if (hasNul(name)) throw CallFailed{};
  struct stat reserved {};
  struct stat named {};
  check(calls.fstat(fd, &reserved));
  // Without following links, a symbolic link put under the name is compared as itself and fails
  // the inode check, even if it points to the reserved file.
  check(calls.fstatat(directoryFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW));
  if (!sameFile(named, reserved) || !isPrivateFileOfUser(named)) throw BridgeError(RESPONSE_CHANGED_MESSAGE);

  writeAll(fd, bytes, calls);
  check(retried([&] { return calls.fsync(fd); }));
  check(retried([&] { return calls.fsync(directoryFd); }));
}

}  // namespace

int FileCalls::openat(int directory_fd, const char* name, int flags, mode_t mode) {
  return ::openat(directory_fd, name, flags, mode);
}
int FileCalls::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int FileCalls::fstat(int fd, struct stat* status) { return ::fstat(fd, status); }
int FileCalls::fstatat(int directory_fd, const char* name, struct stat* status, int flags) {
  return ::fstatat(directory_fd, name, status, flags);
}
int FileCalls::ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
off_t FileCalls::lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
ssize_t FileCalls::write(int fd, const void* bytes, size_t count) { return ::write(fd, bytes, count); }
int FileCalls::fsync(int fd) { return ::fsync(fd); }
int FileCalls::unlinkat(int directory_fd, const char* name, int flags) { return ::unlinkat(directory_fd, name, flags); }
int FileCalls::close(int fd) { return ::close(fd); }

FileCalls& system_file_calls() {
  static FileCalls calls;
  return calls;
}

files::UniqueFd reserve_response(int directory_fd, const std::string& response_name, FileCalls& calls) {
  if (hasNul(response_name)) throw BridgeError(RESPONSE_NOT_RESERVED_MESSAGE);
  // O_EXCL makes an existing name fail, a dangling link included, so the clean-up below runs only
  // after this call has created a file.
  const int fd = calls.openat(directory_fd, response_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              PRIVATE_MODE);
  // Whatever already had the name is left as it is.
  if (fd < 0) throw BridgeError(RESPONSE_NOT_RESERVED_MESSAGE);
  try {
    finishReservation(fd, directory_fd, calls);
  } catch (const CallFailed&) {
    undoReservation(fd, directory_fd, response_name, calls);
    throw BridgeError(RESPONSE_NOT_RESERVED_MESSAGE);
  } catch (...) {
    // An interruption: the file is not left behind either.
    undoReservation(fd, directory_fd, response_name, calls);
    throw;
  }
  // Ownership passes to UniqueFd only here; on the failing paths undoReservation has already
  // closed the descriptor.
  return files::UniqueFd(fd);
}

void write_response(int fd, int directory_fd, const std::string& response_name, const plist::Value& response,
                    FileCalls& calls) {
  // The order of the handlers matters: bad_alloc is a std::exception and would be reworded if the
  // general handler stood first. CallFailed has no base class and needs a handler of its own.
  try {
    persist(fd, directory_fd, response_name, response, calls);
  } catch (const BridgeError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const CallFailed&) {
    throw BridgeError(RESPONSE_NOT_PERSISTED_MESSAGE);
  } catch (const std::exception&) {
    // A value a property list cannot hold.
    throw BridgeError(RESPONSE_NOT_PERSISTED_MESSAGE);
  }
}

void discard_response(int directory_fd, const std::string& response_name, int fd, FileCalls& calls) {
  try {
    if (hasNul(response_name)) return;
    struct stat reserved {};
    struct stat named {};
    if (calls.fstat(fd, &reserved) != 0) return;
    if (calls.fstatat(directory_fd, response_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return;
    // A name that now leads to another file is left in place, as that file is not the one
    // reserved.
    if (!sameFile(named, reserved)) return;
    if (calls.unlinkat(directory_fd, response_name.c_str(), 0) != 0) return;
    retried([&] { return calls.fsync(directory_fd); });
  } catch (const std::exception&) {
    // Never reported.
  }
}

}  // namespace tessaloom::gridscribe::detail
