// The projection of the phone's raw item records into the modern icon-state payload:
// records the modern format takes pass unchanged, legacy app leaves are rewritten,
// folders are projected page by page, and every record that cannot be vouched for is
// refused with editor::RicherLayoutDraftEncoderError.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "TessaloomLayout/model/Layout.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::encoders {

using AppIDSet = std::unordered_set<std::string>;
// Canonical forms of records that pass unchanged whatever they hold.
using KeptRecordSet = std::unordered_set<std::string>;

// A raw list (an array of records) projected element by element. Throws invalidArchive
// when `rawList` is not an array, and passes on the first error of projectRawItem.
plist::Array projectRawItemList(const plist::Value& rawList, const AppIDSet& appIDs, const KeptRecordSet& kept);

// One record projected. Throws unsupportedLeafRecord, or passes on an error of the
// canonical form or of a folder page's projection.
plist::Value projectRawItem(const plist::Value& record, const AppIDSet& appIDs, const KeptRecordSet& kept);

// Each Home-placed app's page id and cells; a later placement of an app replaces an
// earlier one. The Dock and the Bank are not looked at.
std::unordered_map<std::string, std::pair<std::string, model::CellRect>> homeAppCellsByID(const model::Layout& layout);

}  // namespace tessaloom::encoders
