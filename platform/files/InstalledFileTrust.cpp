#include "platform/files/InstalledFileTrust.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "platform/files/UniqueFd.h"

namespace tessaloom::files {

bool isTrustedInstalledEntry(const struct stat& status, uid_t user) noexcept {
  return (status.st_uid == user || status.st_uid == 0) && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

namespace {

bool isStickyFolderOfUserOrRoot(const struct stat& status, uid_t user) noexcept {
  return S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0 && (status.st_uid == user || status.st_uid == 0);
}

}  // namespace

bool isTrustedInstalledFolderChain(int folderFd, uid_t user) noexcept {
  struct stat status {};
  if (::fstat(folderFd, &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  if (!isTrustedInstalledEntry(status, user)) return false;
  UniqueFd parent;
  int current = folderFd;
  for (;;) {
    // O_PATH: a folder above may allow passing through without allowing a listing.
    UniqueFd above(::openat(current, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!above.valid()) return false;
    struct stat aboveStatus {};
    if (::fstat(above.get(), &aboveStatus) != 0) return false;
    // The root is its own parent.
    if (aboveStatus.st_dev == status.st_dev && aboveStatus.st_ino == status.st_ino) return true;
    if (!isTrustedInstalledEntry(aboveStatus, user) && !isStickyFolderOfUserOrRoot(aboveStatus, user)) return false;
    parent = std::move(above);
    current = parent.get();
    status = aboveStatus;
  }
}

}  // namespace tessaloom::files
