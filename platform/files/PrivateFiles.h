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

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
  bool requireOwner = true;              // owned by the effective user (WrongOwner)
  bool requireSingleLink = true;         // exactly one hard link (TooManyLinks)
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

// What a directory fsync may leave undone.
enum class DirectorySync {
  bestEffort,  // a file system that cannot sync a directory (EINVAL) is accepted as it is
  required,    // that fails too
};

// fsync on a directory descriptor, so renames and unlinks inside it are durable. An
// interrupted fsync is retried.
void fsyncDirectory(int dirFd, DirectorySync sync = DirectorySync::bestEffort);

// Reads an open descriptor to its end, in chunks: TooLarge as soon as more than maxBytes
// have arrived. Unlike readFileAt it does not compare what it read with the size fstat
// reported; the caller decides what a file that changed meanwhile means. `name` only
// labels the errors.
std::vector<uint8_t> readToEnd(int fd, size_t maxBytes, const std::string& name);

struct DirectoryEntry {
  std::string name;
  unsigned char type;  // d_type; DT_UNKNOWN when the file system does not say
};

// The entries of the directory open as dirFd, without "." and "..", in the order the
// file system lists them. Read through a descriptor of its own, so dirFd's position is
// left alone.
std::vector<DirectoryEntry> listDirectoryAt(int dirFd);

// A file written under a temporary name inside a directory and then put in place whole,
// for stores whose write sequence (names, checks between the steps, what replaces and
// what must not) is their own; writeFileAtomicallyAt and createFileExclusivelyAt are
// built from it. Each step is one call, so a caller can check or map errors between
// them. Until the temporary name is renamed away or removed, dropping the object
// unlinks it; the descriptor stays open until close or the object is dropped.
class TemporaryFile {
 public:
  // Creates `name` (a single component) inside dirFd exclusively and without following a
  // link, with mode 0600 less the umask: AlreadyExists when the name is taken.
  TemporaryFile(int dirFd, std::string name);
  ~TemporaryFile();
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const noexcept { return fd_.get(); }
  const std::string& name() const noexcept { return name_; }

  // fchmod to exactly `mode`; after renameOver it applies to the file at the target.
  void setMode(mode_t mode);
  // Writes every byte (a write that makes no progress is Io).
  void write(std::span<const uint8_t> bytes);
  // fsync; an interrupted fsync is retried.
  void sync();
  // Closes the descriptor, reporting a failing close.
  void close();

  // renameat over `target`, replacing whatever is there; the temporary name is gone.
  void renameOver(const std::string& target);
  // A hard link at `target`, which never replaces anything: AlreadyExists when the name
  // is taken (whatever it is, a link included). The temporary name stays until
  // removeName or the object is dropped.
  void linkAs(const std::string& target);
  // renameat2 with RENAME_NOREPLACE, or where the file system cannot do that, linkAs
  // and then the removal of the temporary name (already gone counts as removed): either
  // way AlreadyExists when `target` is taken.
  void renameWithoutReplacing(const std::string& target);
  // Unlinks the temporary name now, reporting a failure.
  void removeName();

 private:
  int dirFd_;
  std::string name_;  // empty once renamed away or removed
  UniqueFd fd_;
};

// Removes the file `name` inside dirFd (NotFound when it is not there; a directory is
// NotRegularFile). Call fsyncDirectory afterwards if the removal must be durable.
void removeFileAt(int dirFd, const std::string& name);

// Whether `candidate` is a name writeFileAtomicallyAt gives its temporary for `name`:
// ".<name>.tmp-" and 16 lowercase hexadecimal digits (`name` cut as the writer cuts it).
bool isTemporaryNameFor(std::string_view candidate, const std::string& name);

// The sweep of what interrupted writes leave behind: removes each entry of the directory
// whose name `isLeftover` accepts and that is a regular file (a link is never followed)
// passing `check` (owner, single link, exact mode) and, when `untouchedFor` is given, not
// modified for at least that long: a writer still at work (another process that shares
// the folder) keeps its temporary. Everything else stays. Never throws for the files: one
// that cannot be examined or removed stays; a directory that cannot be listed leaves all.
// The number of files removed.
size_t sweepLeftoverFilesAt(int dirFd, const std::function<bool(std::string_view name)>& isLeftover,
                            const FileCheck& check, std::optional<std::chrono::seconds> untouchedFor = std::nullopt);

}  // namespace tessaloom::files
