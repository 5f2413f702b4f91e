// Settings that earlier versions kept under other keys, carried over once to the keys of
// today before a workspace window is built on a store.
#pragma once

#include "platform/defaults/UserDefaultsStore.h"

namespace tessaloom::ui::shell {

// The legacy key of the page order: true put the most used screen first.
inline constexpr const char* kLegacyPutMostUsedScreenFirstKey = "com.tessaloom.putMostUsedScreenFirst";
inline constexpr const char* kPageOrderMinimizesSwipesKey = "com.tessaloom.pageOrderMinimizesSwipes";

// Moves the legacy page-order setting of `store` to "com.tessaloom.pageOrderMinimizesSwipes"
// (negated, and only when that key holds nothing yet and the legacy value is a Bool), then
// removes the legacy key. A store without the legacy key is left untouched.
void migrateLegacyPageOrderPreference(defaults::UserDefaultsStore& store);

}  // namespace tessaloom::ui::shell
