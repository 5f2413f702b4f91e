/*
 * Gives the layout model its equality, hashing, raw enum names and grid arithmetic. Equality is
 * built from the bottom up: element ids and names compare through sameText, so two Unicode
 * spellings of one text count as equal, and a container's comparison rests on the operators of
 * what it holds. A field left out of an element's operator would therefore go unnoticed in
 * Layout's as well. The raw names work in both directions, because the parsers search with the
 * very functions that produce the names.
 */
#include "TessaloomLayout/model/Layout.h"

#include <bit>

#include "platform/text/UnicodeText.h"

namespace tessaloom::model {

// LayoutJson.cpp writes these names into encoded layouts and parses them back, so renaming one
// makes layouts already encoded unreadable. The empty string after the switch is reached only by a
// value outside the enumerators.
const char* rawValue(PlacementOrigin origin) {
  switch (origin) {
    case PlacementOrigin::supplied: return "supplied";
    case PlacementOrigin::orderBasedDraft: return "orderBasedDraft";
    case PlacementOrigin::manualDraft: return "manualDraft";
  }
  return "";
}

const char* rawValue(PageVisibility visibility) {
  switch (visibility) {
    case PageVisibility::visible: return "visible";
    case PageVisibility::hidden: return "hidden";
    case PageVisibility::unknown: return "unknown";
  }
  return "";
}

const char* rawValue(Item::Kind kind) {
  switch (kind) {
    case Item::Kind::app: return "app";
    case Item::Kind::folder: return "folder";
    case Item::Kind::widget: return "widget";
    case Item::Kind::unknown: return "unknown";
  }
  return "";
}

// Tries each listed origin against its own raw name. A new enumerator has to join this list as
// well as the switch, or its name would be written but read back as none.
std::optional<PlacementOrigin> placementOriginFromRaw(std::string_view raw) {
  for (auto o : {PlacementOrigin::supplied, PlacementOrigin::orderBasedDraft, PlacementOrigin::manualDraft}) {
    if (raw == rawValue(o)) return o;
  }
  return std::nullopt;
}

std::optional<PageVisibility> pageVisibilityFromRaw(std::string_view raw) {
  for (auto v : {PageVisibility::visible, PageVisibility::hidden, PageVisibility::unknown}) {
    if (raw == rawValue(v)) return v;
  }
  return std::nullopt;
}

std::optional<Item::Kind> itemKindFromRaw(std::string_view raw) {
  for (auto k : {Item::Kind::app, Item::Kind::folder, Item::Kind::widget, Item::Kind::unknown}) {
    if (raw == rawValue(k)) return k;
  }
  return std::nullopt;
}

// Byte equality is tried first and spares the Unicode work for identical text. "é" as one code
// point and as "e" plus a combining accent differ in bytes but match in the second test.
bool sameText(std::string_view a, std::string_view b) { return a == b || text::canonicallyEqual(a, b); }

bool sameOptionalText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  // Absent text and present but empty text are different values.
  if (a.has_value() != b.has_value()) return false;
  return !a || sameText(*a, *b);
}

