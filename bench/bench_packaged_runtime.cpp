// What every worker start costs before the worker does anything:
//   - the packaged runtime's check (CustomerReaderRuntime::load) on the application folder
//     this build assembled: every file of the interpreter tree, the device libraries and
//     the worker modules read once and hashed, the records decoded. Aim: at most 50 ms.
//   - an empty worker module started under the packaged interpreter with the launch prefix
//     and the workers' environment, from the spawn until it has exited and been reaped.
// Run pinned to one core:
//   taskset -c 2 bench_packaged_runtime
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "TessaloomLayout/reading/BridgeHelper.h"
#include "TessaloomLayout/reading/CustomerReaderRuntime.h"
#include "platform/process/ChildProcess.h"
#include "test-support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace tessaloom;
using namespace std::chrono_literals;
using reading::CustomerReaderRuntime;

// The bytes one load reads: every file the records name, and the records.
uintmax_t bytesChecked(const CustomerReaderRuntime& runtime) {
  uintmax_t total = 0;
  for (const fs::path& folder : {runtime.resources() / "Python", runtime.helpers(),
                                 runtime.resources().parent_path() / "Frameworks/DeviceLibraries"})
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file()) total += entry.file_size();
  return total + fs::file_size(runtime.receipt()) + fs::file_size(runtime.toolchain());
}

void BM_LoadPackagedRuntime(benchmark::State& state) {
  const CustomerReaderRuntime first = CustomerReaderRuntime::load(TESSALOOM_APP_RESOURCES);
  for (auto _ : state) {
    CustomerReaderRuntime runtime = CustomerReaderRuntime::load(TESSALOOM_APP_RESOURCES);
    benchmark::DoNotOptimize(runtime);
  }
  const uintmax_t bytes = bytesChecked(first);
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_LoadPackagedRuntime)->Unit(benchmark::kMillisecond);

void BM_EmptyWorkerSpawnToExit(benchmark::State& state) {
  const CustomerReaderRuntime runtime = CustomerReaderRuntime::load(TESSALOOM_APP_RESOURCES);
  testing::TempDir workers;
  testing::writeFile(workers / "customization.py", "def main():\n    return 0\n");
  process::SpawnOptions options;
  options.executable = runtime.python().string();
  options.arguments = {runtime.python().string()};
  for (const std::string& argument :
       reading::BridgeHelper::arguments(reading::WorkerModule::customization, workers.path()))
    options.arguments.push_back(argument);
  options.environment = reading::BridgeHelper::environment();
  options.working_directory = runtime.resources().string();
  for (auto _ : state) {
    process::ChildProcess child = process::ChildProcess::spawn(options);
    std::optional<process::ExitStatus> status = child.wait_for(10s);
    if (!status || !status->exited || status->code != 0) throw std::runtime_error("the empty worker failed");
  }
}
BENCHMARK(BM_EmptyWorkerSpawnToExit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
