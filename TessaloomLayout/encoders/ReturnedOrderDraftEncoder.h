// The returned-order encoding: an edited draft written back as the phone's own raw item
// records, taken from the Read, in the draft's order. The payload carries list order only;
// the phone chooses the cells.
//
// Every step is a pure function of values: nothing here reads a file, talks to the phone
// or keeps state between calls. The encoder re-imports what it wrote and proves that it
// reproduces the draft before it hands a proposal out. Every refusal is a
// reading::ReturnedOrderDraftEncoderError; errors of the property-list machinery pass
// through unchanged where a step says so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftEncoderError.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftOperations.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::encoders {

enum class ReturnedOrderDraftEncodingMode { returnedOrderOnly };

struct ReturnedOrderDraftEncodingProfile {
  ReturnedOrderDraftEncodingMode mode = ReturnedOrderDraftEncodingMode::returnedOrderOnly;
  // The inventory apps of the read layout's acquisition, as stored.
  std::vector<std::string> addedInventoryAppIDs;
  // The kinds of change from the baseline to the draft.
  reading::ReturnedOrderDraftOperationSet operations;
  bool needsDeviceValidation = true;
  bool geometryIsExact = false;

  bool operator==(const ReturnedOrderDraftEncodingProfile&) const = default;
};

struct ReturnedOrderDraftProposal {
  // The payload as a binary property list: the Dock list, then one list per draft page.
  std::vector<uint8_t> iconState;
  ReturnedOrderDraftEncodingProfile profile;
  // Draft pages the write changes, in draft order.
  std::vector<std::string> changedPageIDs;
  // Baseline pages the draft no longer has, in baseline order.
  std::vector<std::string> removedPageIDs;

  // The payload compares byte for byte.
  bool operator==(const ReturnedOrderDraftProposal&) const = default;
};

