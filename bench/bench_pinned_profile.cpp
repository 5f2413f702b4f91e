// gridscribe's pinned change profile loaded from a private file of almost 32 MiB: the
// private read, the SHA-256 of every byte, the parse and every check, with the five
// payloads decoded. A file that large must carry at least three payloads near their
// 8 MiB decode limit, so the three Home states are about 7.5 MiB each in the XML file and
// 7.9 MiB in the binary one (some 95,000 app records, half a million values apiece), the
// inventory holds its 4,096 records and the metrics carry one data value that brings the
// file to just under 32 MiB. The file is written once outside the timing, as XML (the
// shipped form) and as a binary property list; dropping the loaded profile is not timed.
// Aim: < 200 ms. The shipped profile is measured too, for scale.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/gridscribe/pinned_profile.h"
#include "DeviceBridge/gridscribe/tools/pinned_phone.h"
#include "DeviceBridge/transport/limits.h"
#include "platform/crypto/Sha256.h"
#include "test-support/TempDir.h"

namespace {

using namespace tessaloom;
using plist::Array;
using plist::Dictionary;
using plist::Value;

constexpr size_t APPS_PER_PAGE = 24;
// Each Home state's encoding: as large as the file's limit lets the form carry three.
constexpr size_t XML_STATE_BYTES = 15 * 512 * 1024;
constexpr size_t BINARY_STATE_BYTES = 8 * 1024 * 1024 - 64 * 1024;
// Just under the private file limit.
constexpr size_t FILE_BYTES = 32 * 1024 * 1024 - 64 * 1024;

std::string appId(size_t index) { return "com.example.bench.app" + std::to_string(index); }

Value appRecord(size_t index) {
  return Value(Dictionary{{"displayName", Value("App " + std::to_string(index))},
                          {"displayIdentifier", Value(appId(index))},
                          {"bundleIdentifier", Value(appId(index))},
                          {"bundleVersion", Value("1.0")}});
}

Value stateOfPages(size_t pages) {
  Array state{Value(Array{appRecord(0), appRecord(1), appRecord(2), appRecord(3)})};
  size_t next = 4;
  for (size_t page = 0; page < pages; ++page) {
    Array list;
    for (size_t slot = 0; slot < APPS_PER_PAGE; ++slot) list.push_back(appRecord(next++));
    state.emplace_back(std::move(list));
  }
  return Value(std::move(state));
}

// A Home state whose encoding is a little under `bytes`.
Value stateOfAbout(size_t bytes) {
  const size_t sample = 64;
  const size_t perPage = gridscribe::tools::encoded_payload(stateOfPages(sample)).size() / sample;
  size_t pages = bytes / perPage;
  Value state = stateOfPages(pages);
  while (gridscribe::tools::encoded_payload(state).size() > bytes) state = stateOfPages(pages -= 8);
  return state;
}

Value fullInventory() {
  Array records;
  for (int64_t index = 0; index < transport::MAX_INSTALLED_APP_RECORDS; ++index) {
    records.push_back(Value(Dictionary{{"CFBundleIdentifier", Value(appId(static_cast<size_t>(index)))},
                                       {"CFBundleDisplayName", Value("App " + std::to_string(index))},
                                       {"CFBundleShortVersionString", Value("1.0")},
                                       {"ApplicationType", Value("User")}}));
  }
  return Value(std::move(records));
}

Dictionary documentWithMetrics(const Value& baseline, const Value& proposal, const Value& hydrated,
                               size_t metricsPadding) {
  Dictionary document = gridscribe::tools::pinned_profile_document();
  document.set("baselineIconState", Value(gridscribe::tools::encoded_payload(baseline)));
  document.set("proposedIconState", Value(gridscribe::tools::encoded_payload(proposal)));
  document.set("hydratedIconState", Value(gridscribe::tools::encoded_payload(hydrated)));
  document.set("installedApps", Value(gridscribe::tools::encoded_payload(fullInventory())));
  Dictionary metrics = *gridscribe::tools::pinned_metrics().asDictionary();
  metrics.set("padding", Value(plist::Data(metricsPadding, 0x5a)));
  document.set("metrics", Value(gridscribe::tools::encoded_payload(Value(std::move(metrics)))));
  return document;
}

// The profile in `format`, its metrics padded so that the file is a little under FILE_BYTES.
std::vector<uint8_t> largeProfile(common::plistlib::Fmt format) {
  const bool xml = format == common::plistlib::Fmt::xml;
  const Value baseline = stateOfAbout(xml ? XML_STATE_BYTES : BINARY_STATE_BYTES);
  Value proposal = baseline;
  proposal.asArray()->push_back(Value(Array{Value(
      Dictionary{{"displayIdentifier", Value(appId(1'000'000))}, {"bundleIdentifier", Value(appId(1'000'000))}})}));
  Value hydrated = baseline;
  hydrated.asArray()->push_back(Value(Array{appRecord(1'000'000)}));
  // Data grows by a third in XML's Base64 and its line breaks.
  const double growth = xml ? 1.36 : 1.0;
  size_t padding = 0;
  std::vector<uint8_t> bytes;
  for (int attempt = 0; attempt < 4; ++attempt) {
    bytes = common::plistlib::dumps(Value(documentWithMetrics(baseline, proposal, hydrated, padding)), format, true);
    if (bytes.size() <= FILE_BYTES && bytes.size() + 256 * 1024 > FILE_BYTES) break;
    const double missing = static_cast<double>(FILE_BYTES) - static_cast<double>(bytes.size());
    padding = static_cast<size_t>(std::max(0.0, static_cast<double>(padding) + missing / growth - 4096));
  }
  return bytes;
}

// The profile file in one format, written once for every run of the benchmark.
struct ProfileFile {
  explicit ProfileFile(std::vector<uint8_t> contents)
      : bytes(std::move(contents)), path((dir / "profile.plist").string()), digest(crypto::sha256Hex(bytes)) {
    testing::writeFile(path, std::string(bytes.begin(), bytes.end()));
  }
  testing::TempDir dir;
  std::vector<uint8_t> bytes;
  std::string path;
  std::string digest;
};

void loadProfile(benchmark::State& state, const ProfileFile& file) {
  if (file.bytes.size() > static_cast<size_t>(gridscribe::MAX_PRIVATE_FILE_BYTES)) {
    state.SkipWithError("the profile is over the private file limit");
    return;
  }
  for (auto _ : state) {
    plist::Dictionary profile = gridscribe::detail::load_profile_approved_as(file.path, file.digest);
    benchmark::DoNotOptimize(profile);
    state.PauseTiming();
    profile = plist::Dictionary();
    state.ResumeTiming();
  }
  state.counters["file_MiB"] = static_cast<double>(file.bytes.size()) / (1024.0 * 1024.0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes.size()));
}

void BM_LoadProfileXml(benchmark::State& state) {
  static const ProfileFile file(largeProfile(common::plistlib::Fmt::xml));
  loadProfile(state, file);
}
void BM_LoadProfileBinary(benchmark::State& state) {
  static const ProfileFile file(largeProfile(common::plistlib::Fmt::binary));
  loadProfile(state, file);
}

// The profile the build ships, for scale.
void BM_LoadShippedProfile(benchmark::State& state) {
  static const ProfileFile file(gridscribe::tools::pinned_profile_file());
  loadProfile(state, file);
}

}  // namespace

BENCHMARK(BM_LoadShippedProfile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadProfileXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadProfileBinary)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