size_t ItemHash::operator()(const Item& item) const {
  // Hashes the id in canonical form because items with canonically equal ids are equal and so must
  // hash alike. The kind is mixed in so that an app and a folder sharing an id tend to land apart.
  size_t h = text::canonicalHash(item.id);
  return h ^ (static_cast<size_t>(item.kind) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

// With 4 columns, column 2 and width 2 fit since 4 - 2 >= 2, while width 3 does not. The earlier
// tests put column and row inside the grid before anything is subtracted from its size.
bool CellRect::fitsInGrid(const Grid& grid) const {
  // Compared in subtracted form so that no sum can overflow.
  return grid.columns >= 1 && grid.rows >= 1 && width >= 1 && height >= 1 && column >= 0 && row >= 0 &&
         column < grid.columns && row < grid.rows && grid.columns - column >= width && grid.rows - row >= height;
}

// The ranges exclude their end, so touching rectangles do not overlap: columns 0 to 1 and 2 to 3
// fail the test 2 < 0 + 2.
bool CellRect::overlaps(const CellRect& o) const {
  return column < o.column + o.width && o.column < column + width && row < o.row + o.height && o.row < row + height;
}

bool App::operator==(const App& o) const {
  return sameText(id, o.id) && sameOptionalText(bundleIdentifier, o.bundleIdentifier) &&
         sameOptionalText(displayName, o.displayName) && opaqueState == o.opaqueState;
}

namespace {
// Compares slot by slot because the vector's own == would compare ids byte for byte. The size
// checks keep the indexing into b in range and make trailing empty slots count: a page of one app
// and one empty slot differs from a page of that app alone.
bool sameSlots(const std::vector<std::vector<std::optional<std::string>>>& a,
               const std::vector<std::vector<std::optional<std::string>>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (size_t j = 0; j < a[i].size(); ++j) {
      if (!sameOptionalText(a[i][j], b[i][j])) return false;
    }
  }
  return true;
}
}  // namespace

bool Folder::operator==(const Folder& o) const {
  return sameText(id, o.id) && sameOptionalText(displayName, o.displayName) && sameSlots(pages, o.pages) &&
         opaqueState == o.opaqueState;
}

bool PreservedItem::operator==(const PreservedItem& o) const {
  return sameText(id, o.id) && sameOptionalText(reportedSize, o.reportedSize) && opaqueState == o.opaqueState;
}

Page::Page(std::string id, PageVisibility visibility, std::vector<Placement> placements, Bytes opaqueState)
    : id(std::move(id)),
      visibility(visibility),
      placements(std::move(placements)),
      opaqueState(std::move(opaqueState)) {}

// As in the other constructor, customName stays absent and has to be assigned afterwards.
Page::Page(std::string id, PageVisibility visibility, std::vector<Placement> placements,
           std::vector<Item> unresolvedItems, Bytes opaqueState)
    : id(std::move(id)),
      visibility(visibility),
      placements(std::move(placements)),
      unresolvedItems(std::move(unresolvedItems)),
      opaqueState(std::move(opaqueState)) {}

bool Page::operator==(const Page& o) const {
  return sameText(id, o.id) && sameOptionalText(customName, o.customName) && visibility == o.visibility &&
         placements == o.placements && unresolvedItems == o.unresolvedItems && opaqueState == o.opaqueState;
}

// bankedWidgetPlacements is no parameter and starts empty; a caller that has banked widgets fills
// it in afterwards.
Layout::Layout(Grid grid, int64_t dockCapacity, std::vector<App> apps, std::vector<Folder> folders,
               std::vector<PreservedItem> widgets, std::vector<PreservedItem> unknownItems, std::vector<Page> pages,
               std::vector<Item> dock, std::vector<Item> bank, Bytes opaqueState,
               std::optional<AcquisitionProvenance> acquisition)
    : acquisition(std::move(acquisition)),
      grid(grid),
      dockCapacity(dockCapacity),
      apps(std::move(apps)),
      folders(std::move(folders)),
      widgets(std::move(widgets)),
      unknownItems(std::move(unknownItems)),
      pages(std::move(pages)),
      dock(std::move(dock)),
      bank(std::move(bank)),
      opaqueState(std::move(opaqueState)) {}

// Provenance takes part, so the same arrangement taken from two different captures is not equal.
bool Layout::operator==(const Layout& o) const {
  return acquisition == o.acquisition && grid == o.grid && dockCapacity == o.dockCapacity && apps == o.apps &&
         folders == o.folders && widgets == o.widgets && unknownItems == o.unknownItems && pages == o.pages &&
         dock == o.dock && bank == o.bank && bankedWidgetPlacements == o.bankedWidgetPlacements &&
         opaqueState == o.opaqueState;
}

bool AcquisitionProvenance::operator==(const AcquisitionProvenance& o) const {
  // Compares dates by bit pattern, which makes a NaN equal to an identical NaN and keeps 0.0 apart
  // from -0.0. Plain == would do the opposite in both cases.
  auto sameDate = [](const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || std::bit_cast<uint64_t>(*a) == std::bit_cast<uint64_t>(*b);
  };
  return captureID == o.captureID && source == o.source && formatVersion == o.formatVersion &&
         sameDate(capturedAt, o.capturedAt) && deviceModel == o.deviceModel && osVersion == o.osVersion &&
         osBuild == o.osBuild && observedPageOrder == o.observedPageOrder &&
         observedItemsByPage == o.observedItemsByPage && observedDock == o.observedDock &&
         reportedFolderGrid == o.reportedFolderGrid && reportedMetrics == o.reportedMetrics &&
         captureMetadata == o.captureMetadata && installedAppInventory == o.installedAppInventory &&
         inventoryAppIDs == o.inventoryAppIDs && widgetAnchorsUnavailable == o.widgetAnchorsUnavailable;
}

}  // namespace tessaloom::model
