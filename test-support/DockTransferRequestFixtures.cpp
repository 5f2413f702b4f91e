/*
 * Generates a Dock transfer request in either direction from one layout. A layout is built first
 * with the full Dock and only the staying apps on the affected page; dockTransferCase then adds
 * the moved app to the Dock on one side and to that page on the other, which yields baseline and
 * expected. Packing the baseline gives each app and widget its cell, and those cells feed both the
 * profile's source pins and the modern payload's pins. The ledger notes each app as it is made, so
 * the inventory covers the whole layout.
 */
#include "test-support/DockTransferRequestFixtures.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "test-support/InventoryFixtures.h"

namespace tessaloom::testing {

namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

// Cells are numbered row by row from 0 to 23: cell = row * COLUMNS + column.
constexpr int64_t ROWS = 6;
constexpr int64_t COLUMNS = 4;
// Serves both as the slot the moved app is taken from and as the "dockIndex" of the profile, in
// both directions.
constexpr size_t MOVED_DOCK_INDEX = 1;
const char* const WIDGET_ID = "com.example.widget.clock";

// Raises a leading ASCII lower-case letter only, so "mail" gives "Mail"; an empty name or another
// first character passes unchanged.
std::string titled(const std::string& name) {
  std::string title = name;
  if (!title.empty() && title[0] >= 'a' && title[0] <= 'z') title[0] = static_cast<char>(title[0] - 'a' + 'A');
  return title;
}

// Every app of the layout in the order it was made, for the inventory.
struct AppLedger {
  std::vector<std::pair<std::string, std::string>> apps;

  // Each call adds an inventory entry, so a name must be used once per layout or its identifier is
  // listed twice.
  Value app(const std::string& name) {
    const std::string id = "com.example." + name;
    apps.emplace_back(id, titled(name));
    return applyAppRecord(id, titled(name));
  }

