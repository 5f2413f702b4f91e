/*
 * Makes uniquely named folders, deletes them with their contents on destruction, and writes and
 * reads whole files. Each public way to make a folder ends in the constructor that takes a base,
 * which must already exist because mkdtemp creates just the last path component.
 */
#include "test-support/TempDir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace tessaloom::testing {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& base) {
  // mkdtemp overwrites the six X characters in place, so the template must be a writable string
  // and path_ is set after the call.
  std::string folder = base / "tessaloom-test-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = folder;
}

TempDir TempDir::besideProgram() {
  const std::filesystem::path base = std::filesystem::canonical("/proc/self/exe").parent_path() / "test-folders";
  // The shared parent outlives each TempDir, so finding it already there is normal.
  if (::mkdir(base.c_str(), 0755) != 0 && errno != EEXIST) {
    throw std::system_error(errno, std::generic_category(), "mkdir " + base.string());
  }
  return TempDir(base);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave folders without write or search bits behind; restore them first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Runs before the increment descends into the folder. Links are skipped because chmod would
    // follow them to a target that may lie outside.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + path.string());
  size_t done = 0;
  // write may take fewer bytes than asked: if it takes 4 of 10, the next call starts at offset 4
  // with 6 left.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      ::close(fd);
      throw std::system_error(errno, std::generic_category(), "write");
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tessaloom::testing
