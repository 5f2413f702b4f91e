#include "TessaloomApp/ui/window/qt/QtWorkspacePreferencesStore.h"

namespace tessaloom::ui::window {

QtWorkspacePreferencesStore::QtWorkspacePreferencesStore()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tessaloom"),
                                            QStringLiteral("Tessaloom"))) {}

QtWorkspacePreferencesStore::QtWorkspacePreferencesStore(const QString& path)
    : settings_(std::make_unique<QSettings>(path, QSettings::IniFormat)) {}

bool QtWorkspacePreferencesStore::boolValue(const std::string& key, bool defaultValue) const {
  // Keys hold dots, never slashes, so each is one entry of the general section.
  return settings_->value(QString::fromStdString(key), defaultValue).toBool();
}

void QtWorkspacePreferencesStore::setBool(const std::string& key, bool value) {
  settings_->setValue(QString::fromStdString(key), value);
  settings_->sync();
}

}  // namespace tessaloom::ui::window
