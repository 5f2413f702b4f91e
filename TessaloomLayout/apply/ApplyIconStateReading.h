// How the Apply transport's profile checks read icon states: the kinds of raw entry, the
// Dock and page readers, the pin maps, the frame every narrow profile checks first, the
// baseline import and the page metadata check. Nothing here throws: a reader answers none
// and a check answers false, and the profile asking does not qualify the draft.
//
// An icon state is an array of lists: list 0 the Dock, lists 1, 2, ... the Home pages.
// Grids here are 4 columns by 6 rows; a cell index is row × 4 + column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TessaloomLayout/apply/ApplyProfileRoutines.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/Layout.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::apply {

// Where a Home app (or a small widget) sits: its page and cell index.
struct NormalizedPageAppPin {
  std::string pageID;
  int64_t cellIndex = 0;

  bool operator==(const NormalizedPageAppPin&) const = default;
};

// Item id (an app id, or a widget's display identifier) to its pin.
using NormalizedPinMap = std::map<std::string, NormalizedPageAppPin>;

// An app id with its raw entry; lists keep list order.
using AppEntry = IdentifiedRecord;
using AppEntries = IdentifiedRecords;

inline constexpr int64_t kApplyGridRows = 6;
inline constexpr int64_t kApplyGridColumns = 4;

// Parses a property list the way the profile checks read the phone's states (any format,
// the bounds of the canonical form); none when it does not parse.
std::optional<plist::Value> parseApplyPropertyList(std::span<const uint8_t> bytes);
// The same, throwing plist::PlistError, for the checks that pass a parse error on.
plist::Value readApplyPropertyList(std::span<const uint8_t> bytes);

// --- Raw entries ---

// The app id ("displayIdentifier") of a direct app record: a dictionary without
// "listType", "iconType" absent or exactly "app", "displayIdentifier" a String of 1 to 255
// UTF-8 bytes and "bundleIdentifier" absent or a String of 1 to 255 bytes.
std::optional<std::string> directAppIdentifier(const plist::Value& entry);
// A direct app record in everything but a present "bundleIdentifier" that is not a String
// of 1 to 255 bytes.
bool isMalformedAppRecord(const plist::Value& entry);
// A dictionary without "listType", "iconType" "custom", "gridSize" "small" and a non-empty
// String "displayIdentifier".
bool isSmallCustomWidgetRecord(const plist::Value& entry);

// --- Readers ---

struct DockRecordsAndPadding {
  std::map<std::string, model::Bytes> records;  // app id to canonical encoding
  std::vector<std::string> order;
  size_t paddingCount = 0;

  bool operator==(const DockRecordsAndPadding&) const = default;
};
// Direct app records (no id twice) and false padding anywhere; anything else gives none.
std::optional<DockRecordsAndPadding> dockRecordsAndPadding(const plist::Value& list);

// Every entry a direct app record with an id not read before.
std::optional<AppEntries> dockAppEntries(const plist::Value& list);

struct DockAppRecords {
  std::map<std::string, plist::Value> records;
  std::vector<std::string> order;
};
// As dockAppEntries, the records by id and the ids in order.
std::optional<DockAppRecords> dockAppRecords(const plist::Value& list);

// For each list, its direct app records in order (other entries skipped); a malformed app
// record anywhere, or an id twice within one list, gives none.
std::optional<std::vector<AppEntries>> pageAppEntries(std::span<const plist::Value> lists);

// The page's small custom widget records (zero or one): apps are skipped, a Boolean or any
// other entry, or a second widget, gives none.
std::optional<std::vector<plist::Value>> pageSmallWidgets(const plist::Value& list);

// The direct app ids of every list, list after list, in order.
std::vector<std::string> appIdentifiers(std::span<const plist::Value> lists);

// Whether list A without its direct app records of `appID` (exactly one) equals list B
// entry by entry, canonically.
bool listMatchesWithoutApp(const plist::Value& a, std::string_view appID, const plist::Value& b);

// The first page holding an app entry with that id.
std::optional<size_t> pageIndexOfApp(std::span<const AppEntries> pages, std::string_view appID);

