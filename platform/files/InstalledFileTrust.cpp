#include "platform/files/InstalledFileTrust.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <utility>

#include "platform/files/UniqueFd.h"

namespace tessaloom::files {

bool isTrustedInstalledEntry(const struct stat& status, uid_t user) noexcept {
  return (status.st_uid == user || status.st_uid == 0) && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<std::string> installedEntryProblem(const struct stat& status, uid_t user) {
  if (status.st_uid != user && status.st_uid != 0) return "belongs to another user";
  if ((status.st_mode & S_IWGRP) != 0) return "is writable by its group";
  if ((status.st_mode & S_IWOTH) != 0) return "is writable by others";
  return std::nullopt;
}

namespace {

bool isStickyFolderOfUserOrRoot(const struct stat& status, uid_t user) noexcept {
  return S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0 && (status.st_uid == user || status.st_uid == 0);
}

// Why the folder of this status, above the one a check starts from, may not be trusted.
std::optional<std::string> folderAboveProblem(const struct stat& status, uid_t user) {
  if (isTrustedInstalledEntry(status, user) || isStickyFolderOfUserOrRoot(status, user)) return std::nullopt;
  if (S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0) return "is a sticky folder of another user";
  return installedEntryProblem(status, user);
}

// The walk: the folder, then every folder above it up to the root. `problem` is how the
// first one that may not be trusted is told; the walk stops there.
template <typename Problem>
std::optional<std::string> walkFolderChain(int folderFd, uid_t user, Problem problem) {
  struct stat status {};
  if (::fstat(folderFd, &status) != 0 || !S_ISDIR(status.st_mode)) return problem(folderFd, "is no folder");
  if (std::optional<std::string> why = installedEntryProblem(status, user)) return problem(folderFd, *why);
  UniqueFd parent;
  int current = folderFd;
  for (;;) {
    // O_PATH: a folder above may allow passing through without allowing a listing.
    UniqueFd above(::openat(current, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!above.valid()) return problem(current, "has a folder above it that cannot be opened");
    struct stat aboveStatus {};
    if (::fstat(above.get(), &aboveStatus) != 0) return problem(above.get(), "cannot be examined");
    // The root is its own parent.
    if (aboveStatus.st_dev == status.st_dev && aboveStatus.st_ino == status.st_ino) return std::nullopt;
    if (std::optional<std::string> why = folderAboveProblem(aboveStatus, user)) return problem(above.get(), *why);
    parent = std::move(above);
    current = parent.get();
    status = aboveStatus;
  }
}

}  // namespace

bool isTrustedInstalledFolderChain(int folderFd, uid_t user) noexcept {
  try {
    // Only whether there is a problem: nothing is worded.
    return !walkFolderChain(folderFd, user, [](int, const std::string&) { return std::optional<std::string>(""); });
  } catch (...) {
    return false;
  }
}

std::optional<std::string> installedFolderChainProblem(int folderFd, uid_t user) {
  return walkFolderChain(folderFd, user,
                         [](int fd, const std::string& why) { return std::optional(descriptorPath(fd) + " " + why); });
}

std::string descriptorPath(int fd) {
  std::array<char, 4096> buffer{};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size() - 1);
  if (length <= 0) return "an unnamed folder";
  return std::string(buffer.data(), static_cast<size_t>(length));
}

}  // namespace tessaloom::files
