// Private files: every file the system stores (drafts, snapshots, receipts, ledgers) is
// read and written through these functions.
//
// - Directories are 0700 and owned by the effective user; files get their exact mode with
//   fchmod, never from the umask.
// - Symbolic links are never followed at the final component: names are opened with
//   openat(O_NOFOLLOW) from a directory descriptor.
// - Reads check type, owner, link count and size before reading, and read in chunks up
//   to the caller's limit (plain read, never mmap).
// - Writes go to a temporary file in the same directory, which is fsync'ed and renamed
//   over the target; then the directory is fsync'ed.
//
// Every failure throws FileError.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/files/FileError.h"
#include "platform/files/UniqueFd.h"

namespace tessaloom::files {

// Opens a directory by path. Only the final component is opened without following a
// symbolic link (IsSymlink); the components before it resolve normally, so a home or
// runtime directory reached through a link still works. Trailing slashes are ignored
// (they would otherwise make the kernel follow a final link); a final "." or ".." is
// InvalidName. "/" opens the root.
UniqueFd openDirectory(const std::string& path);

// Opens the directory `name` inside dirFd. name must be a single component: "", ".",
// "..", and names holding '/' or NUL are InvalidName.
UniqueFd openDirectoryAt(int dirFd, const std::string& name);

// Makes sure `path` is a directory owned by the effective user with mode exactly 0700.
// Missing components are created with mode 0700 (set with fchmod, whatever the umask).
// Existing components before the last are used as they are; the last one must not be a
// symbolic link (IsSymlink) and must be owned by the effective user (WrongOwner, and its
// mode is then left alone); its mode is set to exactly 0700.
void ensurePrivateDirectory(const std::string& path);
void ensurePrivateDirectoryAt(int dirFd, const std::string& name);

struct FileCheck {
  bool requireOwner = true;       // owned by the effective user (WrongOwner)
  bool requireSingleLink = true;  // exactly one hard link (TooManyLinks)
  std::optional<mode_t> exactMode = {};  // permission bits (07777) must equal this (WrongMode)
};

// fstat checks on an open descriptor: a regular file (NotRegularFile), then the checks
// FileCheck asks for.
void checkRegularFile(int fd, const FileCheck& check);

// Reads the whole regular file `name` inside dirFd. The size is checked against maxBytes
// before anything is read (TooLarge). A file that grows while being read fails with
// TooLarge once it passes maxBytes and with Io otherwise; one that ends early fails with
// Io: either way it changed while being read. A FIFO or device is NotRegularFile
// without blocking.
std::vector<uint8_t> readFileAt(int dirFd, const std::string& name, size_t maxBytes, const FileCheck& check = {});

// Replaces (or creates) `name` inside dirFd with exactly these bytes and mode: written to
// ".<name>.tmp-<random hex>" in the same directory, fsync'ed, renamed over the target,
// then the directory is fsync'ed. A symbolic link at `name` is refused (IsSymlink); a
// directory there fails the rename (NotRegularFile). On any failure the temporary file
// is removed. Readers see either the old file or the new one, never a mix.
void writeFileAtomicallyAt(int dirFd, const std::string& name, std::span<const uint8_t> bytes, mode_t mode = 0600);

// Like writeFileAtomicallyAt, but never replaces anything: if `name` exists (whatever it
// is, a link included) the call fails with AlreadyExists and leaves it alone. Of two
// processes creating the same name, exactly one succeeds.
void createFileExclusivelyAt(int dirFd, const std::string& name, std::span<const uint8_t> bytes, mode_t mode = 0600);

// fsync on a directory descriptor, so renames and unlinks inside it are durable. File
// systems that cannot sync a directory (EINVAL) are accepted as they are.
void fsyncDirectory(int dirFd);

// Removes the file `name` inside dirFd (NotFound when it is not there; a directory is
// NotRegularFile). Call fsyncDirectory afterwards if the removal must be durable.
void removeFileAt(int dirFd, const std::string& name);

}  // namespace tessaloom::files
