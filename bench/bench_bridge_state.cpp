// The device workers' state basics: bounded decoding and strict comparison of two Home
// states near the 8 MiB payload limit (the apply worker decodes and compares states of
// that size on every Apply), and the time it takes to refuse hostile property lists:
// nesting a million deep, an object that contains itself, forty levels of doubled
// shared references.
//
// Aim: decoding two full states and comparing them under 50 ms. Refusals should take a
// small fraction of a second even in the sanitized build:
//   bench_bridge_state --benchmark_filter=Refuse
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/transport/bounded_decode.h"
#include "DeviceBridge/transport/limits.h"
#include "DeviceBridge/transport/transport_error.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/HomeStateFixtures.h"
#include "test-support/HostilePlistFixtures.h"

namespace {

using namespace tessaloom;

const plist::Value& fullState() {
  static const plist::Value v = testing::makeFullHomeState(static_cast<size_t>(gridcommit::MAX_STATE_BYTES));
  return v;
}

// Two payloads of the same state, as the request's baseline and a fresh device read
// carry it: equal values in separate buffers.
const plist::Value& fullPayload() {
  static const plist::Value v(plist::writeBinary(fullState()));
  return v;
}
const plist::Value& fullPayloadCopy() {
  static const plist::Value v(plist::Data(*fullPayload().asData()));
  return v;
}

void reportState(benchmark::State& state, size_t payloads) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payloads * fullPayload().asData()->size()));
  state.counters["payload_bytes"] = static_cast<double>(fullPayload().asData()->size());
  state.counters["home_pages"] = static_cast<double>(fullState().asArray()->size() - 1);
}

void BM_DecodeAndCompareTwoFullStates(benchmark::State& state) {
  const plist::Value& left = fullPayload();
  const plist::Value& right = fullPayloadCopy();
  for (auto _ : state) {
    const plist::Value baseline = gridcommit::detail::decode(left, "baseline Home state");
    const plist::Value device = gridcommit::detail::decode(right, "device Home state");
    const bool equal = gridcommit::detail::valid_state(baseline) && gridcommit::detail::typed_equal(baseline, device);
    if (!equal) throw std::logic_error("the two decoded states differ");
    benchmark::DoNotOptimize(equal);
  }
  reportState(state, 2);
}
BENCHMARK(BM_DecodeAndCompareTwoFullStates)->Unit(benchmark::kMillisecond);

void BM_DecodeFullState(benchmark::State& state) {
  for (auto _ : state) {
    plist::Value decoded = gridcommit::detail::decode(fullPayload(), "device Home state");
    benchmark::DoNotOptimize(decoded);
  }
  reportState(state, 1);
}
BENCHMARK(BM_DecodeFullState)->Unit(benchmark::kMillisecond);

// The platform reader alone under the same bounds, for the cost of the layers above it.
// Icon dates between two microseconds, as the phone often writes them: the shared
// reader keeps every date at the microsecond the interpreter would make of it.
void BM_DecodeFullStateWithFractionalDates(benchmark::State& state) {
  static const plist::Value payload(
      plist::writeBinary(testing::makeFullHomeState(static_cast<size_t>(gridcommit::MAX_STATE_BYTES), true)));
  for (auto _ : state) {
    plist::Value decoded = gridcommit::detail::decode(payload, "device Home state");
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.asData()->size()));
}
BENCHMARK(BM_DecodeFullStateWithFractionalDates)->Unit(benchmark::kMillisecond);

void BM_PlatformReadFullState(benchmark::State& state) {
  const auto limits = plist::ReadLimits::forInput(static_cast<size_t>(transport::MAX_PAYLOAD_BYTES),
                                                  transport::MAX_DECODED_VALUES, transport::MAX_DECODED_DEPTH);
  for (auto _ : state) {
    plist::Value decoded = plist::read(*fullPayload().asData(), limits);
    benchmark::DoNotOptimize(decoded);
  }
  reportState(state, 1);
}
BENCHMARK(BM_PlatformReadFullState)->Unit(benchmark::kMillisecond);

void BM_CompareTwoFullStates(benchmark::State& state) {
  const plist::Value left = gridcommit::detail::decode(fullPayload(), "baseline Home state");
  const plist::Value right = gridcommit::detail::decode(fullPayloadCopy(), "device Home state");
  for (auto _ : state) {
    const bool equal = gridcommit::detail::typed_equal(left, right);
    if (!equal) throw std::logic_error("the two decoded states differ");
    benchmark::DoNotOptimize(equal);
  }
  reportState(state, 0);
}
BENCHMARK(BM_CompareTwoFullStates)->Unit(benchmark::kMillisecond);

// Refusals: each input is built once, outside the timing.
void refuse(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  for (auto _ : state) {
    try {
      (void)transport::detail::decode_bounded_plist(bytes);
      throw std::logic_error("a hostile property list was accepted");
    } catch (const transport::TransportError&) {
    }
  }
  state.counters["input_bytes"] = static_cast<double>(bytes.size());
}

void BM_RefuseBinaryNestedAMillionDeep(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = testing::deeplyNestedBinaryPlist(1'000'000);
  refuse(state, bytes);
}
BENCHMARK(BM_RefuseBinaryNestedAMillionDeep)->Unit(benchmark::kMillisecond);

void BM_RefuseXmlNestedHalfAMillionDeep(benchmark::State& state) {
  static const std::string text = testing::deeplyNestedXmlPlist(500'000);
  static const std::vector<uint8_t> bytes(text.begin(), text.end());
  refuse(state, bytes);
}
BENCHMARK(BM_RefuseXmlNestedHalfAMillionDeep)->Unit(benchmark::kMillisecond);

void BM_RefuseSelfContainingArray(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = testing::selfContainingBinaryPlist();
  refuse(state, bytes);
}
BENCHMARK(BM_RefuseSelfContainingArray)->Unit(benchmark::kMicrosecond);

void BM_RefuseFortyLevelsOfDoubledReferences(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = testing::doublingReferencesBinaryPlist(40);
  refuse(state, bytes);
}
BENCHMARK(BM_RefuseFortyLevelsOfDoubledReferences)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
