// A defaults suite: the settings of one named suite, kept in a property list named after the
// suite with ".plist" appended. A suite's name is an absolute path, so its file lies in the
// folder that path names. The file is read when the suite is opened (none yet reads as
// empty) and written whole, atomically, with mode 0600, on every change. A change whose
// file cannot be written (a full disk, a folder that cannot be written, a link in the
// file's place) is not kept: the suite holds what it held before and reports the failure
// to its save-failure handler. Opening a suite removes the temporaries that writes killed
// midway left in its folder. Removing the suite's persistent domain deletes the file and
// drops the values.
//
// The application's standard store is the suite "com.tessaloom.Tessaloom" in the user's
// configuration folder; each practice session has a suite of its own.
#pragma once

#include <chrono>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/defaults/UserDefaultsStore.h"
#include "platform/files/UniqueFd.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::defaults {

class DefaultsSuite final : public UserDefaultsStore {
 public:
  // The largest suite file that is read; a larger one reads as empty.
  static constexpr size_t kMaxFileBytes = 1 << 20;
  // The name of the standard suite inside the configuration folder.
  static constexpr const char* kStandardSuiteName = "com.tessaloom.Tessaloom";

  // The suite named `suiteName`, an absolute path whose folder must be a directory of this
  // user (its last component no link). None when the name is not absolute or the folder
  // cannot be used. A file that is missing, no link-free regular file of this user, or no
  // property list dictionary reads as empty. The suite's own leftover temporaries in the
  // folder (private files of this user named as writeFileAtomicallyAt names them, untouched
  // for kLeftoverTemporaryAge) are removed; a younger one may be another instance's save
  // under way.
  static std::unique_ptr<DefaultsSuite> open(const std::filesystem::path& suiteName);
  // How long a temporary must lie untouched before an opening counts it a leftover of an
  // interrupted write (as the recovery store does).
  static constexpr std::chrono::seconds kLeftoverTemporaryAge{10 * 60};
  // The standard store: the suite kStandardSuiteName in the user's configuration folder
  // ($XDG_CONFIG_HOME/Tessaloom, else $HOME/.config/Tessaloom), created private (0700) when
  // missing. None when there is no such folder or it cannot be used.
  static std::unique_ptr<DefaultsSuite> standard();
  // The folder of the standard store; none when the environment names none. Nothing is
  // created or examined on disk.
  static std::optional<std::filesystem::path> standardFolder();
  // The suite's property list: `suiteName` with ".plist" appended.
  static std::filesystem::path fileOf(const std::filesystem::path& suiteName);
  // Deletes the property list of the suite named `suiteName` when there is one (never
  // following a link); failures are ignored.
  static void removePersistentDomain(const std::filesystem::path& suiteName);

  const std::filesystem::path& suiteName() const { return suiteName_; }

  using UserDefaultsStore::boolValue;
  bool contains(const std::string& key) const override;
  std::optional<bool> boolValue(const std::string& key) const override;
  std::optional<std::string> stringValue(const std::string& key) const override;
  // Each change writes the suite's file and is kept only when that succeeds; otherwise the
  // save-failure handler hears of it. Once the domain is removed the suite keeps what it is
  // told in memory only, so nothing of it is left behind.
  void setBool(const std::string& key, bool value) override;
  void setString(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;
  // Drops every value and deletes the suite's file.
  void removePersistentDomain();

 private:
  DefaultsSuite(std::filesystem::path suiteName, files::UniqueFd folder);
  // `key` set to `value` in a copy of the values, then changed to that copy.
  void set(const std::string& key, plist::Value value);
  // Writes `values` and keeps them, or reports the failure for `key` and keeps the old.
  void change(const std::string& key, plist::Dictionary values);
  bool write(const plist::Dictionary& values) const;

  std::filesystem::path suiteName_;
  std::string fileName_;
  files::UniqueFd folder_;
  plist::Dictionary values_;
  bool removed_ = false;
};

}  // namespace tessaloom::defaults
