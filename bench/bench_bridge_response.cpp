// The apply worker's response write on a local temporary private folder, with both of its
// flushes (file and folder): a small apply response, and a read response carrying a few
// MiB of encoded Home state, metrics and inventory. Each iteration creates the file anew;
// removing it between iterations is not timed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "DeviceBridge/common/lexical_path.h"
#include "DeviceBridge/gridcommit/entry/response_file.h"
#include "platform/plist/PlistValue.h"
#include "test-support/PrivateFileFixtures.h"

namespace {

using tessaloom::common::LexicalPath;
using tessaloom::plist::Data;
using tessaloom::plist::Dictionary;
using tessaloom::plist::Value;
namespace fixtures = tessaloom::testing;

constexpr size_t kMiB = 1024 * 1024;

Dictionary applyResponse() {
  return Dictionary{
      {"schemaVersion", Value::integer(1)},   {"action", Value("apply")},
      {"status", Value("setter-dispatched")}, {"writeInvoked", Value(true)},
      {"sendReturnCode", Value::integer(0)},
  };
}

Data payload(size_t size, uint8_t seed) {
  Data bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 31);
  return bytes;
}

Dictionary readResponse() {
  return Dictionary{
      {"schemaVersion", Value::integer(1)},
      {"action", Value("read")},
      {"status", Value("read-complete")},
      {"writeInvoked", Value(false)},
      {"device", Value(Dictionary{{"identifier", Value("00008030-001A2B3C4D5E6F70")},
                                  {"model", Value("iPhone15,2")},
                                  {"osVersion", Value("17.4")},
                                  {"osBuild", Value("21E219")}})},
      {"iconState", Value(payload(3 * kMiB, 1))},
      {"metrics", Value(payload(256 * 1024, 2))},
      {"installedApps", Value(payload(1 * kMiB, 3))},
  };
}

void writeResponses(benchmark::State& state, const Dictionary& response) {
  fixtures::PrivateWorkDir dir;
  const LexicalPath path((dir / "response.plist").string());
  for (auto _ : state) {
    tessaloom::gridcommit::detail::write_private_response(response, path, dir.fd());
    state.PauseTiming();
    ::unlinkat(dir.fd(), "response.plist", 0);
    state.ResumeTiming();
  }
}

void BM_WriteApplyResponse(benchmark::State& state) { writeResponses(state, applyResponse()); }
BENCHMARK(BM_WriteApplyResponse)->Unit(benchmark::kMillisecond);

void BM_WriteReadResponse(benchmark::State& state) {
  const Dictionary response = readResponse();
  writeResponses(state, response);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(4 * kMiB + 256 * 1024));
}
BENCHMARK(BM_WriteReadResponse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
