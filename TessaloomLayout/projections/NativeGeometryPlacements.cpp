// Folder placements of a richer proposal's wire payload, and the widget anchors it must
// keep.
#include <algorithm>
#include <cctype>
#include <set>
#include <unordered_set>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/projections/RicherNativeGeometryValidation.h"
#include "platform/crypto/Uuid.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::projections::RicherNativeGeometryValidation {

namespace {

using editor::RicherLayoutDraftEncoderError;
using editor::RicherLayoutDraftEncoderErrorCase;
using encoders::RicherLayoutFixedFolderLocation;
using encoders::RicherLayoutFixedWidgetLocation;

// The page of a Dock folder.
constexpr std::string_view kDockPageID = "dock";

// Nearly all failures share this case; validateFolderPlacements throws another one when page
// folders cannot go through the payload.
[[noreturn]] void refuse() {
  throw RicherLayoutDraftEncoderError(RicherLayoutDraftEncoderErrorCase::invalidNativeGeometry);
}

void require(bool condition) {
  if (!condition) refuse();
}

bool isFalse(const plist::Value& value) {
  const bool* flag = value.asBoolean();
  return flag && !*flag;
}

// Accepts any value, so entries of the payload can be asked for a key without first proving they
// are dictionaries.
const std::string* stringAt(const plist::Value& value, std::string_view key) {
  const plist::Dictionary* dictionary = value.asDictionary();
  const plist::Value* entry = dictionary ? dictionary->find(key) : nullptr;
  return entry ? entry->asString() : nullptr;
}

// The lists of a list of lists; none for any other value.
std::optional<std::vector<const plist::Array*>> listsOf(const plist::Value* value) {
  const plist::Array* outer = value ? value->asArray() : nullptr;
  if (!outer) return std::nullopt;
  std::vector<const plist::Array*> lists;
  // The pointers refer into the value passed in, which must outlive the result. One inner value
  // that is not a list voids the whole answer, so positions always match the outer list.
  lists.reserve(outer->size());
  for (const plist::Value& inner : *outer) {
    const plist::Array* list = inner.asArray();
    if (!list) return std::nullopt;
    lists.push_back(list);
  }
  return lists;
}

std::string lowercased(std::string text) {
  // The parameter is unsigned char because tolower is undefined for negative values other than
  // EOF, which a plain char may hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Works on a copy, so the record being compared stays whole. When the key is absent the copy has
// every entry.
plist::Dictionary withoutKey(const plist::Dictionary& dictionary, std::string_view key) {
  plist::Dictionary copy;
  for (const auto& [name, value] : dictionary) {
    if (name != key) copy.set(name, value);
  }
  return copy;
}

// Dock folders are pinned by their position in the Dock list, which must hold them there
// under their UUIDs and hold no other folder.
void validateDockFolders(const std::vector<const RicherLayoutFixedFolderLocation*>& dockFolders,
                         const plist::Dictionary& payload, bool permitsFolderPlacements) {
  const plist::Value* buttonBar = payload.find("buttonBar");
  const plist::Array* dock = buttonBar ? buttonBar->asArray() : nullptr;
  // The payload must have a Dock list even when no folder is pinned there.
  require(dock);
  if (dock->empty()) {
    require(dockFolders.empty());
  } else {
    // Folder positions are read from the payload and compared with the pinned ones. A Dock of app,
    // folder, app, folder gives 1 and 3, so the pins must be exactly 1 and 3.
    std::set<int64_t> folderPositions;
    for (size_t i = 0; i < dock->size(); ++i) {
      if (isFolderLeaf((*dock)[i])) folderPositions.insert(static_cast<int64_t>(i));
    }
    std::set<int64_t> pinnedPositions;
    for (const RicherLayoutFixedFolderLocation* folder : dockFolders) pinnedPositions.insert(folder->cellIndex);
    // The count matters as well as the sets: two folders both pinned at 1 merge into one position,
    // and only the count shows it.
    require(folderPositions.size() == dockFolders.size() && folderPositions == pinnedPositions);
  }
  for (const RicherLayoutFixedFolderLocation* folder : dockFolders) {
    // Any Dock folder at all is refused when placements are not permitted.
    require(permitsFolderPlacements && crypto::Uuid::parse(folder->uniqueIdentifier).has_value());
    // The Dock is treated as a single row, so the column and the cell index are the same number.
    require(folder->row == 0 && folder->column == folder->cellIndex);
    // The bounds must hold before the index is used on the Dock list below.
    require(folder->cellIndex >= 0 && folder->cellIndex < static_cast<int64_t>(dock->size()));
    const std::string* written = stringAt((*dock)[static_cast<size_t>(folder->cellIndex)], "uniqueIdentifier");
    require(written && *written == folder->uniqueIdentifier);
  }
}

}  // namespace

// Matches each fixed folder with its draft record, its pin and its payload record. The result is
// the draft pages with every folder record replaced by a plain leaf under the folder's
// fixedLocationKey, a form that validateFixedLocations can check against pins. Pages without
// folders come back unchanged.
std::vector<RawList> validateFolderPlacements(const encoders::RicherLayoutDraftProposal& proposal,
                                              const std::vector<RawList>& draftPages, const plist::Dictionary& payload,
                                              const std::vector<PinMap>& pinMaps, int64_t columns, int64_t rows,
                                              bool permitsFolderPlacements) {
  // Both lists point into the proposal's own entries, which stay in place during the call.
  std::vector<const RicherLayoutFixedFolderLocation*> dockFolders;
  std::vector<const RicherLayoutFixedFolderLocation*> pageFolders;
  for (const RicherLayoutFixedFolderLocation& folder : proposal.fixedFolderLocations) {
    (folder.pageID == kDockPageID ? dockFolders : pageFolders).push_back(&folder);
  }

  // Every fixed folder, in the Dock or on a page, is one folder under one UUID.
  std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual> localFolderIDs;
  std::set<crypto::Uuid> uuids;
  for (const RicherLayoutFixedFolderLocation& folder : proposal.fixedFolderLocations) {
    require(localFolderIDs.insert(folder.localFolderID).second);
    const std::optional<crypto::Uuid> uuid = crypto::Uuid::parse(folder.uniqueIdentifier);
    // UUIDs are compared as parsed values, so a second spelling of one UUID does not pass as
    // another folder.
    require(uuid && uuids.insert(*uuid).second);
  }

  validateDockFolders(dockFolders, payload, permitsFolderPlacements);

  // Counted from the draft records, not from the proposal, so that a folder on one side only is
  // noticed.
  size_t pageFolderRecords = 0;
  for (const RawList& page : draftPages) {
    pageFolderRecords += static_cast<size_t>(std::count_if(page.begin(), page.end(), isFolderLeaf));
  }
  // With no folder records the payload's iconLists are not consulted, but a fixed page folder
  // would then have nothing to refer to and is refused.
  if (pageFolderRecords == 0) {
    require(pageFolders.empty());
    return draftPages;
  }

  // Folders on the pages are written only through the UUID-bound payload route.
  const std::optional<std::vector<const plist::Array*>> payloadPages = listsOf(payload.find("iconLists"));
  // Only totals are compared here; the loop below finds which record belongs to which folder.
  // Equal page counts also let one index serve the draft and the payload.
  if (!permitsFolderPlacements || pageFolderRecords != pageFolders.size() || payload.empty() || !payloadPages ||
      payloadPages->size() != draftPages.size()) {
    throw RicherLayoutDraftEncoderError(RicherLayoutDraftEncoderErrorCase::folderWirePlacementUnavailable);
  }

  std::vector<RawList> proxyPages;
  proxyPages.reserve(draftPages.size());
  for (const RawList& page : draftPages) {
    // A list is added for each page, even if it stays empty, to keep the page positions.
    RawList& proxies = proxyPages.emplace_back();
    std::copy_if(page.begin(), page.end(), std::back_inserter(proxies),
                 [](const plist::Value& entry) { return !isFolderLeaf(entry); });
  }

  std::set<crypto::Uuid> pageUUIDs;
  std::set<std::string> pageLocalFolderIDs;
  std::set<std::string> claimedSlots;
  for (const RicherLayoutFixedFolderLocation* folder : pageFolders) {
    const std::optional<crypto::Uuid> uuid = crypto::Uuid::parse(folder->uniqueIdentifier);
    // The text must read back as the same UUID apart from letter case, so other spellings that
    // happen to parse are refused.
    require(uuid && lowercased(uuid->text()) == lowercased(folder->uniqueIdentifier));
    require(pageUUIDs.insert(*uuid).second);
    require(!folder->localFolderID.empty() && pageLocalFolderIDs.insert(folder->localFolderID).second);

    // The position of the page ID is the index used below for the draft page, its pin map, the
    // payload page and the result.
    const auto pageID = std::find(proposal.draftPageIDs.begin(), proposal.draftPageIDs.end(), folder->pageID);
    require(pageID != proposal.draftPageIDs.end());
    const auto j = static_cast<size_t>(std::distance(proposal.draftPageIDs.begin(), pageID));
    // A page id beyond the draft pages or their pin maps names no page.
    require(j < draftPages.size() && j < pinMaps.size());

    int64_t rowStart = 0;
    int64_t cellIndex = 0;
    require(folder->row >= 0 && folder->row < rows && folder->column >= 0 && folder->column < columns);
    // The stored index must agree with the row and column: with 4 columns, row 2 and column 3 make
    // 11. Overflow is refused rather than wrapped.
    require(!__builtin_mul_overflow(folder->row, columns, &rowStart) &&
            !__builtin_add_overflow(rowStart, folder->column, &cellIndex) && cellIndex == folder->cellIndex);

    const auto pin = pinMaps[j].find(folder->fixedLocationKey());
    require(pin != pinMaps[j].end() && pin->second == folder->cellIndex);

    const plist::Value expected = model::readCheckedPropertyList(folder->expectedRawRecord);
    require(isFolderLeaf(expected));
    // Encoded once, then compared with the canonical form of each folder record on the page.
    const std::vector<uint8_t> expectedCanonical = model::canonicalizePropertyListData(folder->expectedRawRecord);
    std::optional<size_t> slot;
    const RawList& draftPage = draftPages[j];
    for (size_t s = 0; s < draftPage.size(); ++s) {
      if (!isFolderLeaf(draftPage[s]) || model::encodeCanonicalPropertyList(draftPage[s]) != expectedCanonical) {
        continue;
      }
      require(!slot);  // two records alike: no telling which is this folder
      slot = s;
    }
    require(slot.has_value());
    // The key joins page and slot, such as 1:3. As the totals are equal, refusing a second claim
    // means every folder record is matched by the end of the loop.
    require(claimedSlots.insert(std::to_string(j) + ":" + std::to_string(*slot)).second);

    const plist::Array& payloadPage = *(*payloadPages)[j];
    // The slot was found in the draft page, so the payload must keep the folder at the same list
    // position, and its page may be shorter.
    require(*slot < payloadPage.size());
    const plist::Value& written = payloadPage[*slot];
    const std::string* writtenUUID = stringAt(written, "uniqueIdentifier");
    // The UUID is compared as exact text here, so a difference in letter case alone is refused.
    require(isFolderLeaf(written) && writtenUUID && *writtenUUID == folder->uniqueIdentifier);

    // The written record may differ from the expected one only in its children and UUID.
    plist::Dictionary expectedRest = withoutKey(*expected.asDictionary(), "iconLists");
    if (const std::string* expectedUUID = stringAt(plist::Value(expectedRest), "uniqueIdentifier")) {
      require(*expectedUUID == folder->uniqueIdentifier);
    }
    expectedRest = withoutKey(expectedRest, "uniqueIdentifier");
    // The same two keys are left out on both sides, so a changed displayName, for one, still makes
    // the encodings differ.
    const plist::Dictionary writtenRest =
        withoutKey(withoutKey(*written.asDictionary(), "iconLists"), "uniqueIdentifier");
    require(model::encodeCanonicalPropertyList(plist::Value(expectedRest)) ==
            model::encodeCanonicalPropertyList(plist::Value(writtenRest)));

    // Appended after the other entries instead of in the old slot. Pins are looked up by
    // identifier, so the order in the list carries no position.
    proxyPages[j].push_back(plist::Value(plist::Dictionary{{"displayIdentifier", folder->fixedLocationKey()}}));
  }
  return proxyPages;
}

// Builds the expected anchor of every widget from the approved pages and the witness pins, then
// holds the proposal's fixed widgets against them. The widget records themselves are compared
// last, between the approved and the draft pages.
void validateWidgetAnchors(const std::vector<RawList>& approvedPages, const std::vector<RawList>& draftPages,
                           const std::vector<std::string>& baselinePageIDs, const std::vector<PinMap>& witnessPins,
                           const encoders::RicherLayoutDraftProposal& proposal, int64_t columns, int64_t rows,
                           bool permitsWidgetMoves) {
  // All three are indexed by the same page number below.
  require(approvedPages.size() == baselinePageIDs.size() && approvedPages.size() == witnessPins.size());

  std::map<std::string, ExpectedWidgetAnchor> expectedAnchors;
  for (size_t p = 0; p < approvedPages.size(); ++p) {
    for (const plist::Value& entry : approvedPages[p]) {
      // Folders are passed over before leafFootprint, which would throw on them.
      if (isFalse(entry) || isFolderLeaf(entry)) continue;
      const LeafFootprint footprint = leafFootprint(entry, columns, rows);
      if (!footprint.isWidget) continue;
      const auto pin = witnessPins[p].find(footprint.identifier);
      require(pin != witnessPins[p].end());
      // A widget identifier may occur once across all approved pages, since a second one would
      // leave two expected anchors for one key.
      require(expectedAnchors
                  .emplace(footprint.identifier,
                           ExpectedWidgetAnchor{baselinePageIDs[p], pin->second, footprint.width, footprint.height})
                  .second);
    }
  }

  std::map<std::string, RicherLayoutFixedWidgetLocation> fixedByDisplayIdentifier;
  std::set<std::string> widgetIDs;
  for (const RicherLayoutFixedWidgetLocation& location : proposal.fixedWidgetLocations) {
    // Widgets carry two keys, each of which must be unique: widgetID is looked up among the
    // permitted moves, while displayIdentifier links to the page records.
    require(!location.widgetID.empty() && widgetIDs.insert(location.widgetID).second);
    require(fixedByDisplayIdentifier.emplace(location.displayIdentifier, location).second);
  }

  // widgetAnchorsMatch walks only the expected anchors, so without this count an additional fixed
  // widget would go unnoticed.
  require(expectedAnchors.size() == fixedByDisplayIdentifier.size());
  require(widgetAnchorsMatch(expectedAnchors, fixedByDisplayIdentifier, permitsWidgetMoves, proposal));
  // Both maps are keyed by identifier and hold no page or order, so a moved widget still compares
  // equal, while one that was added, dropped or edited does not.
  require(widgetRecordsByIdentifier(approvedPages, columns, rows) ==
          widgetRecordsByIdentifier(draftPages, columns, rows));
}

// Returns false at the first mismatch instead of throwing, and leaves the refusal to the caller.
// Fixed widgets with no expected anchor are not looked for.
bool widgetAnchorsMatch(const std::map<std::string, ExpectedWidgetAnchor>& expectedAnchors,
                        const std::map<std::string, RicherLayoutFixedWidgetLocation>& fixedByDisplayIdentifier,
                        bool permitsWidgetMoves, const encoders::RicherLayoutDraftProposal& proposal) {
  for (const auto& [identifier, anchor] : expectedAnchors) {
    const auto fixed = fixedByDisplayIdentifier.find(identifier);
    if (fixed == fixedByDisplayIdentifier.end() || fixed->second.displayIdentifier != identifier) return false;
    const RicherLayoutFixedWidgetLocation& location = fixed->second;
    const bool stays = location.pageID == anchor.pageID && location.cellIndex == anchor.cellIndex;
    // A move needs both the general permission and the widget's own ID among the changed ones. A
    // widget going from cell 8 to cell 16 of its page without either is refused.
    if (!stays && !(permitsWidgetMoves && proposal.changedPositionWidgetIDs.contains(location.widgetID))) return false;
    // A widget never changes size.
    if (location.cells.width != anchor.width || location.cells.height != anchor.height) return false;
  }
  return true;
}

// Collects each widget's canonical encoding under its identifier, leaving out false entries,
// folders and apps. A repeated identifier is refused, since one record would otherwise hide the
// other from the comparison.
WidgetRecords widgetRecordsByIdentifier(const std::vector<RawList>& pages, int64_t columns, int64_t rows) {
  WidgetRecords records;
  for (const RawList& page : pages) {
    for (const plist::Value& entry : page) {
      if (isFalse(entry) || isFolderLeaf(entry)) continue;
      const LeafFootprint footprint = leafFootprint(entry, columns, rows);
      if (!footprint.isWidget) continue;
      require(records.emplace(footprint.identifier, model::encodeCanonicalPropertyList(entry)).second);
    }
  }
  return records;
}

}  // namespace tessaloom::projections::RicherNativeGeometryValidation
