// The Apply request check that every run makes before it touches the phone: the request's
// keys, consent and device, five payloads decoded, both Home states shaped, the app-only
// check and the modern payload check with its walks over the expected state.
//
// Two requests, built once outside the timing:
//   realistic  a Dock of 4, 12 pages of 24 entries, 30 folders, 6 small widgets and 500
//              inventory records, about 1.5 MB; aim < 100 ms
//   bounds     64 pages and as many entries as the walks allow (100,000 values), 4,096
//              inventory records, each payload just under 8 MiB; aim < 2 s and < 1 GiB
// Each case reports its request size and the process's peak resident size so far
// (getrusage); run one case alone for its own peak:
//   bench_request_baseline --benchmark_filter=Bounds
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/request_baseline.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/ApplyRequestFixtures.h"
#include "test-support/InventoryFixtures.h"

namespace {

using namespace tessaloom;
using plist::Array;
using plist::Dictionary;
using plist::Value;

struct Shape {
  size_t pages;
  size_t entriesPerPage;  // widget, folders, one false padding and apps
  size_t folders;
  size_t childrenPerFolder;
  size_t widgets;  // one on each of the first pages
  size_t records;
  size_t entitlements;        // extra strings in each inventory record
  size_t targetPayloadBytes;  // 0: no padding
  bool minimalApps;           // app records of their identifier alone
};

std::string appId(size_t index) { return "com.example.bench.app" + std::to_string(index); }

// A full app record as the phone returns it, its display name padded; or, for the bounds,
// a record of its identifier alone, the identifier padded: full records could not hold
// 100,000 values in 8 MiB.
Value appRecord(size_t index, size_t pad, bool minimal) {
  if (minimal) return Value(Dictionary{{"displayIdentifier", Value(appId(index) + "-" + std::string(pad, 'p'))}});
  return Value(Dictionary{{"displayIdentifier", Value(appId(index))},
                          {"bundleIdentifier", Value(appId(index))},
                          {"bundleVersion", Value("1.0")},
                          {"displayName", Value("App " + std::to_string(index) + std::string(pad, 'n'))},
                          {"iconModDate", Value::date(786'000'000.0 + static_cast<double>(index))}});
}

Value smallWidget(size_t index) {
  return Value(Dictionary{{"iconType", Value("custom")},
                          {"displayIdentifier", Value("com.example.bench.widget" + std::to_string(index))},
                          {"elementIdentifier", Value("com.example.bench.widget")},
                          {"gridSize", Value("small")}});
}

// Baseline and expected: the expected state rotates every direct Home-page app one slot
// forward in Home order, so apps cross pages past the folders, widgets and padding,
// which stay where they are.
struct States {
  Value baseline;
  Value expected;
};

States makeStates(const Shape& shape, size_t namePad) {
  size_t next = 0;
  Array dock;
  for (int i = 0; i < 4; ++i) dock.push_back(appRecord(next++, namePad, shape.minimalApps));
  std::vector<Array> pages(shape.pages);
  std::vector<std::pair<size_t, size_t>> appSlots;  // (page, position) of each direct app
  std::vector<Value> directApps;
  size_t folder = 0;
  for (size_t p = 0; p < shape.pages; ++p) {
    Array& page = pages[p];
    if (p < shape.widgets) page.push_back(smallWidget(p));
    const size_t foldersHere = shape.folders / shape.pages + (p < shape.folders % shape.pages ? 1 : 0);
    for (size_t f = 0; f < foldersHere; ++f, ++folder) {
      Array children;
      for (size_t c = 0; c < shape.childrenPerFolder; ++c)
        children.push_back(appRecord(next++, namePad, shape.minimalApps));
      page.push_back(Value(Dictionary{{"listType", Value("folder")},
                                      {"displayName", Value("Folder " + std::to_string(folder))},
                                      {"iconLists", Value(Array{Value(std::move(children))})}}));
    }
    page.push_back(Value(false));
    while (page.size() < shape.entriesPerPage) {
      appSlots.emplace_back(p, page.size());
      directApps.push_back(appRecord(next++, namePad, shape.minimalApps));
      page.push_back(directApps.back());
    }
  }
  std::vector<Array> moved = pages;
  for (size_t i = 0; i < appSlots.size(); ++i) {
    moved[appSlots[i].first][appSlots[i].second] = directApps[(i + 1) % directApps.size()];
  }
  Array baseline{Value(dock)};
  Array expected{Value(dock)};
  for (auto& page : pages) baseline.push_back(Value(std::move(page)));
  for (auto& page : moved) expected.push_back(Value(std::move(page)));
  return {Value(std::move(baseline)), Value(std::move(expected))};
}

Value makeInventory(const Shape& shape) {
  Array records;
  for (size_t i = 0; i < shape.records; ++i) {
    Dictionary record = testing::makeInventoryRecord(appId(i), "App " + std::to_string(i));
    Dictionary entitlements;
    for (size_t e = 0; e < shape.entitlements; ++e) {
      entitlements.set("com.example.entitlement." + std::to_string(e),
                       Value("group." + appId(i) + ".shared-container-" + std::to_string(e)));
    }
    record.set("Path", Value("/private/var/containers/Bundle/Application/" + appId(i) + "/App.app"));
    record.set("Entitlements", Value(std::move(entitlements)));
    records.push_back(Value(std::move(record)));
  }
  return Value(std::move(records));
}

// The largest padding that keeps the larger Home state payload under the target.
States statesUnder(const Shape& shape) {
  if (shape.targetPayloadBytes == 0) return makeStates(shape, 0);
  const size_t bare = plist::writeBinary(makeStates(shape, 0).baseline).size();
  const size_t apps = 4 + shape.folders * shape.childrenPerFolder +
                      shape.pages * shape.entriesPerPage;  // an upper bound on the app count
  size_t pad = shape.targetPayloadBytes > bare ? (shape.targetPayloadBytes - bare) / apps : 0;
  for (;; --pad) {
    States states = makeStates(shape, pad);
    if (plist::writeBinary(states.baseline).size() <= shape.targetPayloadBytes &&
        plist::writeBinary(states.expected).size() <= shape.targetPayloadBytes) {
      return states;
    }
    if (pad == 0) throw std::logic_error("the Home states do not fit the payload bound");
  }
}

struct Request {
  Value request;
  size_t bytes = 0;
  size_t largestPayload = 0;
};

Request makeRequest(const Shape& shape) {
  const States states = statesUnder(shape);
  testing::ApplyRequestParts parts;
  parts.baseline = states.baseline;
  parts.expected = states.expected;
  parts.inventory = makeInventory(shape);
  // Two apps of the first page pinned; the widgets stay unpinned.
  const Array& firstPage = *states.expected.asArray()->at(1).asArray();
  testing::ApplyPagePins pins{0, {}};
  for (const Value& entry : firstPage) {
    const Dictionary* record = entry.asDictionary();
    if (record && record->contains("displayIdentifier") && !record->contains("iconType") && pins.pins.size() < 2) {
      pins.pins.emplace_back(*record->find("displayIdentifier")->asString(), static_cast<int64_t>(pins.pins.size()));
    }
  }
  parts.modern = Value(testing::makeModernPayload(states.expected, {pins}));
  const Dictionary request = testing::makeApplyRequest(parts);
  for (const char* key :
       {"baselineIconState", "metrics", "installedApps", "modernIconState", "expectedReturnedOrder"}) {
    if (request.find(key)->asData()->size() > static_cast<size_t>(gridcommit::MAX_STATE_BYTES)) {
      throw std::logic_error(std::string("the payload is over the bound: ") + key);
    }
  }
  return {Value(request), testing::makeApplyRequestFile(parts).size()};
}

double peakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void checkRequest(benchmark::State& state, const Request& request) {
  const testing::ApplyRequestDevice device = testing::simulatedPhoneDevice();
  for (auto _ : state) {
    Dictionary baseline =
        gridcommit::detail::baseline_request_values(request.request, device.identifier, device.model, device.osVersion);
    benchmark::DoNotOptimize(baseline);
  }
  state.counters["request_bytes"] = static_cast<double>(request.bytes);
  state.counters["largest_payload_bytes"] = static_cast<double>(request.largestPayload);
  state.counters["peak_rss_MiB"] = peakResidentMiB();
}

void BM_RequestBaselineRealistic(benchmark::State& state) {
  static const Request request = makeRequest(Shape{.pages = 12,
                                                   .entriesPerPage = 24,
                                                   .folders = 30,
                                                   .childrenPerFolder = 8,
                                                   .widgets = 6,
                                                   .records = 500,
                                                   .entitlements = 24,
                                                   .targetPayloadBytes = 0,
                                                   .minimalApps = false});
  checkRequest(state, request);
}
BENCHMARK(BM_RequestBaselineRealistic)->Unit(benchmark::kMillisecond);

// 64 pages of one widget, three folders of fifteen, one padding and 1,508 apps: with the
// state, the Dock and its four apps, 99,974 values of the 100,000 one walk may visit.
void BM_RequestBaselineBounds(benchmark::State& state) {
  static const Request request =
      makeRequest(Shape{.pages = 64,
                        .entriesPerPage = 1'513,
                        .folders = 192,
                        .childrenPerFolder = 15,
                        .widgets = 64,
                        .records = 4'096,
                        .entitlements = 14,
                        .targetPayloadBytes = static_cast<size_t>(gridcommit::MAX_STATE_BYTES),
                        .minimalApps = true});
  checkRequest(state, request);
}
BENCHMARK(BM_RequestBaselineBounds)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
