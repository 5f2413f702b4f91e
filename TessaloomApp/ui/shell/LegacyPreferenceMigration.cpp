/*
 * Carries one renamed setting over to its new key, letting a value already stored there win, and
 * drops the old key so that later runs return at once.
 */
#include "TessaloomApp/ui/shell/LegacyPreferenceMigration.h"

#include <optional>

namespace tessaloom::ui::shell {

void migrateLegacyPageOrderPreference(defaults::UserDefaultsStore& store) {
  if (!store.contains(kLegacyPutMostUsedScreenFirstKey)) return;
  const std::optional<bool> mostUsedFirst = store.boolValue(kLegacyPutMostUsedScreenFirstKey);
  if (mostUsedFirst && !store.contains(kPageOrderMinimizesSwipesKey)) {
    // The meaning is reversed: a stored true becomes false.
    store.setBool(kPageOrderMinimizesSwipesKey, !*mostUsedFirst);
  }
  store.remove(kLegacyPutMostUsedScreenFirstKey);
}

}  // namespace tessaloom::ui::shell
