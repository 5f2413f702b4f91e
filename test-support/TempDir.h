// A private temporary folder that is removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <string>

namespace tessaloom::testing {

class TempDir {
 public:
  // In the system's temporary folder.
  TempDir();
  // Beside the running test program rather than in the system's temporary folder, for files
  // the code under test must trust as installed (platform/files/InstalledFileTrust.h): the
  // temporary folder TMPDIR names may be one that others can write and that is not sticky,
  // which leaves nothing below it trusted; the build's own folders are the user's.
  static TempDir besideProgram();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  explicit TempDir(const std::filesystem::path& base);

  std::filesystem::path path_;
};

// Writes bytes to a file (mode 0600), replacing it.
void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);

}  // namespace tessaloom::testing
