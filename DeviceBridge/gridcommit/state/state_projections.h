// How the apply worker compares two Home states: strict typed equality after taking out
// the element a user picked in a custom widget and, when the request allows it, the icon
// modification dates of plain legacy app records. Nothing here changes its inputs.
#pragma once

#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

// True when some dictionary at any depth of `value` has the key "iconModDate", whatever
// its value.
bool contains_icon_mod_date(const plist::Value& value) noexcept;

// A copy of the Home state in which every legacy app leaf (the keys "displayIdentifier",
// "displayName", "bundleIdentifier" and "bundleVersion", each a non-empty string, and at
// most "iconModDate" besides), top-level or inside a folder's pages, has lost an
// "iconModDate" that is a date, an integer or a finite real. Any other date stays. A
// state that is not an array, and pages that are not arrays, are copied unchanged.
plist::Value legacy_app_icon_date_projection(const plist::Value& state);

// A copy of the Home state in which every custom widget, top-level or inside a folder's
// pages, has lost a "userSelectedElementIdentifier" that is a non-empty string. A value
// that is not an array of arrays comes back unchanged.
plist::Value without_widget_selections(const plist::Value& state);

// Strict typed equality of the two states once widget selections and, with
// `allow_icon_dates`, removable legacy icon dates are taken out of each side.
bool apply_state_equal(const plist::Value& left, const plist::Value& right, bool allow_icon_dates = false);

}  // namespace tessaloom::gridcommit::detail
