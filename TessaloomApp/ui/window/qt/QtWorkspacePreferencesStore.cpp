/*
 * Keeps each flag as an entry of a QSettings INI file, which setBool writes out before it returns.
 */
#include "TessaloomApp/ui/window/qt/QtWorkspacePreferencesStore.h"

#include <QFileInfo>

namespace tessaloom::ui::window {

QtWorkspacePreferencesStore::QtWorkspacePreferencesStore()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tessaloom"),
                                            QStringLiteral("Tessaloom"))) {}

QtWorkspacePreferencesStore::QtWorkspacePreferencesStore(const QString& path)
    : settings_(std::make_unique<QSettings>(path, QSettings::IniFormat)) {}

// The default is returned only when the key has no entry; a stored false wins over a default of
// true.
bool QtWorkspacePreferencesStore::boolValue(const std::string& key, bool defaultValue) const {
  // Keys hold dots, never slashes, so each is one entry of the general section.
  return settings_->value(QString::fromStdString(key), defaultValue).toBool();
}

void QtWorkspacePreferencesStore::setBool(const std::string& key, bool value) {
  settings_->setValue(QString::fromStdString(key), value);
  // Writes the change out now instead of leaving it to the event loop.
  settings_->sync();
}

std::filesystem::path QtWorkspacePreferencesStore::folder() const {
  // Drops the file name and keeps its directory.
  return std::filesystem::path(QFileInfo(settings_->fileName()).absolutePath().toStdString());
}

}  // namespace tessaloom::ui::window
