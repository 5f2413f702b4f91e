// Property-list reading and writing: a typical icon state, a tree at the reader's limits
// (100,000 values, about 8 MiB) and a capture envelope whose one 8 MiB data object is
// referenced from 79 places, with libplist's parse and write of the same bytes in the
// same program for comparison.
//
// The "Plistlib" cases read a typical icon state and a large one (just under 100,000
// values) as Python's plistlib writes them, which is how real writers make them: every
// key and every equal string, number and date stored once and referred to from each
// place. make_plistlib_icon_states.py writes them at build time.
//
// Every case builds only its own input, and reports the time of its first call
// ("first_ms") and the process's peak resident size afterwards ("peak_rss_mb"). Both
// mean something only when the case runs alone in a fresh process:
//   bench_plist --benchmark_filter='^BM_TypicalReadXml$'
// since earlier cases leave the allocator warm and the peak behind them.
#include <benchmark/benchmark.h>
#include <plist/plist.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/plist/PlistCodec.h"
#include "test-support/BinaryPlistBuilder.h"
#include "test-support/IconStateFixtures.h"

namespace {

using namespace tessaloom;

// Each input is built on first use, so a case run alone builds nothing it does not read.
const plist::Value& typical() {
  static const plist::Value v = testing::makeIconState({});
  return v;
}
const plist::Value& limit() {
  static const plist::Value v = testing::makeSizedTree(100'000, 8 * 1024 * 1024);
  return v;
}
const std::vector<uint8_t>& typicalBinary() {
  static const std::vector<uint8_t> b = plist::writeBinary(testing::makeIconState({}));
  return b;
}
const std::vector<uint8_t>& typicalXml() {
  static const std::vector<uint8_t> b = plist::writeXml(testing::makeIconState({}));
  return b;
}
const std::vector<uint8_t>& limitBinary() {
  static const std::vector<uint8_t> b = plist::writeBinary(testing::makeSizedTree(100'000, 8 * 1024 * 1024));
  return b;
}
const std::vector<uint8_t>& limitXml() {
  static const std::vector<uint8_t> b = plist::writeXml(testing::makeSizedTree(100'000, 8 * 1024 * 1024));
  return b;
}

// A capture envelope of about 8.4 MB: metadata, and an icon dictionary of 79 apps whose
// values all refer to the same 8 MiB data object, as a writer that shares equal objects
// produces it.
const std::vector<uint8_t>& sharedDataEnvelope() {
  static const std::vector<uint8_t> b = [] {
    constexpr int kReferences = 79;
    constexpr size_t kDataBytes = 8 * 1024 * 1024;
    testing::BinaryPlistBuilder builder(2);
    std::vector<uint8_t> data = testing::BinaryPlistBuilder::marker(0x40, kDataBytes);
    data.resize(data.size() + kDataBytes);
    for (size_t i = 0; i < kDataBytes; ++i) data[data.size() - kDataBytes + i] = static_cast<uint8_t>(i * 31 + 7);
    const uint64_t shared = builder.add(data);
    std::vector<uint64_t> keys, values;
    for (int i = 0; i < kReferences; ++i) {
      keys.push_back(builder.addAscii("com.example.app" + std::to_string(i)));
      values.push_back(shared);
    }
    const uint64_t icons = builder.addDictionary(keys, values);
    const uint64_t iconsKey = builder.addAscii("icons");
    const uint64_t versionKey = builder.addAscii("schemaVersion");
    const uint64_t version = builder.add({0x10, 0x01});
    const uint64_t top = builder.addDictionary({versionKey, iconsKey}, {version, icons});
    builder.topObject = top;
    return builder.bytes();
  }();
  return b;
}

std::vector<uint8_t> plistlibInput(const char* name) {
  std::ifstream in(std::string(TESSALOOM_PLISTLIB_INPUTS) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
const std::vector<uint8_t>& plistlibTypicalBinary() {
  static const std::vector<uint8_t> b = plistlibInput("typical.bplist");
  return b;
}
const std::vector<uint8_t>& plistlibTypicalXml() {
  static const std::vector<uint8_t> b = plistlibInput("typical.xml");
  return b;
}
const std::vector<uint8_t>& plistlibLargeBinary() {
  static const std::vector<uint8_t> b = plistlibInput("large.bplist");
  return b;
}
const std::vector<uint8_t>& plistlibLargeXml() {
  static const std::vector<uint8_t> b = plistlibInput("large.xml");
  return b;
}

// The capture import's bounds for an envelope.
plist::ReadLimits envelopeLimits() { return plist::ReadLimits::forInput(80 * 1024 * 1024, 1'000'000, 128); }

// The limit tree's XML is larger than its binary form; read both with room for it.
plist::ReadLimits limitsFor(size_t bytes) {
  plist::ReadLimits l;
  l.maxBytes = std::max(l.maxBytes, bytes);
  return l;
}

// Runs `once` a first time on its own (timed as "first_ms"), then in the loop, and
// reports the peak resident size of the process.
void measure(benchmark::State& state, const std::function<void()>& once) {
  const auto start = std::chrono::steady_clock::now();
  once();
  const std::chrono::duration<double, std::milli> first = std::chrono::steady_clock::now() - start;
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  for (auto _ : state) once();
  state.counters["first_ms"] = first.count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
  // Pages faulted in by each call after the first: memory freed and taken afresh.
  state.counters["faults_per_call"] =
      state.iterations() ? double(usage.ru_minflt - before.ru_minflt) / double(state.iterations()) : 0.0;
}

void ourRead(benchmark::State& state, const std::vector<uint8_t>& bytes, const plist::ReadLimits& limits) {
  measure(state, [&] {
    auto v = plist::read(bytes, limits);
    benchmark::DoNotOptimize(v);
  });
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.counters["bytes"] = double(bytes.size());
}

void libplistRead(benchmark::State& state, const std::vector<uint8_t>& bytes, bool binary) {
  bool failed = false;
  measure(state, [&] {
    plist_t p = nullptr;
    if (binary) {
      plist_from_bin(reinterpret_cast<const char*>(bytes.data()), uint32_t(bytes.size()), &p);
    } else {
      plist_from_xml(reinterpret_cast<const char*>(bytes.data()), uint32_t(bytes.size()), &p);
    }
    failed = failed || !p;
    plist_free(p);
  });
  if (failed) state.SkipWithError("libplist could not parse the input");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// libplist writes the tree it parsed from our binary encoding of the same value.
void libplistWrite(benchmark::State& state, const plist::Value& value, bool binary) {
  const std::vector<uint8_t> bytes = plist::writeBinary(value);
  plist_t p = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(bytes.data()), uint32_t(bytes.size()), &p);
  if (!p) {
    state.SkipWithError("libplist could not parse the input");
    return;
  }
  measure(state, [&] {
    char* out = nullptr;
    uint32_t length = 0;
    if (binary) {
      plist_to_bin(p, &out, &length);
      plist_to_bin_free(out);
    } else {
      plist_to_xml(p, &out, &length);
      plist_to_xml_free(out);
    }
    benchmark::DoNotOptimize(length);
  });
  plist_free(p);
}

// libplist writes the tree it parsed from the plistlib bytes; we write the value we read
// from the same bytes.
void libplistWriteOf(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  plist_t p = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(bytes.data()), uint32_t(bytes.size()), &p);
  if (!p) {
    state.SkipWithError("libplist could not parse the input");
    return;
  }
  measure(state, [&] {
    char* out = nullptr;
    uint32_t length = 0;
    plist_to_bin(p, &out, &length);
    plist_to_bin_free(out);
    benchmark::DoNotOptimize(length);
  });
  plist_free(p);
}

void ourWrite(benchmark::State& state, const plist::Value& value, bool binary) {
  measure(state, [&] {
    auto bytes = binary ? plist::writeBinary(value) : plist::writeXml(value);
    benchmark::DoNotOptimize(bytes);
  });
}

// The app records of the large plistlib state, in order.
void collectAppRecords(const plist::Value& value, plist::Array& out) {
  if (const plist::Array* list = value.asArray()) {
    for (const plist::Value& item : *list) collectAppRecords(item, out);
  } else if (const plist::Dictionary* record = value.asDictionary()) {
    if (record->find("bundleIdentifier")) {
      out.push_back(value);
    } else if (const plist::Value* inner = record->find("iconLists")) {
      collectAppRecords(*inner, out);
    }
  }
}

// A Home state of `records` of those apps, on full pages of 24, after an empty Dock.
plist::Value pagesOf(const plist::Array& apps, size_t records) {
  plist::Array state{plist::Value(plist::Array{})};
  for (size_t i = 0; i < records; i += 24) {
    plist::Array page(apps.begin() + std::ptrdiff_t(i), apps.begin() + std::ptrdiff_t(std::min(records, i + 24)));
    state.push_back(plist::Value(std::move(page)));
  }
  return plist::Value(std::move(state));
}

// A state of the large plistlib state's apps whose binary encoding is about `bytes`:
// outputs from 1 KB to 1 MB, most of them past what the codec keeps of its working storage
// between calls.
const plist::Value& sizedState(size_t bytes) {
  static std::map<size_t, plist::Value> made;
  auto found = made.find(bytes);
  if (found != made.end()) return found->second;
  plist::Array apps;
  collectAppRecords(plist::read(plistlibLargeBinary(), limitsFor(plistlibLargeBinary().size())), apps);
  size_t low = 1, high = apps.size();
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (plist::writeBinary(pagesOf(apps, middle)).size() < bytes) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return made.emplace(bytes, pagesOf(apps, low)).first->second;
}

void BM_SizedWriteBinary(benchmark::State& s) {
  const plist::Value& value = sizedState(size_t(s.range(0)) << 10);
  ourWrite(s, value, true);
  s.counters["output_kb"] = double(plist::writeBinary(value).size()) / 1024.0;
}
void BM_SizedLibplistWriteBinary(benchmark::State& s) {
  const plist::Value& value = sizedState(size_t(s.range(0)) << 10);
  libplistWrite(s, value, true);
  s.counters["output_kb"] = double(plist::writeBinary(value).size()) / 1024.0;
}

void BM_TypicalReadBinary(benchmark::State& s) { ourRead(s, typicalBinary(), {}); }
void BM_TypicalLibplistReadBinary(benchmark::State& s) { libplistRead(s, typicalBinary(), true); }
void BM_TypicalReadXml(benchmark::State& s) { ourRead(s, typicalXml(), {}); }
void BM_TypicalLibplistReadXml(benchmark::State& s) { libplistRead(s, typicalXml(), false); }
void BM_TypicalWriteBinary(benchmark::State& s) { ourWrite(s, typical(), true); }
void BM_TypicalLibplistWriteBinary(benchmark::State& s) { libplistWrite(s, typical(), true); }
void BM_TypicalWriteXml(benchmark::State& s) { ourWrite(s, typical(), false); }
void BM_TypicalLibplistWriteXml(benchmark::State& s) { libplistWrite(s, typical(), false); }

void BM_LimitReadBinary(benchmark::State& s) { ourRead(s, limitBinary(), limitsFor(limitBinary().size())); }
void BM_LimitLibplistReadBinary(benchmark::State& s) { libplistRead(s, limitBinary(), true); }
void BM_LimitReadXml(benchmark::State& s) { ourRead(s, limitXml(), limitsFor(limitXml().size())); }
void BM_LimitLibplistReadXml(benchmark::State& s) { libplistRead(s, limitXml(), false); }
void BM_LimitWriteBinary(benchmark::State& s) { ourWrite(s, limit(), true); }
void BM_LimitLibplistWriteBinary(benchmark::State& s) { libplistWrite(s, limit(), true); }
void BM_LimitWriteXml(benchmark::State& s) { ourWrite(s, limit(), false); }
void BM_LimitLibplistWriteXml(benchmark::State& s) { libplistWrite(s, limit(), false); }

void BM_SharedDataEnvelopeReadBinary(benchmark::State& s) { ourRead(s, sharedDataEnvelope(), envelopeLimits()); }
void BM_SharedDataEnvelopeLibplistReadBinary(benchmark::State& s) { libplistRead(s, sharedDataEnvelope(), true); }

void BM_PlistlibTypicalReadBinary(benchmark::State& s) { ourRead(s, plistlibTypicalBinary(), {}); }
void BM_PlistlibTypicalLibplistReadBinary(benchmark::State& s) { libplistRead(s, plistlibTypicalBinary(), true); }
void BM_PlistlibTypicalReadXml(benchmark::State& s) { ourRead(s, plistlibTypicalXml(), {}); }
void BM_PlistlibTypicalLibplistReadXml(benchmark::State& s) { libplistRead(s, plistlibTypicalXml(), false); }
void BM_PlistlibTypicalWriteBinary(benchmark::State& s) { ourWrite(s, plist::read(plistlibTypicalBinary()), true); }
void BM_PlistlibTypicalLibplistWriteBinary(benchmark::State& s) { libplistWriteOf(s, plistlibTypicalBinary()); }
void BM_PlistlibLargeReadBinary(benchmark::State& s) {
  ourRead(s, plistlibLargeBinary(), limitsFor(plistlibLargeBinary().size()));
}
void BM_PlistlibLargeLibplistReadBinary(benchmark::State& s) { libplistRead(s, plistlibLargeBinary(), true); }
void BM_PlistlibLargeReadXml(benchmark::State& s) {
  ourRead(s, plistlibLargeXml(), limitsFor(plistlibLargeXml().size()));
}
void BM_PlistlibLargeLibplistReadXml(benchmark::State& s) { libplistRead(s, plistlibLargeXml(), false); }

}  // namespace

BENCHMARK(BM_TypicalReadBinary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypicalLibplistReadBinary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypicalReadXml)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypicalLibplistReadXml)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypicalWriteBinary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypicalLibplistWriteBinary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypicalWriteXml)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypicalLibplistWriteXml)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LimitReadBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitLibplistReadBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitReadXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitLibplistReadXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitWriteBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitLibplistWriteBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitWriteXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitLibplistWriteXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedDataEnvelopeReadBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedDataEnvelopeLibplistReadBinary)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_PlistlibTypicalReadBinary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlistlibTypicalLibplistReadBinary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlistlibTypicalReadXml)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlistlibTypicalLibplistReadXml)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlistlibTypicalWriteBinary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlistlibTypicalLibplistWriteBinary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlistlibLargeReadBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlistlibLargeLibplistReadBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlistlibLargeReadXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlistlibLargeLibplistReadXml)->Unit(benchmark::kMillisecond);

// Output sizes in KB.
BENCHMARK(BM_SizedWriteBinary)
    ->Arg(1)
    ->Arg(16)
    ->Arg(64)
    ->Arg(190)
    ->Arg(380)
    ->Arg(760)
    ->Arg(1024)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SizedLibplistWriteBinary)
    ->Arg(1)
    ->Arg(16)
    ->Arg(64)
    ->Arg(190)
    ->Arg(380)
    ->Arg(760)
    ->Arg(1024)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
