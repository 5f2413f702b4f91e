// Which apps a Home state holds: every app record of a whole state, Dock, pages and folder
// children at any depth, in one bounded walk; and the apps that stand directly on one page
// of the modern setter dictionary.
#pragma once

#include <cstdint>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* TREE_LIMITS_MESSAGE = "The Home Screen tree exceeds structural limits.";
inline constexpr const char* FOLDER_PAGE_TREE_MESSAGE = "A retained folder has an invalid page tree.";
inline constexpr const char* AMBIGUOUS_MODERN_APP_MESSAGE = "A modern page has an ambiguous app identifier.";

// A walk visits at most this many values, at depths 0 to MAX_TREE_DEPTH.
inline constexpr int64_t MAX_TREE_VALUES = 100'000;
inline constexpr int64_t MAX_TREE_DEPTH = 32;

// The count of values one walk has visited, shared by every branch of the walk.
struct WalkBudget {
  int64_t visited = 0;
};

// The identity of every app record of `value` (a whole Home state, or any value treated
// as an entry): direct app records anywhere in lists, and the children of folder records
// ("listType" "folder", whose "iconLists" must be a list of lists). The state is depth 0.
// ApplyBridgeError TREE_LIMITS_MESSAGE past MAX_TREE_VALUES visited values or past depth
// MAX_TREE_DEPTH, FOLDER_PAGE_TREE_MESSAGE for a folder whose pages are not a list of
// lists, and the bundle-identifier refusal of `direct_app_identifier`.
NameSet known_app_ids(const plist::Value& value, int64_t depth = 0, WalkBudget* budget = nullptr);

// The identities of the direct app entries of one modern page: identity strings and
// dictionaries whose "iconType" is "app". ApplyBridgeError AMBIGUOUS_MODERN_APP_MESSAGE
// when such an entry's identity is not a non-empty string or repeats on the page.
NameSet modern_direct_app_ids(const plist::Value& page);

}  // namespace tessaloom::gridcommit::detail
