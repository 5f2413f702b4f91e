#include "TessaloomLayout/reading/PrivateBridgeFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/files/DataRoot.h"
#include "platform/files/FileError.h"
#include "platform/files/InstalledFileTrust.h"
#include "platform/files/PrivateFiles.h"
#include "platform/files/UniqueFd.h"

namespace tessaloom::reading {

namespace {

using Case = DedicatedLayoutBridgeError::Case;

[[noreturn]] void refuse(Case errorCase) { throw DedicatedLayoutBridgeError(errorCase); }

constexpr const char* kRuntimeDirectoryVariable = "XDG_RUNTIME_DIR";
constexpr const char* kTemporaryFolderName = "tmp";

// An absolute XDG_RUNTIME_DIR naming an existing directory; none otherwise.
std::optional<std::filesystem::path> usableRuntimeDirectory() {
  const char* value = std::getenv(kRuntimeDirectoryVariable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
  return path;
}

// Creates `name` inside `parent` with mode exactly 0700 when it is missing, then checks
// the folder found there: a directory, not a link, ours, no group or other bits.
void ensureCheckedPrivateFolder(const std::filesystem::path& parent, const std::string& name) {
  files::UniqueFd parentFd;
  try {
    parentFd = files::openDirectory(parent.string());
  } catch (const files::FileError&) {
    refuse(Case::invalidSetup);
  }
  const bool created = ::mkdirat(parentFd.get(), name.c_str(), 0700) == 0;
  if (!created && errno != EEXIST) refuse(Case::invalidSetup);
  files::UniqueFd folder(::openat(parentFd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) refuse(Case::invalidSetup);
  struct stat status {};
  if (::fstat(folder.get(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
    refuse(Case::invalidSetup);
  }
  // A folder made here gets exactly 0700 whatever the file-creation mask left of it.
  if (created && ::fchmod(folder.get(), 0700) != 0) refuse(Case::invalidSetup);
  if (!created && (status.st_mode & 077) != 0) refuse(Case::invalidSetup);
}

// The bytes of the open regular file whose status `status` was checked, at most `limit`.
std::vector<uint8_t> readCheckedFile(int fd, const struct stat& status, const std::filesystem::path& path,
                                     size_t limit) {
  if (status.st_size < 1 || static_cast<uint64_t>(status.st_size) > limit) refuse(Case::invalidSetup);

  // At most one byte more than the limit. The buffer starts at the size just checked
  // (plus one, to see growth) and grows only for a file that grew meanwhile.
  const size_t cap = limit + 1;
  std::vector<uint8_t> bytes(static_cast<size_t>(status.st_size) + 1);
  size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() >= cap) break;
      bytes.resize(bytes.size() > cap / 2 ? cap : bytes.size() * 2);
    }
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "read " + path.string());
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  if (filled == 0 || filled > limit) refuse(Case::invalidResponse);
  bytes.resize(filled);
  return bytes;
}

}  // namespace

std::vector<uint8_t> readPrivateRegularFile(const std::filesystem::path& path, size_t limit,
                                            std::optional<mode_t> expectedMode) {
  files::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) refuse(Case::invalidSetup);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) refuse(Case::invalidSetup);
  if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    refuse(Case::invalidSetup);
  }
  if (expectedMode && (status.st_mode & 0755) != *expectedMode) refuse(Case::invalidSetup);
  return readCheckedFile(fd.get(), status, path, limit);
}

std::vector<uint8_t> readInstalledRegularFile(const std::filesystem::path& path, size_t limit) {
  if (!path.has_filename() || !path.has_parent_path()) refuse(Case::invalidSetup);
  // The folder first, so the file is the one in the folder whose chain was checked.
  files::UniqueFd folder(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid() || !files::isTrustedInstalledFolderChain(folder.get(), ::geteuid())) {
    refuse(Case::invalidSetup);
  }
  files::UniqueFd fd(::openat(folder.get(), path.filename().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) refuse(Case::invalidSetup);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) refuse(Case::invalidSetup);
  if (!S_ISREG(status.st_mode) || !files::isTrustedInstalledEntry(status, ::geteuid())) refuse(Case::invalidSetup);
  return readCheckedFile(fd.get(), status, path, limit);
}

std::filesystem::path privateTemporaryBase() {
  if (std::optional<std::filesystem::path> runtime = usableRuntimeDirectory()) {
    ensureCheckedPrivateFolder(*runtime, files::kDataRootFolderName);
    return *runtime / files::kDataRootFolderName;
  }
  std::optional<std::filesystem::path> root = files::dataRootDirectory();
  if (!root) refuse(Case::invalidSetup);
  try {
    files::ensurePrivateDirectory(root->string());
  } catch (const files::FileError&) {
    refuse(Case::invalidSetup);
  }
  ensureCheckedPrivateFolder(*root, kTemporaryFolderName);
  return *root / kTemporaryFolderName;
}

}  // namespace tessaloom::reading
