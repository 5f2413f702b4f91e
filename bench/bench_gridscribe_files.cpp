// gridscribe's response write on a local temporary private folder, with both of its
// fsyncs (file and folder): the largest response the worker writes (an encoding of
// exactly 32 MiB) and a small apply result. Each iteration writes into a freshly
// reserved, empty file; discarding and reserving it again between iterations is not
// timed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/gridscribe/module_constants.h"
#include "DeviceBridge/gridscribe/response_file.h"
#include "platform/plist/PlistValue.h"
#include "test-support/PrivateFileFixtures.h"

namespace {

namespace gridscribe = tessaloom::gridscribe;
using tessaloom::plist::Data;
using tessaloom::plist::Dictionary;
using tessaloom::plist::Value;
namespace fixtures = tessaloom::testing;

const std::string kName = "response.plist";

Dictionary applyResult() {
  return Dictionary{
      {"schemaVersion", Value::integer(1)},
      {"action", Value("apply")},
      {"writeInvoked", Value(true)},
      {"sendReturnCode", Value::integer(0)},
  };
}

size_t encodedSize(const Dictionary& response) {
  return tessaloom::common::plistlib::dumps(Value(response), tessaloom::common::plistlib::Fmt::binary, true).size();
}

// A read response whose encoding is exactly the largest the worker writes.
Dictionary largestReadResponse() {
  const auto withState = [](size_t size) {
    Data state(size);
    for (size_t i = 0; i < size; ++i) state[i] = static_cast<uint8_t>(i * 31 + 7);
    return Dictionary{
        {"schemaVersion", Value::integer(1)},
        {"action", Value("read")},
        {"iconState", Value(std::move(state))},
    };
  };
  const size_t limit = static_cast<size_t>(gridscribe::MAX_PRIVATE_FILE_BYTES);
  const size_t guess = limit - 64;
  const size_t overhead = encodedSize(withState(guess)) - guess;
  return withState(limit - overhead);
}

void writeResponses(benchmark::State& state, const Dictionary& response) {
  fixtures::PrivateWorkDir dir;
  const Value value(response);
  const int64_t bytes = static_cast<int64_t>(encodedSize(response));
  for (auto _ : state) {
    state.PauseTiming();
    tessaloom::files::UniqueFd fd = gridscribe::detail::reserve_response(dir.fd(), kName);
    state.ResumeTiming();
    gridscribe::detail::write_response(fd.get(), dir.fd(), kName, value);
    state.PauseTiming();
    gridscribe::detail::discard_response(dir.fd(), kName, fd.get());
    fd.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void BM_WriteLargestResponse(benchmark::State& state) {
  const Dictionary response = largestReadResponse();
  if (encodedSize(response) != static_cast<size_t>(gridscribe::MAX_PRIVATE_FILE_BYTES)) {
    state.SkipWithError("the response is not exactly 32 MiB");
    return;
  }
  writeResponses(state, response);
}
BENCHMARK(BM_WriteLargestResponse)->Unit(benchmark::kMillisecond);

void BM_WriteApplyResult(benchmark::State& state) { writeResponses(state, applyResult()); }
BENCHMARK(BM_WriteApplyResult)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
