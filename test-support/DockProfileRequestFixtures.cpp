#include "test-support/DockProfileRequestFixtures.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "test-support/ApplyRequestFixtures.h"
#include "test-support/InventoryFixtures.h"

namespace tessaloom::testing {

namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

// The shape of a generated Home Screen: `pages` Home pages of `entries` entries each,
// `apps` of them direct apps and the rest folders of two apps, and `inventory`
// installed-app records (every app of the state first, then apps kept off the Home
// Screen).
struct HomeShape {
  size_t pages;
  size_t entries;
  size_t apps;
  size_t inventory;
};

// The parts a Dock profile starts from: the baseline, its inventory and metrics.
struct DockHome {
  Value baseline;
  Value inventory;
  Value metrics;
  size_t pages;
};

Value metricsFor(size_t pages) {
  Dictionary metrics = *applyMetrics().asDictionary();
  metrics.set("homeScreenIconMaxPages", Value::integer(static_cast<int64_t>(std::max<size_t>(15, pages))));
  return Value(std::move(metrics));
}

// Spreads `total` over `parts` as evenly as integers allow, the earlier parts taking the
// larger shares: the share of part `index`.
size_t share(size_t total, size_t parts, size_t index) {
  return (total * (index + 1) + parts - 1) / parts - (total * index + parts - 1) / parts;
}

DockHome generatedHome(const HomeShape& shape) {
  Array inventory;
  size_t next = 0;
  auto nextApp = [&] {
    const std::string id = "com.example.app" + std::to_string(next);
    const std::string name = "App " + std::to_string(next);
    ++next;
    inventory.push_back(Value(makeInventoryRecord(id, name)));
    return applyAppRecord(id, name);
  };

  Array lists;
  Array dock;
  for (int slot = 0; slot < 4; ++slot) dock.push_back(nextApp());
  lists.push_back(Value(std::move(dock)));
  size_t folder = 0;
  for (size_t page = 0; page < shape.pages; ++page) {
    const size_t apps = share(shape.apps, shape.pages, page);
    const size_t folders = shape.entries - apps;
    Array records;
    for (size_t entry = 0; entry < shape.entries; ++entry) {
      // Folders interleaved with the apps, evenly over the page.
      const bool isFolder = (entry + 1) * folders / shape.entries > entry * folders / shape.entries;
      if (!isFolder) {
        records.push_back(nextApp());
        continue;
      }
      Array children{nextApp(), nextApp()};
      records.push_back(Value(Dictionary{{"listType", Value("folder")},
                                         {"displayName", Value("Folder " + std::to_string(folder++))},
                                         {"iconLists", Value(Array{Value(std::move(children))})}}));
    }
    lists.push_back(Value(std::move(records)));
  }
  for (size_t extra = 0; inventory.size() < shape.inventory; ++extra) {
    inventory.push_back(Value(makeInventoryRecord("com.example.library" + std::to_string(extra), "Library App")));
  }
  return DockHome{Value(std::move(lists)), Value(std::move(inventory)), metricsFor(shape.pages), shape.pages};
}

DockHome dockHome(ProfileFixtureSize size) {
  switch (size) {
    case ProfileFixtureSize::Canonical: return DockHome{applyBaselineState(), applyInventory(), applyMetrics(), 2};
    case ProfileFixtureSize::Realistic: return generatedHome(HomeShape{8, 17, 126, 300});
    case ProfileFixtureSize::Large: return generatedHome(HomeShape{64, 24, 36, 4096});
  }
  return DockHome{applyBaselineState(), applyInventory(), applyMetrics(), 2};
}

ProfileRequestCase dockCase(std::string key, DockHome home, Value expected, Array operations) {
  Dictionary profile{{"operations", Value(std::move(operations))}};
  for (const auto& [name, value] : pageIdentityKeys(home.pages)) profile.set(name, value);
  ApplyRequestParts parts;
  parts.baseline = std::move(home.baseline);
  parts.modern = Value(makeModernPayload(expected, plainPackedPins(expected)));
  parts.expected = std::move(expected);
  parts.metrics = std::move(home.metrics);
  parts.inventory = std::move(home.inventory);
  return ProfileRequestCase{std::move(key), std::move(parts), Value(std::move(profile))};
}

}  // namespace

ProfileRequestCase dockOrderCase(ProfileFixtureSize size) {
  DockHome home = dockHome(size);
  Array expected = *home.baseline.asArray();
  Array& dock = *expected[0].asArray();
  std::swap(dock[0], dock[1]);
  return dockCase("dockOrderApply", std::move(home), Value(std::move(expected)), Array{Value("dockOrder")});
}

ProfileRequestCase dockExchangeCase(ProfileFixtureSize size) {
  DockHome home = dockHome(size);
  Array expected = *home.baseline.asArray();
  Array& page = *expected[1].asArray();
  // The first direct app of the first Home page: the records without "listType" here.
  auto homeApp = std::find_if(page.begin(), page.end(), [](const Value& record) {
    return record.asDictionary() != nullptr && !record.asDictionary()->contains("listType");
  });
  std::swap((*expected[0].asArray())[1], *homeApp);
  return dockCase("dockExchangeApply", std::move(home), Value(std::move(expected)),
                  Array{Value("appPlacement"), Value("dockMembership")});
}

}  // namespace tessaloom::testing
