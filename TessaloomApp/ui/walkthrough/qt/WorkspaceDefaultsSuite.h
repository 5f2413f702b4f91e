// A defaults suite: the Bool settings of one named suite, kept in a property list named after
// the suite with ".plist" appended. A suite's name is an absolute path, so its file lies in
// the folder that path names. The file is read when the suite is opened (none yet reads as
// empty) and written whole, atomically, on every change. Removing the suite's persistent
// domain deletes the file and drops the values.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "TessaloomApp/ui/window/WorkspacePreferencesStore.h"
#include "platform/files/UniqueFd.h"

namespace tessaloom::ui::walkthrough {

class WorkspaceDefaultsSuite final : public window::WorkspacePreferencesStore {
 public:
  // The largest suite file that is read; a larger one reads as empty.
  static constexpr size_t kMaxFileBytes = 1 << 20;

  // The suite named `suiteName`, an absolute path whose folder must be a directory of this
  // user (its last component no link). None when the name is not absolute or the folder
  // cannot be used. A file that is missing, no link-free regular file of this user, or no
  // property list dictionary reads as empty; only its Bool values count.
  static std::unique_ptr<WorkspaceDefaultsSuite> open(const std::filesystem::path& suiteName);
  // The suite's property list: `suiteName` with ".plist" appended.
  static std::filesystem::path fileOf(const std::filesystem::path& suiteName);
  // Deletes the property list of the suite named `suiteName` when there is one (never
  // following a link); failures are ignored.
  static void removePersistentDomain(const std::filesystem::path& suiteName);

  const std::filesystem::path& suiteName() const { return suiteName_; }

  bool boolValue(const std::string& key, bool defaultValue) const override;
  // Keeps the value and writes the suite's file. Once the domain is removed the suite keeps
  // what it is told in memory only, so nothing of it is left behind.
  void setBool(const std::string& key, bool value) override;
  // Drops every value and deletes the suite's file.
  void removePersistentDomain();

 private:
  WorkspaceDefaultsSuite(std::filesystem::path suiteName, files::UniqueFd folder);
  void write() const;

  std::filesystem::path suiteName_;
  std::string fileName_;
  files::UniqueFd folder_;
  std::map<std::string, bool> values_;
  bool removed_ = false;
};

}  // namespace tessaloom::ui::walkthrough
