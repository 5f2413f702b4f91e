/*
 * Finds and deletes abandoned work directories directly inside one parent directory. The sweep
 * lists the parent, keeps the names of the exact work-directory form and hands each to the removal
 * routine, which checks the entry, opens it, checks its contents, takes the lock if there is one
 * and only then unlinks. Entries are addressed relative to open descriptors, so renaming a parent
 * path midway does not redirect a deletion. Every check has to come before the first unlink,
 * because a deleted file cannot be put back.
 */
#include "TessaloomLayout/model/StaleBridgeDirectorySweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/crypto/Uuid.h"
#include "platform/files/UniqueFd.h"
#include "platform/time/Iso8601.h"

namespace tessaloom::model::StaleBridgeDirectorySweep {

namespace {

using files::UniqueFd;

// A name that fstatat and openat take as one entry of the directory, never as a path.
bool isSingleComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Nanoseconds count only when the seconds tie, and an equal time is not older. With a cutoff of
// (1000, 0), 999 s plus 900000000 ns is older, while exactly 1000 s is not.
bool isOlderThan(const struct timespec& time, int64_t cutoffSeconds, int64_t cutoffNanoseconds) {
  if (time.tv_sec != cutoffSeconds) return time.tv_sec < cutoffSeconds;
  return time.tv_nsec < cutoffNanoseconds;
}

bool isPrivateDirectoryOfUser(const struct stat& st) {
  // The mask 077 covers the group and other bits: mode 0700 passes, 0750 leaves 050 and fails.
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool isWorkDirectoryName(std::string_view name) {
  if (!name.starts_with(kWorkDirectoryPrefix)) return false;
  const std::string_view suffix = name.substr(kWorkDirectoryPrefix.size());
  const std::optional<crypto::Uuid> uuid = crypto::Uuid::parse(suffix);
  // Comparing the text printed back with the suffix rejects spellings that parse but are not the
  // canonical one.
  return uuid && uuid->text() == suffix;
}

}  // namespace

std::optional<std::vector<std::string>> listDirectoryEntries(int dirFd, size_t limit) {
  // closedir also closes the descriptor given to fdopendir, so the stream gets a duplicate and the
  // caller can go on using dirFd.
  const int duplicate = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) return std::nullopt;
  DIR* stream = ::fdopendir(duplicate);
  if (stream == nullptr) {
    ::close(duplicate);
    return std::nullopt;
  }
  // The duplicate shares its position with dirFd; start from the first entry whatever an
  // earlier listing left behind.
  ::rewinddir(stream);

  std::vector<std::string> names;
  std::optional<std::vector<std::string>> result;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    const struct dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      if (errno == 0) result = std::move(names);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
    // Leaves result unset, so a listing over the limit yields none, not a cut-off list. Exactly
    // `limit` names still pass.
    if (names.size() > limit) break;
  }
  ::closedir(stream);
  return result;
}

bool removeStaleWorkDirectory(std::string_view name, int parentFd, std::span<const std::string_view> allowedNames,
                              int64_t cutoffSeconds, int64_t cutoffNanoseconds,
                              std::optional<std::string_view> lockFileName) {
  if (!isSingleComponent(name)) return false;
  const std::string directoryName(name);

  struct stat entryStat;
  if (::fstatat(parentFd, directoryName.c_str(), &entryStat, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!isPrivateDirectoryOfUser(entryStat) || !isOlderThan(entryStat.st_mtim, cutoffSeconds, cutoffNanoseconds))
    return false;

  const UniqueFd directory(::openat(parentFd, directoryName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directory.valid()) return false;
  struct stat openedStat;
  if (::fstat(directory.get(), &openedStat) != 0) return false;
  // The entry may have been replaced between the check and the open.
  if (openedStat.st_dev != entryStat.st_dev || openedStat.st_ino != entryStat.st_ino) return false;

  // Entry names are unique, so more entries than allowed names means at least one is not allowed;
  // the listing can stop there.
  const std::optional<std::vector<std::string>> entries = listDirectoryEntries(directory.get(), allowedNames.size());
  if (!entries) return false;
  bool holdsLockFile = false;
  for (const std::string& entry : *entries) {
    if (std::find(allowedNames.begin(), allowedNames.end(), entry) == allowedNames.end()) return false;
    struct stat fileStat;
    if (::fstatat(directory.get(), entry.c_str(), &fileStat, AT_SYMLINK_NOFOLLOW) != 0) return false;
    // Rewriting an existing file does not change its directory's modification time, so each file's
    // own age must be checked too.
    if (!S_ISREG(fileStat.st_mode) || fileStat.st_uid != ::geteuid() ||
        !isOlderThan(fileStat.st_mtim, cutoffSeconds, cutoffNanoseconds))
      return false;
    if (lockFileName && entry == *lockFileName) holdsLockFile = true;
  }

  // Declared outside the block so that the flock lasts through the deletions below, until the
  // function returns.
  UniqueFd lock;
  if (holdsLockFile) {
    // O_NONBLOCK: should the file have been swapped for a FIFO since the check, the open
    // must not wait for a writer.
    lock.reset(
        ::openat(directory.get(), std::string(*lockFileName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!lock.valid()) return false;
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return false;
  }

  for (const std::string& entry : *entries) {
    if (::unlinkat(directory.get(), entry.c_str(), 0) != 0) return false;
  }
  // AT_REMOVEDIR fails on a directory that is not empty, so a file created after the listing keeps
  // the directory and gives false.
  return ::unlinkat(parentFd, directoryName.c_str(), AT_REMOVEDIR) == 0;
}

std::vector<std::string> sweep(const std::string& directoryPath, double nowSecondsSince2001) {
  const UniqueFd directory(::open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid()) return {};
  struct stat st;
  if (::fstat(directory.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  std::optional<std::vector<std::string>> names = listDirectoryEntries(directory.get(), kListingLimit);
  if (!names) return {};

  // Rounding down can only make the cutoff earlier, never sweeping something too young. For a time
  // of 10000.7, the cutoff falls 6400.7 seconds after the start of 2001 and is floored to 6400,
  // then counted from 1970.
  const double cutoff =
      std::floor(nowSecondsSince2001 + iso8601::kSecondsFrom1970To2001 - static_cast<double>(kMaximumAgeSeconds));
  // A date that is not finite, or too far out to hold in whole seconds, removes nothing.
  if (!std::isfinite(cutoff) || cutoff < -9.0e18 || cutoff > 9.0e18) return {};
  const auto cutoffSeconds = static_cast<int64_t>(cutoff);

  std::sort(names->begin(), names->end());
  std::vector<std::string> removed;
  for (const std::string& name : *names) {
    if (!isWorkDirectoryName(name)) continue;
    if (removeStaleWorkDirectory(name, directory.get(), kAllowedFileNames, cutoffSeconds, 0, kLockFileName))
      removed.push_back(name);
  }
  return removed;
}

}  // namespace tessaloom::model::StaleBridgeDirectorySweep
