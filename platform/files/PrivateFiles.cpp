/*
 * Works on files and directories through open directory descriptors and single-component names,
 * and reports failures as FileError. A whole-file write goes through writeTemporary(), which fills
 * and syncs a TemporaryFile beside the target; a rename then puts it in place, and
 * fsyncDirectory() makes the new name durable. A TemporaryFile is responsible for its name on disk
 * while name_ is not empty, and its destructor removes that name. Reads check the descriptor they
 * have opened, not the path, so the checks hold for the very file whose bytes are returned.
 */
#include "platform/files/PrivateFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaloom::files {

namespace {

constexpr size_t kReadChunk = 64 * 1024;
// Keeps ".<name>.tmp-<16 hex>" within NAME_MAX for any valid name.
constexpr size_t kNameInTemporaryMax = 200;
constexpr int kTemporaryAttempts = 4;

bool isSingleComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

void requireSingleComponent(const std::string& name, const char* operation) {
  if (!isSingleComponent(name)) throw FileError(FileErrorCode::InvalidName, operation, name);
}

[[noreturn]] void throwErrno(const char* operation, const std::string& name, int err) {
  // An errno without a case below stays Io, and the number travels along: EACCES ends as Io with
  // errorNumber() EACCES.
  FileErrorCode code = FileErrorCode::Io;
  switch (err) {
    case ENOENT: code = FileErrorCode::NotFound; break;
    case EEXIST: code = FileErrorCode::AlreadyExists; break;
    case ELOOP: code = FileErrorCode::IsSymlink; break;  // O_NOFOLLOW met a link
    case ENOTDIR: code = FileErrorCode::NotDirectory; break;
    case EISDIR: code = FileErrorCode::NotRegularFile; break;
  }
  throw FileError(code, operation, name, err);
}

// A name that cannot be examined counts as no link. The call can change errno, so a caller that
// still needs the old value saves it first.
bool isSymlinkAt(int dirFd, const std::string& name) {
  struct stat st;
  return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

struct stat statOrThrow(int fd, const std::string& name) {
  struct stat st;
  if (::fstat(fd, &st) != 0) throwErrno("fstat", name, errno);
  return st;
}

// The file type is tested whatever the check says; the other rules apply only when asked for, and
// the first one broken is thrown.
struct stat checkedStat(int fd, const FileCheck& check, const std::string& name) {
  const struct stat st = statOrThrow(fd, name);
  if (!S_ISREG(st.st_mode)) throw FileError(FileErrorCode::NotRegularFile, "fstat", name);
  if (check.requireOwner && st.st_uid != ::geteuid()) throw FileError(FileErrorCode::WrongOwner, "fstat", name);
  if (check.requireSingleLink && st.st_nlink != 1) throw FileError(FileErrorCode::TooManyLinks, "fstat", name);
  // 07777 takes in the setuid, setgid and sticky bits, so a file of mode 04600 fails a required
  // 0600.
  if (check.exactMode && (st.st_mode & 07777) != *check.exactMode)
    throw FileError(FileErrorCode::WrongMode, "fstat", name);
  return st;
}

// Removes the path's trailing slashes and splits it into the directory before the last
// component and that component. "/" and "" have no last component (empty `last`).
struct SplitPath {
  std::string parent;
  std::string last;
};

// "/a/b/" gives {"/a", "b"}, "/a" gives {"/", "a"} and "a" gives {".", "a"}. When `last` is not
// empty, neither is `parent`; ensurePrivateDirectory() relies on that when it looks at the
// parent's first character.
SplitPath splitPath(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  if (trimmed.empty() || trimmed == "/") return {trimmed, ""};
  const size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) return {".", trimmed};
  return {slash == 0 ? "/" : trimmed.substr(0, slash), trimmed.substr(slash + 1)};
}

// A directory opened by path only to look things up in it (O_PATH: needs no read
// permission); its components resolve normally.
UniqueFd openLookupDirectory(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) throwErrno("open", path, errno);
  return fd;
}

