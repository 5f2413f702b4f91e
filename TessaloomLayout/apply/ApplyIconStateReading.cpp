/*
 * Turns icon-state property lists and the wire payload of a proposal into typed records, and
 * answers with an empty optional or false when the shape is not exactly the expected one. The
 * entry classifiers decide what counts as an app, a malformed app or a small widget, and the list
 * readers build on them. The pin functions reduce a layout or a proposal to a map from identifier
 * to page and cell, so that placements from different sources can be compared. readApplyFrame
 * joins baseline, expected order and payload once their page counts and page identifiers agree.
 * Throughout, list 0 is not a page: page i is list i + 1. The functions keep no state between
 * calls.
 */
#include "TessaloomLayout/apply/ApplyIconStateReading.h"

#include <new>
#include <set>
#include <utility>

#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "TessaloomLayout/reading/PlistStrictTyping.h"
#include "platform/crypto/Uuid.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::apply {

namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

constexpr size_t kMaxIdentifierBytes = 255;

// Accepts a null pointer, so the result of find can be passed straight in. The length is counted
// in bytes, so a character that takes two bytes in UTF-8 counts twice.
bool isStringOfLength1To255(const Value* value) {
  const std::string* text = value ? value->asString() : nullptr;
  return text && !text->empty() && text->size() <= kMaxIdentifierBytes;
}

bool isString(const Value* value, std::string_view expected) {
  const std::string* text = value ? value->asString() : nullptr;
  return text && *text == expected;
}

// The dictionary of an entry shaped as an app record in all but its "bundleIdentifier":
// no "listType", "iconType" absent or exactly "app", a "displayIdentifier" of 1 to 255 bytes.
const Dictionary* appShapedRecord(const Value& entry) {
  // directAppIdentifier and isMalformedAppRecord both start from this test, so they can differ
  // only in how they judge "bundleIdentifier".
  const Dictionary* record = entry.asDictionary();
  if (!record || record->contains("listType")) return nullptr;
  const Value* iconType = record->find("iconType");
  if (iconType && !isString(iconType, "app")) return nullptr;
  if (!isStringOfLength1To255(record->find("displayIdentifier"))) return nullptr;
  return record;
}

bool isBooleanFalse(const Value& value) {
  const bool* b = value.asBoolean();
  return b && !*b;
}

// Changes only A to Z and leaves other bytes alone, independent of the locale.
std::string asciiLowercase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Equal sizes plus every key being contained means the two key sets are the same, since dictionary
// keys are distinct. Callers rely on this to dereference find for any of the keys without a null
// check.
template <class Keys>
bool keySetIs(const Dictionary& dictionary, const Keys& keys) {
  if (dictionary.size() != keys.size()) return false;
  for (const auto& [key, value] : dictionary) {
    if (!keys.contains(key)) return false;
  }
  return true;
}

// An array whose elements are all arrays.
const Array* arrayOfArrays(const Value& value) {
  // Only the outer shape is checked; what the inner arrays hold is left to the readers.
  const Array* lists = value.asArray();
  if (!lists) return nullptr;
  for (const Value& list : *lists) {
    if (!list.isArray()) return nullptr;
  }
  return lists;
}

}  // namespace

// Throws on input that cannot be read or that exceeds the limits, which are the same ones
// canonicalization uses. parseApplyPropertyList is the variant that answers with an empty
// optional.
plist::Value readApplyPropertyList(std::span<const uint8_t> bytes) {
  return plist::read(
      bytes, plist::ReadLimits::forInput(model::kCanonicalPropertyListMaxBytes, model::kCanonicalPropertyListMaxValues,
                                         model::kCanonicalPropertyListMaxDepth));
}

std::optional<plist::Value> parseApplyPropertyList(std::span<const uint8_t> bytes) {
  try {
    return readApplyPropertyList(bytes);
  } catch (const plist::PlistError&) {
    // Only property list errors become an empty result. Anything else, such as a failed
    // allocation, passes on to the caller.
    return std::nullopt;
  }
}

// --- Raw entries ---

std::optional<std::string> directAppIdentifier(const plist::Value& entry) {
  const Dictionary* record = appShapedRecord(entry);
  if (!record) return std::nullopt;
  const Value* bundle = record->find("bundleIdentifier");
  // An absent bundle identifier is fine, but one that is present must be a string of 1 to 255
  // bytes. An entry failing this has no identifier here and is reported by isMalformedAppRecord.
  if (bundle && !isStringOfLength1To255(bundle)) return std::nullopt;
  return *record->find("displayIdentifier")->asString();
}