  // Children go through app() as well, which puts them in the inventory; the folder itself gets no
  // entry.
  Value folder(const std::string& name, const std::vector<std::string>& children) {
    Array page;
    for (const std::string& child : children) page.push_back(app(child));
    return Value(Dictionary{{"listType", Value("folder")},
                            {"displayName", Value(name)},
                            {"iconLists", Value(Array{Value(std::move(page))})}});
  }
};

Value smallWidget() {
  return Value(
      Dictionary{{"iconType", Value("custom")}, {"displayIdentifier", Value(WIDGET_ID)}, {"gridSize", Value("small")}});
}

// The layout before the direction is applied: the full Dock (its second app moves), the
// Home pages other than the affected one, and the apps of the affected page that stay.
struct TransferLayout {
  AppLedger ledger;
  Array dock;
  std::vector<Array> pages;  // every Home page; the affected one holds the staying apps only
  size_t affected = 0;
  // A minimum, not a limit: 0 leaves the inventory at the apps of the ledger.
  size_t inventoryCount = 0;
};

TransferLayout canonicalLayout() {
  TransferLayout layout;
  AppLedger& l = layout.ledger;
  // Braced lists are evaluated left to right, so the ledger receives the apps in Dock and page
  // order.
  layout.dock = {l.app("phone"), l.app("mail"), l.app("messages"), l.app("browser")};
  layout.pages.push_back(
      {l.app("notes"), l.app("maps"), l.folder("Tools", {"calc", "clock"}), Value(false), l.app("photos")});
  layout.pages.push_back({l.app("music"), l.app("camera"), l.app("weather")});
  layout.affected = 1;
  return layout;
}

// `pages` Home pages; the affected one holds `affectedApps` apps, the others share
// `otherApps` direct apps and `folders` folders of `children` apps each, folders first,
// at most `perPage` entries to a page.
TransferLayout generatedLayout(size_t pages, size_t affected, size_t affectedApps, size_t otherApps, size_t folders,
                               size_t children, size_t perPage, size_t inventoryCount) {
  TransferLayout layout;
  AppLedger& l = layout.ledger;
  layout.dock = {l.app("dock0"), l.app("dock1"), l.app("dock2"), l.app("dock3")};
  layout.pages.resize(pages);
  size_t page = 0;
  // Deals entries out round robin, passing over the affected page and full pages. The loop ends
  // only while another page has room: the Large layout fills its 63 pages of 24 exactly with 1,500
  // folders and 12 apps.
  auto nextPage = [&] {
    while (page == affected || layout.pages[page].size() >= perPage) page = (page + 1) % pages;
    return page;
  };
  size_t child = 0;
  for (size_t folder = 0; folder < folders; ++folder) {
    std::vector<std::string> names;
    for (size_t n = 0; n < children; ++n) names.push_back("child" + std::to_string(child++));
    layout.pages[nextPage()].push_back(l.folder("Folder " + std::to_string(folder), names));
    page = (page + 1) % pages;
  }
  for (size_t app = 0; app < otherApps; ++app) {
    layout.pages[nextPage()].push_back(l.app("home" + std::to_string(app)));
    page = (page + 1) % pages;
  }
  for (size_t app = 0; app < affectedApps; ++app) layout.pages[affected].push_back(l.app("stay" + std::to_string(app)));
  layout.affected = affected;
  layout.inventoryCount = inventoryCount;
  return layout;
}

TransferLayout layoutOf(ProfileFixtureSize size) {
  switch (size) {
    case ProfileFixtureSize::Canonical: return canonicalLayout();
    case ProfileFixtureSize::Realistic:
      // 4 Dock + 13 affected + 103 other direct + 30 folder children = 150 apps.
      return generatedLayout(8, 3, 12, 103, 10, 3, 20, 300);
    case ProfileFixtureSize::Large:
      // 63 pages of 24: 1,500 folders of 2 and 12 direct apps.
      return generatedLayout(64, 40, 18, 12, 1500, 2, 24, 4096);
  }
  return canonicalLayout();
}

bool hasString(const Dictionary& record, const char* key, const char* text) {
  const Value* value = record.find(key);
  return value != nullptr && value->asString() != nullptr && *value->asString() == text;
}

// Pins of one packed page: identifier to cell, in record order.
using PagePins = std::vector<std::pair<std::string, int64_t>>;

// Packs a page of apps, folders, small widgets and padding as the phone does: each record
// at the first free cell at or after the one after the previous record's cell.
PagePins packed(const Array& page) {
  std::array<bool, ROWS * COLUMNS> occupied{};
  PagePins pins;
  int64_t cursor = 0;
  for (const Value& entry : page) {
    const Dictionary* record = entry.asDictionary();
    // Padding such as `false` takes no cell.
    if (record == nullptr) continue;
    const bool widget = hasString(*record, "iconType", "custom");
    const int64_t side = widget ? 2 : 1;
    int64_t placed = -1;
    for (; cursor < ROWS * COLUMNS && placed < 0; ++cursor) {
      const int64_t row = cursor / COLUMNS;
      const int64_t column = cursor % COLUMNS;
      if (row + side > ROWS || column + side > COLUMNS) continue;
      bool free = true;
      for (int64_t r = row; r < row + side; ++r) {
        for (int64_t c = column; c < column + side; ++c) free = free && !occupied[r * COLUMNS + c];
      }
      if (!free) continue;
      for (int64_t r = row; r < row + side; ++r) {
        for (int64_t c = column; c < column + side; ++c) occupied[r * COLUMNS + c] = true;
      }
      placed = cursor;
    }
    // Once a record finds no room the cursor has reached the end, so the records after it get no
    // pin either.
    if (placed < 0) continue;
    // Folders occupy a cell but get no pin; any other record must have a "displayIdentifier".
    if (!record->contains("listType")) pins.emplace_back(*record->find("displayIdentifier")->asString(), placed);
  }
  return pins;
}

Value pinValue(const std::string& pageID, int64_t cell) {
  return Value(Dictionary{{"pageID", Value(pageID)}, {"cellIndex", Value::integer(cell)}});
}

Value inventoryOf(const AppLedger& ledger, size_t count) {
  Array records;
  auto add = [&](const std::string& id, const std::string& name) {
    Dictionary record = makeInventoryRecord(id, name);
    record.set("CFBundleVersion", Value("1.0"));
    records.push_back(Value(std::move(record)));
  };
  for (const auto& [id, name] : ledger.apps) add(id, name);
  // Tops up with apps that are not on the Home Screen. The Large ledger holds 3,034 apps, so 1,062
  // are added to reach 4,096.
  for (size_t extra = 0; records.size() < count; ++extra) add("com.example.library" + std::to_string(extra), "Library");
  return Value(std::move(records));
}

}  // namespace

