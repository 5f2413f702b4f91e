// Real files and folders for the tests of the workers' private-file rules: exact modes,
// foreign owners, growth and attribute changes while a file is being read.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/files/UniqueFd.h"
#include "test-support/TempDir.h"

namespace tessaloom::testing {

// The user id that owns nothing of ours: the customary "nobody".
inline constexpr uid_t kForeignUid = 65534;

// Whether the process may give files away with chown.
bool runningAsRoot();

// Writes bytes to a new or truncated file and then sets exactly `mode`, whatever the
// file-creation mask.
void writeFileWithMode(const std::filesystem::path& path, const std::string& bytes, mode_t mode = 0600);

// Makes `path` a sparse file of `size` zero bytes with mode 0600.
void writeSparseFile(const std::filesystem::path& path, off_t size);

// Appends bytes through a descriptor of its own.
void appendToFile(const std::filesystem::path& path, const std::string& bytes);

// Moves the file's status-change time without leaving any other trace: its mode is
// changed and put back until the change time differs from what it was.
void moveChangeTime(const std::filesystem::path& path);

// Overwrites the file's bytes in place with others of the same length, repeating until its
// modification time moves: a rewrite that leaves the size alone.
void rewriteInPlace(const std::filesystem::path& path);

// Opens a folder for relative access; throws std::system_error.
files::UniqueFd openDirectory(const std::filesystem::path& path);

// How many descriptors the process has open.
size_t openDescriptorCount();

// Sets the file-creation mask and puts the previous one back when dropped.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

// A temporary work directory with permission bits exactly 0700 and its open descriptor.
class PrivateWorkDir {
 public:
  PrivateWorkDir();
  const std::filesystem::path& path() const { return temp_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return temp_ / name; }
  int fd() const { return fd_.get(); }

 private:
  TempDir temp_;
  files::UniqueFd fd_;
};

}  // namespace tessaloom::testing