// mkdir if missing, then open without following a link, check the owner and set 0700.
UniqueFd makePrivateDirectoryAt(int dirFd, const std::string& name) {
  requireSingleComponent(name, "mkdirat");
  // EEXIST is no failure yet: whatever holds the name is opened and checked below, just like a
  // directory made here.
  if (::mkdirat(dirFd, name.c_str(), 0700) != 0 && errno != EEXIST) throwErrno("mkdirat", name, errno);
  UniqueFd fd = openDirectoryAt(dirFd, name);
  const struct stat st = statOrThrow(fd.get(), name);
  if (st.st_uid != ::geteuid()) throw FileError(FileErrorCode::WrongOwner, "fstat", name);
  // Also needed for a new directory: the umask can take bits away from the mkdirat mode, and a
  // setgid parent can add its bit.
  if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) throwErrno("fchmod", name, errno);
  return fd;
}

// What every temporary of `name` begins with; 16 hex digits follow.
std::string temporaryPrefixFor(const std::string& name) { return "." + name.substr(0, kNameInTemporaryMax) + ".tmp-"; }

std::string temporaryNameFor(const std::string& name) {
  unsigned char random[8];
  if (RAND_bytes(random, sizeof random) != 1) throw FileError(FileErrorCode::Io, "RAND_bytes", name);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // Each byte gives its high digit, then its low one: 0x3f becomes "3f". Eight bytes make the 16
  // digits isTemporaryNameFor() looks for.
  for (unsigned char b : random) {
    hex += kHex[b >> 4];
    hex += kHex[b & 0xF];
  }
  return temporaryPrefixFor(name) + hex;
}

int fsyncRetrying(int fd) {
  int rc;
  do rc = ::fsync(fd);
  while (rc != 0 && errno == EINTR);
  return rc;
}

// A fresh temporary file next to `name` holding the bytes with the exact mode, synced to
// disk; dropping it before it is put in place removes it.
TemporaryFile writeTemporary(int dirFd, const std::string& name, std::span<const uint8_t> bytes, mode_t mode) {
  for (int attempt = 1;; ++attempt) {
    try {
      TemporaryFile temporary(dirFd, temporaryNameFor(name));
      temporary.setMode(mode);
      temporary.write(bytes);
      // Must come before the rename, or a crash could leave the final name on a file whose bytes
      // did not reach the disk.
      temporary.sync();
      return temporary;
    } catch (const FileError& e) {
      // Only the exclusive create can find the name taken: another random name is tried.
      if (e.errorCase() != FileErrorCode::AlreadyExists || attempt == kTemporaryAttempts) throw;
    }
  }
}

}  // namespace

UniqueFd openDirectory(const std::string& path) {
  const SplitPath split = splitPath(path);
  // The root has no last component to open inside a parent, so it is opened directly. "//" comes
  // here too, while "" is refused below.
  if (split.parent == "/" && split.last.empty()) {
    UniqueFd fd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) throwErrno("open", path, errno);
    return fd;
  }
  if (split.last.empty()) throw FileError(FileErrorCode::InvalidName, "open", path);
  // Links in the parent part are followed; only the last component is held to O_NOFOLLOW.
  const UniqueFd parent = openLookupDirectory(split.parent);
  return openDirectoryAt(parent.get(), split.last);
}

UniqueFd openDirectoryAt(int dirFd, const std::string& name) {
  requireSingleComponent(name, "openat");
  UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    // Saved because isSymlinkAt() makes a system call of its own.
    const int err = errno;
    // With O_DIRECTORY the kernel reports a final link as ENOTDIR.
    if (err == ENOTDIR && isSymlinkAt(dirFd, name)) throw FileError(FileErrorCode::IsSymlink, "openat", name, err);
    throwErrno("openat", name, err);
  }
  return fd;
}