// Separates a broken app record from an entry that is no app at all. directAppIdentifier gives
// nothing for both, so a reader that skips non-apps has to ask this first or it would silently
// drop the broken record.
bool isMalformedAppRecord(const plist::Value& entry) {
  const Dictionary* record = appShapedRecord(entry);
  if (!record) return false;
  const Value* bundle = record->find("bundleIdentifier");
  return bundle && !isStringOfLength1To255(bundle);
}

bool isSmallCustomWidgetRecord(const plist::Value& entry) {
  const Dictionary* record = entry.asDictionary();
  if (!record || record->contains("listType")) return false;
  if (!isString(record->find("iconType"), "custom") || !isString(record->find("gridSize"), "small")) return false;
  const Value* identifier = record->find("displayIdentifier");
  // Unlike an app's, a widget's identifier has no upper length here; it just must not be empty.
  return identifier && identifier->asString() && !identifier->asString()->empty();
}

// --- Readers ---

std::optional<DockRecordsAndPadding> dockRecordsAndPadding(const plist::Value& list) {
  // Accepts app records and boolean false, which counts as padding. The list [A, false, B] gives
  // the order A, B and a padding count of 1. Any other entry, a folder for example, refuses the
  // whole list.
  const Array* entries = list.asArray();
  if (!entries) return std::nullopt;
  DockRecordsAndPadding result;
  for (const Value& entry : *entries) {
    if (isMalformedAppRecord(entry)) return std::nullopt;
    if (std::optional<std::string> id = directAppIdentifier(entry)) {
      if (result.records.contains(*id)) return std::nullopt;
      // Each record is stored as canonical bytes, so two lists can be compared record by record
      // without regard to how they were encoded.
      std::optional<std::vector<uint8_t>> text = model::tryEncodeCanonicalPropertyList(entry);
      if (!text) return std::nullopt;
      result.records.emplace(*id, model::Bytes(std::move(*text)));
      // The identifier is copied into the map first and moved into the order last; the other way
      // round, the map key would be a moved-from string.
      result.order.push_back(std::move(*id));
    } else if (isBooleanFalse(entry)) {
      ++result.paddingCount;
    } else {
      return std::nullopt;
    }
  }
  return result;
}

// Stricter than dockRecordsAndPadding: padding refuses the list as well, so each entry must be an
// app record with an identifier not yet seen. An empty list gives an empty result, not a refusal.
std::optional<AppEntries> dockAppEntries(const plist::Value& list) {
  const Array* entries = list.asArray();
  if (!entries) return std::nullopt;
  AppEntries result;
  std::set<std::string> seen;
  for (const Value& entry : *entries) {
    std::optional<std::string> id = directAppIdentifier(entry);
    if (!id || !seen.insert(*id).second) return std::nullopt;
    result.emplace_back(std::move(*id), entry);
  }
  return result;
}

std::optional<DockAppRecords> dockAppRecords(const plist::Value& list) {
  std::optional<AppEntries> entries = dockAppEntries(list);
  if (!entries) return std::nullopt;
  DockAppRecords result;
  for (auto& [id, entry] : *entries) {
    // The order takes its copy before the next line moves the identifier into the map.
    result.order.push_back(id);
    result.records.emplace(std::move(id), std::move(entry));
  }
  return result;
}

std::optional<std::vector<AppEntries>> pageAppEntries(std::span<const plist::Value> lists) {
  std::vector<AppEntries> pages;
  pages.reserve(lists.size());
  for (const Value& list : lists) {
    const Array* entries = list.asArray();
    if (!entries) return std::nullopt;
    AppEntries page;
    // Starts afresh for each list, so an app repeated within one page refuses the read while the
    // same app on two pages does not.
    std::set<std::string> seen;
    for (const Value& entry : *entries) {
      if (isMalformedAppRecord(entry)) return std::nullopt;
      std::optional<std::string> id = directAppIdentifier(entry);
      // Folders, widgets and other non-app entries are passed over. A malformed app was already
      // refused above, so nothing app-shaped is lost here.
      if (!id) continue;
      if (!seen.insert(*id).second) return std::nullopt;
      page.emplace_back(std::move(*id), entry);
    }
    pages.push_back(std::move(page));
  }
  return pages;
}

