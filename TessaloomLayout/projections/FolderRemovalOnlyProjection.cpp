#include "TessaloomLayout/projections/FolderRemovalOnlyProjection.h"

#include <algorithm>
#include <span>
#include <utility>

#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"
#include "TessaloomLayout/projections/NativeGeometryProjection.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/plist/PlistCodec.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::projections::FolderRemovalOnlyProjection {

using reading::DedicatedLayoutBridgeError;
using reading::DedicatedLayoutBridgeErrorCase;

namespace {

using encoders::RicherLayoutDraftProposal;
using encoders::RicherLayoutFixedLocation;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;

[[noreturn]] void refuse() { throw DedicatedLayoutBridgeError(DedicatedLayoutBridgeErrorCase::collateralChange); }

void require(bool condition) {
  if (!condition) refuse();
}

constexpr int64_t kGridColumns = 4;
constexpr int64_t kGridRows = 6;
constexpr size_t kMaxIdentifierBytes = 255;

// The raw lists of an icon state: an array of at least one array. Passes on the reader's
// error; refuses any other shape.
std::vector<Array> rawLists(std::span<const uint8_t> data) {
  const Value root = RicherNativeGeometryValidation::readBoundedPropertyList(data);
  const Array* lists = root.asArray();
  require(lists && !lists->empty());
  std::vector<Array> decoded;
  decoded.reserve(lists->size());
  for (const Value& list : *lists) {
    const Array* entries = list.asArray();
    require(entries != nullptr);
    decoded.push_back(*entries);
  }
  return decoded;
}

// Canonical equality; the canonical form's error is passed on.
bool sameCanonical(const Value& a, const Value& b) {
  // Identical values encode alike: one is encoded, for its errors.
  if (a == b) {
    static_cast<void>(model::encodeCanonicalPropertyList(a));
    return true;
  }
  return model::encodeCanonicalPropertyList(a) == model::encodeCanonicalPropertyList(b);
}

// Canonical equality where a value without a canonical form counts as different.
bool provablySame(const Value& a, const Value& b) {
  if (a == b) return model::tryEncodeCanonicalPropertyList(a).has_value();
  const auto first = model::tryEncodeCanonicalPropertyList(a);
  const auto second = model::tryEncodeCanonicalPropertyList(b);
  return first && second && *first == *second;
}

const std::string* textAt(const Dictionary& record, std::string_view key) {
  const Value* value = record.find(key);
  return value ? value->asString() : nullptr;
}

bool isFolderRecord(const Value& entry) {
  const Dictionary* record = entry.asDictionary();
  if (!record) return false;
  const std::string* listType = textAt(*record, "listType");
  return listType && *listType == "folder";
}

// The app leaf identifiers of the top-level entries of Home pages [first, last), in order;
// folders are not opened.
std::vector<std::string> directAppIdentifiers(const std::vector<Array>& lists, size_t first, size_t last) {
  std::vector<std::string> ids;
  for (size_t i = first; i < last; ++i) {
    for (const Value& entry : lists[i]) {
      if (std::optional<std::string> id = appLeafIdentifier(entry)) ids.push_back(std::move(*id));
    }
  }
  return ids;
}

// The pins of the proposal's fixed locations: each on the 4 by 6 grid with a consistent
// cell index, each app once, no two apps on one cell of a page.
PinMap pinsByApp(const std::vector<RicherLayoutFixedLocation>& locations) {
  PinMap pins;
  for (const RicherLayoutFixedLocation& location : locations) {
    require(location.row >= 0 && location.row < kGridRows && location.column >= 0 && location.column < kGridColumns);
    require(location.cellIndex == location.row * kGridColumns + location.column);
    require(pins.emplace(location.appID, Pin{location.pageID, location.cellIndex}).second);
  }
  std::set<std::pair<std::string, int64_t>> cells;
  for (const auto& [appID, pin] : pins) require(cells.emplace(pin.pageID, pin.cellIndex).second);
  return pins;
}

// Where the Layout stands each app on its Home pages, on the Layout's own grid; a later
// placement of an app replaces an earlier one. The Dock is not included.
PinMap layoutPinsByApp(const model::Layout& layout) {
  PinMap pins;
  for (const model::Page& page : *layout.pages) {
    for (const model::Placement& placement : *page.placements) {
      if (placement.item.kind != model::Item::Kind::app) continue;
      pins.insert_or_assign(placement.item.id,
                            Pin{page.id, placement.cells.row * layout.grid.columns + placement.cells.column});
    }
  }
  return pins;
}

template <class Map>
std::set<std::string> keysOf(const Map& map) {
  std::set<std::string> keys;
  for (const auto& entry : map) keys.insert(entry.first);
  return keys;
}

// The app leaves of one Home page by identifier, the entry at `skippedIndex` left out.
// Every folder record must stand unchanged at the same raw index of `other`, and not at
// `excludedIndex`; every other entry must be an app leaf, each identifier once.
std::map<std::string, const Value*> leavesAroundFolders(const Array& page, const Array& other,
                                                        std::optional<size_t> skippedIndex,
                                                        std::optional<size_t> excludedIndex) {
  std::map<std::string, const Value*> leaves;
  for (size_t k = 0; k < page.size(); ++k) {
    if (k == skippedIndex) continue;
    const Value& entry = page[k];
    if (isFolderRecord(entry)) {
      require(k != excludedIndex && k < other.size() && sameCanonical(entry, other[k]));
      continue;
    }
    std::optional<std::string> id = appLeafIdentifier(entry);
    require(id && leaves.emplace(std::move(*id), &entry).second);
  }
  return leaves;
}

}  // namespace