void ensurePrivateDirectory(const std::string& path) {
  const SplitPath split = splitPath(path);
  if (split.last.empty()) throw FileError(FileErrorCode::InvalidName, "mkdir", path);

  // The walk opens one component at a time, each inside the one before. Existing parents may be
  // links and keep their mode; only missing ones are created as private. For "/a/b/c" it goes
  // through "a" and "b", and "c" is left to the last line, which enforces owner and mode even if
  // it exists.
  UniqueFd dir = openLookupDirectory(split.parent.front() == '/' ? "/" : ".");
  size_t start = 0;
  while (start < split.parent.size()) {
    size_t end = split.parent.find('/', start);
    if (end == std::string::npos) end = split.parent.size();
    const std::string component = split.parent.substr(start, end - start);
    // May end one past the string's size, which stops the loop. A leading or doubled slash yields
    // an empty component, skipped next.
    start = end + 1;
    if (component.empty() || component == ".") continue;

    UniqueFd next(::openat(dir.get(), component.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!next.valid()) {
      // A missing ".." cannot be created, so its errno is reported rather than handed to the
      // function that makes directories.
      if (errno != ENOENT || component == "..") throwErrno("openat", component, errno);
      next = makePrivateDirectoryAt(dir.get(), component);
    }
    dir = std::move(next);
  }
  makePrivateDirectoryAt(dir.get(), split.last);
}

void ensurePrivateDirectoryAt(int dirFd, const std::string& name) { makePrivateDirectoryAt(dirFd, name); }

void checkRegularFile(int fd, const FileCheck& check) { checkedStat(fd, check, "descriptor " + std::to_string(fd)); }

std::vector<uint8_t> readFileAt(int dirFd, const std::string& name, size_t maxBytes, const FileCheck& check) {
  requireSingleComponent(name, "openat");
  // O_NONBLOCK so that opening a FIFO cannot wait for a writer; it is cleared once the
  // descriptor is known to be a regular file.
  UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) throwErrno("openat", name, errno);
  const struct stat st = checkedStat(fd.get(), check, name);
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) throwErrno("fcntl", name, errno);

  // From here on `expected` is at most maxBytes, so the subtraction in the second loop cannot wrap
  // around.
  if (st.st_size < 0 || static_cast<uintmax_t>(st.st_size) > maxBytes)
    throw FileError(FileErrorCode::TooLarge, "fstat", name);
  const size_t expected = static_cast<size_t>(st.st_size);

  std::vector<uint8_t> bytes(expected);
  size_t done = 0;
  while (done < expected) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, std::min(kReadChunk, expected - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno("read", name, errno);
    }
    if (n == 0) throw FileError(FileErrorCode::Io, "read (file shrank while being read)", name);
    done += static_cast<size_t>(n);
  }

  // Anything past the size fstat reported means the file grew while we read it.
  size_t extra = 0;
  uint8_t scratch[4096];
  while (true) {
    const ssize_t n = ::read(fd.get(), scratch, sizeof scratch);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno("read", name, errno);
    }
    if (n == 0) break;
    extra += static_cast<size_t>(n);
    // With maxBytes 100 and 90 bytes expected, 1 to 10 extra bytes end as the "grew" failure
    // below, while an 11th makes it TooLarge.
    if (extra > maxBytes - expected) throw FileError(FileErrorCode::TooLarge, "read", name);
  }
  if (extra != 0) throw FileError(FileErrorCode::Io, "read (file grew while being read)", name);
  return bytes;
}

void writeFileAtomicallyAt(int dirFd, const std::string& name, std::span<const uint8_t> bytes, mode_t mode) {
  requireSingleComponent(name, "renameat");
  // rename would replace a link rather than follow it, but a link where our own file
  // belongs is refused outright.
  if (isSymlinkAt(dirFd, name)) throw FileError(FileErrorCode::IsSymlink, "renameat", name);
  writeTemporary(dirFd, name, bytes, mode).renameOver(name);
  // Makes the rename itself last through a crash. If this throws, the new content is already in
  // place under `name`.
  fsyncDirectory(dirFd);
}

