// Carrying the values that change on the phone by themselves from one icon state into
// another, stripping them, or finding them, so that icon states are written and
// compared without false differences: the element last selected in a widget stack
// ("userSelectedElementIdentifier" on widget records) and an app's icon modification
// date ("iconModDate" on app records).
//
// An icon state is a property list whose root is an array of icon lists (the Dock's
// and the pages'), each an array of records. Folder records ("listType" "folder" with
// "iconLists" an array of arrays) are descended into at any depth. Records of any other
// shape pass through unchanged.
//
// Every input first passes the canonical property-list check; that check's failure, and
// a root that is not an array of arrays, throw ApplyRecoveryError (invalidState).
// Failures of the property-list writer pass on as plist::PlistError. Byte results are
// binary property lists unless stated otherwise.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace tessaloom::model {

// `target` with each widget's "userSelectedElementIdentifier" made equal to that of the
// last `source` widget with the same "displayIdentifier" (set, replaced or removed).
// Answers `target` byte for byte when nothing had to change.
std::vector<uint8_t> restoreWidgetSelections(std::span<const uint8_t> target, std::span<const uint8_t> source);

// `target` with each record that equals the source app record of the same
// "displayIdentifier" apart from "iconModDate" given the source's "iconModDate" (or
// none, when the source has none). A "displayIdentifier" that two source app records
// share throws invalidState.
std::vector<uint8_t> restoreIconModDates(std::span<const uint8_t> target, std::span<const uint8_t> source);

// Without the widget selections that are non-empty text.
std::vector<uint8_t> iconStateRemovingWidgetSelections(std::span<const uint8_t> data);

// Without the icon modification dates of app records that are a finite date or a
// finite number (not a boolean).
std::vector<uint8_t> iconStateRemovingIconModDates(std::span<const uint8_t> data);

// The same two on an icon state already read through the canonical property-list check,
// changed in place: for a caller that goes on to look at the value or canonicalise it
// (canonicalizeCheckedPropertyList) without writing and reading it again. A root that is
// not an array of arrays throws invalidState. The byte forms above are these on the
// checked input.
void removeWidgetSelections(plist::Value& iconState);
void removeIconModDates(plist::Value& iconState);

// Whether any dictionary anywhere in `value` has the key "iconModDate".
bool propertyListContainsIconModDate(const plist::Value& value);

}  // namespace tessaloom::model