const ReturnedOrderDraftOperationSet& permittedOperations() {
  static const ReturnedOrderDraftOperationSet kPermitted{ReturnedOrderDraftOperation::appPlacement,
                                                         ReturnedOrderDraftOperation::folderCreationOrRemoval,
                                                         ReturnedOrderDraftOperation::folderMembership};
  return kPermitted;
}

bool isValidAppIdentifier(const std::string& identifier) {
  if (identifier.empty() || identifier.size() > kMaxIdentifierBytes) return false;
  size_t parts = 1;
  size_t partLength = 0;
  for (const char c : identifier) {
    if (c == '.') {
      if (partLength == 0) return false;
      ++parts;
      partLength = 0;
      continue;
    }
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) return false;
    ++partLength;
  }
  return partLength > 0 && parts >= 2;
}

std::optional<std::string> appLeafIdentifier(const Value& entry) {
  const Dictionary* record = entry.asDictionary();
  if (!record || record->contains("listType")) return std::nullopt;
  if (const Value* iconType = record->find("iconType")) {
    const std::string* type = iconType->asString();
    if (!type || *type != "app") return std::nullopt;
  }
  const std::string* id = textAt(*record, "displayIdentifier");
  if (!id || !isValidAppIdentifier(*id)) return std::nullopt;
  if (const Value* bundle = record->find("bundleIdentifier")) {
    const std::string* bundleID = bundle->asString();
    if (!bundleID || *bundleID != *id) return std::nullopt;
  }
  return *id;
}

