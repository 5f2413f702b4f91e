#include "TessaloomLayout/stores/LocalDataDeletion.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files/DataRoot.h"
#include "platform/files/PrivateFiles.h"
#include "platform/files/UniqueFd.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::stores::TessaloomLocalData {

namespace {

using files::DirectoryEntry;
using files::UniqueFd;

bool isManaged(std::string_view name) {
  return std::find(managedEntries.begin(), managedEntries.end(), name) != managedEntries.end();
}

bool isRecreated(std::string_view name) {
  return std::find(recreatedDirectories.begin(), recreatedDirectories.end(), name) != recreatedDirectories.end();
}

// The names in the directory open as dirFd, without "." and "..". None when it cannot be
// listed.
std::optional<std::vector<DirectoryEntry>> listDirectory(int dirFd) {
  try {
    return files::listDirectoryAt(dirFd);
  } catch (const files::FileError&) {
    return std::nullopt;
  }
}

bool removeEntryAt(int dirFd, const std::string& name, bool isDirectory);

// Removes everything inside the directory open as dirFd; keeps going after a failure.
bool removeContents(int dirFd) {
  std::optional<std::vector<DirectoryEntry>> entries = listDirectory(dirFd);
  if (!entries) return false;
  bool ok = true;
  for (const DirectoryEntry& entry : *entries) {
    bool isDirectory = entry.type == DT_DIR;
    if (entry.type == DT_UNKNOWN) {
      struct stat status {};
      if (::fstatat(dirFd, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) ok = false;
        continue;
      }
      isDirectory = S_ISDIR(status.st_mode);
    }
    if (!removeEntryAt(dirFd, entry.name, isDirectory)) ok = false;
  }
  return ok;
}

// Removes `name` inside dirFd, a directory with everything in it. Nothing is followed:
// a symbolic link is removed as a link, and directories are entered by descriptor, so a
// link swapped in during the removal cannot send it outside. An entry that is already
// gone counts as removed.
bool removeEntryAt(int dirFd, const std::string& name, bool isDirectory) {
  if (!isDirectory) return ::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT;
  UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return errno == ENOENT;
  bool ok = removeContents(fd.get());
  fd.reset();
  if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
  return ok;
}

// A new empty directory with mode exactly 0700, whatever the umask.
bool makePrivateDirectoryAt(int dirFd, const std::string& name) {
  if (::mkdirat(dirFd, name.c_str(), 0700) != 0) return false;
  UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return fd.valid() && ::fchmod(fd.get(), 0700) == 0;
}

}  // namespace

const char* DeletionError::what() const noexcept {
  switch (errorCase()) {
    case Case::unsafeRoot: return "unsafeRoot";
    case Case::removalFailed: return "removalFailed";
  }
  return "unknown";
}

std::optional<std::filesystem::path> rootDirectory() { return files::dataRootDirectory(); }

Outcome deleteAll(const std::filesystem::path& root) {
  // A trailing slash would make the kernel follow a final symbolic link.
  std::string rootPath = root.string();
  while (rootPath.size() > 1 && rootPath.back() == '/') rootPath.pop_back();

  // The root itself, not what a link there points to; later steps work from this
  // descriptor, so the root cannot be swapped after it is checked.
  UniqueFd rootFd(::open(rootPath.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!rootFd.valid()) {
    if (errno == ENOENT) return {};
    throw DeletionError(DeletionError::Case::unsafeRoot);
  }
  struct stat rootStatus {};
  if (::fstat(rootFd.get(), &rootStatus) != 0 || !S_ISDIR(rootStatus.st_mode) || rootStatus.st_uid != ::geteuid()) {
    throw DeletionError(DeletionError::Case::unsafeRoot);
  }

  Outcome outcome;
  bool failed = false;
  for (std::string_view entry : managedEntries) {
    std::string name(entry);
    struct stat status {};
    if (::fstatat(rootFd.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      // Absent is fine; an entry that cannot be examined is still there.
      if (errno != ENOENT) failed = true;
      continue;
    }
    bool isDirectory = S_ISDIR(status.st_mode);
    if (!removeEntryAt(rootFd.get(), name, isDirectory)) {
      failed = true;
      continue;
    }
    outcome.removed.push_back(name);
    if (isDirectory && isRecreated(name) && !makePrivateDirectoryAt(rootFd.get(), name)) failed = true;
  }

  for (DirectoryEntry& entry : listDirectory(rootFd.get()).value_or(std::vector<DirectoryEntry>{})) {
    if (!isManaged(entry.name)) outcome.unexpected.push_back(std::move(entry.name));
  }
  std::sort(outcome.unexpected.begin(), outcome.unexpected.end(),
            [](const std::string& a, const std::string& b) { return text::codePointLess(a, b); });

  if (failed) throw DeletionError(DeletionError::Case::removalFailed);
  return outcome;
}

}  // namespace tessaloom::stores::TessaloomLocalData