// The result holds no widget or exactly one. Apps are skipped, while padding, folders, other
// widgets and malformed app records refuse the page, because none of them passes the small-widget
// test.
std::optional<std::vector<plist::Value>> pageSmallWidgets(const plist::Value& list) {
  const Array* entries = list.asArray();
  if (!entries) return std::nullopt;
  std::vector<Value> widgets;
  for (const Value& entry : *entries) {
    if (entry.isBoolean()) return std::nullopt;
    if (directAppIdentifier(entry)) continue;
    // The second condition refuses a second small widget on the same page.
    if (!isSmallCustomWidgetRecord(entry) || !widgets.empty()) return std::nullopt;
    widgets.push_back(entry);
  }
  return widgets;
}

// Joins the identifiers in list order and keeps duplicates, so a caller that needs uniqueness has
// to test for it.
std::vector<std::string> appIdentifiers(std::span<const plist::Value> lists) {
  std::vector<std::string> ids;
  for (const Value& list : lists) {
    std::vector<std::string> listIDs = recordIdentifiers(list);
    ids.insert(ids.end(), std::make_move_iterator(listIDs.begin()), std::make_move_iterator(listIDs.end()));
  }
  return ids;
}

// True when taking one app out of a gives exactly b, with the other entries in the same order.
// Without A, the list [X, A, Y] matches [X, Y] but not [Y, X].
bool listMatchesWithoutApp(const plist::Value& a, std::string_view appID, const plist::Value& b) {
  const Array* left = a.asArray();
  const Array* right = b.asArray();
  if (!left || !right) return false;
  std::vector<Value> kept;
  kept.reserve(left->size());
  for (const Value& entry : *left) {
    const std::optional<std::string> id = directAppIdentifier(entry);
    if (!id || *id != appID) kept.push_back(entry);
  }
  // Exactly one entry must have been dropped. An app that is missing or appears twice is refused
  // even if the rest would match.
  if (left->size() - kept.size() != 1) return false;
  return canonicalListsEqual(kept, *right);
}

// Gives the first page holding the app, counted from 0 among the pages passed in.
std::optional<size_t> pageIndexOfApp(std::span<const AppEntries> pages, std::string_view appID) {
  for (size_t i = 0; i < pages.size(); ++i) {
    if (firstByKey(pages[i], appID)) return i;
  }
  return std::nullopt;
}

// Compares by identifier alone, so an entry whose record changed but whose identifier also occurs
// in b is left out. The order of a is kept.
AppEntries entriesNotIn(const AppEntries& a, const AppEntries& b) {
  AppEntries result;
  for (const AppEntry& entry : a) {
    if (!firstByKey(b, entry.first)) result.push_back(entry);
  }
  return result;
}

// Drops every entry with this identifier, and returns the same entries when there is none.
AppEntries entriesOtherThan(const AppEntries& entries, std::string_view appID) {
  AppEntries result;
  for (const AppEntry& entry : entries) {
    if (entry.first != appID) result.push_back(entry);
  }
  return result;
}

// --- Pin maps ---

std::optional<NormalizedPinMap> homeAppPins(const model::Layout& layout) {
  NormalizedPinMap pins;
  for (const model::Page& page : layout.pages) {
    for (const model::Placement& placement : page.placements) {
      if (placement.item.kind != model::Item::Kind::app) continue;
      // Cells are numbered row by row from 0. On a grid of four columns, row 2 and column 1 give 2
      // * 4 + 1 = 9.
      const int64_t cell = placement.cells.row * layout.grid.columns + placement.cells.column;
      // One map covers all pages, so an app placed twice anywhere in the layout refuses the whole
      // result.
      if (!pins.emplace(placement.item.id, NormalizedPageAppPin{page.id, cell}).second) return std::nullopt;
    }
  }
  return pins;
}

