// The owner's window settings kept with Qt's settings store (an INI file in the user's
// configuration folder), under the same keys as everywhere else.
#pragma once

#include <QSettings>
#include <filesystem>
#include <memory>

#include "TessaloomApp/ui/window/WorkspacePreferencesStore.h"

namespace tessaloom::ui::window {

class QtWorkspacePreferencesStore final : public WorkspacePreferencesStore {
 public:
  // The application's standard settings.
  QtWorkspacePreferencesStore();
  // The settings kept in the INI file at `path` (tests, practice sessions).
  explicit QtWorkspacePreferencesStore(const QString& path);

  bool boolValue(const std::string& key, bool defaultValue) const override;
  void setBool(const std::string& key, bool value) override;

  // The folder that holds the settings file.
  std::filesystem::path folder() const;

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace tessaloom::ui::window
