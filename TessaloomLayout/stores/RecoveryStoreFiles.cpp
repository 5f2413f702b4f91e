// The file layer of the recovery snapshot store: descriptor-relative opens without
// following links, privacy and local-volume checks, bounded reads, writes that never
// replace, atomic replacement, and the sweep of temporaries left by interrupted writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <exception>
#include <new>
#include <utility>

#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"
#include "platform/files/PrivateFiles.h"

namespace tessaloom::stores {

using namespace model;

using files::UniqueFd;
using Code = RecoverySnapshotStoreError::Case;

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// The folders above the root are only passed through: O_PATH needs search permission on
// them, not read permission (a home folder of mode 0711 is common).
constexpr int kPassThroughFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr std::string_view kRecoveryTemporaryPrefix = ".tmp-";

[[noreturn]] void failRecoveryFile(Code code) { throw RecoverySnapshotStoreError(code); }

// Runs steps of the file layer whose every failure is an ioFailure.
template <class Steps>
void ioSteps(Steps&& steps) {
  try {
    steps();
  } catch (const files::FileError&) {
    failRecoveryFile(Code::ioFailure);
  }
}

// The one translation of system-call errors. ENOTDIR is a symbolic link in the way when
// the named entry, examined without following links, is one.
RecoverySnapshotStoreError translated(int error, int directory, const std::string& name,
                                      bool refineNotDirectory = true) {
  switch (error) {
    case EPERM:
    case EACCES: return RecoverySnapshotStoreError(Code::privateDirectoryRequired);
    case ELOOP: return RecoverySnapshotStoreError(Code::symlinkDetected);
    case ENOTDIR: {
      struct stat status {};
      if (refineNotDirectory && ::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(status.st_mode)) {
        return RecoverySnapshotStoreError(Code::symlinkDetected);
      }
      return RecoverySnapshotStoreError(Code::ioFailure);
    }
    default: return RecoverySnapshotStoreError(Code::ioFailure);
  }
}

bool isPrivateFile(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 07777) == 0600 &&
         status.st_nlink == 1;
}

void requirePrivateFile(int fd) {
  try {
    files::checkRegularFile(fd, {.exactMode = 0600});
  } catch (const files::FileError& error) {
    // Only a failing fstat carries an error number; the rest are refusals.
    failRecoveryFile(error.errorNumber() != 0 ? Code::ioFailure : Code::privateFileRequired);
  }
}

void requirePrivateDirectory(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) failRecoveryFile(Code::ioFailure);
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 07777) != 0700) {
    failRecoveryFile(Code::privateDirectoryRequired);
  }
}

// The non-empty components of the standardised absolute path.
std::vector<std::string> rootComponents(const std::filesystem::path& root) {
  const std::string& raw = root.native();
  if (raw.empty() || raw.front() != '/' || raw.find('\0') != std::string::npos) failRecoveryFile(Code::invalidRoot);
  const std::string normal = root.lexically_normal().native();
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= normal.size()) {
    size_t end = normal.find('/', start);
    if (end == std::string::npos) end = normal.size();
    if (end > start) components.push_back(normal.substr(start, end - start));
    start = end + 1;
  }
  if (components.empty()) failRecoveryFile(Code::invalidRoot);
  return components;
}

// Opens `name` inside `parent` as a directory; creates it with mode 0700 when it is
// missing and `create` is true, and then makes the new entry durable.
std::optional<UniqueFd> openOrCreateDirectory(int parent, const std::string& name, bool create) {
  UniqueFd directory(::openat(parent, name.c_str(), kDirectoryFlags));
  if (directory.valid()) return directory;
  const int openError = errno;
  if (openError != ENOENT) throw translated(openError, parent, name);
  if (!create) return std::nullopt;

  const bool created = ::mkdirat(parent, name.c_str(), 0700) == 0;
  if (!created && errno != EEXIST) throw translated(errno, parent, name, false);
  directory.reset(::openat(parent, name.c_str(), kDirectoryFlags));
  if (!directory.valid()) throw translated(errno, parent, name, false);
  if (created) {
    if (::fchmod(directory.get(), 0700) != 0) throw translated(errno, parent, name, false);
    // The parent may be held only to pass through: it is opened for the flush.
    UniqueFd syncable(::openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!syncable.valid()) throw translated(errno, parent, name, false);
    try {
      files::fsyncDirectory(syncable.get(), files::DirectorySync::required);
    } catch (const files::FileError& error) {
      throw translated(error.errorNumber(), parent, name, false);
    }
  }
  return directory;
}

