#include "DeviceBridge/common/private_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include "platform/files/InstalledFileTrust.h"
#include "platform/files/UniqueFd.h"

namespace tessaloom::common {
namespace {

[[noreturn]] void refuse(const PrivateFileMessages& messages, const std::string& sentence) {
  if (messages.raise != nullptr) messages.raise(sentence);
  // A module that forgot to throw still must not read on.
  throw std::logic_error(sentence);
}

[[noreturn]] void throwOsError(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

struct stat statusOf(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) throwOsError("fstat");
  return status;
}

int64_t nanoseconds(const struct timespec& time) { return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

// Device, inode, size, modification time and, when compared, change time; the change-time
// slot is empty otherwise.
using Identity = std::tuple<dev_t, ino_t, off_t, int64_t, std::optional<int64_t>>;

Identity identityOf(const struct stat& status, bool compareCtime) {
  std::optional<int64_t> ctime;
  if (compareCtime) ctime = nanoseconds(status.st_ctim);
  return {status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim), ctime};
}

// One read call of up to `want` bytes placed at `offset`; `bytes` ends after what arrived.
size_t readInto(int fd, std::vector<uint8_t>& bytes, size_t offset, size_t want) {
  bytes.resize(offset + want);
  ssize_t got;
  do {
    got = ::read(fd, bytes.data() + offset, want);
  } while (got < 0 && errno == EINTR);
  if (got < 0) throwOsError("read");
  bytes.resize(offset + static_cast<size_t>(got));
  return static_cast<size_t>(got);
}

// The status taken before the first read, refused unless it passes `rules`.
struct stat checkedStatus(int fd, const PrivateFileRules& rules, const PrivateFileMessages& messages) {
  const struct stat before = statusOf(fd);
  // An installed file is trusted by its owner and mode alone (InstalledFileTrust.h), so a
  // second link to it, as a package tool may make, changes nothing; a file of the user's
  // own must have no other name.
  const bool installed = rules.ownership == FileOwnership::installed;
  const bool ownerAccepted =
      installed ? files::isTrustedInstalledEntry(before, ::getuid()) : before.st_uid == ::getuid();
  const bool linksAccepted = installed || before.st_nlink == 1;
  if (!S_ISREG(before.st_mode) || !ownerAccepted || !linksAccepted || before.st_size < 1 ||
      before.st_size > rules.maximum) {
    refuse(messages, messages.failed_checks);
  }
  if (rules.required_mode && (before.st_mode & 07777) != *rules.required_mode) {
    refuse(messages, messages.unexpected_permissions);
  }
  return before;
}

// Refuses unless `length` bytes were read and the file is the one `before` described.
void checkUnchanged(int fd, const struct stat& before, uint64_t length, const PrivateFileRules& rules,
                    const PrivateFileMessages& messages) {
  const struct stat after = statusOf(fd);
  if (length != static_cast<uint64_t>(before.st_size) ||
      identityOf(before, rules.compare_ctime) != identityOf(after, rules.compare_ctime)) {
    refuse(messages, messages.changed);
  }
}

std::vector<uint8_t> readOpenFile(int fd, const PrivateFileRules& rules, const PrivateFileMessages& messages,
                                  const ChunkObserver& afterChunk) {
  const struct stat before = checkedStatus(fd, rules, messages);

  // At most maximum + 1 bytes are ever read, so a file that grows costs no more memory
  // than the limit allows. Room is made for the file's size and one byte more: each chunk
  // asks for up to PRIVATE_FILE_READ_CHUNK bytes, but the part of a request that lies
  // past that room is asked for only once the room is filled, so a file of the size its
  // status gave is read without moving or zero-filling anything beyond it.
  const size_t expectedEnd = static_cast<size_t>(before.st_size) + 1;
  std::vector<uint8_t> bytes;
  bytes.reserve(expectedEnd);
  const uint64_t ceiling = static_cast<uint64_t>(rules.maximum) + 1;
  for (;;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(ceiling - bytes.size(), PRIVATE_FILE_READ_CHUNK));
    const size_t total = bytes.size();
    const size_t first = total < expectedEnd ? std::min(want, expectedEnd - total) : want;
    size_t got = readInto(fd, bytes, total, first);
    if (got == first && first < want) got += readInto(fd, bytes, total + got, want - first);
    if (got == 0) break;
    if (bytes.size() > static_cast<uint64_t>(rules.maximum)) refuse(messages, messages.exceeds_limit);
    if (afterChunk) afterChunk(fd, bytes.size());
  }

  checkUnchanged(fd, before, bytes.size(), rules, messages);
  return bytes;
}

void streamOpenFile(int fd, const PrivateFileRules& rules, const PrivateFileMessages& messages,
                    const ChunkConsumer& consume) {
  const struct stat before = checkedStatus(fd, rules, messages);
  // As readOpenFile, at most maximum + 1 bytes are ever read; each chunk lands in the
  // same buffer and is handed on before the next read.
  std::vector<uint8_t> buffer(PRIVATE_FILE_STREAM_CHUNK);
  const uint64_t ceiling = static_cast<uint64_t>(rules.maximum) + 1;
  uint64_t total = 0;
  for (;;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(ceiling - total, buffer.size()));
    ssize_t got;
    do {
      got = ::read(fd, buffer.data(), want);
    } while (got < 0 && errno == EINTR);
    if (got < 0) throwOsError("read");
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    if (total > static_cast<uint64_t>(rules.maximum)) refuse(messages, messages.exceeds_limit);
    consume(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)));
  }
  checkUnchanged(fd, before, total, rules, messages);
}

// Runs `use` on the open file's descriptor and closes it on every way out; a failing
// close replaces whatever happened before it.
template <typename Use>
void withOpenFile(int directory_fd, const std::string& filename, const PrivateFileMessages& messages, Use use) {
  files::UniqueFd fd(::openat(directory_fd, filename.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) refuse(messages, messages.unavailable);
  std::exception_ptr failure;
  try {
    use(fd.get());
  } catch (...) {
    failure = std::current_exception();
  }
  if (::close(fd.release()) != 0) throwOsError("close");
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::vector<uint8_t> read_private_file(int directory_fd, const std::string& filename, const PrivateFileRules& rules,
                                       const PrivateFileMessages& messages, const ChunkObserver& after_chunk) {
  std::vector<uint8_t> bytes;
  withOpenFile(directory_fd, filename, messages,
               [&](int fd) { bytes = readOpenFile(fd, rules, messages, after_chunk); });
  return bytes;
}

void stream_private_file(int directory_fd, const std::string& filename, const PrivateFileRules& rules,
                         const PrivateFileMessages& messages, const ChunkConsumer& consume) {
  withOpenFile(directory_fd, filename, messages, [&](int fd) { streamOpenFile(fd, rules, messages, consume); });
}

}  // namespace tessaloom::common
