/*
 * Keeps the switches in a map by key, so a stored false differs from a key never set, which gives
 * the caller's default.
 */
#include "TessaloomApp/ui/window/WorkspacePreferencesStore.h"

namespace tessaloom::ui::window {

bool InMemoryWorkspacePreferencesStore::boolValue(const std::string& key, bool defaultValue) const {
  const auto found = values_.find(key);
  return found == values_.end() ? defaultValue : found->second;
}

void InMemoryWorkspacePreferencesStore::setBool(const std::string& key, bool value) { values_[key] = value; }

}  // namespace tessaloom::ui::window
