/*
 * Checks a proposal's modern payload against the two raw icon states it should follow from, the
 * phone's current one and the expected one. The raw lists are read in two ways: imported as
 * layouts, which yield a pin (page and cell) for each Home app and widget, and projected entry by
 * entry into the wire form. verifyPinnedState joins both, comparing the pins with the proposal's
 * fixed locations and the payload's page metadata, and the projected lists with the payload's own
 * lists. No state outlives a call. The first mismatch ends the check by a throw, so later steps
 * rely on shapes that earlier ones established.
 */
#include <cmath>
#include <limits>

#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "TessaloomLayout/projections/FolderIntakeOnlyProjection.h"
#include "TessaloomLayout/projections/FolderIntakeSupport.h"
#include "TessaloomLayout/projections/FolderRemovalGeneralProjection.h"
#include "platform/crypto/Uuid.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::projections::FolderIntakeOnlyProjection {

using detail::canonicallyEqual;
using detail::require;
using detail::stringAt;
using encoders::RicherLayoutDraftProposal;

namespace {

// Cell indexes are row × 4 + column, so on this grid they run from 0 to 23. verifyPinnedState
// refuses phones whose metrics differ, which is what lets it use these constants instead of the
// layout's grid.
constexpr int64_t kRows = 6;
constexpr int64_t kColumns = 4;
constexpr int64_t kDockSlots = 4;

// Width and height count grid cells, and the name is the record's "gridSize" value.
struct WidgetSize {
  const char* name;
  int64_t width;
  int64_t height;
};
// A widget record with another "gridSize", or with none, makes widgetPins refuse the whole layout.
constexpr WidgetSize kWidgetSizes[] = {{"small", 2, 2}, {"medium", 4, 2}, {"large", 4, 4}};

// Changes ASCII letters only and ignores the locale, which is enough for the hexadecimal digits
// and hyphens of a UUID.
std::string lowercased(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::set<std::string> keysOf(const plist::Dictionary& d) {
  std::set<std::string> keys;
  for (const auto& [key, value] : d) keys.insert(key);
  return keys;
}

template <class Map>
std::set<std::string> keysOf(const Map& map) {
  std::set<std::string> keys;
  for (const auto& [key, value] : map) keys.insert(key);
  return keys;
}

// Both raw states pass through here with the same metrics and context, so a difference between the
// resulting layouts comes from the icon lists and not from the import settings.
model::Layout importState(std::span<const uint8_t> iconState, const model::DeviceLayoutState& phoneState,
                          const model::SpringBoardImportContext& context) {
  return model::SpringBoardImporter::importLayout(iconState, phoneState.metrics.span(), context, false);
}

}  // namespace

std::optional<int64_t> integerValue(const plist::Value* value) {
  if (!value) return std::nullopt;
  if (const plist::Integer* integer = value->asInteger()) return integer->asInt64();
  if (const plist::Real* real = value->asReal()) {
    const double v = real->value;
    if (!std::isfinite(v) || v != std::trunc(v)) return std::nullopt;
    // The bound lies just inside the int64_t range, about 9.223e18, because casting a larger
    // double would be undefined behaviour. So 6.0 gives 6, while 6.5 and 1e19 give none.
    if (v < -9.2e18 || v > 9.2e18) return std::nullopt;
    return static_cast<int64_t>(v);
  }
  return std::nullopt;
}

// A folder fails on "listType" and a widget on its "custom" icon type, so neither is taken for an
// app even when it carries a "displayIdentifier".
std::optional<std::string> topLevelAppIdentifier(const plist::Value& entry) {
  const plist::Dictionary* d = entry.asDictionary();
  if (!d || d->contains("listType")) return std::nullopt;
  if (const plist::Value* iconType = d->find("iconType")) {
    if (!iconType->asString() || *iconType->asString() != "app") return std::nullopt;
  }
  const std::string* identifier = stringAt(*d, "displayIdentifier");
  if (!identifier || identifier->empty()) return std::nullopt;
  if (const plist::Value* bundle = d->find("bundleIdentifier")) {
    if (!bundle->asString() || *bundle->asString() != *identifier) return std::nullopt;
  }
  return *identifier;
}

bool folderMatchesRecord(const model::Folder& folder, const plist::Value& record) {
  return canonicallyEqual(detail::parse(folder.opaqueState), record);
}

// Apps inside folders get no pin, since only the placements on the pages themselves are visited.
// With 4 columns, an app at row 2, column 3 gets cell index 2 × 4 + 3 = 11.
AppPins appPins(const model::Layout& layout) {
  AppPins pins;
  for (const model::Page& page : layout.pages.get()) {
    for (const model::Placement& placement : page.placements.get()) {
      if (placement.item.kind != model::Item::Kind::app) continue;
      pins[placement.item.id] = Pin{page.id, placement.cells.row * layout.grid.columns + placement.cells.column};
    }
  }
  return pins;
}

// Joins each widget placement to its captured record through the item id, then keys the pin by the
// record's "displayIdentifier", the name by which the payload's metadata refers to it. Two placed
// widgets with the same identifier are refused, as one key could not pin both.
WidgetPins widgetPins(const model::Layout& layout) {
  WidgetPins pins;
  for (const model::Page& page : layout.pages.get()) {
    for (const model::Placement& placement : page.placements.get()) {
      if (placement.item.kind != model::Item::Kind::widget) continue;
      const model::PreservedItem* widget = nullptr;
      int64_t count = 0;
      for (const model::PreservedItem& item : layout.widgets.get()) {
        if (item.id == placement.item.id) {
          widget = &item;
          ++count;
        }
      }
      // Zero matches would leave the pointer null for the lines below, and two would make it
      // unclear which record describes the placement.
      require(count == 1);
      const plist::Value value = detail::parse(widget->opaqueState);
      const plist::Dictionary* record = value.asDictionary();
      require(record != nullptr);
      const std::string* iconType = stringAt(*record, "iconType");
      require(iconType && *iconType == "custom" && !record->contains("listType"));
      const std::string* gridSize = stringAt(*record, "gridSize");
      const WidgetSize* size = nullptr;
      for (const WidgetSize& candidate : kWidgetSizes) {
        if (gridSize && *gridSize == candidate.name) size = &candidate;
      }
      require(size != nullptr);
      const std::string* identifier = stringAt(*record, "displayIdentifier");
      require(identifier && !identifier->empty() && identifier->size() <= 255);
      // The size named in the record must agree with the cells occupied: a "medium" widget has to
      // cover 4 × 2 cells and lie within the grid.
      require(placement.cells.width == size->width && placement.cells.height == size->height &&
              placement.cells.fitsInGrid(layout.grid));
      require(pins.emplace(*identifier, WidgetPin{widget->id, page.id, placement.cells}).second);
    }
  }
  return pins;
}

// The order of the tests matters, as the first one that fits decides the form. Kept records are
// tried before the type tests, so a record of a kind that those would refuse still passes through
// unchanged. A Boolean true is no placeholder and fails the dictionary test.
plist::Value projectRawItem(const plist::Value& entry, const std::set<std::string>& appIDs,
                            const CanonicalRecordSet& preservedRecords) {
  if (entry.asBoolean() && !*entry.asBoolean()) return entry;
  const plist::Dictionary* d = entry.asDictionary();
  require(d != nullptr);
  // Encoding is skipped when there is nothing to compare with; otherwise records match by
  // canonical bytes.
  if (!preservedRecords.empty() && preservedRecords.contains(model::encodeCanonicalPropertyList(entry))) return entry;
  const std::string* iconType = stringAt(*d, "iconType");
  if (iconType && *iconType == "app") {
    const std::string* identifier = stringAt(*d, "displayIdentifier");
    require(identifier && appIDs.contains(*identifier));
    return entry;
  }
  const std::string* listType = stringAt(*d, "listType");
  if (listType && *listType == "folder") {
    const plist::Value* iconLists = d->find("iconLists");
    require(iconLists && detail::isArrayOfArrays(*iconLists));
    plist::Array pages;
    for (const plist::Value& page : *iconLists->asArray()) {
      pages.emplace_back(projectRawList(page, appIDs, preservedRecords));
    }
    // The folder is copied and only its "iconLists" replaced, so its name and other keys reach the
    // comparison as they were. The pages went through projectRawList, which applies the same rules
    // to the children.
    plist::Dictionary folder = *d;
    folder.set("iconLists", plist::Value(std::move(pages)));
    return plist::Value(std::move(folder));
  }
  if (iconType) {
    require(*iconType == "custom");
    return entry;
  }
  // Whatever gets here has no "iconType" and is not a folder, so a remaining "listType" marks an
  // unknown kind of list and is refused. A plain app record shrinks to its identifier string,
  // while one with "iconType" "app" was returned whole above.
  require(!d->contains("listType"));
  const std::string* identifier = stringAt(*d, "displayIdentifier");
  require(identifier && !identifier->empty() && appIDs.contains(*identifier));
  if (const plist::Value* bundle = d->find("bundleIdentifier")) {
    require(bundle->asString() && *bundle->asString() == *identifier);
  }
  return plist::Value(*identifier);
}

plist::Array projectRawList(const plist::Value& list, const std::set<std::string>& appIDs,
                            const CanonicalRecordSet& preservedRecords) {
  const plist::Array* entries = list.asArray();
  require(entries != nullptr);
  plist::Array projected;
  projected.reserve(entries->size());
  for (const plist::Value& entry : *entries) projected.push_back(projectRawItem(entry, appIDs, preservedRecords));
  return projected;
}

// Callers pass 1 to leave out the Dock in list 0. A start at or past the end gives no pages.
std::vector<plist::Array> projectRawPages(const plist::Array& lists, size_t first, const std::set<std::string>& appIDs,
                                          const CanonicalRecordSet& preservedRecords) {
  std::vector<plist::Array> pages;
  for (size_t i = first; i < lists.size(); ++i) pages.push_back(projectRawList(lists[i], appIDs, preservedRecords));
  return pages;
}

std::vector<std::vector<uint8_t>> canonicalRecords(const std::vector<model::PreservedItem>& items) {
  std::vector<std::vector<uint8_t>> records;
  for (const model::PreservedItem& item : items) {
    records.push_back(model::encodeCanonicalPropertyList(detail::parse(item.opaqueState)));
  }
  return records;
}

// Takes the page, folder position and app from `raw` and the folder name from `profile`, so both
// must describe the same move. The parsed values stay in local variables because the pointers and
// references used in later steps point into them.
void verifyPinnedState(const model::DeviceLayoutState& phoneState, const RicherLayoutDraftProposal& proposal,
                       const RawProfile& raw, const Profile& profile) {
  // 1. The standard grid and Dock.
  const plist::Value metricsValue = detail::parse(phoneState.metrics);
  const plist::Dictionary* metrics = metricsValue.asDictionary();
  require(metrics != nullptr);
  require(integerValue(metrics->find("homeScreenIconRows")) == kRows &&
          integerValue(metrics->find("homeScreenIconColumns")) == kColumns &&
          integerValue(metrics->find("homeScreenIconDockMaxCount")) == kDockSlots);

  // 2. The payload's form.
  const plist::Value payloadValue = detail::parse(proposal.modernWirePayload);
  const plist::Dictionary* payload = payloadValue.asDictionary();
  // Requiring exactly these four keys both rejects extra content and guarantees that the unchecked
  // find calls below do not return null.
  require(payload != nullptr &&
          keysOf(*payload) == std::set<std::string>{"iconLists", "listUniqueIdentifiers", "buttonBar", "listMetadata"});
  const plist::Value& iconListsValue = *payload->find("iconLists");
  require(detail::isArrayOfArrays(iconListsValue));
  const plist::Array& iconLists = *iconListsValue.asArray();
  const plist::Array* uniqueIdentifiers = payload->find("listUniqueIdentifiers")->asArray();
  require(uniqueIdentifiers != nullptr);
  for (const plist::Value& identifier : *uniqueIdentifiers) require(identifier.isString());
  const plist::Value& buttonBar = *payload->find("buttonBar");
  require(buttonBar.isArray());
  const plist::Dictionary* listMetadata = payload->find("listMetadata")->asDictionary();
  require(listMetadata != nullptr);
  for (const auto& [key, value] : *listMetadata) require(value.isDictionary());

  // 3. and 4. One page, one page id, one identity.
  const std::vector<std::string>& pageIDs = proposal.baselinePageIDs;
  require(iconLists.size() == pageIDs.size() && uniqueIdentifiers->size() == pageIDs.size());
  // Comparing sets hides a repeated page id, but step 6 catches it: the same id would find the
  // same UUID twice, and the second insert fails.
  require(keysOf(proposal.trialPageUUIDBindings) == std::set<std::string>(pageIDs.begin(), pageIDs.end()));

  // 5. The two raw states.
  const plist::Value expectedValue = detail::parse(proposal.expectedReturnedOrder);
  const plist::Value baselineValue = detail::parse(phoneState.iconState);
  require(detail::isArrayOfArrays(expectedValue) && detail::isArrayOfArrays(baselineValue));
  const plist::Array& expectedRaw = *expectedValue.asArray();
  const plist::Array& baselineRaw = *baselineValue.asArray();

  // 6. Every page carries its own trial UUID.
  std::set<std::string> seenUUIDs;
  for (size_t i = 0; i < pageIDs.size(); ++i) {
    const auto binding = proposal.trialPageUUIDBindings.find(pageIDs[i]);
    require(binding != proposal.trialPageUUIDBindings.end());
    const std::optional<crypto::Uuid> uuid = crypto::Uuid::parse(binding->second);
    require(uuid.has_value());
    const std::string text = lowercased(uuid->text());
    require(seenUUIDs.insert(text).second);
    // Both sides are lowercased, so the case of the hexadecimal digits does not matter. Position
    // counts: entry i of the payload must carry the UUID bound to page i.
    require(lowercased(*(*uniqueIdentifiers)[i].asString()) == text);
  }

  // 7. The expected and the baseline state as layouts.
  const model::SpringBoardImportContext context{proposal.sourceCaptureID, std::nullopt, phoneState.identity.model,
                                                phoneState.identity.osVersion, phoneState.identity.osBuild};
  context.validate();
  const model::Layout expected = importState(proposal.expectedReturnedOrder, phoneState, context);
  const model::Layout baseline = importState(phoneState.iconState.span(), phoneState, context);

  // 8. and 9.
  const size_t pageList = static_cast<size_t>(raw.pageIndex) + 1;
  require(raw.pageIndex >= 0 && pageList < expectedRaw.size());
  const plist::Array& expectedPage = *expectedRaw[pageList].asArray();
  require(raw.folderRawIndex >= 0 && static_cast<size_t>(raw.folderRawIndex) < expectedPage.size());
  std::vector<std::string> expectedPageIDs;
  for (const model::Page& page : expected.pages.get()) expectedPageIDs.push_back(page.id);
  require(expectedPageIDs == pageIDs);

  // 10. The intake folder, with one page of at most 9 children.
  const plist::Value& folderEntry = expectedPage[static_cast<size_t>(raw.folderRawIndex)];
  const model::Folder* folder = nullptr;
  int64_t matches = 0;
  for (const model::Folder& candidate : expected.folders) {
    if (folderMatchesRecord(candidate, folderEntry)) {
      folder = &candidate;
      ++matches;
    }
  }
  // Folders are matched by their whole record, so two identical folders would both match and leave
  // open which one is meant. That is refused, as is no match.
  require(matches == 1);
  require(folder->displayName && *folder->displayName == profile.folderDisplayName);
  require(folder->pages.size() == 1 && FolderRemovalGeneralProjection::presentIDs(folder->pages[0]).size() <= 9);

  // 11. Every Home app pinned where it stands.
  const AppPins pins = appPins(expected);
  // Equal counts, the unique insert below and the final map comparison together rule out a
  // missing, extra or repeated location.
  require(proposal.fixedAppIDs == keysOf(pins) && proposal.fixedLocations.size() == pins.size());
  AppPins fixed;
  for (const encoders::RicherLayoutFixedLocation& location : proposal.fixedLocations) {
    // The bounds first: the cell index of a row far off the grid cannot be computed.
    require(location.row >= 0 && location.row < kRows);
    require(location.column >= 0 && location.column < kColumns);
    require(location.cellIndex == location.row * kColumns + location.column);
    require(fixed.emplace(location.appID, Pin{location.pageID, location.cellIndex}).second);
  }
  require(fixed == pins);

  // 12. and 13. Widgets stay, and any fixed widget location says where.
  const WidgetPins widgets = widgetPins(expected);
  // The pins include widget id, page and cells, so a widget that was added, removed, moved or
  // resized is refused.
  require(widgets == widgetPins(baseline));
  AppPins fixedWidgets;
  // An empty list is accepted even when widgets exist; the page metadata in step 15 must then name
  // apps alone. A list with entries has to cover each pinned widget, and each must be 2 × 2, so a
  // single medium widget makes such a list fail.
  if (!proposal.fixedWidgetLocations.empty()) {
    require(proposal.fixedWidgetLocations.size() == widgets.size());
    std::set<std::string> seenWidgets;
    for (const encoders::RicherLayoutFixedWidgetLocation& location : proposal.fixedWidgetLocations) {
      require(seenWidgets.insert(location.widgetID).second);
      require(location.cells.width == 2 && location.cells.height == 2);
      require(location.cells.fitsInGrid(model::Grid{kColumns, kRows}));
      const auto pin = widgets.find(location.displayIdentifier);
      require(pin != widgets.end() && pin->second.widgetID == location.widgetID &&
              pin->second.pageID == location.pageID &&
              pin->second.cells == model::CellRect{location.cells.column, location.cells.row, 2, 2});
      // A widget is pinned by its top-left cell: at column 2, row 2 the index is 2 + 2 × 4 = 10.
      require(location.cellIndex == location.cells.column + location.cells.row * kColumns);
      require(fixedWidgets.emplace(location.displayIdentifier, Pin{location.pageID, location.cellIndex}).second);
    }
    require(keysOf(fixedWidgets) == keysOf(widgets));
  }

  // 14. Every other app stands where it stood.
  const AppPins before = appPins(baseline);
  // The moved app is exempt, since its change of place is the point of the proposal. For the
  // others, a different page or cell is a collateral change.
  for (const auto& [appID, pin] : pins) {
    if (appID == raw.appIdentifier) continue;
    const auto old = before.find(appID);
    if (old != before.end()) require(old->second == pin);
  }

  // 15. Each page's metadata pins exactly its apps and widgets.
  for (size_t p = 0; p < pageIDs.size(); ++p) {
    // `ids` comes from the raw list and `pinned` from the imported layout. Requiring the same keys
    // in both ties the two readings of the page together before the payload's metadata is compared
    // with them.
    std::set<std::string> ids;
    for (const plist::Value& entry : *expectedRaw[p + 1].asArray()) {
      if (std::optional<std::string> identifier = topLevelAppIdentifier(entry)) ids.insert(*identifier);
    }
    std::map<std::string, int64_t> pinned;
    for (const auto& [appID, pin] : pins) {
      if (pin.pageID == pageIDs[p]) pinned[appID] = pin.cellIndex;
    }
    for (const auto& [identifier, pin] : fixedWidgets) {
      if (pin.pageID != pageIDs[p]) continue;
      // The metadata has one cell per identifier, so a widget sharing its identifier with an app
      // on the same page cannot be expressed and is refused.
      require(pinned.emplace(identifier, pin.cellIndex).second);
      ids.insert(identifier);
    }
    const std::string& uniqueIdentifier = *(*uniqueIdentifiers)[p].asString();
    const plist::Value* metadataValue = listMetadata->find(uniqueIdentifier);
    // A page holding just folders, for example, has nothing to pin here and must have no metadata
    // entry.
    if (ids.empty()) {
      require(metadataValue == nullptr);
      continue;
    }
    require(keysOf(pinned) == ids && metadataValue != nullptr);
    const plist::Dictionary& metadata = *metadataValue->asDictionary();
    require(keysOf(metadata) ==
            std::set<std::string>{"fixedLocations", "fixedLocationsGridRows", "fixedLocationsGridColumns"});
    require(integerValue(metadata.find("fixedLocationsGridRows")) == kRows &&
            integerValue(metadata.find("fixedLocationsGridColumns")) == kColumns);
    const plist::Dictionary* locations = metadata.find("fixedLocations")->asDictionary();
    require(locations != nullptr && keysOf(*locations) == ids);
    // A missing or non-numeric cell reads as none, which never equals a cell index, so it is
    // refused like a wrong number.
    for (const auto& [id, cellIndex] : pinned) require(integerValue(locations->find(id)) == cellIndex);
  }

  // 16. to 18. The wire form is the projection of the raw lists.
  std::set<std::string> appIDs;
  for (const model::App& app : expected.apps.get()) appIDs.insert(app.id);
  CanonicalRecordSet preserved;
  // Kept records come from the phone's state, not the expected one, so an unknown record that
  // appears only in the expected state gets no exemption from the ordinary rules.
  for (std::vector<uint8_t>& record : canonicalRecords(baseline.unknownItems.get())) {
    preserved.insert(std::move(record));
  }
  require(!baselineRaw.empty());
  // The payload's Dock is compared with the phone's current Dock, while the pages below are
  // compared with the expected state.
  require(canonicallyEqual(plist::Value(projectRawList(baselineRaw[0], appIDs, preserved)), buttonBar));
  const std::vector<plist::Array> projected = projectRawPages(expectedRaw, 1, appIDs, preserved);
  require(projected.size() == iconLists.size());
  for (size_t i = 0; i < projected.size(); ++i) require(canonicallyEqual(plist::Value(projected[i]), iconLists[i]));

  // 19.
  std::set<std::string> identifiers;
  for (const plist::Value& identifier : *uniqueIdentifiers) identifiers.insert(*identifier.asString());
  // Refuses metadata for an identifier that belongs to no page. As step 15 allows no entry for a
  // page without pins, a payload with such a page is refused here too, because its identifier has
  // no key in the metadata.
  require(identifiers == keysOf(*listMetadata));
}

}  // namespace tessaloom::projections::FolderIntakeOnlyProjection
