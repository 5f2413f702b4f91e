/*
 * Rebuilds the modern payload's lists from the expected returned order and refuses the proposal
 * unless its own payload has the same canonical bytes. projectNativeState drives the work: the
 * gate, the payload keys and the list counts come first, then the dock, pins, folders, apps and
 * widgets, and last the projection and the comparison. The early checks settle the sizes and
 * pointers that later steps index and dereference by, so their order matters. Decoded top-level
 * lists hold the dock at index 0 and page i at i + 1, while the page vectors and pin maps made
 * from them start at page 0. What comes back is a set of folder record facts, not the rebuilt
 * lists.
 */
#include "TessaloomLayout/projections/NativeGeometryProjection.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::projections::RicherNativeGeometryValidation {

namespace {

using editor::RicherLayoutDraftEncoderError;
using editor::RicherLayoutDraftEncoderErrorCase;
using encoders::RicherLayoutDraftProposal;
using encoders::RicherLayoutDraftSourceFolderRecordBinding;
using encoders::RicherLayoutFixedFolderLocation;
using encoders::RicherLayoutFixedWidgetLocation;
using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;
using Bytes = std::vector<uint8_t>;

[[noreturn]] void refuse() {
  throw RicherLayoutDraftEncoderError(RicherLayoutDraftEncoderErrorCase::invalidNativeGeometry);
}

// Throws instead of reporting, so the lines after a call may rely on the condition; most null
// checks before a dereference are made this way.
void require(bool condition) {
  if (!condition) refuse();
}

// The only native geometry an authored target may be written to.
constexpr int64_t kColumns = 4;
constexpr int64_t kRows = 6;
constexpr size_t kMaxFolderIDBytes = 255;
// One below the first page index, so that container + 1 is an index into the decoded lists: the
// dock gives 0, page 0 gives 1.
constexpr int64_t kDockContainer = -1;

// A placeholder is the boolean false; the boolean true and entries of other kinds are not
// placeholders.
bool isPlaceholder(const plist::Value& entry) {
  const bool* flag = entry.asBoolean();
  return flag && !*flag;
}

bool hasAnyOf(const ReturnedOrderDraftOperationSet& operations,
              std::initializer_list<ReturnedOrderDraftOperation> kinds) {
  return std::any_of(kinds.begin(), kinds.end(),
                     [&](ReturnedOrderDraftOperation kind) { return operations.contains(kind); });
}

// The limit counts bytes, not characters, so an id with multi-byte characters reaches it with
// fewer than 255 of them.
bool validFolderID(const std::string& localFolderID) {
  return !localFolderID.empty() && localFolderID.size() <= kMaxFolderIDBytes;
}

// A parsed folder record, or a refusal for anything else.
plist::Value parsedFolderRecord(const Bytes& rawRecord) {
  plist::Value record = readBoundedPropertyList(rawRecord);
  require(record.asDictionary() != nullptr && isFolderLeaf(record));
  return record;
}

// Has to run before anything else reads the proposal, because projectNativeState later
// dereferences both binding optionals without asking again.
void checkProposalGate(const RicherLayoutDraftProposal& proposal, const ReturnedOrderDraftOperationSet& allowed) {
  require(proposal.authoredTargetSourceFolderBindings.has_value() &&
          proposal.authoredTargetCapturedSourceFolderBindings.has_value() &&
          !proposal.nativeGeometryWitness.has_value());
  const ReturnedOrderDraftOperationSet& appOrder = ModernStructuralApplyProjection::appOrderOperations();
  // Records whether at least one operation comes from the caller's set, as opposed to the
  // app-order kinds that are accepted beside it.
  bool sharesAllowedKind = false;
  for (ReturnedOrderDraftOperation operation : proposal.operations) {
    require(allowed.contains(operation) || appOrder.contains(operation));
    sharesAllowedKind = sharesAllowedKind || allowed.contains(operation);
  }
  // A proposal with only app-order operations, or with none at all, gets through only as an
  // ordinary apply that also carries a library source icon state.
  if (!sharesAllowedKind) {
    require(proposal.authoredTargetProposalProfile == encoders::RicherAuthoredTargetProposalProfile::ordinaryApply &&
            proposal.librarySourceIconState.has_value());
  }
}

// The payload's keys, page UUIDs and page metadata.
struct PayloadPages {
  std::vector<std::string> uuids;
  // Points into the payload dictionary it was found in, so the parsed payload has to outlive this
  // struct.
  const plist::Dictionary* listMetadata = nullptr;
};

// Demands the exact key set rather than a minimum: a missing key and an extra one both refuse. The
// page UUIDs are returned in payload order, which is the order of the draft pages.
PayloadPages checkPayloadKeys(const plist::Dictionary& payload, const RicherLayoutDraftProposal& proposal) {
  std::set<std::string> expectedKeys{"iconLists", "buttonBar", "listUniqueIdentifiers", "listMetadata"};
  // The key "ignored" is accepted but not required, and only for an ordinary apply; under another
  // profile its presence makes the sets differ and refuses.
  if (proposal.authoredTargetProposalProfile == encoders::RicherAuthoredTargetProposalProfile::ordinaryApply &&
      payload.contains("ignored")) {
    expectedKeys.insert("ignored");
  }
  std::set<std::string> keys;
  for (const auto& [key, value] : payload) keys.insert(key);
  // Because the sets are equal, the find calls below cannot come back empty for the two keys they
  // ask for.
  require(keys == expectedKeys);

  PayloadPages pages;
  const plist::Array* uuids = payload.find("listUniqueIdentifiers")->asArray();
  require(uuids != nullptr);
  for (const plist::Value& entry : *uuids) {
    const std::string* uuid = entry.asString();
    require(uuid != nullptr);
    pages.uuids.push_back(*uuid);
  }
  // The UUIDs have to be the ones bound to the draft pages, in the same order, with no repeats.
  // Later steps rely on this to use one index i for a draft page ID, its UUID, its pin map and its
  // expected page.
  require(pages.uuids.size() == proposal.draftPageIDs.size() &&
          pages.uuids == boundPageIDs(proposal.draftPageIDs, proposal) &&
          std::set<std::string>(pages.uuids.begin(), pages.uuids.end()).size() == pages.uuids.size());

  pages.listMetadata = payload.find("listMetadata")->asDictionary();
  require(pages.listMetadata != nullptr);
  // Metadata may leave out a page but may not name one that is not in the payload; draftPinMaps
  // would otherwise pass over such an entry, since it looks up by UUID.
  for (const auto& [key, entry] : *pages.listMetadata) {
    require(std::find(pages.uuids.begin(), pages.uuids.end(), key) != pages.uuids.end());
  }
  return pages;
}

bool holdsNoRepeat(const std::vector<std::string>& ids) {
  return std::set<std::string>(ids.begin(), ids.end()).size() == ids.size();
}

// Reads index 0 of both lists, so the caller has to establish first that neither is empty.
void checkDock(const std::vector<RawList>& baseline, const std::vector<RawList>& expected,
               const plist::Dictionary& metrics, const RicherLayoutDraftProposal& proposal) {
  // Comparing canonical bytes finds a change of order as well as of members; either one needs a
  // dock operation in the proposal.
  const bool dockChanged = model::encodeCanonicalPropertyList(plist::Value(baseline[0])) !=
                           model::encodeCanonicalPropertyList(plist::Value(expected[0]));
  if (dockChanged) {
    require(hasAnyOf(proposal.operations,
                     {ReturnedOrderDraftOperation::dockOrder, ReturnedOrderDraftOperation::dockMembership}));
  }
  const std::optional<int64_t> capacity = integerValue(metrics.find("homeScreenIconDockMaxCount"));
  // The test for at least 1 comes before the casts because a negative capacity would turn into a
  // huge unsigned number and let any dock through. With a capacity of 4, a baseline of 4 items and
  // an expected dock of 5 is refused.
  require(capacity && *capacity >= 1 && static_cast<uint64_t>(*capacity) >= baseline[0].size() &&
          static_cast<uint64_t>(*capacity) >= expected[0].size());
  require(listHoldsOnlyAppsAndFolders(baseline[0]) && listHoldsOnlyAppsAndFolders(expected[0]));
}

// Where a fixed folder sits and the record it is to have there. The container is an index into the
// draft pages, or kDockContainer.
struct FolderLocation {
  int64_t container = kDockContainer;
  plist::Value record;
};

// Parses the fixed folder locations once, keyed by local folder id, for the metric checks, the
// identity binding and the result. An unknown page, a record that is no folder or a second
// location for the same id refuses.
std::map<std::string, FolderLocation> folderLocations(const RicherLayoutDraftProposal& proposal) {
  std::map<std::string, FolderLocation> locations;
  for (const RicherLayoutFixedFolderLocation& location : proposal.fixedFolderLocations) {
    int64_t container = kDockContainer;
    if (location.pageID != "dock") {
      const auto page = std::find(proposal.draftPageIDs.begin(), proposal.draftPageIDs.end(), location.pageID);
      require(page != proposal.draftPageIDs.end());
      container = page - proposal.draftPageIDs.begin();
    }
    plist::Value record = parsedFolderRecord(location.expectedRawRecord);
    require(!locations.contains(location.localFolderID));
    locations.emplace(location.localFolderID, FolderLocation{container, std::move(record)});
  }
  return locations;
}

// Each binding's folder id to its canonical record, after the checks both kinds of
// binding share; `distinctRecords` also refuses a record bound twice.
std::map<std::string, Bytes> canonicalBindings(const std::vector<RicherLayoutDraftSourceFolderRecordBinding>& bindings,
                                               bool distinctRecords, const std::vector<plist::Value>* baselineFolders) {
  std::map<std::string, Bytes> records;
  std::set<Bytes> seenRecords;
  // The baseline folders' canonical forms, made once, when the first binding asks.
  std::optional<std::vector<Bytes>> baselineForms;
  for (const RicherLayoutDraftSourceFolderRecordBinding& binding : bindings) {
    require(validFolderID(binding.localFolderID) && !records.contains(binding.localFolderID));
    // Called only for its refusal; the parsed value is dropped, since the map keeps canonical
    // bytes.
    parsedFolderRecord(binding.rawRecord);
    Bytes canonical = model::canonicalizePropertyListData(binding.rawRecord);
    // The set compares canonical bytes, so two raw records that differ only in encoding count as
    // the same record.
    if (distinctRecords) require(seenRecords.insert(canonical).second);
    if (baselineFolders) {
      if (!baselineForms) {
        baselineForms.emplace();
        baselineForms->reserve(baselineFolders->size());
        for (const plist::Value& folder : *baselineFolders) {
          baselineForms->push_back(model::encodeCanonicalPropertyList(folder));
        }
      }
      // Exactly one baseline folder holds this record.
      require(std::count(baselineForms->begin(), baselineForms->end(), canonical) == 1);
    }
    records.emplace(binding.localFolderID, std::move(canonical));
  }
  return records;
}

// Decides which folders have to fit the grid the phone reports. An authored folder whose located
// record equals its source is not checked; a changed one must fit both before and after, one
// without a location must fit as it was, and a located folder that is not authored must fit as
// located.
void checkLocatedFolderMetrics(const RicherLayoutDraftProposal& proposal,
                               const std::map<std::string, FolderLocation>& located,
                               const std::map<std::string, Bytes>& authored, const plist::Dictionary& metrics) {
  for (const RicherLayoutDraftSourceFolderRecordBinding& binding : *proposal.authoredTargetSourceFolderBindings) {
    const plist::Value source = parsedFolderRecord(binding.rawRecord);
    const auto location = located.find(binding.localFolderID);
    if (location == located.end()) {
      require(folderFitsReportedMetrics(source, metrics));
    } else if (model::encodeCanonicalPropertyList(location->second.record) !=
               model::canonicalizePropertyListData(binding.rawRecord)) {
      require(folderFitsReportedMetrics(source, metrics) &&
              folderFitsReportedMetrics(location->second.record, metrics));
    }
  }
  for (const auto& [folderID, location] : located) {
    if (!authored.contains(folderID)) require(folderFitsReportedMetrics(location.record, metrics));
  }
}

// Concerns apps lying directly on pages; the dock is not passed in and folder children are not
// entered. The declared fixed ids, the ids with a location and the ids found on the pages have to
// be one and the same set.
void checkAppPins(const RicherLayoutDraftProposal& proposal, const std::vector<RawList>& expectedPages) {
  std::set<std::string> directAppIDs;
  for (const RawList& page : expectedPages) {
    for (std::string& id : directAppIdentifiers(page)) directAppIDs.insert(std::move(id));
  }
  std::set<std::string> locatedAppIDs;
  for (const encoders::RicherLayoutFixedLocation& location : proposal.fixedLocations) {
    locatedAppIDs.insert(location.appID);
  }
  require(proposal.fixedAppIDs == directAppIDs && locatedAppIDs == proposal.fixedAppIDs);
  // An app declared as moved has to lie directly on an expected page, so one that ends up in the
  // dock or a folder cannot be listed here.
  for (const std::string& id : proposal.changedPositionAppIDs) require(directAppIDs.contains(id));
}

// A 2 by 2 widget starts on an even row and column; every larger one on an even row in
// the first column.
bool alignedOnNativeGrid(const model::CellRect& cells) {
  if (cells.row % 2 != 0) return false;
  if (cells.width == 2 && cells.height == 2) return cells.column % 2 == 0;
  // A widget 4 wide and 2 high passes at row 2, column 0 and fails at row 3 or at column 2; one 2
  // by 2 passes at row 2, column 2.
  return cells.column == 0;
}

// Matches three views of the widgets: the records on the pages, the pins from the payload and the
// proposal's fixed locations. It indexes draft page IDs and pin maps by expected page, which the
// earlier count checks make possible.
void checkWidgets(const RicherLayoutDraftProposal& proposal, const std::vector<RawList>& baselinePages,
                  const std::vector<RawList>& expectedPages, const std::vector<PinMap>& pinMaps,
                  bool checkWidgetAlignment) {
  std::map<std::string, ExpectedWidgetAnchor> anchors;
  for (size_t i = 0; i < expectedPages.size(); ++i) {
    for (const plist::Value& entry : expectedPages[i]) {
      if (isPlaceholder(entry) || isFolderLeaf(entry)) continue;
      const LeafFootprint footprint = leafFootprint(entry, kColumns, kRows);
      if (!footprint.isWidget) continue;
      const auto pin = pinMaps[i].find(footprint.identifier);
      // A widget without a pin gets cell -1, which can match only a fixed location that carries -1
      // too.
      const ExpectedWidgetAnchor anchor{proposal.draftPageIDs[i], pin == pinMaps[i].end() ? -1 : pin->second,
                                        footprint.width, footprint.height};
      // The map spans all pages, so the same widget identifier on two pages refuses just as twice
      // on one page does.
      require(anchors.emplace(footprint.identifier, anchor).second);
    }
  }
  // Baseline and expected pages must yield equal widget records whatever operations are declared;
  // a widget operation does not lift this.
  require(widgetRecordsByIdentifier(baselinePages, kColumns, kRows) ==
          widgetRecordsByIdentifier(expectedPages, kColumns, kRows));

  std::set<std::string> widgetIDs;
  std::map<std::string, RicherLayoutFixedWidgetLocation> byDisplayIdentifier;
  for (const RicherLayoutFixedWidgetLocation& location : proposal.fixedWidgetLocations) {
    require(!location.widgetID.empty() && widgetIDs.insert(location.widgetID).second);
    require(!checkWidgetAlignment || alignedOnNativeGrid(location.cells));
    // The anchors name a widget by its record's display identifier, the locations by the
    // widget's own id as well; the display identifier is what ties the two together.
    require(byDisplayIdentifier.emplace(location.displayIdentifier, location).second);
  }

  // Equal counts plus a match for each anchor make the pairing one to one. Without the count, a
  // fixed location for a widget that is on no page would go unnoticed.
  require(anchors.size() == byDisplayIdentifier.size());
  for (const auto& [identifier, anchor] : anchors) {
    require(anchorMatchesFixedWidgetLocation(identifier, anchor, byDisplayIdentifier));
  }
  // Moved widgets are listed by their own ids, hence the check against widgetIDs and not against
  // the display identifiers.
  for (const std::string& id : proposal.changedPositionWidgetIDs) require(widgetIDs.contains(id));
  require(proposal.changedPositionWidgetIDs.empty() ||
          proposal.operations.contains(ReturnedOrderDraftOperation::widgetPlacement));
}

// The projected containers with the folder identities of the fixed folder locations bound.
void bindFolderIdentities(const RicherLayoutDraftProposal& proposal, const std::vector<RawList>& expected,
                          std::vector<plist::Array>& projected, const std::map<std::string, FolderLocation>& located) {
  // The search runs on the expected lists, because the fixed location holds a record in that form,
  // and the slot found is then used in the projected list of the same container.
  for (const RicherLayoutFixedFolderLocation& location : proposal.fixedFolderLocations) {
    // The lookup cannot miss, since the map was built from these same locations. A folder in the
    // dock has container -1 and so position 0; one on the third draft page has container 2 and
    // position 3.
    const int64_t position = located.at(location.localFolderID).container + 1;
    require(position >= 0 && static_cast<size_t>(position) < expected.size());
    const RawList& list = expected[static_cast<size_t>(position)];
    const Bytes wanted = model::canonicalizePropertyListData(location.expectedRawRecord);
    std::optional<size_t> slot;
    for (size_t s = 0; s < list.size(); ++s) {
      if (!isFolderLeaf(list[s]) || model::encodeCanonicalPropertyList(list[s]) != wanted) continue;
      // Two equal folder records in one container would leave open which of them gets the
      // identifier, so a second match refuses.
      require(!slot.has_value());
      slot = s;
    }
    require(slot.has_value());
    plist::Array& container = projected[static_cast<size_t>(position)];
    require(*slot < container.size());
    plist::Dictionary* item = container[*slot].asDictionary();
    require(item != nullptr);
    const plist::Value* current = item->find("uniqueIdentifier");
    // An identifier already present as a string has to agree with the location and is left alone.
    // A missing one, or one that is not a string, is replaced, so the comparison with the payload
    // later covers it.
    if (current && current->asString()) {
      require(*current->asString() == location.uniqueIdentifier);
    } else {
      item->set("uniqueIdentifier", plist::Value(location.uniqueIdentifier));
    }
  }
}

}  // namespace