void createFileExclusivelyAt(int dirFd, const std::string& name, std::span<const uint8_t> bytes, mode_t mode) {
  requireSingleComponent(name, "renameat2");
  // A taken `name` throws AlreadyExists from here, outside the retry loop of writeTemporary(), so
  // the caller sees it at once and the temporary is removed.
  writeTemporary(dirFd, name, bytes, mode).renameWithoutReplacing(name);
  fsyncDirectory(dirFd);
}

void fsyncDirectory(int dirFd, DirectorySync sync) {
  // EINVAL means the descriptor's file system offers no such sync; that is tolerated unless the
  // caller requires it.
  if (fsyncRetrying(dirFd) != 0 && (errno != EINVAL || sync == DirectorySync::required))
    throwErrno("fsync", "directory", errno);
}

std::vector<uint8_t> readToEnd(int fd, size_t maxBytes, const std::string& name) {
  std::vector<uint8_t> bytes;
  struct stat st;
  // Only a hint to save reallocations, so a failure is ignored: a pipe, for one, has no useful
  // size. The cap keeps a huge file from reserving more than the limit.
  if (::fstat(fd, &st) == 0 && st.st_size > 0)
    bytes.reserve(static_cast<size_t>(std::min(static_cast<uintmax_t>(st.st_size), uintmax_t{maxBytes})));
  std::vector<uint8_t> chunk(kReadChunk);
  while (true) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno("read", name, errno);
    }
    if (n == 0) break;
    // Tested before the append, so `bytes` stays within maxBytes and the subtraction cannot wrap
    // around. Exactly maxBytes is accepted.
    if (static_cast<size_t>(n) > maxBytes - bytes.size()) throw FileError(FileErrorCode::TooLarge, "read", name);
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
  }
  return bytes;
}

std::vector<DirectoryEntry> listDirectoryAt(int dirFd) {
  // Opening "." anew gives the listing its own read position and leaves the caller's dirFd open; a
  // dup would share the position.
  UniqueFd own(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!own.valid()) throwErrno("openat", ".", errno);
  DIR* stream = ::fdopendir(own.get());
  if (stream == nullptr) throwErrno("fdopendir", ".", errno);
  own.release();  // closedir closes it
  const std::unique_ptr<DIR, int (*)(DIR*)> closer(stream, &::closedir);
  std::vector<DirectoryEntry> entries;
  while (true) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared each round because the push_back below may change it.
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") entries.push_back({std::string(name), entry->d_type});
  }
  if (errno != 0) throwErrno("readdir", ".", errno);
  return entries;
}

// dirFd is borrowed, not closed here, and has to stay open until the file is renamed or removed.
TemporaryFile::TemporaryFile(int dirFd, std::string name) : dirFd_(dirFd) {
  requireSingleComponent(name, "openat");
  // O_EXCL guarantees that the file is new. If the open fails, the constructor throws and no
  // destructor runs, so a file already under that name is not removed.
  fd_.reset(::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd_.valid()) throwErrno("openat", name, errno);
  name_ = std::move(name);
}

TemporaryFile::~TemporaryFile() {
  if (!name_.empty()) ::unlinkat(dirFd_, name_.c_str(), 0);
}

// Emptying the source's name_ leaves one object in charge of the file; otherwise the moved-from
// destructor would unlink it.
TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : dirFd_(other.dirFd_), name_(std::exchange(other.name_, {})), fd_(std::move(other.fd_)) {}

void TemporaryFile::setMode(mode_t mode) {
  // fchmod ignores the umask, so the mode is exactly the one asked for, unlike the mode given to
  // openat.
  if (::fchmod(fd_.get(), mode) != 0) throwErrno("fchmod", name_, errno);
}

void TemporaryFile::write(std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno("write", name_, errno);
    }
    if (n == 0) throw FileError(FileErrorCode::Io, "write (no progress)", name_);
    // One write may take only part of the bytes; the next round goes on from there.
    done += static_cast<size_t>(n);
  }
}

void TemporaryFile::sync() {
  if (fsyncRetrying(fd_.get()) != 0) throwErrno("fsync", name_, errno);
}