Profile profile(const model::DeviceLayoutState& state, const RicherLayoutDraftProposal& proposal) {
  // The proposal's shape.
  require(proposal.operations == permittedOperations());
  require(!proposal.nativeGeometryWitness);
  require(proposal.baselinePageIDs == proposal.draftPageIDs);
  const std::vector<std::string>& pageIDs = proposal.baselinePageIDs;
  const size_t n = pageIDs.size();
  require(n >= 1);
  require(proposal.removedPageIDs.empty());
  require(proposal.fixedWidgetLocations.empty());
  require(proposal.changedPositionWidgetIDs.empty());
  require(proposal.widgetPlacementScope == encoders::RicherWidgetPlacementScope::none);

  // Nothing beyond the declared kinds of change.
  ModernStructuralApplyProjection::projectExpectedState(state.iconState, proposal.expectedReturnedOrder, pageIDs,
                                                        proposal.draftPageIDs, proposal.operations, false, {}, {},
                                                        false, false);

  // The raw states: the Dock and every Home page but one unchanged.
  const std::vector<Array> baseline = rawLists(state.iconState);
  const std::vector<Array> expected = rawLists(proposal.expectedReturnedOrder);
  require(expected.size() == baseline.size() && expected.size() == n + 1);
  require(sameCanonical(Value(baseline[0]), Value(expected[0])));
  std::vector<size_t> changed;
  for (size_t h = 0; h < n; ++h) {
    if (!provablySame(Value(baseline[h + 1]), Value(expected[h + 1]))) changed.push_back(h);
  }
  require(changed.size() == 1);
  const size_t h = changed[0];
  require(proposal.changedPageIDs == std::vector<std::string>{pageIDs[h]});
  for (size_t other = 0; other < n; ++other) {
    if (other != h) require(sameCanonical(Value(baseline[other + 1]), Value(expected[other + 1])));
  }
  const Array& before = baseline[h + 1];
  const Array& after = expected[h + 1];

  // The one folder that leaves its slot.
  std::optional<size_t> source;
  for (size_t k = 0; k < before.size(); ++k) {
    if (!isFolderRecord(before[k])) continue;
    if (k < after.size() && provablySame(before[k], after[k])) continue;
    require(!source);
    source = k;
  }
  require(source.has_value());
  const size_t s = *source;
  const Value& folderValue = before[s];
  const Dictionary& folder = *folderValue.asDictionary();
  require(keysOf(folder) == std::set<std::string>{"listType", "displayName", "iconLists"});
  const std::string* displayName = textAt(folder, "displayName");
  require(displayName && !text::isBlank(*displayName));
  const Array* folderPages = folder.find("iconLists")->asArray();
  require(folderPages && folderPages->size() == 1);
  const Array* folderPage = folderPages->front().asArray();
  require(folderPage && folderPage->size() == 2);
  std::vector<std::string> children;
  for (const Value& entry : *folderPage) {
    std::optional<std::string> id = appLeafIdentifier(entry);
    require(id.has_value());
    children.push_back(std::move(*id));
  }
  require(children[0] != children[1]);
  size_t copies = 0;
  for (size_t i = 1; i < baseline.size(); ++i) {
    for (const Value& entry : baseline[i]) {
      if (isFolderRecord(entry) && sameCanonical(entry, folderValue)) ++copies;
    }
  }
  require(copies == 1);

  // Around the folder the page keeps its folders in place and its apps' records; the two
  // children arrive with the records they had inside the folder.
  const auto beforeLeaves = leavesAroundFolders(before, after, s, std::nullopt);
  const auto afterLeaves = leavesAroundFolders(after, before, std::nullopt, s);
  for (const std::string& child : children) require(!beforeLeaves.contains(child));
  std::set<std::string> arriving = keysOf(beforeLeaves);
  arriving.insert(children.begin(), children.end());
  require(keysOf(afterLeaves) == arriving);
  for (const auto& [id, entry] : beforeLeaves) require(provablySame(*entry, *afterLeaves.at(id)));
  for (size_t i = 0; i < children.size(); ++i) {
    require(sameCanonical(*afterLeaves.at(children[i]), (*folderPage)[i]));
  }

  // The apps that stand directly on the Home pages, and their pins.
  const std::vector<std::string> directList = directAppIdentifiers(expected, 1, n + 1);
  const std::set<std::string> directApps(directList.begin(), directList.end());
  require(directList.size() == directApps.size());
  const std::vector<std::string> baselineDirect = directAppIdentifiers(baseline, 1, n + 1);
  for (const std::string& child : children) {
    require(std::find(baselineDirect.begin(), baselineDirect.end(), child) == baselineDirect.end());
  }
  require(proposal.fixedAppIDs == directApps);
  require(proposal.changedPositionAppIDs == std::set<std::string>(children.begin(), children.end()));
  const PinMap pins = pinsByApp(proposal.fixedLocations);
  require(keysOf(pins) == directApps && proposal.fixedLocations.size() == directApps.size());

  // The Layout of the baseline holds the same folder on the same page, and every app
  // that stays keeps its page and cell.
  const model::SpringBoardImportContext context{proposal.sourceCaptureID, std::nullopt, state.identity.model,
                                                state.identity.osVersion, state.identity.osBuild};
  const model::Layout layout = model::SpringBoardImporter::importLayout(state.iconState, state.metrics, context, false);
  const std::vector<uint8_t> folderForm = model::canonicalizePropertyListData(plist::writeBinary(folderValue));
  std::vector<const model::Folder*> matching;
  for (const model::Folder& candidate : layout.folders) {
    if (model::canonicalizePropertyListData(candidate.opaqueState) == folderForm) matching.push_back(&candidate);
  }
  std::vector<std::string> layoutPageIDs;
  for (const model::Page& page : *layout.pages) layoutPageIDs.push_back(page.id);
  require(layoutPageIDs == pageIDs && matching.size() == 1);
  const model::Folder& imported = *matching[0];
  require(imported.displayName && *imported.displayName == *displayName);
  require(imported.pages.size() == 1);
  std::vector<std::string> importedChildren;
  for (const auto& slot : imported.pages[0]) {
    if (slot) importedChildren.push_back(*slot);
  }
  require(importedChildren == children);
  const auto& placements = *(*layout.pages)[h].placements;
  require(std::any_of(placements.begin(), placements.end(), [&](const model::Placement& placement) {
    return placement.item == model::Item::folder(imported.id);
  }));
  const PinMap current = layoutPinsByApp(layout);
  for (const std::string& id : directApps) {
    if (id == children[0] || id == children[1]) continue;
    const auto found = current.find(id);
    require(found != current.end() && found->second == pins.at(id));
  }

  // The result.
  Profile result;
  result.homePageID = pageIDs[h];
  result.sourceFolderRawIndex = static_cast<int64_t>(s);
  result.folderDisplayName = *displayName;
  result.childBundleIdentifiers = children;
  std::set<int64_t> targetCells;
  for (const std::string& child : children) {
    const auto pin = pins.find(child);
    if (pin == pins.end()) continue;
    result.childTargetPins.emplace(child, pin->second.cellIndex);
    targetCells.insert(pin->second.cellIndex);
  }
  require(result.childTargetPins.size() == 2 && targetCells.size() == 2);
  for (const std::string& child : children) require(pins.at(child).pageID == pageIDs[h]);

  std::set<std::string> knownApps;
  for (const model::App& app : *layout.apps) knownApps.insert(app.id);
  validateModernPayload(state, proposal, result, directApps, pins, knownApps);
  return result;
}

}  // namespace tessaloom::projections::FolderRemovalOnlyProjection