plist::Value readBoundedPropertyList(std::span<const uint8_t> data) {
  return plist::read(
      data, plist::ReadLimits::forInput(model::kCanonicalPropertyListMaxBytes, model::kCanonicalPropertyListMaxValues,
                                        model::kCanonicalPropertyListMaxDepth));
}

std::vector<PinMap> draftPinMaps(const plist::Dictionary& listMetadata, const std::vector<std::string>& pageUUIDs,
                                 int64_t columns, int64_t rows) {
  static const std::set<std::string> kMetadataKeys{"fixedLocations", "fixedLocationsGridRows",
                                                   "fixedLocationsGridColumns"};
  std::vector<PinMap> pinMaps;
  pinMaps.reserve(pageUUIDs.size());
  for (const std::string& uuid : pageUUIDs) {
    // Added before any lookup, so a page without metadata still takes its place and the maps stay
    // in step with the UUIDs.
    PinMap& pins = pinMaps.emplace_back();
    const plist::Value* entry = listMetadata.find(uuid);
    if (!entry) continue;
    const plist::Dictionary* metadata = entry->asDictionary();
    require(metadata != nullptr);
    std::set<std::string> keys;
    for (const auto& [key, value] : *metadata) keys.insert(key);
    require(keys == kMetadataKeys);
    // Both values are optionals compared with a number, so one that is not a whole number is
    // unequal and refuses.
    require(integerValue(metadata->find("fixedLocationsGridRows")) == rows &&
            integerValue(metadata->find("fixedLocationsGridColumns")) == columns);
    const plist::Dictionary* fixed = metadata->find("fixedLocations")->asDictionary();
    require(fixed != nullptr);
    for (const auto& [identifier, value] : *fixed) {
      const std::optional<int64_t> cell = integerValue(&value);
      require(cell.has_value());
      pins.emplace(identifier, *cell);
    }
  }
  return pinMaps;
}