std::optional<NormalizedPinMap> layoutWidgetPins(const model::Layout& layout, std::string_view pageID) {
  // The cell formula and the bounds below assume the standard grid, so a layout of any other size
  // is refused before they are used.
  if (layout.grid.columns != kApplyGridColumns || layout.grid.rows != kApplyGridRows) return std::nullopt;
  // Maps a layout's widget ID to its page and cells. It is filled from all pages, not just the
  // requested one, so a widget placed twice is noticed wherever the second placement lies.
  std::map<std::string, std::pair<std::string, model::CellRect>> placed;
  for (const model::Page& page : layout.pages) {
    for (const model::Placement& placement : page.placements) {
      if (placement.item.kind != model::Item::Kind::widget) continue;
      if (!placed.emplace(placement.item.id, std::pair{page.id, placement.cells}).second) return std::nullopt;
    }
  }
  NormalizedPinMap pins;
  for (const model::PreservedItem& widget : layout.widgets) {
    const auto where = placed.find(widget.id);
    // A widget that is unplaced or sits on another page is skipped, not refused, and its stored
    // state is never parsed.
    if (where == placed.end() || where->second.first != pageID) continue;
    const std::optional<Value> state = parseApplyPropertyList(widget.opaqueState);
    const Dictionary* record = state ? state->asDictionary() : nullptr;
    if (!record || record->empty()) return std::nullopt;
    // Pins are keyed by the "displayIdentifier" in the widget's stored state and not by its layout
    // ID, because proposals name their fixed widgets that way.
    const Value* identifier = record->find("displayIdentifier");
    if (!identifier || !identifier->asString() || identifier->asString()->empty()) return std::nullopt;
    const model::CellRect& cells = where->second.second;
    // Only 2 by 2 widgets are accepted. The largest start, column 2 and row 4, covers columns 2
    // and 3 and rows 4 and 5; a start beyond that is refused.
    if (cells.width != 2 || cells.height != 2 || cells.column < 0 || cells.column > 2 || cells.row < 0 ||
        cells.row > 4) {
      return std::nullopt;
    }
    // The pin records the top left cell. At row 4 and column 2 with four columns that is 2 + 4 * 4
    // = 18.
    const NormalizedPageAppPin pin{where->second.first, cells.column + kApplyGridColumns * cells.row};
    if (!pins.emplace(*identifier->asString(), pin).second) return std::nullopt;
  }
  return pins;
}

bool fixedLocationsMatchPins(const encoders::RicherLayoutDraftProposal& proposal, const NormalizedPinMap& pins) {
  if (proposal.fixedLocations.size() != pins.size()) return false;
  NormalizedPinMap located;
  for (const encoders::RicherLayoutFixedLocation& location : proposal.fixedLocations) {
    // Row and column must agree with the cell index the location itself states; otherwise the
    // location contradicts itself and no comparison with the pins would mean anything.
    if (location.row * kApplyGridColumns + location.column != location.cellIndex) return false;
    if (!located.emplace(location.appID, NormalizedPageAppPin{location.pageID, location.cellIndex}).second) {
      return false;
    }
  }
  // Compares app, page and cell for every entry. As duplicates were refused above, equal maps mean
  // that each location has its pin and each pin its location.
  return located == pins;
}

std::vector<encoders::RicherLayoutFixedWidgetLocation> fixedWidgetLocationsOnPage(
    const encoders::RicherLayoutDraftProposal& proposal, std::string_view pageID) {
  std::vector<encoders::RicherLayoutFixedWidgetLocation> onPage;
  for (const auto& location : proposal.fixedWidgetLocations) {
    if (location.pageID == pageID) onPage.push_back(location);
  }
  return onPage;
}

// Looks only at the one cell stored in each pin. For a widget that is its top left cell, so the
// other cells it covers are not reported as occupied.
bool pinsOccupyCell(const NormalizedPinMap& pins, std::string_view pageID, int64_t cellIndex) {
  for (const auto& [id, pin] : pins) {
    if (pin.pageID == pageID && pin.cellIndex == cellIndex) return true;
  }
  return false;
}

bool fixedWidgetLocationsCover(std::span<const encoders::RicherLayoutFixedWidgetLocation> locations,
                               std::string_view pageID, const model::CellRect& cells) {
  for (const auto& location : locations) {
    if (location.pageID != pageID) continue;
    const model::CellRect& c = location.cells;
    // Two rectangles overlap when each starts before the other ends, in both directions. Touching
    // edges do not count: a widget on columns 0 and 1 and one starting at column 2 fail the test 2
    // < 0 + 2. A single shared cell is enough for true.
    if (c.column < cells.column + cells.width && cells.column < c.column + c.width &&
        c.row < cells.row + cells.height && cells.row < c.row + c.height) {
      return true;
    }
  }
  return false;
}