namespace ReturnedOrderDraftEncoder {

// One entry of a Dock or page list as it is emitted: the raw record, and the item it
// stands for (none for the empty-slot placeholder, the Boolean false).
struct EncodedEntry {
  plist::Value raw;
  std::optional<model::Item> item;
};
using EncodedEntries = std::vector<EncodedEntry>;

// Raw records by item id.
using RecordMap = std::unordered_map<std::string, plist::Value>;
using IDSet = std::unordered_set<std::string>;

// What the phone's current raw state gives the encoder once it matches the read layout.
struct SourceState {
  model::AcquisitionProvenance provenance;
  plist::Array rawDock;
  // The raw list of each read page, by the read page's id.
  std::unordered_map<std::string, plist::Array> rawPagesByID;
  // The apps that entered the read layout from the installed-app inventory.
  IDSet inventoryIDs;
};

struct EncodeOptions {
  // The icon state that an unchanged payload is compared with (rejectsUnchangedIconState).
  std::optional<std::vector<uint8_t>> currentIconState;
  // Every re-imported item must land on exactly the draft's cells.
  bool requiresExactGeometry = false;
  bool rejectsUnchangedIconState = false;
  // Drops the draft's Bank apps from both working copies instead of refusing them.
  bool removesBankApps = false;
  // Read placements and their re-import compare by item set and cell size only.
  bool comparesSourcePlacementSizesOnly = false;
  // The bank exemption rules, in the order they are tried.
  bool appliesPageTopologyBankRule = false;
  bool appliesPageOrderBankRule = false;
  bool appliesFolderNameBankRule = false;
  bool appliesFolderMembershipBankRule = false;
  bool appliesFolderRemovalBankRule = false;
  bool appliesDockOrderBankRule = false;
  bool appliesDockExchangeBankRule = false;
  bool appliesDockTransferBankRule = false;
  // Pages holding unreadable or unrecognised items may be rearranged when those items
  // and the page's own state stay intact.
  bool allowsPreservedPageEdits = false;
};

// The whole encoding.
ReturnedOrderDraftProposal encode(const model::DeviceLayoutState& deviceState, const model::Layout& read,
                                  const model::Layout& draft, const model::Layout& baseline,
                                  const EncodeOptions& options = {});

// --- Source state ---

// Proves that importing the device's icon state gives the read layout. Every refusal is
// staleSource.
SourceState makeSourceState(const model::DeviceLayoutState& deviceState, const model::Layout& read,
                            bool comparesSourcePlacementSizesOnly);
// Order-free equivalence of two layouts. Throws when an opaque state does not canonicalise.
bool isSourceEquivalent(const model::Layout& a, const model::Layout& b, bool comparesSourcePlacementSizesOnly);
// The layout without those apps: definitions, Dock entries and placements dropped,
// folder slots emptied, Bank emptied.
model::Layout removingApps(const model::Layout& layout, const IDSet& appIDs);
EncodedEntry dockEntry(const model::Item& item, const RecordMap& appRecords, const RecordMap& folderRecords,
                       const SourceState& source);
EncodedEntry pageEntry(const model::Item& item, const RecordMap& appRecords, const RecordMap& folderRecords,
                       const RecordMap& widgetRecords, const RecordMap& unknownRecords);
bool isInventoryApp(const model::Item& item, const SourceState& source);

// --- Draft checks ---

void validateDraft(const model::Layout& draft, const model::Layout& read, const SourceState& source,
                   bool allowsPreservedPageEdits);
// Item to cells; none when an item is placed twice.
std::optional<std::unordered_map<model::Item, model::CellRect>> placementsByItem(
    const std::vector<model::Placement>& placements);
// Visibility, unresolved items, opaque bytes and placement keys; not id or name.
bool pageUnchanged(const model::Page& a, const model::Page& b);
std::optional<std::string> changedPageID(size_t position, const model::Page& page, const IDSet& changedFolderIDs,
                                         const std::unordered_map<std::string, const model::Page*>& baselinePagesByID,
                                         const std::unordered_map<std::string, size_t>& baselinePositionsByID);
std::vector<std::string> changedPageIDs(const model::Layout& baseline, const model::Layout& draft);

// --- Raw records ---

RecordMap rawAppRecords(const model::Layout& read, const IDSet& inventoryIDs);
plist::Array rawFolderIconLists(const std::vector<std::vector<std::optional<std::string>>>& pages,
                                const RecordMap& appRecords, const IDSet& inventoryIDs);
// Folder records by draft folder id, and the ids of the folders whose record changed.
std::pair<RecordMap, IDSet> rawFolderRecords(const model::Layout& read, const model::Layout& draft,
                                             const RecordMap& appRecords, const IDSet& inventoryIDs);
RecordMap rawPreservedRecords(const std::vector<model::PreservedItem>& items);
EncodedEntries pageEntries(const plist::Array& rawList, const model::AcquisitionProvenance& provenance,
                           const std::string& pageID);
EncodedEntries folderIntakePageEntries(const plist::Array& rawList, const std::string& pageID,
                                       const model::Page& draftPage, const model::Layout& read,
                                       const model::Layout& draft, const RecordMap& folderRecords,
                                       const IDSet& changedFolderIDs, const SourceState& source);
// Every draft folder's record as the encoding emits it, by folder id: what
// encodedRawRecord answers for each, made in one pass over the Read's records. Throws
// staleSource when either layout holds a folder id twice, and the errors of
// rawAppRecords and rawFolderRecords.
RecordMap encodedRawRecords(const model::Layout& read, const model::Layout& draft);
// The folder's record as the encoding emits it, as a binary property list.
std::vector<uint8_t> encodedRawRecord(const std::string& folderID, const model::Layout& read,
                                      const model::Layout& draft);

// --- Result check ---

void verifyEncodedIconState(const std::vector<uint8_t>& iconState, const model::DeviceLayoutState& deviceState,
                            const model::Layout& draft, const SourceState& source, const EncodedEntries& dockEntries,
                            const std::vector<EncodedEntries>& pageEntries, const RecordMap& folderRecords,
                            bool requiresExactGeometry);
// The id X when the data is a dictionary holding only "displayIdentifier" = X and X is an
// inventory app.
std::optional<std::string> inventoryPlaceholderID(const model::Bytes& data, const IDSet& inventoryIDs);

// --- Bank exemption rules: each returns when it holds and throws bankNotEmpty otherwise ---

void pageTopologyBankRule(const model::Layout& read, const model::Layout& baseline, const model::Layout& draft,
                          const SourceState& source);
void pageOrderBankRule(const model::Layout& read, const model::Layout& baseline, const model::Layout& draft,
                       const SourceState& source);
void folderNameBankRule(const model::Layout& read, const model::Layout& baseline, const model::Layout& draft,
                        const SourceState& source);
void folderMembershipBankRule(const model::Layout& read, const model::Layout& baseline, const model::Layout& draft,
                              const SourceState& source);
void folderRemovalBankRule(const model::Layout& read, const model::Layout& baseline, const model::Layout& draft,
                           const SourceState& source);
void dockOrderBankRule(const model::Layout& read, const model::Layout& baseline, const model::Layout& draft,
                       const SourceState& source);
void dockExchangeBankRule(const model::Layout& read, const model::Layout& baseline, const model::Layout& draft,
                          const SourceState& source);
void dockTransferBankRule(const model::Layout& read, const model::Layout& baseline, const model::Layout& draft,
                          const SourceState& source);

bool isDockExchange(const model::Layout& baseline, const model::Layout& draft, const model::Layout& read);
bool isDockTransfer(const model::Layout& baseline, const model::Layout& draft, const model::Layout& read);

// Pages holding a placement of anything but an app, or an unresolved item, by id.
std::vector<model::Page> preservedPages(const model::Layout& layout);
// The Dock's app ids in order; none when it holds anything else or repeats an app.
std::optional<std::vector<std::string>> dockAppIDs(const model::Layout& layout);
// As dockAppIDs, and none unless the Dock holds exactly 4 items.
std::optional<std::vector<std::string>> fullDockAppIDs(const model::Layout& layout);
// Each Home-placed app's page and placement; none when an app is placed twice.
std::optional<std::unordered_map<std::string, std::pair<std::string, model::Placement>>> appPlacementsByID(
    const model::Layout& layout);
bool cellIsFree(const model::CellRect& cells, const model::Page& page);
void removeAppPlacements(model::Page& page, const std::string& appID);

}  // namespace ReturnedOrderDraftEncoder

}  // namespace tessaloom::encoders