std::vector<std::string> appIdentifiersIncludingFolders(const RawList& container) {
  std::vector<std::string> ids = directAppIdentifiers(container);
  for (const plist::Value& item : container) {
    for (std::string& id : folderChildAppIdentifiers(item)) ids.push_back(std::move(id));
  }
  return ids;
}

std::vector<std::string> folderChildAppIdentifiers(const plist::Value& item) {
  const plist::Dictionary* record = item.asDictionary();
  const plist::Value* iconLists = record ? record->find("iconLists") : nullptr;
  const plist::Array* pages = iconLists ? iconLists->asArray() : nullptr;
  if (!pages) return {};
  // One page that is not a list empties the whole answer instead of giving a partial one, and the
  // check is what allows the plain dereference of each page below.
  if (!std::all_of(pages->begin(), pages->end(), [](const plist::Value& page) { return page.isArray(); })) return {};
  std::vector<std::string> ids;
  for (const plist::Value& page : *pages) {
    for (const plist::Value& child : *page.asArray()) {
      // A child for which leafDescriptor gives nothing is skipped without an error.
      if (std::optional<std::string> id = leafDescriptor(child)) ids.push_back(std::move(*id));
    }
  }
  return ids;
}

std::vector<std::string> directAppIdentifiers(const RawList& page) {
  std::vector<std::string> ids;
  for (const plist::Value& item : page) {
    if (std::optional<std::string> id = leafDescriptor(item)) ids.push_back(std::move(*id));
  }
  return ids;
}

