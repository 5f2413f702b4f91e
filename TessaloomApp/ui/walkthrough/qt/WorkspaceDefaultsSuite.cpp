/*
 * Keeps Bool settings in memory and mirrors them to a property list in a folder held open by its
 * descriptor. `open` checks the folder, the constructor reads the file through it, and `setBool`
 * rewrites the whole file until the domain is removed. Errors in reading or writing the file are
 * swallowed, so callers work on with the values in memory.
 */
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceDefaultsSuite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "platform/files/PrivateFiles.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::ui::walkthrough {

namespace fs = std::filesystem;

namespace {

// The folder of a suite: a directory of this user, opened without following a link at its
// last component; none otherwise.
files::UniqueFd openSuiteFolder(const fs::path& folder) {
  try {
    files::UniqueFd fd = files::openDirectory(folder.string());
    struct stat status {};
    // `fstat` examines the directory that was opened, not whatever the path names by now. The
    // empty descriptor returned on failure is what callers detect with `valid()`.
    if (::fstat(fd.get(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) return {};
    return fd;
  } catch (...) {
    return {};
  }
}

std::map<std::string, bool> readSuiteValues(int folder, const std::string& name) {
  std::map<std::string, bool> values;
  try {
    const std::vector<uint8_t> bytes = files::readFileAt(folder, name, WorkspaceDefaultsSuite::kMaxFileBytes);
    const plist::Value root = plist::read(bytes);
    if (const plist::Dictionary* dictionary = root.asDictionary()) {
      for (const auto& [key, value] : *dictionary) {
        // Values of other types are skipped, and as `write` stores just this map, they are gone
        // from the file after the next change.
        if (const bool* flag = value.asBoolean()) values[key] = *flag;
      }
    }
  } catch (...) {
    // Missing, unreadable or no property list: the suite starts empty.
  }
  return values;
}

}  // namespace

std::unique_ptr<WorkspaceDefaultsSuite> WorkspaceDefaultsSuite::open(const fs::path& suiteName) {
  // An absolute path that ends in a slash, such as `/a/b/`, has no file name and is refused too.
  if (!suiteName.is_absolute() || !suiteName.has_filename()) return nullptr;
  files::UniqueFd folder = openSuiteFolder(suiteName.parent_path());
  if (!folder.valid()) return nullptr;
  return std::unique_ptr<WorkspaceDefaultsSuite>(new WorkspaceDefaultsSuite(suiteName, std::move(folder)));
}

fs::path WorkspaceDefaultsSuite::fileOf(const fs::path& suiteName) {
  fs::path file = suiteName;
  // Appended rather than set as the extension: `/a/my.suite` gives `/a/my.suite.plist`, not
  // `/a/my.plist`.
  file += ".plist";
  return file;
}

// Does not reach a suite object that is open: it keeps its values and creates the file again at
// its next `setBool`.
void WorkspaceDefaultsSuite::removePersistentDomain(const fs::path& suiteName) {
  if (!suiteName.is_absolute() || !suiteName.has_filename()) return;
  const files::UniqueFd folder = openSuiteFolder(suiteName.parent_path());
  if (!folder.valid()) return;
  try {
    // Unlinking never follows a link: a link in the file's place goes, not what it names.
    files::removeFileAt(folder.get(), fileOf(suiteName).filename().string());
  } catch (...) {
  }
}

// The file is read while `values_` is initialised, which needs `fileName_` and `folder_` to be
// declared before it in the class.
WorkspaceDefaultsSuite::WorkspaceDefaultsSuite(fs::path suiteName, files::UniqueFd folder)
    : suiteName_(std::move(suiteName)),
      fileName_(fileOf(suiteName_).filename().string()),
      folder_(std::move(folder)),
      values_(readSuiteValues(folder_.get(), fileName_)) {}

bool WorkspaceDefaultsSuite::boolValue(const std::string& key, bool defaultValue) const {
  const auto found = values_.find(key);
  return found == values_.end() ? defaultValue : found->second;
}

void WorkspaceDefaultsSuite::setBool(const std::string& key, bool value) {
  values_[key] = value;
  if (!removed_) write();
}

void WorkspaceDefaultsSuite::removePersistentDomain() {
  values_.clear();
  // Stays set even if the deletion below fails, so later values are not written in either case.
  removed_ = true;
  try {
    files::removeFileAt(folder_.get(), fileName_);
  } catch (...) {
  }
}

void WorkspaceDefaultsSuite::write() const {
  plist::Dictionary dictionary;
  for (const auto& [key, value] : values_) dictionary.set(key, plist::Value(value));
  try {
    files::writeFileAtomicallyAt(folder_.get(), fileName_, plist::writeBinary(plist::Value(std::move(dictionary))));
  } catch (...) {
    // The value stays for this session; the file keeps what it had.
  }
}

}  // namespace tessaloom::ui::walkthrough
