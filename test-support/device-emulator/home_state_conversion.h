// What the emulated phone reads back after a write of its Home icon state.
//
// A list-form state (an array: the Dock list, then one list per Home page) is stored as
// written. A modern dictionary (an `iconLists` array of pages and a `buttonBar` array,
// usually with `listUniqueIdentifiers` and `listMetadata`) goes back to list form by one
// rule: the result is the converted `buttonBar` followed by each converted page of
// `iconLists`, where each entry is converted as follows:
//   - a text entry is an app identity: it becomes the current record of that identity,
//     the first dictionary in the state before the write (folders searched, in order)
//     whose "bundleIdentifier" (or, lacking one, "displayIdentifier") equals it; an
//     identity the state does not hold becomes {"bundleIdentifier": id,
//     "displayIdentifier": id};
//   - a folder (a dictionary whose "listType" is "folder") keeps every field as written
//     but its "uniqueIdentifier", and each page of its "iconLists" that is an array is
//     converted alike; the list form shows a folder's "uniqueIdentifier" only when a
//     folder record of the state before the write showed that same identity (the phone
//     keeps the identity it is given, but a list form that did not show it never starts
//     to);
//   - any other entry (an app or widget dictionary, false padding) stays as written.
// Page pins (`listMetadata`) and page identifiers are ignored. Anything else written
// is stored as written.
#pragma once

#include "platform/plist/PlistValue.h"

namespace tessaloom::testing::device_emulator {

plist::Value stateAfterWrite(const plist::Value& before, const plist::Value& written);

}  // namespace tessaloom::testing::device_emulator