bool anchorMatchesFixedWidgetLocation(
    const std::string& widgetIdentifier, const ExpectedWidgetAnchor& anchor,
    const std::map<std::string, RicherLayoutFixedWidgetLocation>& fixedByDisplayIdentifier) {
  const auto found = fixedByDisplayIdentifier.find(widgetIdentifier);
  if (found == fixedByDisplayIdentifier.end()) return false;
  const RicherLayoutFixedWidgetLocation& location = found->second;
  // The identifier itself is not compared here, as it was the lookup key; the row and column of
  // the cells are not compared either, only the cell index and the size.
  return location.pageID == anchor.pageID && location.cellIndex == anchor.cellIndex &&
         location.cells.width == anchor.width && location.cells.height == anchor.height;
}

std::vector<plist::Array> projectContainers(const std::vector<RawList>& containers, const encoders::AppIDSet& appIDs) {
  std::vector<plist::Array> projected;
  projected.reserve(containers.size());
  for (const RawList& container : containers) {
    projected.push_back(encoders::projectRawItemList(plist::Value(container), appIDs, {}));
  }
  return projected;
}

std::vector<plist::Value> baselineFoldersWithRecord(const std::vector<plist::Value>& baselineFolders,
                                                    const std::vector<uint8_t>& canonicalRecord) {
  // Only the folders are encoded here; the record is compared as given and so has to be canonical
  // already.
  std::vector<plist::Value> matches;
  for (const plist::Value& folder : baselineFolders) {
    if (model::encodeCanonicalPropertyList(folder) == canonicalRecord) matches.push_back(folder);
  }
  return matches;
}

