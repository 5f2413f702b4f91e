// The check of an authored target's folder locations at its bounds: 4,096 location
// records, one for every folder of an expected state of 16 pages of 256 folders on a
// 16-by-16 grid, about 100,000 values in all (just inside the app walk's budget). Half the
// folders carry a UUID, so every captured UUID and every record's UUID is tested against
// the state's 24,576 app identities, and every record is decoded and matched to its folder
// among the 256 of its page. Built once outside the timing; aim < 1 s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/targets/folder_locations.h"

namespace {

using namespace tessaloom;
using plist::Array;
using plist::Dictionary;
using plist::Value;

constexpr int kPages = 16;
constexpr int kFoldersPerPage = 256;
constexpr int kChildren = 6;

struct Request {
  Value locations;
  Value expected;
  Value draft_pages;
  size_t values = 0;
};

size_t count_values(const Value& value) {
  size_t n = 1;
  if (const Array* array = value.asArray()) {
    for (const Value& element : *array) n += count_values(element);
  } else if (const Dictionary* dictionary = value.asDictionary()) {
    for (const auto& [key, element] : *dictionary) n += count_values(element);
  }
  return n;
}

std::string uuid_of(int index) {
  char text[37];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", index, index);
  return text;
}

Request make_request() {
  Request request;
  Array containers = {Value(Array{})};
  Array draft_pages;
  Array locations;
  int app = 0;
  for (int page = 0; page < kPages; ++page) {
    const std::string page_id = "draft-page-" + std::to_string(page);
    draft_pages.push_back(Value(page_id));
    Array items;
    for (int cell = 0; cell < kFoldersPerPage; ++cell) {
      const int index = page * kFoldersPerPage + cell;
      Array children;
      for (int child = 0; child < kChildren; ++child, ++app) {
        const std::string id = "com.example.bench.app" + std::to_string(app);
        children.push_back(Value(Dictionary{{"displayIdentifier", Value(id)}, {"bundleIdentifier", Value(id)}}));
      }
      Dictionary folder{{"listType", Value("folder")},
                        {"displayName", Value("Folder")},
                        {"iconLists", Value(Array{Value(std::move(children))})}};
      if (index % 2 == 0) folder.set("uniqueIdentifier", Value(uuid_of(index)));
      const Value record(std::move(folder));
      locations.push_back(Value(
          Dictionary{{"localFolderID", Value("local-folder-" + std::to_string(index))},
                     {"uniqueIdentifier", Value(uuid_of(index))},
                     {"pageID", Value(page_id)},
                     {"row", Value::integer(cell / 16)},
                     {"column", Value::integer(cell % 16)},
                     {"cellIndex", Value::integer(cell)},
                     {"expectedRawRecord", Value(common::plistlib::dumps(record, common::plistlib::Fmt::binary))}}));
      items.push_back(record);
    }
    containers.push_back(Value(std::move(items)));
  }
  request.locations = Value(std::move(locations));
  request.expected = Value(std::move(containers));
  request.draft_pages = Value(std::move(draft_pages));
  request.values = count_values(request.expected);
  return request;
}

void BM_FolderLocationsBounds(benchmark::State& state) {
  const Request request = make_request();
  const Value sixteen = Value::integer(16);
  for (auto _ : state) {
    try {
      plist::Array bindings = gridcommit::detail::validate_structural_folder_locations(
          &request.locations, request.expected, request.draft_pages, sixteen, sixteen);
      if (bindings.size() != kPages * kFoldersPerPage) throw std::logic_error("not every folder was bound");
      benchmark::DoNotOptimize(bindings);
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
  }
  state.counters["state_values"] = static_cast<double>(request.values);
  state.counters["locations"] = kPages * kFoldersPerPage;
}
BENCHMARK(BM_FolderLocationsBounds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
