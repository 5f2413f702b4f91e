#include "platform/defaults/DefaultsSuite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/DataRoot.h"
#include "platform/files/PrivateFiles.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::defaults {

namespace fs = std::filesystem;

namespace {

// The folder of a suite: a directory of this user, opened without following a link at its
// last component; none otherwise.
files::UniqueFd openSuiteFolder(const fs::path& folder) {
  try {
    files::UniqueFd fd = files::openDirectory(folder.string());
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) return {};
    return fd;
  } catch (...) {
    return {};
  }
}

plist::Dictionary readSuiteValues(int folder, const std::string& name) {
  plist::Dictionary values;
  try {
    const std::vector<uint8_t> bytes = files::readFileAt(folder, name, DefaultsSuite::kMaxFileBytes);
    const plist::Value root = plist::read(bytes);
    if (const plist::Dictionary* dictionary = root.asDictionary()) {
      for (const auto& [key, value] : *dictionary) {
        // Only Bool and String values are settings; anything else is left out.
        if (value.asBoolean() || value.asString()) values.set(key, value);
      }
    }
  } catch (...) {
    // Missing, unreadable or no property list: the suite starts empty.
  }
  return values;
}

}  // namespace

std::unique_ptr<DefaultsSuite> DefaultsSuite::open(const fs::path& suiteName) {
  if (!suiteName.is_absolute() || !suiteName.has_filename()) return nullptr;
  files::UniqueFd folder = openSuiteFolder(suiteName.parent_path());
  if (!folder.valid()) return nullptr;
  // A write killed midway leaves its temporary; nothing else names it, so it goes once it
  // is old enough that no instance still writing can own it.
  const std::string fileName = fileOf(suiteName).filename().string();
  files::sweepLeftoverFilesAt(
      folder.get(), [&fileName](std::string_view name) { return files::isTemporaryNameFor(name, fileName); },
      files::FileCheck{.requireOwner = true, .requireSingleLink = true, .exactMode = 0600}, kLeftoverTemporaryAge);
  return std::unique_ptr<DefaultsSuite>(new DefaultsSuite(suiteName, std::move(folder)));
}

std::optional<fs::path> DefaultsSuite::standardFolder() {
  // The XDG rule: an unset, empty or relative variable is skipped.
  const char* configured = std::getenv("XDG_CONFIG_HOME");
  if (configured && *configured && fs::path(configured).is_absolute()) {
    return fs::path(configured) / files::kDataRootFolderName;
  }
  const char* home = std::getenv("HOME");
  if (home && *home && fs::path(home).is_absolute()) {
    return fs::path(home) / ".config" / files::kDataRootFolderName;
  }
  return std::nullopt;
}

std::unique_ptr<DefaultsSuite> DefaultsSuite::standard() {
  const std::optional<fs::path> folder = standardFolder();
  if (!folder) return nullptr;
  try {
    // Missing folders on the way (a fresh account's configuration folder) are made private.
    files::ensurePrivateDirectory(folder->string());
  } catch (...) {
    return nullptr;
  }
  return open(*folder / kStandardSuiteName);
}

fs::path DefaultsSuite::fileOf(const fs::path& suiteName) {
  fs::path file = suiteName;
  file += ".plist";
  return file;
}

void DefaultsSuite::removePersistentDomain(const fs::path& suiteName) {
  if (!suiteName.is_absolute() || !suiteName.has_filename()) return;
  const files::UniqueFd folder = openSuiteFolder(suiteName.parent_path());
  if (!folder.valid()) return;
  try {
    // Unlinking never follows a link: a link in the file's place goes, not what it names.
    files::removeFileAt(folder.get(), fileOf(suiteName).filename().string());
  } catch (...) {
  }
}

DefaultsSuite::DefaultsSuite(fs::path suiteName, files::UniqueFd folder)
    : suiteName_(std::move(suiteName)),
      fileName_(fileOf(suiteName_).filename().string()),
      folder_(std::move(folder)),
      values_(readSuiteValues(folder_.get(), fileName_)) {}

bool DefaultsSuite::contains(const std::string& key) const { return values_.contains(key); }

std::optional<bool> DefaultsSuite::boolValue(const std::string& key) const {
  const plist::Value* value = values_.find(key);
  const bool* flag = value ? value->asBoolean() : nullptr;
  return flag ? std::optional<bool>(*flag) : std::nullopt;
}

std::optional<std::string> DefaultsSuite::stringValue(const std::string& key) const {
  const plist::Value* value = values_.find(key);
  const std::string* text = value ? value->asString() : nullptr;
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

void DefaultsSuite::setBool(const std::string& key, bool value) { set(key, plist::Value(value)); }

void DefaultsSuite::setString(const std::string& key, const std::string& value) { set(key, plist::Value(value)); }

void DefaultsSuite::set(const std::string& key, plist::Value value) {
  plist::Dictionary changed = values_;
  changed.set(key, std::move(value));
  change(key, std::move(changed));
}

void DefaultsSuite::remove(const std::string& key) {
  if (!values_.contains(key)) return;
  plist::Dictionary kept;
  for (const auto& [name, value] : values_) {
    if (name != key) kept.set(name, value);
  }
  change(key, std::move(kept));
}

void DefaultsSuite::change(const std::string& key, plist::Dictionary values) {
  if (!removed_ && !write(values)) {
    reportSaveFailure(key);
    return;
  }
  values_ = std::move(values);
}

void DefaultsSuite::removePersistentDomain() {
  values_ = plist::Dictionary();
  removed_ = true;
  try {
    files::removeFileAt(folder_.get(), fileName_);
  } catch (...) {
  }
}

bool DefaultsSuite::write(const plist::Dictionary& values) const {
  try {
    files::writeFileAtomicallyAt(folder_.get(), fileName_, plist::writeBinary(plist::Value(values)));
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // The file keeps what it had.
    return false;
  }
}

}  // namespace tessaloom::defaults
