// The staged benchmarks that run against the device emulator time each stage inside the
// emulator's private namespace and write "stage seconds" lines to a file (or one "error
// message" line); these helpers read that file back and register one manual-time
// benchmark per stage.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <string>
#include <vector>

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

}  // namespace tessaloom::bench
