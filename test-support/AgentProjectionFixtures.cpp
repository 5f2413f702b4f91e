/*
 * Builds one large home-screen layout from counters alone, with no clock or random source, so each
 * run gets the same content. In buildLargeAgentLayout(), `seed` picks the content and size of each
 * opaque blob, and `next` deals the apps out, first to the Dock, then to folders, then to pages.
 * The provenance is derived from the finished pieces, which are moved into the layout last.
 * largeAgentLayout() builds on its first call and returns the same object afterwards.
 */
#include "test-support/AgentProjectionFixtures.h"

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/plist/PlistCodec.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::testing {
namespace {

using model::Bytes;
using model::Item;
using model::Placement;
using plist::Value;

// A dictionary of `bytes` bytes or so: a few reviewed keys, a few unreviewed ones, an
// array of small records and a data value making up the rest. Binary, as the capture
// import stores opaque state.
Bytes blob(size_t seed, size_t bytes) {
  plist::Array records;
  for (size_t i = 0; i < 24; ++i) {
    records.push_back(Value(plist::Dictionary{
        {"displayIdentifier", Value("com.example.record" + std::to_string(i))},
        {"index", Value::integer(static_cast<int64_t>(i))},
        {"visible", Value(i % 2 == 0)},
    }));
  }
  plist::Dictionary root{
      {"displayIdentifier", Value("com.example.item" + std::to_string(seed))},
      {"displayName", Value("Item " + std::to_string(seed))},
      {"homeScreenIconColumns", Value::integer(4)},
      {"homeScreenIconRows", Value::integer(6)},
      {"ProductType", Value("iPhone15,2")},
      {"iconModDate", Value::date(700000000.0 + static_cast<double>(seed))},
      {"records", Value(std::move(records))},
  };
  // 1024 bytes are set aside for the keys and records above, and the guard keeps the unsigned
  // subtraction from wrapping: 2048 gives 1024 bytes of padding, 500 gives none. The total is not
  // measured, so `bytes` is a target and not a limit.
  const size_t padding = bytes > 1024 ? bytes - 1024 : 0;
  root.set("payload", Value(plist::Data(padding, static_cast<uint8_t>(seed))));
  return Bytes(plist::writeBinary(Value(std::move(root))));
}

// 2 KiB to 20 KiB, spread over the items.
size_t blobSize(size_t seed) { return 2048 + (seed * 7919) % (18 * 1024 + 1); }

model::Layout buildLargeAgentLayout() {
  model::Layout layout;
  layout.grid = {4, 6};
  layout.dockCapacity = 4;
  size_t seed = 0;
  // Seed 0 gives 2048 bytes, seed 1 gives 2048 + 7919 = 9967, and seed 3 wraps: 23757 % 18433 =
  // 5324, so 7372 bytes. A blob added in the middle shifts the content and size of those after it.
  layout.opaqueState = blob(seed, blobSize(seed));
  ++seed;

  // The counts must fit together. Dock and folders use 4 + 199 apps, which leaves 197 apps and 40
  // folders, so 237 single cells. Ten pages with widgets offer 16 free cells each and five without
  // offer 24, 280 in all.
  constexpr int kApps = 400;
  constexpr int kFolders = 40;
  constexpr int kWidgets = 20;
  constexpr int kPages = 15;

  std::vector<model::App> apps;
  for (int i = 0; i < kApps; ++i) {
    model::App app;
    app.id = "app" + std::to_string(i);
    app.bundleIdentifier = "com.example.app" + std::to_string(i);
    // One app in five, 80 in all, has no display name, so the absent case occurs too.
    if (i % 5 != 0) app.displayName = "App " + std::to_string(i);
    app.opaqueState = blob(seed, blobSize(seed));
    ++seed;
    apps.push_back(std::move(app));
  }

  int next = 0;
  std::vector<Item> dock;
  for (; next < 4; ++next) dock.push_back(Item::app(apps[next].id));

  // Folders of 4 to 6 apps on one folder page each.
  std::vector<model::Folder> folders;
  for (int f = 0; f < kFolders; ++f) {
    model::Folder folder;
    folder.id = "folder" + std::to_string(f);
    folder.displayName = "Folder " + std::to_string(f);
    std::vector<std::optional<std::string>> slots;
    // Sizes go 4, 5, 6, 4 and so on with `f`. `next` runs on from the Dock, so no app lands in two
    // places.
    for (int s = 0; s < 4 + f % 3; ++s) slots.push_back(apps[next++].id);
    folder.pages.push_back(std::move(slots));
    folder.opaqueState = blob(seed, blobSize(seed));
    ++seed;
    folders.push_back(std::move(folder));
  }

  std::vector<model::PreservedItem> widgets;
  for (int w = 0; w < kWidgets; ++w) {
    model::PreservedItem widget;
    widget.id = "widget" + std::to_string(w);
    widget.reportedSize = "medium";
    widget.opaqueState = blob(seed, blobSize(seed));
    ++seed;
    widgets.push_back(std::move(widget));
  }

  // Each page: its widgets (2 x 2) first, then 1 x 1 folders and apps filling the free
  // cells row by row. Widgets go on the first ten pages, two each in the top rows.
  std::vector<Item> singles;
  for (const model::Folder& folder : folders) singles.push_back(Item::folder(folder.id));
  for (int i = next; i < kApps; ++i) singles.push_back(Item::app(apps[i].id));
  size_t nextSingle = 0;
  std::vector<model::Page> pages;
  for (int p = 0; p < kPages; ++p) {
    std::vector<Placement> placements;
    bool occupied[6][4] = {};
    // Pages 0 to 9 take widgets 2p and 2p + 1 at columns 0 and 2, which fills rows 0 and 1; page 9
    // takes the last two, 18 and 19.
    if (p < kWidgets / 2) {
      for (int w = 0; w < 2; ++w) {
        placements.push_back({Item::widget(widgets[p * 2 + w].id), {w * 2, 0, 2, 2}, model::PlacementOrigin::supplied});
        for (int r = 0; r < 2; ++r) {
          for (int c = 0; c < 2; ++c) occupied[r][w * 2 + c] = true;
        }
      }
    }
    for (int r = 0; r < 6; ++r) {
      for (int c = 0; c < 4; ++c) {
        // With the present counts the singles run out on page 13 after five cells, and page 14
        // stays empty.
        if (occupied[r][c] || nextSingle >= singles.size()) continue;
        placements.push_back({singles[nextSingle++], {c, r, 1, 1}, model::PlacementOrigin::supplied});
      }
    }
    model::Page page("page" + std::to_string(p), model::PageVisibility::visible, std::move(placements),
                     blob(seed, blobSize(seed)));
    ++seed;
    pages.push_back(std::move(page));
  }
  // A leftover would be an app or folder that the layout defines but places nowhere.
  if (nextSingle != singles.size()) throw std::logic_error("largeAgentLayout: the pages are too small");

  model::AcquisitionProvenance provenance;
  provenance.captureID = "capture-large";
  provenance.source = model::kSpringBoardSource;
  provenance.formatVersion = model::kSpringBoardFormatVersion;
  provenance.capturedAt = 787000000.125;
  provenance.deviceModel = "iPhone15,2";
  provenance.osVersion = "17.5";
  provenance.osBuild = "21F79";
  // Order and items are copied from the pages, so they match the placements. This has to come
  // before the moves at the end, which take `pages`, `apps` and `dock` away.
  std::vector<std::string> pageOrder;
  std::map<std::string, std::vector<Item>> itemsByPage;
  for (const model::Page& page : pages) {
    pageOrder.push_back(page.id);
    std::vector<Item>& items = itemsByPage[page.id];
    for (const Placement& placement : *page.placements) items.push_back(placement.item);
  }
  provenance.observedPageOrder = std::move(pageOrder);
  provenance.observedItemsByPage = std::move(itemsByPage);
  provenance.observedDock = dock;
  provenance.reportedFolderGrid = model::Grid{3, 3};
  provenance.reportedMetrics = Bytes(plist::writeBinary(Value(plist::Dictionary{
      {"homeScreenIconColumns", Value::integer(4)},
      {"homeScreenIconRows", Value::integer(6)},
      {"homeScreenIconDockMaxCount", Value::integer(4)},
  })));
  provenance.captureMetadata = blob(seed, blobSize(seed));
  ++seed;
  provenance.installedAppInventory = blob(seed, 20 * 1024);
  std::vector<std::string> inventoryIDs;
  for (const model::App& app : apps) inventoryIDs.push_back(app.id);
  provenance.inventoryAppIDs = std::move(inventoryIDs);

  layout.apps = std::move(apps);
  layout.folders = std::move(folders);
  layout.widgets = std::move(widgets);
  layout.pages = std::move(pages);
  layout.dock = std::move(dock);
  layout.acquisition = std::move(provenance);
  return layout;
}

}  // namespace

const model::Layout& largeAgentLayout() {
  static const model::Layout layout = buildLargeAgentLayout();
  return layout;
}

}  // namespace tessaloom::testing