// --- The frame ---

std::optional<ModernWirePayload> readBoundModernWirePayload(const encoders::RicherLayoutDraftProposal& proposal) {
  const std::optional<Value> parsed = parseApplyPropertyList(proposal.modernWirePayload);
  if (!parsed) return std::nullopt;
  return readBoundModernWirePayload(*parsed, proposal);
}

std::optional<ModernWirePayload> readBoundModernWirePayload(const plist::Value& parsed,
                                                            const encoders::RicherLayoutDraftProposal& proposal) {
  static const std::set<std::string, std::less<>> kPayloadKeys = {"iconLists", "listUniqueIdentifiers", "buttonBar",
                                                                  "listMetadata"};
  const size_t n = proposal.baselinePageIDs.size();
  const Dictionary* root = parsed.asDictionary();
  // Exactly these four keys are allowed, neither fewer nor more. That is why the lookups below
  // dereference find directly.
  if (!root || !keySetIs(*root, kPayloadKeys)) return std::nullopt;

  ModernWirePayload payload;
  const Array* identifiers = root->find("listUniqueIdentifiers")->asArray();
  if (!identifiers) return std::nullopt;
  for (const Value& identifier : *identifiers) {
    if (!identifier.asString()) return std::nullopt;
    payload.listUniqueIdentifiers.push_back(*identifier.asString());
  }
  const Array* iconLists = arrayOfArrays(*root->find("iconLists"));
  const Dictionary* metadata = root->find("listMetadata")->asDictionary();
  if (!iconLists || !metadata) return std::nullopt;
  for (const auto& [key, value] : *metadata) {
    if (!value.isDictionary()) return std::nullopt;
  }
  // The payload carries one icon list and one identifier for each baseline page, with no extra
  // list for the buttonBar, which has its own key.
  if (iconLists->size() != n || payload.listUniqueIdentifiers.size() != n) return std::nullopt;

  std::set<std::string> seen;
  // Binds by position: page i leads through its UUID binding to identifier i of the payload. The
  // same identifiers in another order are refused.
  for (size_t i = 0; i < n; ++i) {
    const auto binding = proposal.trialPageUUIDBindings.find(proposal.baselinePageIDs[i]);
    if (binding == proposal.trialPageUUIDBindings.end()) return std::nullopt;
    const std::optional<crypto::Uuid> uuid = crypto::Uuid::parse(binding->second);
    if (!uuid) return std::nullopt;
    // Both sides are lowercased because UUID text may differ in case and still name the same page.
    // The lowercase form also serves to find two pages bound to one UUID.
    std::string lowered = asciiLowercase(uuid->text());
    if (asciiLowercase(payload.listUniqueIdentifiers[i]) != lowered) return std::nullopt;
    if (!seen.insert(std::move(lowered)).second) return std::nullopt;
  }
  payload.iconLists = *iconLists;
  payload.buttonBar = *root->find("buttonBar");
  payload.listMetadata = *metadata;
  return payload;
}

std::optional<ApplyFrame> readApplyFrame(std::span<const uint8_t> baselineIconState,
                                         const encoders::RicherLayoutDraftProposal& proposal) {
  const std::vector<std::string>& pageIDs = proposal.baselinePageIDs;
  if (pageIDs.empty() || pageIDs != proposal.draftPageIDs) return std::nullopt;
  const std::set<std::string> pageSet(pageIDs.begin(), pageIDs.end());
  if (pageSet.size() != pageIDs.size()) return std::nullopt;
  // Equal counts here and every bound page being known below mean that each page has exactly one
  // binding.
  if (proposal.trialPageUUIDBindings.size() != pageSet.size()) return std::nullopt;
  for (const auto& [pageID, uuid] : proposal.trialPageUUIDBindings) {
    if (!pageSet.contains(pageID)) return std::nullopt;
  }

  const std::optional<Value> baseline = parseApplyPropertyList(baselineIconState);
  const std::optional<Value> expected = parseApplyPropertyList(proposal.expectedReturnedOrder);
  // The arrays are borrowed from the parsed values above, which must live until the frame is
  // built. The returned ApplyFrame holds its own copies.
  const Array* baselineLists = baseline ? arrayOfArrays(*baseline) : nullptr;
  const Array* expectedLists = expected ? arrayOfArrays(*expected) : nullptr;
  if (!baselineLists || !expectedLists || baselineLists->size() < 2) return std::nullopt;
  // One list comes before the pages, so 3 pages need 4 lists in both the baseline and the expected
  // order. The check covers counts only; how the contents differ is for the caller to judge.
  if (baselineLists->size() != pageIDs.size() + 1 || expectedLists->size() != baselineLists->size()) {
    return std::nullopt;
  }

  std::optional<ModernWirePayload> payload = readBoundModernWirePayload(proposal);
  if (!payload) return std::nullopt;
  return ApplyFrame{*baselineLists, *expectedLists, std::move(*payload)};
}

