// One megabyte through a bounded capture of 64 KiB, as the live read drains each of its
// worker's output streams: the drain alone (a thread writes the megabyte into a pipe and
// closes it; the capture reads it to the end in 8 KiB chunks), and a whole supervised run
// of a child that floods its standard output (spawn, identifier, both drains, exit and
// reap). Reported: the time of one drain or run, and its throughput.
//   taskset -c 2 bench_pipe_drain
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "TessaloomLayout/reading/BoundedPipeCapture.h"
#include "TessaloomLayout/reading/ReadProcessCancellation.h"
#include "TessaloomLayout/reading/SupervisedWorkerRun.h"
#include "platform/process/Pipes.h"

namespace {

using namespace tessaloom;

constexpr size_t kMegabyte = 1 << 20;
constexpr size_t kWriteBytes = 64 * 1024;

void writeAll(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

void BM_BoundedDrainOfOneMegabyte(benchmark::State& state) {
  const std::vector<uint8_t> block(kWriteBytes, 0x5a);
  for (auto _ : state) {
    process::Pipe pipe = process::makePipe();
    std::thread writer([&] {
      for (size_t sent = 0; sent < kMegabyte; sent += kWriteBytes)
        writeAll(pipe.write.get(), block.data(), block.size());
      pipe.write.reset();
    });
    reading::BoundedPipeCapture capture(reading::kLiveReadOutputCaptureBytes);
    capture.drain(pipe.read.get());
    writer.join();
    if (capture.captured().size() != reading::kLiveReadOutputCaptureBytes) state.SkipWithError("short capture");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMegabyte));
}
BENCHMARK(BM_BoundedDrainOfOneMegabyte)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SupervisedRunOfAOneMegabyteFlood(benchmark::State& state) {
  const process::SpawnOptions flood{.executable = TESSALOOM_SUPERVISED_CHILD,
                                    .arguments = {TESSALOOM_SUPERVISED_CHILD, "flood", std::to_string(kMegabyte)},
                                    .environment = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}};
  for (auto _ : state) {
    reading::ReadProcessCancellation cancellation;
    const reading::WorkerRunOutput output =
        reading::runSupervisedWorker(flood, "00008030-001A2B3C4D5E6F70", cancellation);
    if (!output.status.exited || output.status.code != 0 ||
        output.standardOutput.size() != reading::kLiveReadOutputCaptureBytes)
      state.SkipWithError("the flood did not end as expected");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMegabyte));
}
BENCHMARK(BM_SupervisedRunOfAOneMegabyteFlood)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
