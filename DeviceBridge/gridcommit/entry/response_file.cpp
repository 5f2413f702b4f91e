#include "DeviceBridge/gridcommit/entry/response_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"

namespace tessaloom::gridcommit::detail {
namespace {

constexpr const char* kNotEncoded = "The sanitized bridge response could not be encoded.";
constexpr const char* kTooLarge = "The bridge response exceeded its size limit.";
constexpr const char* kNotReserved = "The private response could not be reserved.";
constexpr const char* kOwnership = "The private response failed ownership checks.";
constexpr const char* kNotPersisted = "The private response could not be persisted.";

[[noreturn]] void throwOsError(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void fsyncOrThrow(int fd) {
  if (::fsync(fd) != 0) throwOsError("fsync");
}

// The new file, created exclusively without following a link; whatever already has the
// name is left as it is.
files::UniqueFd createExclusively(int directoryFd, const std::string& name) {
  files::UniqueFd fd(
      ::openat(directoryFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, MAX_PRIVATE_MODE));
  if (!fd.valid()) throw ApplyBridgeError(kNotReserved);
  return fd;
}

// The file must be the user's regular file with one link and mode exactly 0600.
void checkOwnership(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) throwOsError("fstat");
  if (!S_ISREG(status.st_mode) || status.st_uid != ::getuid() || status.st_nlink != 1 ||
      (status.st_mode & 07777) != MAX_PRIVATE_MODE) {
    throw ApplyBridgeError(kOwnership);
  }
}

void writeAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throwOsError("write");
    // A write that makes no progress would otherwise repeat for ever.
    if (n == 0) throw std::system_error(std::make_error_code(std::errc::io_error), "write");
    written += static_cast<size_t>(n);
  }
}

// Removes our own file `fd` from the directory, only while `name` still refers to it,
// and flushes the directory. Failures are ignored.
void removeOwnFile(int directoryFd, const std::string& name, int fd) noexcept {
  struct stat own {};
  struct stat named {};
  if (::fstat(fd, &own) != 0 || ::fstatat(directoryFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (own.st_dev != named.st_dev || own.st_ino != named.st_ino) return;
  if (::unlinkat(directoryFd, name.c_str(), 0) == 0) ::fsync(directoryFd);
}

}  // namespace

ResponseFile::ResponseFile(const common::LexicalPath& response_path, int directory_fd)
    : name_(response_path.name()), directory_fd_(directory_fd) {}

ResponseFile::~ResponseFile() { discard(); }

void ResponseFile::reserve() {
  files::UniqueFd fd = createExclusively(directory_fd_, name_);
  try {
    checkOwnership(fd.get());
    fsyncOrThrow(directory_fd_);
  } catch (const std::exception&) {
    removeOwnFile(directory_fd_, name_, fd.get());
    throw ApplyBridgeError(kNotPersisted);
  }
  reserved_ = std::move(fd);
}

void ResponseFile::write(const plist::Dictionary& response) {
  std::vector<uint8_t> bytes;
  try {
    bytes = common::plistlib::dumps(plist::Value(response), common::plistlib::Fmt::binary, true);
  } catch (const std::exception&) {
    throw ApplyBridgeError(kNotEncoded);
  }
  if (bytes.empty() || bytes.size() > static_cast<uint64_t>(MAX_PRIVATE_FILE_BYTES)) {
    throw ApplyBridgeError(kTooLarge);
  }

  // From here on the reservation is spent, whatever happens.
  files::UniqueFd fd = reserved_.valid() ? std::move(reserved_) : createExclusively(directory_fd_, name_);
  std::exception_ptr failure;
  try {
    checkOwnership(fd.get());
    writeAll(fd.get(), bytes);
    fsyncOrThrow(fd.get());
    fsyncOrThrow(directory_fd_);
  } catch (const std::exception&) {
    // Our own partial file goes; errors of the clean-up are ignored.
    removeOwnFile(directory_fd_, name_, fd.get());
    failure = std::make_exception_ptr(ApplyBridgeError(kNotPersisted));
  } catch (...) {
    failure = std::current_exception();
  }
  // Closed last on every way out; a failing close replaces whatever happened before.
  if (::close(fd.release()) != 0) throwOsError("close");
  if (failure) std::rethrow_exception(failure);
}

void ResponseFile::discard() noexcept {
  if (!reserved_.valid()) return;
  removeOwnFile(directory_fd_, name_, reserved_.get());
  reserved_.reset();
}

void write_private_response(const plist::Dictionary& response, const common::LexicalPath& response_path,
                            int directory_fd) {
  ResponseFile(response_path, directory_fd).write(response);
}

}  // namespace tessaloom::gridcommit::detail