std::optional<model::Layout> importApplyBaseline(const model::DeviceLayoutState& original,
                                                 const encoders::RicherLayoutDraftProposal& proposal) {
  model::SpringBoardImportContext context;
  context.captureID = proposal.sourceCaptureID;
  context.deviceModel = original.identity.model;
  context.osVersion = original.identity.osVersion;
  context.osBuild = original.identity.osBuild;
  std::optional<model::Layout> layout;
  try {
    // Page IDs come out of the import, so it has to run under the proposal's own capture ID and
    // the phone's identity for them to be comparable with the baseline IDs below.
    layout = model::SpringBoardImporter::importLayout(original.iconState, original.metrics, context, false);
  } catch (const std::bad_alloc&) {
    // std::bad_alloc is itself a std::exception, so it must be caught first. Running out of memory
    // reaches the caller as such and is not mistaken for an icon state that cannot be imported.
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (layout->pages.size() != proposal.baselinePageIDs.size()) return std::nullopt;
  // The imported pages must carry the proposal's baseline IDs in the same order; otherwise
  // page-based pins would point to the wrong pages.
  for (size_t i = 0; i < layout->pages.size(); ++i) {
    if (layout->pages[i].id != proposal.baselinePageIDs[i]) return std::nullopt;
  }
  return layout;
}

bool validatePageMetadata(const plist::Dictionary& listMetadata, std::span<const plist::Value> lists,
                          std::span<const std::string> identifiers, size_t pageCount, const NormalizedPinMap& pins,
                          int64_t rows, int64_t columns) {
  static const std::set<std::string, std::less<>> kMetadataKeys = {"fixedLocations", "fixedLocationsGridRows",
                                                                   "fixedLocationsGridColumns"};
  // Guards the indexing below, where page i reads lists[i + 1] and identifiers[i]. For 2 pages
  // that takes at least 3 lists and 2 identifiers.
  if (lists.size() < pageCount + 1 || identifiers.size() < pageCount) return false;
  for (size_t i = 0; i < pageCount; ++i) {
    const std::vector<std::string> ids = recordIdentifiers(lists[i + 1]);
    const std::set<std::string, std::less<>> apps(ids.begin(), ids.end());
    const Value* entry = listMetadata.find(identifiers[i]);
    // A page without app identifiers must have no metadata entry at all; even an empty one is
    // refused.
    if (apps.empty()) {
      if (entry) return false;
      continue;
    }
    const Dictionary* metadata = entry ? entry->asDictionary() : nullptr;
    if (!metadata || !keySetIs(*metadata, kMetadataKeys)) return false;
    if (!reading::isPlistInteger(*metadata->find("fixedLocationsGridRows"), rows) ||
        !reading::isPlistInteger(*metadata->find("fixedLocationsGridColumns"), columns)) {
      return false;
    }
    const Dictionary* fixed = metadata->find("fixedLocations")->asDictionary();
    // The fixed locations must name exactly the apps of this page, so an app left out and an app
    // too many both fail.
    if (!fixed || !keySetIs(*fixed, apps)) return false;
    for (const std::string& app : apps) {
      const auto pin = pins.find(app);
      // The number must be a property list integer equal to the cell index of the app's pin; an
      // app without a pin fails the page.
      if (pin == pins.end() || !reading::isPlistInteger(*fixed->find(app), pin->second.cellIndex)) return false;
    }
  }
  // The loop above looks up metadata only for the pages it visits. This pass goes the other way
  // and refuses entries whose key belongs to no listed identifier.
  const std::set<std::string_view> known(identifiers.begin(), identifiers.end());
  for (const auto& [key, value] : listMetadata) {
    if (!known.contains(key)) return false;
  }
  return true;
}

}  // namespace tessaloom::apply
