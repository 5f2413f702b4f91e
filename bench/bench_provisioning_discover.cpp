// One discovery as the application runs it: the provisioning module started under the real
// interpreter with the launch prefix and only PATH and LANG, which starts its device child
// (a second interpreter), lists the phones through the installed device libraries against
// the device emulator and answers one JSON line. Interpreter start, module loads, the
// source record check, the child and the usbmux round trips are all in the figure.
//
// The worker reaches the emulator only at the default usbmuxd socket, so the runs take
// place inside the emulator's private namespace, each timed there; the figures are
// handed back as manual times.
//
// Reported: the wall time of one discovery, as the median (and mean, spread) of the
// repetitions. Run pinned to one core:
//   taskset -c 2 bench_provisioning_discover
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/UniqueFd.h"
#include "platform/process/ChildProcess.h"
#include "test-support/TempDir.h"
#include "test-support/device-emulator/private_namespace.h"
#include "test-support/device-emulator/scenario_builder.h"

namespace {

using namespace tessaloom;
using testing::device_emulator::ScenarioBuilder;

constexpr int RUNS_PER_REPETITION = 10;
const std::string LIBRARY_DIR = "/usr/lib/x86_64-linux-gnu/";

std::vector<std::string> discoverCommand() {
  return {TESSALOOM_WORKER_PYTHON,
          "-E",
          "-S",
          "-B",
          "-c",
          "import sys; sys.path[0] = sys.argv.pop(1); import provisioning; raise SystemExit(provisioning.main())",
          TESSALOOM_WORKER_DIR,
          "--authorize-read-only",
          "--action",
          "discover",
          "--imobiledevice-library",
          LIBRARY_DIR + "libimobiledevice-1.0.so.6",
          "--usbmuxd-library",
          LIBRARY_DIR + "libusbmuxd-2.0.so.6",
          "--plist-library",
          LIBRARY_DIR + "libplist-2.0.so.3"};
}

// One run: its standard output, or none when it failed.
std::optional<std::string> discover(const std::vector<std::string>& command) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  files::UniqueFd readEnd(fds[0]);
  files::UniqueFd writeEnd(fds[1]);
  files::UniqueFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
  process::ChildProcess child =
      process::ChildProcess::spawn({.executable = command[0],
                                    .arguments = command,
                                    .environment = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"},
                                    .descriptors = {{devNull.get(), 0}, {writeEnd.get(), 1}, {devNull.get(), 2}}});
  writeEnd.reset();
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(readEnd.get(), buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  std::optional<process::ExitStatus> status = child.wait_for(std::chrono::seconds(60));
  if (!status || *status != process::ExitStatus{.exited = true, .code = 0, .signal = 0}) return std::nullopt;
  return out;
}

void BM_DiscoverThroughTheInterpreter(benchmark::State& state) {
  for (const std::string& path :
       {std::string(TESSALOOM_WORKER_PYTHON), std::string(TESSALOOM_WORKER_DIR) + "/provisioning.so",
        LIBRARY_DIR + "libimobiledevice-1.0.so.6"}) {
    if (!std::filesystem::exists(path)) {
      state.SkipWithError(("not installed: " + path).c_str());
      return;
    }
  }
  ScenarioBuilder phone;
  const std::string expected = "{\"result\": [\"" + phone.udid() + "\"], \"schemaVersion\": 1}\n";
  testing::TempDir dir;
  const std::filesystem::path times = dir.path() / "times";
  const std::vector<std::string> command = discoverCommand();
  testing::device_emulator::NamespaceRun run =
      testing::device_emulator::runWithEmulatorAtDefaultSocket(phone.build(), dir.path(), [&] {
        std::ofstream out(times);
        for (int i = 0; i < RUNS_PER_REPETITION; ++i) {
          const auto start = std::chrono::steady_clock::now();
          std::optional<std::string> answer = discover(command);
          const auto took = std::chrono::steady_clock::now() - start;
          if (answer != expected) return 1;
          out << std::chrono::duration<double>(took).count() << '\n';
        }
        return 0;
      });
  if (run.unavailable) {
    state.SkipWithError(run.unavailable->c_str());
    return;
  }
  if (run.exitStatus != 0) {
    state.SkipWithError("a discovery did not answer the emulator's phone");
    return;
  }
  std::ifstream in(times);
  for (auto _ : state) {
    double seconds = 0;
    in >> seconds;
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_DiscoverThroughTheInterpreter)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(RUNS_PER_REPETITION)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
