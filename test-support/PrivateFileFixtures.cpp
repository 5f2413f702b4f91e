/*
 * Creates and disturbs real files through POSIX calls, so that a test can meet exact modes,
 * growing files and moved timestamps. Failed calls end in fail(), which throws with the current
 * errno. Text is written through writeAll, and UniqueFd holds the descriptors so that a throw
 * still closes them. The umask and the descriptor table belong to the whole process, so the
 * helpers that use them are affected by other threads too.
 */
#include "test-support/PrivateFileFixtures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tessaloom::testing {
namespace {

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// One write may take fewer bytes than asked, so the loop goes on from `done`: 10 bytes accepted as
// 6 and then 4 need two rounds. Empty input makes no call.
void writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) fail("write");
    done += static_cast<size_t>(n);
  }
}

}  // namespace

bool runningAsRoot() { return ::geteuid() == 0; }

void writeFileWithMode(const std::filesystem::path& path, const std::string& bytes, mode_t mode) {
  files::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) fail("open " + path.string());
  writeAll(fd.get(), bytes);
  // The mode given to open passes through the umask and is ignored for an existing file, so only
  // this call sets the exact one. The descriptor is already open for writing, so even 0400 does
  // not keep the bytes out.
  if (::fchmod(fd.get(), mode) != 0) fail("fchmod");
}

void writeSparseFile(const std::filesystem::path& path, off_t size) {
  writeFileWithMode(path, "");
  if (::truncate(path.c_str(), size) != 0) fail("truncate");
}

void appendToFile(const std::filesystem::path& path, const std::string& bytes) {
  files::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (!fd.valid()) fail("open " + path.string());
  writeAll(fd.get(), bytes);
}

void moveChangeTime(const std::filesystem::path& path) {
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) fail("stat");
  const mode_t mode = before.st_mode & 07777;
  // The change time has the file system's clock granularity: repeat until it moves.
  for (;;) {
    // Flips the group-read bit and restores it: 0600 becomes 0640, then 0600 again.
    if (::chmod(path.c_str(), mode ^ 0040) != 0 || ::chmod(path.c_str(), mode) != 0) fail("chmod");
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0) fail("stat");
    if (now.st_ctim.tv_sec != before.st_ctim.tv_sec || now.st_ctim.tv_nsec != before.st_ctim.tv_nsec) return;
  }
}

void rewriteInPlace(const std::filesystem::path& path) {
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) fail("stat");
  files::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd.valid()) fail("open " + path.string());
  // The modification time has the file system's clock granularity: repeat until it moves.
  for (char fill = 'a';; fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1)) {
    const std::string bytes(static_cast<size_t>(before.st_size), fill);
    if (::pwrite(fd.get(), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) fail("pwrite");
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0) fail("fstat");
    if (now.st_mtim.tv_sec != before.st_mtim.tv_sec || now.st_mtim.tv_nsec != before.st_mtim.tv_nsec) return;
  }
}

size_t openDescriptorCount() {
  size_t count = 0;
  // The iterator itself holds a descriptor on this folder while it runs, and that one is counted
  // too, so compare two counts with each other.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

ScopedUmask::ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
ScopedUmask::~ScopedUmask() { ::umask(previous_); }

files::UniqueFd openDirectory(const std::filesystem::path& path) {
  files::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) fail("open " + path.string());
  return fd;
}

PrivateWorkDir::PrivateWorkDir() {
  if (::chmod(temp_.path().c_str(), 0700) != 0) fail("chmod");
  // fd_ is declared after temp_, so it closes before temp_ is destroyed.
  fd_ = openDirectory(temp_.path());
}

}  // namespace tessaloom::testing
