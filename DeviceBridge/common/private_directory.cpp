/*
 * Opens a directory first and judges it through the descriptor, so the checks and the caller's
 * later use concern the same directory even if the path is renamed meanwhile.
 */
#include "DeviceBridge/common/private_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace tessaloom::common {
namespace {

[[noreturn]] void refuse(const PrivateDirectoryMessages& messages, const std::string& sentence) {
  // A null callback, or one that returns, falls through to the logic_error, so control never goes
  // back to the caller.
  if (messages.raise != nullptr) messages.raise(sentence);
  throw std::logic_error(sentence);
}

}  // namespace

files::UniqueFd open_private_directory(const std::string& path, mode_t mode, const PrivateDirectoryMessages& messages) {
  files::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) refuse(messages, messages.unavailable);

  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) throw std::system_error(errno, std::generic_category(), "fstat");
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 07777) != mode) {
    // Ownership is released before closing, so unwinding from either throw does not close the
    // descriptor number twice.
    if (::close(fd.release()) != 0) throw std::system_error(errno, std::generic_category(), "close");
    refuse(messages, messages.not_private);
  }
  return fd;
}

}  // namespace tessaloom::common
