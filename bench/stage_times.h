// The staged benchmarks that run against the device emulator time each stage inside the
// emulator's private namespace and write "stage seconds" lines to a file (or one "error
// message" line); these helpers read that file back and register one manual-time
// benchmark per stage.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "platform/plist/PlistValue.h"
#include "test-support/device-emulator/private_namespace.h"

namespace tessaloom::bench {

using StageTimes = std::map<std::string, std::vector<double>>;

// The times `run` wrote to `times`; empty, with `error` set, when the run was unavailable,
// reported an error or did not finish.
inline StageTimes readStageTimes(const testing::device_emulator::NamespaceRun& run, const std::filesystem::path& times,
                                 std::string& error) {
  if (run.unavailable) {
    error = *run.unavailable;
    return {};
  }
  StageTimes byStage;
  std::ifstream in(times);
  for (std::string stage; in >> stage;) {
    if (stage == "error") {
      std::getline(in, error);
      return {};
    }
    double seconds = 0;
    in >> seconds;
    byStage[stage].push_back(seconds);
  }
  if (run.exitStatus != 0 && error.empty()) error = "the rounds did not finish";
  return byStage;
}

// Runs `rounds` inside the emulator's namespace with the emulator playing `scenario`; it
// writes its "stage seconds" lines to the stream it is given and throws when a stage does
// not end as it should, whose text becomes the error.
inline StageTimes timeStagesWithEmulator(const plist::Value& scenario, const std::filesystem::path& dir,
                                         const std::function<void(std::ostream&)>& rounds, std::string& error) {
  const std::filesystem::path times = dir / "times";
  const testing::device_emulator::NamespaceRun run =
      testing::device_emulator::runWithEmulatorAtDefaultSocket(scenario, dir, [&] {
        std::ofstream out(times);
        try {
          rounds(out);
        } catch (const std::exception& e) {
          out << "error " << e.what() << '\n';
          return 1;
        }
        return 0;
      });
  return readStageTimes(run, times, error);
}

// "<prefix>/<stage>" for every stage, in the order given, each reporting the measured
// rounds as its iterations; a stage without times is skipped with `error`.
inline void registerStageBenchmarks(const std::string& prefix, std::span<const char* const> stages,
                                    const StageTimes& byStage, const std::string& error, int rounds) {
  for (const char* stage : stages) {
    std::vector<double> seconds;
    if (auto found = byStage.find(stage); found != byStage.end()) seconds = found->second;
    benchmark::RegisterBenchmark((prefix + "/" + stage).c_str(),
                                 [seconds, error](benchmark::State& state) {
                                   if (!error.empty() || seconds.empty()) {
                                     state.SkipWithError(error.empty() ? "no times" : error.c_str());
                                     return;
                                   }
                                   size_t next = 0;
                                   for (auto _ : state) state.SetIterationTime(seconds[next++ % seconds.size()]);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(rounds);
  }
}

// The whole of a staged benchmark's main: `measure` gives the times (or an error), one
// benchmark per stage reports them.
inline int runStageBenchmarks(int argc, char** argv, const std::string& prefix, std::span<const char* const> stages,
                              int rounds, const std::function<StageTimes(std::string&)>& measure) {
  benchmark::Initialize(&argc, argv);
  std::string error;
  const StageTimes byStage = measure(error);
  registerStageBenchmarks(prefix, stages, byStage, error, rounds);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace tessaloom::bench