void TemporaryFile::close() {
  // Released first, so the descriptor is not closed a second time even when close fails. name_
  // stays set: the file can still be renamed, and is removed if it is not.
  if (::close(fd_.release()) != 0) throwErrno("close", name_, errno);
}

void TemporaryFile::renameOver(const std::string& target) {
  if (::renameat(dirFd_, name_.c_str(), dirFd_, target.c_str()) != 0) throwErrno("renameat", target, errno);
  // The temporary name is gone, so the destructor has nothing left to remove.
  name_.clear();
}

// Unlike the renames, this keeps name_: the file has two links until removeName() or the
// destructor takes the temporary one away. An existing target fails with AlreadyExists.
void TemporaryFile::linkAs(const std::string& target) {
  if (::linkat(dirFd_, name_.c_str(), dirFd_, target.c_str(), 0) != 0) throwErrno("linkat", target, errno);
}

void TemporaryFile::renameWithoutReplacing(const std::string& target) {
  if (::renameat2(dirFd_, name_.c_str(), dirFd_, target.c_str(), RENAME_NOREPLACE) == 0) {
    name_.clear();
    return;
  }
  const int err = errno;
  // A taken target gives EEXIST and is thrown here; only a missing ability to rename this way goes
  // on to the link.
  if (err != EINVAL && err != ENOSYS) throwErrno("renameat2", target, err);
  // The file system cannot rename without replacing: a hard link fails just as
  // atomically when the name is taken.
  linkAs(target);
  // The target holds the file now; a temporary name that something else removed in the
  // meantime (a sweep of leftover temporaries) is as good as removed here.
  if (::unlinkat(dirFd_, name_.c_str(), 0) != 0 && errno != ENOENT) throwErrno("unlinkat", name_, errno);
  name_.clear();
}

void TemporaryFile::removeName() {
  if (::unlinkat(dirFd_, name_.c_str(), 0) != 0) throwErrno("unlinkat", name_, errno);
  name_.clear();
}

void removeFileAt(int dirFd, const std::string& name) {
  requireSingleComponent(name, "unlinkat");
  // Flags of 0 remove a link itself rather than its target, and refuse a directory.
  if (::unlinkat(dirFd, name.c_str(), 0) != 0) throwErrno("unlinkat", name, errno);
}

bool isTemporaryNameFor(std::string_view candidate, const std::string& name) {
  const std::string prefix = temporaryPrefixFor(name);
  // For the name "a" the prefix is ".a.tmp-", 7 characters, so a candidate must have 23. Names
  // that share their first 200 bytes share a prefix, and so match each other's temporaries.
  if (candidate.size() != prefix.size() + 16 || !candidate.starts_with(prefix)) return false;
  const std::string_view digits = candidate.substr(prefix.size());
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Best effort: an entry that cannot be examined, breaks a rule of `check` or cannot be removed is
// left and not counted, and a directory that cannot be listed gives 0.
size_t sweepLeftoverFilesAt(int dirFd, const std::function<bool(std::string_view name)>& isLeftover,
                            const FileCheck& check, std::optional<std::chrono::seconds> untouchedFor) {
  const std::time_t now = std::time(nullptr);
  std::vector<DirectoryEntry> entries;
  try {
    entries = listDirectoryAt(dirFd);
  } catch (const FileError&) {
    return 0;
  }
  size_t removed = 0;
  for (const DirectoryEntry& entry : entries) {
    if (!isSingleComponent(entry.name) || !isLeftover(entry.name)) continue;
    struct stat st {};
    if (::fstatat(dirFd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (check.requireOwner && st.st_uid != ::geteuid()) continue;
    if (check.requireSingleLink && st.st_nlink != 1) continue;
    if (check.exactMode && (st.st_mode & 07777) != *check.exactMode) continue;
    // With 600 seconds, a file changed 599 seconds ago stays and one changed 600 seconds ago goes.
    // A modification time in the future gives a negative age, so that file stays too.
    if (untouchedFor && now - st.st_mtime < untouchedFor->count()) continue;
    if (::unlinkat(dirFd, entry.name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace tessaloom::files
