#include "DeviceBridge/gridcommit/entry/response_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/files/UniqueFd.h"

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

// Checks the new file, writes every byte and flushes the file and then the directory.
void persist(int fd, int directoryFd, const std::vector<uint8_t>& bytes) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) throwOsError("fstat");
  if (!S_ISREG(status.st_mode) || status.st_uid != ::getuid() || status.st_nlink != 1 ||
      (status.st_mode & 07777) != MAX_PRIVATE_MODE) {
    throw ApplyBridgeError(kOwnership);
  }
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throwOsError("write");
    // A write that makes no progress would otherwise repeat for ever.
    if (n == 0) throw std::system_error(std::make_error_code(std::errc::io_error), "write");
    written += static_cast<size_t>(n);
  }
  fsyncOrThrow(fd);
  fsyncOrThrow(directoryFd);
}

}  // namespace

void write_private_response(const plist::Dictionary& response, const common::LexicalPath& response_path,
                            int directory_fd) {
  std::vector<uint8_t> bytes;
  try {
    bytes = common::plistlib::dumps(plist::Value(response), common::plistlib::Fmt::binary, true);
  } catch (const std::exception&) {
    throw ApplyBridgeError(kNotEncoded);
  }
  if (bytes.empty() || bytes.size() > static_cast<uint64_t>(MAX_PRIVATE_FILE_BYTES)) {
    throw ApplyBridgeError(kTooLarge);
  }

  const std::string name = response_path.name();
  files::UniqueFd fd(
      ::openat(directory_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, MAX_PRIVATE_MODE));
  if (!fd.valid()) throw ApplyBridgeError(kNotReserved);

  std::exception_ptr failure;
  try {
    persist(fd.get(), directory_fd, bytes);
  } catch (const std::exception&) {
    // Our own partial file goes; errors of the clean-up are ignored.
    ::unlinkat(directory_fd, name.c_str(), 0);
    ::fsync(directory_fd);
    failure = std::make_exception_ptr(ApplyBridgeError(kNotPersisted));
  } catch (...) {
    failure = std::current_exception();
  }
  // Closed last on every way out; a failing close replaces whatever happened before.
  if (::close(fd.release()) != 0) throwOsError("close");
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tessaloom::gridcommit::detail