std::string temporaryName() {
  try {
    return std::string(kRecoveryTemporaryPrefix) + crypto::Uuid::random().text();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    failRecoveryFile(Code::ioFailure);
  }
}

files::TemporaryFile createTemporary(int directory) {
  const std::string name = temporaryName();
  try {
    return files::TemporaryFile(directory, name);
  } catch (const files::FileError& error) {
    throw translated(error.errorNumber(), directory, name);
  }
}

// Steps 1 to 4 of writing a new file: a fresh exclusive temporary, mode 0600, the
// bytes, a flush. Dropped before it is put in place, the temporary is removed.
files::TemporaryFile writeTemporary(std::span<const uint8_t> data, int directory) {
  files::TemporaryFile temporary = createTemporary(directory);
  ioSteps([&] { temporary.setMode(0600); });
  requirePrivateFile(temporary.fd());
  ioSteps([&] {
    temporary.write(data);
    temporary.sync();
    temporary.close();
  });
  return temporary;
}

}  // namespace

FileRecoverySnapshotStore::FileRecoverySnapshotStore(std::filesystem::path root, FileSystemTypeQuery fileSystemType)
    : root_(std::move(root)), fileSystemType_(std::move(fileSystemType)) {}

std::optional<uint32_t> FileRecoverySnapshotStore::queryFileSystemType(int fd) {
  struct statfs status {};
  if (::fstatfs(fd, &status) != 0) return std::nullopt;
  return static_cast<uint32_t>(status.f_type);
}

bool FileRecoverySnapshotStore::isNetworkFileSystem(uint32_t fileSystemType) {
  static constexpr uint32_t kNetworkTypes[] = {
      0x6969,      // NFS (versions 2 to 4)
      0x517B,      // SMB (smbfs)
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2 / SMB3
      0x5346414F,  // AFS (OpenAFS)
      0x6B414653,  // AFS (kernel kAFS)
      0x73757245,  // Coda
      0x564C,      // NCP (NetWare)
      0x01021997,  // 9P
      0x00C36400,  // Ceph
  };
  return std::find(std::begin(kNetworkTypes), std::end(kNetworkTypes), fileSystemType) != std::end(kNetworkTypes);
}

std::optional<UniqueFd> FileRecoverySnapshotStore::openRoot(bool create) const {
  const std::vector<std::string> components = rootComponents(root_);

  UniqueFd parent(::open("/", kPassThroughFlags));
  if (!parent.valid()) throw translated(errno, AT_FDCWD, "/");
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    UniqueFd next(::openat(parent.get(), components[i].c_str(), kPassThroughFlags));
    if (!next.valid()) {
      const int error = errno;
      if (error == ENOENT && !create) return std::nullopt;
      throw translated(error, parent.get(), components[i]);
    }
    parent = std::move(next);
  }

  std::optional<UniqueFd> root = openOrCreateDirectory(parent.get(), components.back(), create);
  parent.reset();
  if (!root) return std::nullopt;
  requirePrivateDirectory(root->get());
  const std::optional<uint32_t> type =
      fileSystemType_ ? fileSystemType_(root->get()) : queryFileSystemType(root->get());
  if (!type) failRecoveryFile(Code::ioFailure);
  if (isNetworkFileSystem(*type)) failRecoveryFile(Code::nonLocalStorage);
  return root;
}

std::optional<UniqueFd> FileRecoverySnapshotStore::openDeviceDirectory(int rootFd, const DeviceLayoutIdentity& identity,
                                                                       bool create) {
  std::optional<UniqueFd> directory = openOrCreateDirectory(rootFd, deviceNamespace(identity), create);
  if (directory) requirePrivateDirectory(directory->get());
  return directory;
}