ProfileRequestCase dockTransferCase(const std::string& direction, ProfileFixtureSize size, bool stationaryWidget) {
  TransferLayout layout = layoutOf(size);
  // Any direction other than "homeToDock" is built, and written to the profile, as "dockToHome".
  const bool toHome = direction != "homeToDock";
  const Value moved = layout.dock[MOVED_DOCK_INDEX];
  const std::string movedID = *moved.asDictionary()->find("displayIdentifier")->asString();
  Array shortDock = layout.dock;
  shortDock.erase(shortDock.begin() + MOVED_DOCK_INDEX);

  Array staying = layout.pages[layout.affected];
  if (stationaryWidget) staying.insert(staying.begin(), smallWidget());
  // "homeToDock" takes the page's second app; "dockToHome" puts the app last.
  Array withMoved = staying;
  if (toHome) {
    withMoved.push_back(moved);
  } else {
    // With the widget in front, index 2 keeps the moved app second among the apps. The canonical
    // page becomes music, mail, camera, weather.
    withMoved.insert(withMoved.begin() + (stationaryWidget ? 2 : 1), moved);
  }

  Array baseline{Value(toHome ? layout.dock : shortDock)};
  Array expected{Value(toHome ? shortDock : layout.dock)};
  for (size_t page = 0; page < layout.pages.size(); ++page) {
    const bool affected = page == layout.affected;
    baseline.push_back(affected ? Value(toHome ? staying : withMoved) : Value(layout.pages[page]));
    expected.push_back(affected ? Value(toHome ? withMoved : staying) : Value(layout.pages[page]));
  }

  // Source pins from the baseline's packing; the requested pins move only the moved app.
  Dictionary sourcePins;
  Dictionary widgetPins;
  std::vector<ApplyPagePins> modernPins;
  int64_t homeCell = 0;
  for (size_t page = 0; page < layout.pages.size(); ++page) {
    const std::string pageID = profilePageID(page);
    ApplyPagePins target{page, {}};
    // List 0 of the baseline is the Dock, so Home page n is list n + 1.
    for (const auto& [id, cell] : packed(*baseline[page + 1].asArray())) {
      if (id == WIDGET_ID) {
        widgetPins.set(id, pinValue(pageID, cell));
      } else {
        sourcePins.set(id, pinValue(pageID, cell));
      }
      // Going to the Dock, the app keeps its source pin but gets no requested one. The others hold
      // their cells: mail leaves cell 1 and camera stays at 2 instead of closing the gap.
      if (id == movedID) {
        homeCell = cell;
        continue;
      }
      target.pins.emplace_back(id, cell);
    }
    if (toHome && page == layout.affected) {
      // Leaves two empty cells after the last pin, so the target differs from the cell packing
      // would choose: with weather at 2, mail goes to 5, not 3. The page needs at least one pin
      // already.
      homeCell = std::min<int64_t>(target.pins.back().second + 3, ROWS * COLUMNS - 1);
      target.pins.emplace_back(movedID, homeCell);
    }
    // Pages of folders alone have nothing to pin and are left out.
    if (!target.pins.empty()) modernPins.push_back(std::move(target));
  }

  Dictionary profile = pageIdentityKeys(layout.pages.size());
  profile.set("operations", toHome ? Value(Array{Value("appPlacement"), Value("dockMembership")})
                                   : Value(Array{Value("dockMembership")}));
  profile.set("direction", Value(toHome ? "dockToHome" : "homeToDock"));
  profile.set("homePageID", Value(profilePageID(layout.affected)));
  profile.set("homeCellIndex", Value::integer(homeCell));
  profile.set("dockIndex", Value::integer(static_cast<int64_t>(MOVED_DOCK_INDEX)));
  profile.set("sourceHomePins", Value(std::move(sourcePins)));
  profile.set("stationaryWidgetPins", Value(std::move(widgetPins)));
  profile.set("sourceHomePinsVerified", Value(false));
  profile.set("stationaryWidgetPinsVerified", Value(false));

  ProfileRequestCase c;
  c.key = "dockTransferApply";
  c.parts.baseline = Value(std::move(baseline));
  c.parts.expected = Value(std::move(expected));
  c.parts.inventory = inventoryOf(layout.ledger, layout.inventoryCount);
  // Reads the expected state from `c.parts`, so it must follow the move into it.
  c.parts.modern = Value(makeModernPayload(c.parts.expected, modernPins));
  c.profile = Value(std::move(profile));
  return c;
}

}  // namespace tessaloom::testing
