#include "platform/files/PrivateFiles.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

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

bool isSymlinkAt(int dirFd, const std::string& name) {
  struct stat st;
  return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

struct stat statOrThrow(int fd, const std::string& name) {
  struct stat st;
  if (::fstat(fd, &st) != 0) throwErrno("fstat", name, errno);
  return st;
}

struct stat checkedStat(int fd, const FileCheck& check, const std::string& name) {
  const struct stat st = statOrThrow(fd, name);
  if (!S_ISREG(st.st_mode)) throw FileError(FileErrorCode::NotRegularFile, "fstat", name);
  if (check.requireOwner && st.st_uid != ::geteuid()) throw FileError(FileErrorCode::WrongOwner, "fstat", name);
  if (check.requireSingleLink && st.st_nlink != 1) throw FileError(FileErrorCode::TooManyLinks, "fstat", name);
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
  if (::mkdirat(dirFd, name.c_str(), 0700) != 0 && errno != EEXIST) throwErrno("mkdirat", name, errno);
  UniqueFd fd = openDirectoryAt(dirFd, name);
  const struct stat st = statOrThrow(fd.get(), name);
  if (st.st_uid != ::geteuid()) throw FileError(FileErrorCode::WrongOwner, "fstat", name);
  if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) throwErrno("fchmod", name, errno);
  return fd;
}

std::string temporaryNameFor(const std::string& name) {
  unsigned char random[8];
  if (RAND_bytes(random, sizeof random) != 1) throw FileError(FileErrorCode::Io, "RAND_bytes", name);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : random) {
    hex += kHex[b >> 4];
    hex += kHex[b & 0xF];
  }
  return "." + name.substr(0, kNameInTemporaryMax) + ".tmp-" + hex;
}

void writeAll(int fd, std::span<const uint8_t> bytes, const std::string& name) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno("write", name, errno);
    }
    done += static_cast<size_t>(n);
  }
}

// Creates a fresh temporary file next to `name` holding the bytes with the exact mode,
// synced to disk. Returns its name; on failure nothing is left behind.
std::string writeTemporary(int dirFd, const std::string& name, std::span<const uint8_t> bytes, mode_t mode) {
  std::string temporary;
  UniqueFd fd;
  for (int attempt = 1; !fd.valid(); ++attempt) {
    temporary = temporaryNameFor(name);
    fd.reset(::openat(dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid() && (errno != EEXIST || attempt == kTemporaryAttempts)) throwErrno("openat", temporary, errno);
  }
  try {
    if (::fchmod(fd.get(), mode) != 0) throwErrno("fchmod", temporary, errno);
    writeAll(fd.get(), bytes, temporary);
    if (::fsync(fd.get()) != 0) throwErrno("fsync", temporary, errno);
  } catch (...) {
    ::unlinkat(dirFd, temporary.c_str(), 0);
    throw;
  }
  return temporary;
}

}  // namespace

UniqueFd openDirectory(const std::string& path) {
  const SplitPath split = splitPath(path);
  if (split.parent == "/" && split.last.empty()) {
    UniqueFd fd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) throwErrno("open", path, errno);
    return fd;
  }
  if (split.last.empty()) throw FileError(FileErrorCode::InvalidName, "open", path);
  const UniqueFd parent = openLookupDirectory(split.parent);
  return openDirectoryAt(parent.get(), split.last);
}

UniqueFd openDirectoryAt(int dirFd, const std::string& name) {
  requireSingleComponent(name, "openat");
  UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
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

  UniqueFd dir = openLookupDirectory(split.parent.front() == '/' ? "/" : ".");
  size_t start = 0;
  while (start < split.parent.size()) {
    size_t end = split.parent.find('/', start);
    if (end == std::string::npos) end = split.parent.size();
    const std::string component = split.parent.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;

    UniqueFd next(::openat(dir.get(), component.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!next.valid()) {
      if (errno != ENOENT || component == "..") throwErrno("openat", component, errno);
      next = makePrivateDirectoryAt(dir.get(), component);
    }
    dir = std::move(next);
  }
  makePrivateDirectoryAt(dir.get(), split.last);
}

void ensurePrivateDirectoryAt(int dirFd, const std::string& name) { makePrivateDirectoryAt(dirFd, name); }

void checkRegularFile(int fd, const FileCheck& check) {
  checkedStat(fd, check, "descriptor " + std::to_string(fd));
}

std::vector<uint8_t> readFileAt(int dirFd, const std::string& name, size_t maxBytes, const FileCheck& check) {
  requireSingleComponent(name, "openat");
  // O_NONBLOCK so that opening a FIFO cannot wait for a writer; it is cleared once the
  // descriptor is known to be a regular file.
  UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) throwErrno("openat", name, errno);
  const struct stat st = checkedStat(fd.get(), check, name);
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) throwErrno("fcntl", name, errno);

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
  const std::string temporary = writeTemporary(dirFd, name, bytes, mode);
  if (::renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(dirFd, temporary.c_str(), 0);
    throwErrno("renameat", name, err);
  }
  fsyncDirectory(dirFd);
}

void createFileExclusivelyAt(int dirFd, const std::string& name, std::span<const uint8_t> bytes, mode_t mode) {
  requireSingleComponent(name, "renameat2");
  const std::string temporary = writeTemporary(dirFd, name, bytes, mode);
  if (::renameat2(dirFd, temporary.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE) != 0) {
    const int err = errno;
    if (err != EINVAL && err != ENOSYS) {
      ::unlinkat(dirFd, temporary.c_str(), 0);
      throwErrno("renameat2", name, err);
    }
    // The file system cannot rename without replacing: a hard link fails just as
    // atomically when the name is taken.
    if (::linkat(dirFd, temporary.c_str(), dirFd, name.c_str(), 0) != 0) {
      const int linkErr = errno;
      ::unlinkat(dirFd, temporary.c_str(), 0);
      throwErrno("linkat", name, linkErr);
    }
    if (::unlinkat(dirFd, temporary.c_str(), 0) != 0) throwErrno("unlinkat", temporary, errno);
  }
  fsyncDirectory(dirFd);
}

void fsyncDirectory(int dirFd) {
  if (::fsync(dirFd) != 0 && errno != EINVAL) throwErrno("fsync", "directory", errno);
}

void removeFileAt(int dirFd, const std::string& name) {
  requireSingleComponent(name, "unlinkat");
  if (::unlinkat(dirFd, name.c_str(), 0) != 0) throwErrno("unlinkat", name, errno);
}

}  // namespace tessaloom::files
