// The expected returned Home state in the modern form the setter takes: the Dock as
// "buttonBar" and the Home pages as "iconLists", with plain app records reduced to their
// identity (or a three-key app dictionary when the bundle identifier differs), folders
// copied with converted children, and app dictionaries and custom widgets kept as they are.
#pragma once

#include <cstdint>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/targets/app_identity_walk.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* UNSUPPORTED_LEAF_MESSAGE = "A retained page leaf has no supported modern projection.";
inline constexpr const char* UNKNOWN_MODERN_APP_MESSAGE = "A modern app record is not part of the retained Home state.";
inline constexpr const char* NO_DIRECT_APPS_MESSAGE = "The modern app placement request contains no direct apps.";

// The modern form of one entry. `depth` grows by 2 for a folder's children; `budget`
// counts the entry and every child below it.
plist::Value modernize_node(const plist::Value& value, const NameSet& known_ids, int64_t depth = 0,
                            WalkBudget* budget = nullptr);

// A dictionary of exactly "buttonBar" and "iconLists", in that order, for an expected
// state already accepted by `valid_state`. NO_DIRECT_APPS_MESSAGE when the state holds
// no app at all.
plist::Dictionary modernize_expected_state(const plist::Value& expected);

}  // namespace tessaloom::gridcommit::detail
