/*
 * Assembles layouts for tests by filling one Layout member through chained calls, and finds
 * placements in finished layouts. The definition and page calls append, while the Dock and bank
 * calls replace the whole list. The builder checks nothing: an id may be placed without being
 * defined, which lets a test describe an inconsistent layout. makeLargeLayout() uses the same
 * builder to spread many apps over Dock, folders, pages and bank.
 */
#include "test-support/LayoutBuilder.h"

#include <stdexcept>

#include "platform/plist/PlistCodec.h"
#include "test-support/CapturedLayoutFixtures.h"

namespace tessaloom::testing {

using namespace model;

Placement at(Item item, int64_t column, int64_t row, int64_t width, int64_t height, PlacementOrigin origin) {
  return Placement{std::move(item), CellRect{column, row, width, height}, origin};
}

LayoutBuilder::LayoutBuilder(Grid grid, int64_t dockCapacity) {
  layout_.grid = grid;
  layout_.dockCapacity = dockCapacity;
}

LayoutBuilder& LayoutBuilder::apps(const std::vector<std::string>& ids) {
  auto& apps = layout_.apps.edit();
  // The id doubles as the display text and as the end of the bundle identifier: "mail" gives
  // "com.example.mail".
  for (const auto& id : ids) apps.push_back(App{id, "com.example." + id, id, {}});
  return *this;
}

LayoutBuilder& LayoutBuilder::folder(const std::string& id, const std::string& name,
                                     std::vector<std::vector<std::optional<std::string>>> pages) {
  layout_.folders.edit().push_back(Folder{id, name, std::move(pages), {}});
  return *this;
}

LayoutBuilder& LayoutBuilder::widget(const std::string& id, std::optional<std::string> reportedSize) {
  layout_.widgets.edit().push_back(PreservedItem{id, std::move(reportedSize), {}});
  return *this;
}

// Stored as the same type as a widget, but in its own list and with no reported size.
LayoutBuilder& LayoutBuilder::unknown(const std::string& id) {
  layout_.unknownItems.edit().push_back(PreservedItem{id, std::nullopt, {}});
  return *this;
}

LayoutBuilder& LayoutBuilder::page(const std::string& id, std::vector<Placement> placements,
                                   std::vector<Item> unresolved, PageVisibility visibility, std::string opaqueState) {
  layout_.pages.edit().push_back(
      Page(id, visibility, std::move(placements), std::move(unresolved), Bytes::fromString(opaqueState)));
  return *this;
}

LayoutBuilder& LayoutBuilder::dock(std::vector<Item> items) {
  layout_.dock = std::move(items);
  return *this;
}

LayoutBuilder& LayoutBuilder::bank(std::vector<Item> items) {
  layout_.bank = std::move(items);
  return *this;
}

// Keyed by id, so a second call for the same widget replaces its placement. The widget is not
// added to the bank list here; bank() does that.
LayoutBuilder& LayoutBuilder::bankedWidget(const std::string& id, Placement placement) {
  layout_.bankedWidgetPlacements.edit()[id] = std::move(placement);
  return *this;
}

LayoutBuilder& LayoutBuilder::captured(std::optional<plist::Value> metrics) {
  // Copies the acquisition out of a temporary layout, and relies on makeCapturedLayout() having
  // one.
  auto provenance = *makeCapturedLayout().acquisition;
  if (metrics) provenance.reportedMetrics = Bytes(plist::writeBinary(*metrics));
  layout_.acquisition = std::move(provenance);
  return *this;
}

// `limit` is a plist value rather than a number, so a test can also report a limit of the wrong
// type.
plist::Value metricsWithFolderPageLimit(plist::Value limit) {
  using plist::Value;
  return Value(plist::Dictionary{
      {"homeScreenIconColumns", Value::integer(4)},
      {"homeScreenIconRows", Value::integer(6)},
      {"homeScreenIconFolderMaxPages", std::move(limit)},
  });
}

// `next` walks the ids once, so no app lands in two places. With the defaults, 4 apps go to the
// Dock and 360 into 40 folders; the other 136 and the folders make 176 items, which fill seven
// pages of 24 and put 8 on the eighth.
Layout makeLargeLayout(int pageCount, int appCount, int folderCount) {
  LayoutBuilder b({4, 6}, 4);
  std::vector<std::string> ids;
  for (int i = 0; i < appCount; ++i) ids.push_back("app" + std::to_string(i));
  b.apps(ids);
  int next = 0;
  // Dock first, then folders of up to 9 apps each, the rest on pages.
  std::vector<Item> dock;
  for (; next < 4 && next < appCount; ++next) dock.push_back(Item::app(ids[next]));
  b.dock(dock);
  std::vector<Item> folderItems;
  // Stops when the apps run out, so no folder is empty: 10 apps and 2 folders give 4 in the Dock,
  // one folder of 6 and no second folder.
  for (int f = 0; f < folderCount && next < appCount; ++f) {
    std::vector<std::optional<std::string>> slots;
    for (int s = 0; s < 9 && next < appCount; ++s) slots.push_back(ids[next++]);
    std::string id = "folder" + std::to_string(f);
    b.folder(id, "Folder " + std::to_string(f), {slots});
    folderItems.push_back(Item::folder(id));
  }
  std::vector<Item> onPages = folderItems;
  for (; next < appCount; ++next) onPages.push_back(Item::app(ids[next]));
  size_t k = 0;
  std::vector<Item> overflow;
  for (int p = 0; p < pageCount; ++p) {
    std::vector<Placement> placements;
    // `k` runs on across pages while `cell` restarts. Cells go row by row in the 4 x 6 grid: cell
    // 13 is column 1, row 3.
    for (int cell = 0; cell < 24 && k < onPages.size(); ++cell, ++k)
      placements.push_back(at(onPages[k], cell % 4, cell / 4));
    b.page("page" + std::to_string(p), std::move(placements));
  }
  // Items that found no cell go to the bank, so every defined app still appears somewhere.
  for (; k < onPages.size(); ++k) overflow.push_back(onPages[k]);
  b.bank(overflow);
  return b.build();
}

// Looks only at page placements, not at the Dock, the bank or banked widget placements. The
// reference points into `layout`, so use it before changing the lists that hold it.
model::Placement& placementIn(model::Layout& layout, const model::Item& item) {
  for (model::Page& page : layout.pages.edit()) {
    for (model::Placement& placement : page.placements.edit()) {
      if (placement.item == item) return placement;
    }
  }
  throw std::logic_error("no placement of " + item.id);
}

// The pointer refers into `layout`, which must outlive it; do not pass a temporary such as the
// result of build().
const model::Placement* placementOn(const model::Layout& layout, const std::string& pageID, const model::Item& item) {
  for (const model::Page& page : *layout.pages) {
    if (page.id != pageID) continue;
    for (const model::Placement& placement : *page.placements) {
      if (placement.item == item) return &placement;
    }
  }
  return nullptr;
}

}  // namespace tessaloom::testing
