// The Apply request check of an authored target, through the whole request baseline with
// the authored-target flag: keys, consent and device, five payloads decoded, the Library
// gate, then the profile's scope, folder locations, Library preservation, added pages,
// widget anchors, folder bindings, folder compaction and the structural candidate.
//
// Three requests, built once outside the timing:
//   folders    1,500 folders that differ only in their one child app, none carrying a
//              UUID, all retained in place over 63 pages; aim < 2 s
//   new        the same 1,500 folder slots, every other one a folder created around a
//              direct app where it stood (the folder matching's shell groups and the new
//              folders' alias checks); aim < 2 s
//   realistic  8 pages, 150 apps (4 in the Dock, 30 in 10 folders), the direct page apps
//              rotated one slot forward across pages; aim < 20 ms
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/request_baseline.h"
#include "test-support/ApplyRequestFixtures.h"
#include "test-support/AuthoredTargetFixtures.h"
#include "test-support/InventoryFixtures.h"
#include "test-support/ReadEnvelopeFixtures.h"

namespace {

using namespace tessaloom;
using plist::Array;
using plist::Dictionary;
using plist::Value;

std::string appId(size_t index) { return "com.example.bench.app" + std::to_string(index); }

Value appRecord(size_t index) { return testing::applyAppRecord(appId(index), "App " + std::to_string(index)); }

// A folder of the given apps, without a UUID: its location names one.
struct Folder {
  std::string name;
  std::vector<size_t> apps;
};
using Item = std::variant<size_t, Folder>;
using Page = std::vector<Item>;

Value folderRecord(const Folder& folder) {
  Array children;
  for (size_t app : folder.apps) children.push_back(appRecord(app));
  return Value(Dictionary{{"listType", Value("folder")},
                          {"displayName", Value(folder.name)},
                          {"iconLists", Value(Array{Value(std::move(children))})}});
}

std::string folderUuid(size_t index) {
  char text[40];
  std::snprintf(text, sizeof text, "9a8b7c6d-5e4f-4a3b-8c2d-%012zx", index + 1);
  return text;
}

Value stateOf(const std::vector<size_t>& dock, const std::vector<Page>& pages) {
  Array dockList;
  for (size_t app : dock) dockList.push_back(appRecord(app));
  Array state{Value(std::move(dockList))};
  for (const Page& page : pages) {
    Array list;
    for (const Item& item : page) {
      list.push_back(std::holds_alternative<size_t>(item) ? appRecord(std::get<size_t>(item))
                                                          : folderRecord(std::get<Folder>(item)));
    }
    state.push_back(Value(std::move(list)));
  }
  return Value(std::move(state));
}

// The authored request for a target whose folders are the baseline's, each retained by
// the same name (so in the same order of pages): every item is pinned at the cell of its
// position on the page, a folder by the UUID its location gives it.
Dictionary authoredRequest(const std::vector<size_t>& dock, const std::vector<Page>& before,
                           const std::vector<Page>& after, size_t appCount, const Value& operations) {
  const Value baseline = stateOf(dock, before);
  const Value expected = stateOf(dock, after);

  Array pageIds;
  for (size_t page = 0; page < after.size(); ++page) pageIds.push_back(Value(testing::applyPageUUID(page)));
  Array bindings;
  for (const Page& page : before) {
    for (const Item& item : page) {
      if (const Folder* folder = std::get_if<Folder>(&item)) {
        bindings.push_back(Value(Dictionary{{"localFolderID", Value("local-" + folder->name)},
                                            {"rawRecord", testing::serialised(folderRecord(*folder))}}));
      }
    }
  }

  Dictionary modern = testing::modernFormOf(expected);
  Array modernPages = *modern.find("iconLists")->asArray();
  Array locations;
  Dictionary metadata;
  size_t folderIndex = 0;
  for (size_t page = 0; page < after.size(); ++page) {
    Array modernPage = *modernPages[page].asArray();
    Dictionary pins;
    for (size_t cell = 0; cell < after[page].size(); ++cell) {
      const Item& item = after[page][cell];
      if (std::holds_alternative<size_t>(item)) {
        pins.set(appId(std::get<size_t>(item)), Value::integer(static_cast<int64_t>(cell)));
        continue;
      }
      const Folder& folder = std::get<Folder>(item);
      const std::string uuid = folderUuid(folderIndex++);
      pins.set("folder:" + uuid, Value::integer(static_cast<int64_t>(cell)));
      locations.push_back(Value(Dictionary{{"localFolderID", Value("local-" + folder.name)},
                                           {"uniqueIdentifier", Value(uuid)},
                                           {"pageID", Value(testing::applyPageUUID(page))},
                                           {"row", Value::integer(static_cast<int64_t>(cell / 4))},
                                           {"column", Value::integer(static_cast<int64_t>(cell % 4))},
                                           {"cellIndex", Value::integer(static_cast<int64_t>(cell))},
                                           {"expectedRawRecord", testing::serialised(folderRecord(folder))}}));
      Dictionary record = *modernPage[cell].asDictionary();
      record.set("uniqueIdentifier", Value(uuid));
      modernPage[cell] = Value(std::move(record));
    }
    modernPages[page] = Value(std::move(modernPage));
    metadata.set(testing::applyPageUUID(page), Value(Dictionary{{"fixedLocations", Value(std::move(pins))},
                                                                {"fixedLocationsGridRows", Value::integer(6)},
                                                                {"fixedLocationsGridColumns", Value::integer(4)}}));
  }
  modern.set("iconLists", Value(std::move(modernPages)));
  modern.set("listUniqueIdentifiers", pageIds);
  modern.set("listMetadata", Value(std::move(metadata)));

  Array inventory;
  for (size_t app = 0; app < appCount; ++app) {
    inventory.push_back(Value(testing::makeInventoryRecord(appId(app), "App " + std::to_string(app))));
  }
  Dictionary metrics = *testing::applyMetrics().asDictionary();
  metrics.set("homeScreenIconMaxPages", Value::integer(64));

  testing::ApplyRequestParts parts;
  parts.baseline = baseline;
  parts.expected = expected;
  parts.metrics = Value(std::move(metrics));
  parts.inventory = Value(std::move(inventory));
  parts.modern = Value(std::move(modern));
  const Dictionary profile{{"operations", operations},
                           {"baselinePageIDs", Value(pageIds)},
                           {"draftPageIDs", Value(pageIds)},
                           {"sourceFolderRecordBindings", Value(std::move(bindings))},
                           {"capturedSourceFolderRecordBindings", Value(Array{})},
                           {"fixedFolderLocations", Value(std::move(locations))}};
  return testing::makeAuthoredTargetRequest(parts, Value(profile));
}

// 1,500 one-app folders named alike, 24 to a page, retained where they stand.
Dictionary nearIdenticalFolders() {
  const std::vector<size_t> dock = {0, 1, 2, 3};
  std::vector<Page> pages;
  size_t next = dock.size();
  for (size_t folder = 0; folder < 1500; ++folder) {
    if (folder % 24 == 0) pages.emplace_back();
    pages.back().push_back(Folder{"Folder " + std::to_string(folder), {next++}});
  }
  return authoredRequest(dock, pages, pages, next, Value(Array{Value("existingFolderPlacement")}));
}

// 750 one-app folders retained and 750 direct apps each wrapped in a new one-app folder
// where it stands, alternating, 24 to a page.
Dictionary retainedAndNewFolders() {
  const std::vector<size_t> dock = {0, 1, 2, 3};
  std::vector<Page> before;
  std::vector<Page> after;
  size_t next = dock.size();
  for (size_t item = 0; item < 1500; ++item) {
    if (item % 24 == 0) {
      before.emplace_back();
      after.emplace_back();
    }
    const size_t app = next++;
    if (item % 2 == 0) {
      before.back().push_back(Folder{"Folder " + std::to_string(item), {app}});
      after.back().push_back(before.back().back());
    } else {
      before.back().emplace_back(app);
      after.back().push_back(Folder{"Folder " + std::to_string(item), {app}});
    }
  }
  return authoredRequest(dock, before, after, next,
                         Value(Array{Value("existingFolderPlacement"), Value("folderCreationOrRemoval")}));
}

// 8 pages: 10 folders of 3 apps on the first five pages, 116 direct apps; the target moves
// every direct page app one slot forward in Home order, across pages.
Dictionary realisticTarget() {
  const std::vector<size_t> dock = {0, 1, 2, 3};
  size_t next = dock.size();
  std::vector<Page> pages(8);
  for (size_t folder = 0; folder < 10; ++folder) {
    pages[folder / 2].push_back(Folder{"Folder " + std::to_string(folder), {next, next + 1, next + 2}});
    next += 3;
  }
  std::vector<std::pair<size_t, size_t>> slots;
  for (size_t app = 0; app < 116; ++app) {
    Page& page = pages[app % 8];
    slots.emplace_back(app % 8, page.size());
    page.emplace_back(next++);
  }
  std::vector<Page> moved = pages;
  for (size_t i = 0; i < slots.size(); ++i) {
    const auto [page, slot] = slots[(i + 1) % slots.size()];
    moved[slots[i].first][slots[i].second] = pages[page][slot];
  }
  return authoredRequest(dock, pages, moved, next,
                         Value(Array{Value("crossPageAppMove"), Value("existingFolderPlacement")}));
}

void checkRequest(benchmark::State& state, const Dictionary& request) {
  const testing::ApplyRequestDevice device = testing::simulatedPhoneDevice();
  const Value value(request);
  // One untimed run: the request must be admitted.
  gridcommit::detail::baseline_request_values(value, device.identifier, device.model, device.osVersion, true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        gridcommit::detail::baseline_request_values(value, device.identifier, device.model, device.osVersion, true));
  }
}

void BM_AuthoredTargetNearIdenticalFolders(benchmark::State& state) {
  static const Dictionary request = nearIdenticalFolders();
  checkRequest(state, request);
}
BENCHMARK(BM_AuthoredTargetNearIdenticalFolders)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AuthoredTargetRetainedAndNewFolders(benchmark::State& state) {
  static const Dictionary request = retainedAndNewFolders();
  checkRequest(state, request);
}
BENCHMARK(BM_AuthoredTargetRetainedAndNewFolders)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AuthoredTargetRealistic(benchmark::State& state) {
  static const Dictionary request = realisticTarget();
  checkRequest(state, request);
}
BENCHMARK(BM_AuthoredTargetRealistic)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
