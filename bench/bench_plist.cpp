// Property-list reading and writing: a typical icon state and a tree at the reader's
// limits (100,000 values, about 8 MiB), with libplist's parse of the same bytes in the
// same run for comparison.
#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <vector>

#include "platform/plist/PlistCodec.h"
#include "test-support/IconStateFixtures.h"

namespace {

using namespace tessaloom;

struct Inputs {
  plist::Value typical;
  plist::Value limit;
  std::vector<uint8_t> typicalBinary, typicalXml, limitBinary, limitXml;

  Inputs() {
    typical = testing::makeIconState({});
    limit = testing::makeSizedTree(100'000, 8 * 1024 * 1024);
    typicalBinary = plist::writeBinary(typical);
    typicalXml = plist::writeXml(typical);
    limitBinary = plist::writeBinary(limit);
    limitXml = plist::writeXml(limit);
  }
};

const Inputs& inputs() {
  static const Inputs in;
  return in;
}

// The limit tree's XML is larger than its binary form; read both with room for it.
plist::ReadLimits limitsFor(size_t bytes) {
  plist::ReadLimits l;
  l.maxBytes = std::max(l.maxBytes, bytes);
  return l;
}

void ourRead(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  auto limits = limitsFor(bytes.size());
  for (auto _ : state) {
    auto v = plist::read(bytes, limits);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.counters["bytes"] = double(bytes.size());
}

void libplistRead(benchmark::State& state, const std::vector<uint8_t>& bytes, bool binary) {
  for (auto _ : state) {
    plist_t p = nullptr;
    if (binary) {
      plist_from_bin(reinterpret_cast<const char*>(bytes.data()), uint32_t(bytes.size()), &p);
    } else {
      plist_from_xml(reinterpret_cast<const char*>(bytes.data()), uint32_t(bytes.size()), &p);
    }
    if (!p) state.SkipWithError("libplist could not parse the input");
    plist_free(p);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_TypicalReadBinary(benchmark::State& s) { ourRead(s, inputs().typicalBinary); }
void BM_TypicalReadXml(benchmark::State& s) { ourRead(s, inputs().typicalXml); }
void BM_TypicalLibplistReadBinary(benchmark::State& s) { libplistRead(s, inputs().typicalBinary, true); }
void BM_TypicalLibplistReadXml(benchmark::State& s) { libplistRead(s, inputs().typicalXml, false); }
void BM_TypicalWriteBinary(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(plist::writeBinary(inputs().typical));
}
void BM_TypicalWriteXml(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(plist::writeXml(inputs().typical));
}

void BM_LimitReadBinary(benchmark::State& s) { ourRead(s, inputs().limitBinary); }
void BM_LimitReadXml(benchmark::State& s) { ourRead(s, inputs().limitXml); }
void BM_LimitLibplistReadBinary(benchmark::State& s) { libplistRead(s, inputs().limitBinary, true); }
void BM_LimitLibplistReadXml(benchmark::State& s) { libplistRead(s, inputs().limitXml, false); }
void BM_LimitWriteBinary(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(plist::writeBinary(inputs().limit));
}
void BM_LimitWriteXml(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(plist::writeXml(inputs().limit));
}

}  // namespace

BENCHMARK(BM_TypicalReadBinary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypicalLibplistReadBinary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypicalReadXml)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypicalLibplistReadXml)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypicalWriteBinary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypicalWriteXml)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LimitReadBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitLibplistReadBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitReadXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitLibplistReadXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitWriteBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitWriteXml)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