// Entries of A whose id occurs in no entry of B, in order.
AppEntries entriesNotIn(const AppEntries& a, const AppEntries& b);
// Entries whose id is not `appID`, in order.
AppEntries entriesOtherThan(const AppEntries& entries, std::string_view appID);

// --- Pin maps ---

// Every Home placement of an app: app id to (page id, row × grid columns + column); an app
// placed twice gives none. The Dock is left out.
std::optional<NormalizedPinMap> homeAppPins(const model::Layout& layout);
// The small widgets on `pageID` by their captured "displayIdentifier" at column + 4 × row,
// on a 4 × 6 grid only; each must be 2 × 2 with column 0 to 2 and row 0 to 4.
std::optional<NormalizedPinMap> layoutWidgetPins(const model::Layout& layout, std::string_view pageID);
// The proposal's fixed locations, as many as the pins, each with row × 4 + column =
// cellIndex and no app twice, equal to the pins exactly.
bool fixedLocationsMatchPins(const encoders::RicherLayoutDraftProposal& proposal, const NormalizedPinMap& pins);
// The proposal's fixed widget locations on that page, in order.
std::vector<encoders::RicherLayoutFixedWidgetLocation> fixedWidgetLocationsOnPage(
    const encoders::RicherLayoutDraftProposal& proposal, std::string_view pageID);
// Whether some pin stands on that page and cell.
bool pinsOccupyCell(const NormalizedPinMap& pins, std::string_view pageID, int64_t cellIndex);
// Whether some location on that page intersects `cells`.
bool fixedWidgetLocationsCover(std::span<const encoders::RicherLayoutFixedWidgetLocation> locations,
                               std::string_view pageID, const model::CellRect& cells);

// --- The frame every narrow profile checks ---

// The modern wire payload with its page bindings checked.
struct ModernWirePayload {
  plist::Array iconLists;  // one array per Home page
  std::vector<std::string> listUniqueIdentifiers;
  plist::Value buttonBar;          // as sent; the Dock transfer profile checks its form
  plist::Dictionary listMetadata;  // page identifier to page metadata (dictionaries)
};

// The payload parses to a dictionary with exactly "iconLists", "listUniqueIdentifiers",
// "buttonBar" and "listMetadata" of their forms, one page each for every baseline page
// id, and page i's identifier is, case aside, the UUID that trialPageUUIDBindings binds to
// baselinePageIDs[i], no UUID twice.
std::optional<ModernWirePayload> readBoundModernWirePayload(const encoders::RicherLayoutDraftProposal& proposal);
// The same over the payload already parsed.
std::optional<ModernWirePayload> readBoundModernWirePayload(const plist::Value& payload,
                                                            const encoders::RicherLayoutDraftProposal& proposal);

struct ApplyFrame {
  plist::Array baseline;  // the approved icon state's lists
  plist::Array expected;  // the expected returned order's lists
  ModernWirePayload payload;
};

// Baseline pages equal to draft pages, non-empty, no id twice; bindings for exactly those
// pages; both icon states arrays of arrays with n + 1 lists (n baseline pages, at least
// 2 lists); the payload's page bindings.
std::optional<ApplyFrame> readApplyFrame(std::span<const uint8_t> baselineIconState,
                                         const encoders::RicherLayoutDraftProposal& proposal);

// The approved state imported as a Read would be (capture id from the proposal, the
// state's identity, no qualified widget anchors); none on any import error or when its
// page ids are not the proposal's baselinePageIDs.
std::optional<model::Layout> importApplyBaseline(const model::DeviceLayoutState& original,
                                                 const encoders::RicherLayoutDraftProposal& proposal);

// Every page with direct apps in lists[i + 1] has exactly its metadata (the three keys,
// the grid's rows and columns, each app at its pin's cell index, all as property-list
// integers); a page without apps has none; no metadata names a page that is not one of
// `identifiers`.
bool validatePageMetadata(const plist::Dictionary& listMetadata, std::span<const plist::Value> lists,
                          std::span<const std::string> identifiers, size_t pageCount, const NormalizedPinMap& pins,
                          int64_t rows, int64_t columns);

}  // namespace tessaloom::apply