std::vector<uint8_t> FileRecoverySnapshotStore::readPrivateFile(const std::string& name, int directory,
                                                                size_t maxBytes) {
  UniqueFd file(::openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!file.valid()) {
    if (errno == ENOENT) failRecoveryFile(Code::snapshotNotFound);
    throw translated(errno, directory, name);
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) failRecoveryFile(Code::ioFailure);
  if (!isPrivateFile(status)) failRecoveryFile(Code::privateFileRequired);
  const auto size = static_cast<uint64_t>(status.st_size);
  if (size < 1 || size > maxBytes) failRecoveryFile(Code::snapshotTooLarge);

  std::vector<uint8_t> data;
  try {
    data = files::readToEnd(file.get(), maxBytes, name);
  } catch (const files::FileError& error) {
    failRecoveryFile(error.errorCase() == files::FileErrorCode::TooLarge ? Code::snapshotTooLarge : Code::ioFailure);
  }
  if (data.size() != size) failRecoveryFile(Code::corruptSnapshot);
  return data;
}

void FileRecoverySnapshotStore::createPrivateFile(std::span<const uint8_t> data, const std::string& name,
                                                  int directory) {
  files::TemporaryFile temporary = writeTemporary(data, directory);
  // Renamed into place without replacing anything, in one step: the record never has a
  // second link, so a writer killed at any point leaves either no record (and a
  // temporary the sweeps remove) or the whole record. Where the file system cannot
  // rename without replacing, the temporary is linked to the name and then unlinked.
  try {
    temporary.renameWithoutReplacing(name);
  } catch (const files::FileError& error) {
    if (error.operation() == "unlinkat") {
      // The record is linked in place, but its temporary name could not be removed.
      failRecoveryFile(Code::ioFailure);
    } else if (error.errorNumber() == EEXIST) {
      struct stat status {};
      if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
        failRecoveryFile(Code::symlinkDetected);
      }
      failRecoveryFile(Code::snapshotAlreadyExists);
    } else {
      throw translated(error.errorNumber(), directory, name);
    }
  }
  ioSteps([&] { files::fsyncDirectory(directory, files::DirectorySync::required); });
}

void FileRecoverySnapshotStore::replacePrivateFile(std::span<const uint8_t> data, const std::string& name,
                                                   int directory) {
  struct stat status {};
  if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) failRecoveryFile(Code::snapshotNotFound);
    throw translated(errno, directory, name);
  }
  if (S_ISLNK(status.st_mode)) failRecoveryFile(Code::symlinkDetected);
  if (!isPrivateFile(status)) failRecoveryFile(Code::privateFileRequired);

  files::TemporaryFile temporary = writeTemporary(data, directory);
  try {
    temporary.renameOver(name);
  } catch (const files::FileError& error) {
    throw translated(error.errorNumber(), directory, name);
  }
  ioSteps([&] { files::fsyncDirectory(directory, files::DirectorySync::required); });
}

void FileRecoverySnapshotStore::requireNameAbsent(const std::string& name, int directory) {
  struct stat status {};
  if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return;
    throw translated(errno, directory, name);
  }
  if (S_ISLNK(status.st_mode)) failRecoveryFile(Code::symlinkDetected);
  failRecoveryFile(Code::snapshotAlreadyExists);
}

std::vector<std::string> FileRecoverySnapshotStore::listDirectory(int directory) {
  // Listed through the descriptor already checked, not by path, so the listing is of
  // that directory even if a path component is swapped meanwhile.
  std::vector<std::string> names;
  ioSteps([&] {
    for (files::DirectoryEntry& entry : files::listDirectoryAt(directory)) names.push_back(std::move(entry.name));
  });
  std::sort(names.begin(), names.end());
  return names;
}

void FileRecoverySnapshotStore::removeStaleTemporaryFiles(int directory) {
  std::vector<std::string> names;
  try {
    names = listDirectory(directory);
  } catch (const RecoverySnapshotStoreError&) {
    return;
  }
  const time_t now = ::time(nullptr);
  for (const std::string& name : names) {
    if (!name.starts_with(kRecoveryTemporaryPrefix)) continue;
    const std::string_view id = std::string_view(name).substr(kRecoveryTemporaryPrefix.size());
    auto uuid = crypto::Uuid::parse(id);
    if (!uuid || uuid->text() != id) continue;
    struct stat status {};
    if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 07777) != 0600) continue;
    // A temporary with a second link was linked to its record by a write that linked and
    // then unlinked (a file system without an exclusive rename) and was interrupted in
    // between: the record is complete, and removing this name at once gives it back its
    // single link, which every read requires. Any other temporary may still be being
    // written, so it waits until it is stale.
    if (status.st_nlink < 2 && now - status.st_mtime < kStaleTemporaryAge.count()) continue;
    ::unlinkat(directory, name.c_str(), 0);
  }
}

}  // namespace tessaloom::stores
