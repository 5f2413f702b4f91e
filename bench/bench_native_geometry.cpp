// The structural native-geometry witness check with 1,500 folders: 62 Home pages of 24
// folders and a 63rd of 12 folders, eight apps and a small widget, on the 6-by-4 grid.
// Each folder holds two apps; half carry a UUID. Every folder is named "Café", written
// precomposed or decomposed in turn, so all 1,500 are one same-name group and every
// anchor observes its children. The draft swaps the cells of two apps. Built once outside
// the timing; aim < 1 s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/targets/native_geometry_witness.h"

namespace {

using namespace tessaloom;
using plist::Array;
using plist::Dictionary;
using plist::Value;

constexpr int kFullPages = 62;
// Cells on one page, 6 rows by 4 columns. The row and column arithmetic, the grid size in the page
// metadata and the metrics repeat these dimensions and must change together with it.
constexpr int kCells = 24;
// The 62 full pages take 1,488 folders, which leaves 12 for the last page in cells 0 to 11. One
// more folder would land in cell 12, where app0 is pinned.
constexpr int kFolders = 1500;

// Holds the arguments of the validator so that the timed loop only passes references. Several
// members repeat the same data on purpose, such as the page IDs, which also appear inside witness
// and modern.
struct Witness {
  Value witness;
  Value baseline_raw;
  Value baseline;
  Value expected;
  Value page_ids;
  Value modern;
  Value metrics;
  Array bindings;
  gridcommit::NameSet operations{"appPlacement"};
};

// Gives each index its own UUID-shaped text: 36 characters and the terminator fill the buffer.
// Index 11 gives 0000000b-0000-4000-8000-00000000000b. The digits are lower case, so the same text
// can serve as both the plain and the normalized form.
std::string uuid_of(int index) {
  char text[37];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", index, index);
  return text;
}

Value app(const std::string& id) { return Value(Dictionary{{"displayIdentifier", Value(id)}}); }
Value raw(const Value& value) { return Value(common::plistlib::dumps(value, common::plistlib::Fmt::binary)); }

// Builds all 63 pages in one pass. Each page adds its records to the baseline, its native pins to
// fixed and its modern pins to metadata, and the three must describe the same cells apart from the
// swapped apps.
Witness make_witness() {
  Witness w;
  // The Dock comes first in the baseline, so Home page n is at index n + 1 there but at index n in
  // page_ids and fixed.
  Array baseline{Value(Array{app("dock.app")})};
  Array page_ids;
  Array fixed;
  Array anchors;
  Dictionary metadata;
  int folder = 0;
  for (int page = 0; page <= kFullPages; ++page) {
    const std::string page_id = "page-" + std::to_string(page);
    page_ids.push_back(Value(page_id));
    Array items;
    Dictionary native_pins;
    Dictionary modern_pins;
    const int folders_here = page < kFullPages ? kCells : kFolders - kFullPages * kCells;
    // The folder number runs on across pages while the cell restarts, so folder 24 is in cell 0 of
    // page 1.
    for (int cell = 0; cell < folders_here; ++cell, ++folder) {
      const std::string a = "folder" + std::to_string(folder) + ".a";
      const std::string b = "folder" + std::to_string(folder) + ".b";
      Dictionary record{{"listType", Value("folder")},
                        {"displayName", Value(folder % 2 == 0 ? "Caf\xC3\xA9" : "Cafe\xCC\x81")},
                        {"iconLists", Value(Array{Value(Array{app(a), app(b)})})}};
      const std::string uuid = uuid_of(folder);
      // Even folders carry the UUID in their record. For odd ones it appears only in the binding
      // and the pin key.
      if (folder % 2 == 0) record.set("uniqueIdentifier", Value(uuid));
      const Value folder_record(std::move(record));
      const std::string local = "local-" + std::to_string(folder);
      // The children are observed as b then a, the reverse of their order in the record. The raw
      // bytes come from the same record that goes into the page and the binding.
      anchors.push_back(Value(Dictionary{{"localFolderID", Value(local)},
                                         {"pageID", Value(page_id)},
                                         {"cellIndex", Value::integer(cell)},
                                         {"rawRecord", raw(folder_record)},
                                         {"observedChildAppIDs", Value(Array{Value(b), Value(a)})}}));
      // Cell 7, for example, becomes row 1, column 3. The record index equals the cell because
      // folders are added first and in cell order.
      w.bindings.push_back(Value(Dictionary{{"localFolderID", Value(local)},
                                            {"uniqueIdentifier", Value(uuid)},
                                            {"normalizedUUID", Value(uuid)},
                                            {"pinKey", Value("folder:" + uuid)},
                                            {"pageID", Value(page_id)},
                                            {"pageIndex", Value::integer(page)},
                                            {"row", Value::integer(cell / 4)},
                                            {"column", Value::integer(cell % 4)},
                                            {"cellIndex", Value::integer(cell)},
                                            {"recordIndex", Value::integer(cell)},
                                            {"record", folder_record},
                                            {"expectedRawRecord", raw(folder_record)}}));
      // The key has the same text as pinKey in the binding. Folders are pinned only on the modern
      // side, so the native pins of the 62 full pages stay empty.
      modern_pins.set("folder:" + uuid, Value::integer(cell));
      items.push_back(folder_record);
    }
    if (page == kFullPages) {
      // Folders in cells 0 to 11, the small widget at 16 (cells 16, 17, 20, 21) and eight
      // apps in the cells left: 12 to 15, 18, 19, 22 and 23.
      items.push_back(Value(Dictionary{
          {"iconType", Value("custom")}, {"displayIdentifier", Value("widget")}, {"gridSize", Value("small")}}));
      // The widget is pinned by its top-left cell, on both sides alike. Its four cells, the 12
      // folders and the eight apps fill the page's 24 cells exactly.
      native_pins.set("widget", Value::integer(16));
      modern_pins.set("widget", Value::integer(16));
      const int app_cells[] = {12, 13, 14, 15, 18, 19, 22, 23};
      for (int n = 0; n < 8; ++n) {
        const std::string id = "app" + std::to_string(n);
        items.push_back(app(id));
        native_pins.set(id, Value::integer(app_cells[n]));
        modern_pins.set(id, Value::integer(app_cells[n]));
      }
      // The draft swaps the cells of app0 and app1.
      modern_pins.set("app0", Value::integer(13));
      // Only the modern pins change: app0 goes from 12 to 13 and app1 from 13 to 12, while the
      // native pins keep the old cells. This must follow the loop, which would otherwise write the
      // old cells back.
      modern_pins.set("app1", Value::integer(12));
    }
    baseline.push_back(Value(std::move(items)));
    fixed.push_back(Value(std::move(native_pins)));
    metadata.set(page_id, Value(Dictionary{{"fixedLocations", Value(std::move(modern_pins))},
                                           {"fixedLocationsGridRows", Value::integer(6)},
                                           {"fixedLocationsGridColumns", Value::integer(4)}}));
  }
  w.baseline = Value(std::move(baseline));
  // The expected state is a copy of the baseline, because the swap changes pins and not the icon
  // lists.
  w.expected = w.baseline;
  // Encoded once the baseline is complete. The same value then goes into the witness, so it
  // matches the one passed to the validator separately.
  w.baseline_raw = raw(w.baseline);
  w.page_ids = Value(std::move(page_ids));
  // The changed apps listed here must be the two whose modern pins were swapped above.
  w.witness = Value(Dictionary{{"sourceCaptureID", Value("capture-bench")},
                               {"baselineIconState", w.baseline_raw},
                               {"baselinePageIDs", w.page_ids},
                               {"fixedLocations", Value(std::move(fixed))},
                               {"changedAppIDs", Value(Array{Value("app0"), Value("app1")})},
                               {"folderAnchors", Value(std::move(anchors))}});
  w.modern = Value(Dictionary{{"listUniqueIdentifiers", w.page_ids}, {"listMetadata", Value(std::move(metadata))}});
  w.metrics =
      Value(Dictionary{{"homeScreenIconRows", Value::integer(6)}, {"homeScreenIconColumns", Value::integer(4)}});
  return w;
}

// The data is made anew each time the library calls this function, but before the loop and so
// outside the timing.
void BM_NativeGeometryWitness1500Folders(benchmark::State& state) {
  const Witness w = make_witness();
  for (auto _ : state) {
    try {
      // The page IDs are passed twice, since the draft neither adds, removes nor reorders pages.
      const Value& result = gridcommit::detail::validate_structural_native_geometry(
          w.witness, w.baseline_raw, w.baseline, w.expected, w.page_ids, w.page_ids, w.modern, w.metrics, w.operations,
          w.bindings);
      // Compares addresses, not contents: the validator must return the very dictionary it was
      // given as modern. The exception is caught just below and reported like a refusal.
      if (&result != &w.modern) throw std::logic_error("another dictionary came back");
      benchmark::DoNotOptimize(result);
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      // SkipWithError does not leave a range-based loop by itself, so the loop is left explicitly.
      break;
    }
  }
  state.counters["folders"] = kFolders;
}
BENCHMARK(BM_NativeGeometryWitness1500Folders)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
