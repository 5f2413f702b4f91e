/*
 * Supplies the two sets of change kinds and the small helpers on which the folder removal checks
 * are built. The helpers keep no state between calls: the caller owns each set, map or vector, and
 * the counting and inserting routines update it in place. A mismatch comes back as false or an
 * empty optional, while a repeated occurrence throws. The sorts give results one fixed order, so
 * two independently built lists can be compared element by element.
 */
#include "TessaloomLayout/projections/FolderRemovalGeneralProjection.h"

#include <algorithm>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "platform/plist/PlistCodec.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::projections::FolderRemovalGeneralProjection {

using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;

const ReturnedOrderDraftOperationSet& requiredOperations() {
  static const ReturnedOrderDraftOperationSet kRequired{ReturnedOrderDraftOperation::folderCreationOrRemoval,
                                                        ReturnedOrderDraftOperation::folderMembership};
  return kRequired;
}

const ReturnedOrderDraftOperationSet& permittedOperations() {
  static const ReturnedOrderDraftOperationSet kPermitted = [] {
    // Starting from a copy keeps every required kind permitted, even if the required set grows;
    // the shared required set itself stays untouched.
    ReturnedOrderDraftOperationSet set = requiredOperations();
    set.insert(ReturnedOrderDraftOperation::appPlacement);
    set.insert(ReturnedOrderDraftOperation::withinPageAppOrder);
    set.insert(ReturnedOrderDraftOperation::crossPageAppMove);
    return set;
  }();
  return kPermitted;
}

size_t RawLocationHash::operator()(const RawLocation& location) const {
  const size_t first = std::hash<int64_t>{}(location.pageIndex);
  // Mixing the first hash into the second makes order count. A plain XOR would give 0 whenever
  // both indexes are equal, and the same value for (1, 2) and (2, 1).
  return first ^ (std::hash<int64_t>{}(location.rawIndex) + 0x9e3779b97f4a7c15ULL + (first << 6) + (first >> 2));
}

std::vector<std::string> childIDs(const std::vector<RawChild>& children) {
  std::vector<std::string> ids;
  ids.reserve(children.size());
  for (const RawChild& child : children) ids.push_back(child.id);
  return ids;
}

bool insertAllNew(const std::vector<RawChild>& children, std::set<std::string>& ids) {
  for (const RawChild& child : children) {
    // Catches a repeat within the children as well as one left by an earlier call on the same set.
    // With ids {a} and children b, a, c, b is added, a returns false and c is never reached.
    if (!ids.insert(child.id).second) return false;
  }
  return true;
}

void countOccurrence(const std::string& id, std::map<std::string, int64_t>& counts) {
  // A new id starts at 0 and becomes 1, which passes. A second call makes it 2 and throws, and the
  // map keeps that 2.
  if (++counts[id] != 1) {
    throw editor::RicherLayoutDraftEncoderError(editor::RicherLayoutDraftEncoderErrorCase::invalidArchive);
  }
}

bool allCountsOne(const std::map<std::string, int64_t>& counts) {
  return std::all_of(counts.begin(), counts.end(), [](const auto& entry) { return entry.second == 1; });
}

bool sameKeys(const std::map<std::string, int64_t>& a, const std::map<std::string, int64_t>& b) {
  // Both maps iterate in key order, so keys can be compared pairwise; the counts are ignored. The
  // size test must come first, or std::equal could run past the end of b.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) { return x.first == y.first; });
}

std::vector<std::string> folderChildIDs(const std::vector<std::vector<std::optional<std::string>>>& pages) {
  std::vector<std::string> ids;
  for (const auto& page : pages) {
    for (const auto& slot : page) {
      // Dropping empty slots loses positions: a page of a, empty, b yields a, b.
      if (slot) ids.push_back(*slot);
    }
  }
  return ids;
}

std::vector<std::string> presentIDs(const std::vector<std::optional<std::string>>& page) {
  std::vector<std::string> ids;
  for (const auto& slot : page) {
    if (slot) ids.push_back(*slot);
  }
  return ids;
}

bool isMovableApp(const std::string& appID, const model::Layout& layout, const std::set<std::string>& excluded) {
  const bool defined =
      std::any_of(layout.apps.begin(), layout.apps.end(), [&](const model::App& app) { return app.id == appID; });
  if (!defined || excluded.contains(appID)) return false;
  // Only top-level app items are compared; a folder in the Dock is not opened.
  return std::none_of(layout.dock.begin(), layout.dock.end(),
                      [&](const model::Item& item) { return item.kind == model::Item::Kind::app && item.id == appID; });
}

std::optional<std::string> changedPlacementID(const std::string& id, const model::Placement& placement,
                                              const std::unordered_map<std::string, model::Placement>& placements) {
  const auto found = placements.find(id);
  // An id without an entry and an unmoved app both give nullopt, so callers cannot tell them apart
  // here.
  if (found == placements.end() || found->second == placement) return std::nullopt;
  return id;
}

std::optional<int64_t> matchingFolderIndex(int64_t index, const plist::Value& entry,
                                           const std::vector<uint8_t>& folderRecord) {
  const plist::Dictionary* dictionary = entry.asDictionary();
  if (!dictionary) return std::nullopt;
  const plist::Value* listType = dictionary->find("listType");
  if (!listType || !listType->asString() || *listType->asString() != "folder") return std::nullopt;
  // Canonicalising both sides keeps differences in serialisation from hiding a match. It runs only
  // for folder entries, so other entries never raise its errors.
  const std::vector<uint8_t> entryForm = model::canonicalizePropertyListData(plist::writeBinary(entry));
  if (entryForm != model::canonicalizePropertyListData(folderRecord)) return std::nullopt;
  return index;
}

namespace {

// NFC forms first, then code points.
bool textLess(const std::string& a, const std::string& b) { return text::codePointLess(text::nfc(a), text::nfc(b)); }

}  // namespace

void sortRemovedFolders(std::vector<RemovedFolder>& folders) {
  std::stable_sort(folders.begin(), folders.end(), [](const RemovedFolder& a, const RemovedFolder& b) {
    if (textLess(a.homePageID, b.homePageID)) return true;
    // Neither id sorting first means they are equal after NFC, and only then does the raw index
    // decide: indexes 7 and 3 on one page come out as 3, 7.
    if (textLess(b.homePageID, a.homePageID)) return false;
    return a.sourceFolderRawIndex < b.sourceFolderRawIndex;
  });
}

void sortFixedAppLocations(std::vector<encoders::RicherLayoutFixedLocation>& locations) {
  std::stable_sort(locations.begin(), locations.end(),
                   [](const encoders::RicherLayoutFixedLocation& a, const encoders::RicherLayoutFixedLocation& b) {
                     return textLess(a.appID, b.appID);
                   });
}

}  // namespace tessaloom::projections::FolderRemovalGeneralProjection