// Throws at the first check that fails, so a result exists only when all of them passed.
NativeGeometryProjection projectNativeState(const model::DeviceLayoutState& original,
                                            const RicherLayoutDraftProposal& proposal,
                                            const ReturnedOrderDraftOperationSet& allowedOperations,
                                            bool checkAddedPages, bool checkFolderMetrics, bool checkWidgetAlignment) {
  checkProposalGate(proposal, allowedOperations);

  const plist::Value metricsValue = readBoundedPropertyList(original.metrics);
  const plist::Dictionary* metrics = metricsValue.asDictionary();
  require(metrics != nullptr);
  require(integerValue(metrics->find("homeScreenIconRows")) == kRows &&
          integerValue(metrics->find("homeScreenIconColumns")) == kColumns);

  const plist::Value payloadValue = readBoundedPropertyList(proposal.modernWirePayload);
  const plist::Dictionary* payload = payloadValue.asDictionary();
  require(payload != nullptr);
  const PayloadPages payloadPages = checkPayloadKeys(*payload, proposal);

  const std::vector<RawList> baseline = decodeTopLevelLists(original.iconState);
  const std::vector<RawList> expected = decodeTopLevelLists(proposal.expectedReturnedOrder);
  // One list more than there are pages, for the dock: two baseline pages need three decoded lists.
  // This must come before the dock check and the page slices, which take index 0 and begin() + 1
  // for granted.
  require(baseline.size() == proposal.baselinePageIDs.size() + 1 && expected.size() == payloadPages.uuids.size() + 1 &&
          !proposal.baselinePageIDs.empty() && holdsNoRepeat(proposal.baselinePageIDs) &&
          holdsNoRepeat(proposal.draftPageIDs));
  checkDock(baseline, expected, *metrics, proposal);
  const std::vector<RawList> baselinePages(baseline.begin() + 1, baseline.end());
  const std::vector<RawList> expectedPages(expected.begin() + 1, expected.end());

  const std::vector<PinMap> pinMaps = draftPinMaps(*payloadPages.listMetadata, payloadPages.uuids, kColumns, kRows);

  if (checkAddedPages) {
    for (size_t i = 0; i < proposal.draftPageIDs.size(); ++i) {
      const std::string& pageID = proposal.draftPageIDs[i];
      // With baseline pages A and B and draft pages A, C and B, only C has to hold an occupied
      // leaf; a page that was there before may be left empty.
      if (std::find(proposal.baselinePageIDs.begin(), proposal.baselinePageIDs.end(), pageID) !=
          proposal.baselinePageIDs.end()) {
        continue;
      }
      require(pageHasOccupiedLeaf(expectedPages[i], kColumns, kRows));
    }
  }

  const std::vector<RawList> proxyPages =
      validateFolderPlacements(proposal, expectedPages, *payload, pinMaps, kColumns, kRows, true);
  // Takes the pages that the folder placement check returned, not the expected pages, so the two
  // calls cannot change places.
  validateFixedLocations(pinMaps, proxyPages, kColumns, kRows);

  const std::map<std::string, FolderLocation> located = folderLocations(proposal);
  // Gathers folders from the dock as well as the pages; their number has to equal the number of
  // authored bindings.
  std::vector<plist::Value> baselineFolders;
  for (const RawList& container : baseline) {
    for (const plist::Value& item : container) {
      if (isFolderLeaf(item)) baselineFolders.push_back(item);
    }
  }
  const auto& authoredBindings = *proposal.authoredTargetSourceFolderBindings;
  require(authoredBindings.size() == baselineFolders.size());
  // Authored records are each tied to exactly one baseline folder, while captured ones need only
  // differ from each other.
  const std::map<std::string, Bytes> authored = canonicalBindings(authoredBindings, false, &baselineFolders);
  const std::map<std::string, Bytes> captured =
      canonicalBindings(*proposal.authoredTargetCapturedSourceFolderBindings, true, nullptr);

  NativeGeometryProjection result;
  for (const auto& [folderID, location] : located) {
    // Authored folders are reported as targets at the end, so this loop takes only the captured
    // ones. A located folder that is neither adds nothing to the result here.
    if (authored.contains(folderID)) continue;
    const auto capturedRecord = captured.find(folderID);
    if (capturedRecord == captured.end()) continue;
    Bytes canonical = model::encodeCanonicalPropertyList(location.record);
    // A folder that was captured but not authored may change place but not content.
    require(canonical == capturedRecord->second);
    require(result.preservedFolderRecords.insert(std::move(canonical)).second);
  }

  // Even with the switch on, folder metrics matter only when the proposal touches what folders
  // hold or which exist; a mere page or app order change does not trigger the check.
  if (checkFolderMetrics && hasAnyOf(proposal.operations, {ReturnedOrderDraftOperation::folderMembership,
                                                           ReturnedOrderDraftOperation::folderChildOrder,
                                                           ReturnedOrderDraftOperation::folderCreationOrRemoval})) {
    checkLocatedFolderMetrics(proposal, located, authored, *metrics);
  }

  // The projection receives these ids as its app set: the apps of the dock, of the pages and
  // inside folders of the expected order.
  encoders::AppIDSet keptAppIDs;
  for (const RawList& container : expected) {
    for (std::string& id : appIdentifiersIncludingFolders(container)) keptAppIDs.insert(std::move(id));
  }
  checkAppPins(proposal, expectedPages);

  checkWidgets(proposal, baselinePages, expectedPages, pinMaps, checkWidgetAlignment);

  for (std::string& id : directAppIdentifiers(expected[0])) keptAppIDs.insert(std::move(id));
  std::vector<plist::Array> projected = projectContainers(expected, keptAppIDs);
  // Must come before the comparisons below, since it can add identifiers that the payload is then
  // required to have.
  bindFolderIdentities(proposal, expected, projected, located);

  const plist::Value* buttonBar = payload->find("buttonBar");
  const plist::Value* iconLists = payload->find("iconLists");
  require(buttonBar != nullptr && iconLists != nullptr);
  // The dock is compared on its own, because the payload keeps it under a separate key from the
  // pages.
  require(model::encodeCanonicalPropertyList(plist::Value(projected[0])) ==
          model::encodeCanonicalPropertyList(*buttonBar));
  plist::Array projectedPages;
  // Starts at 1 to leave out the dock and moves the pages out, so the projected lists must not be
  // read after this.
  for (size_t i = 1; i < projected.size(); ++i) projectedPages.emplace_back(std::move(projected[i]));
  require(model::encodeCanonicalPropertyList(plist::Value(std::move(projectedPages))) ==
          model::encodeCanonicalPropertyList(*iconLists));

  // Runs over the bindings rather than the locations, so an authored folder with no location is
  // left out of the targets.
  for (const RicherLayoutDraftSourceFolderRecordBinding& binding : authoredBindings) {
    const auto location = located.find(binding.localFolderID);
    if (location == located.end()) continue;
    // Authored bindings may share a record, as that pass does not demand distinct ones. Two such
    // folders that both have a location would claim the same key, and that refuses instead of
    // dropping one target.
    require(
        result.folderRecordTargets
            .emplace(authored.at(binding.localFolderID), model::encodeCanonicalPropertyList(location->second.record))
            .second);
  }
  return result;
}

}  // namespace tessaloom::projections::RicherNativeGeometryValidation
