// One read of the phone as the application makes it, stage by stage, with this build's
// packaged runtime (the application folder's Contents/Resources) against the device
// emulator playing the benchmarks' phone (device_read_phone.h: 10 Home pages, 150 apps
// with an icon each, 500 installed-app records):
//   runtime_load  the packaged runtime loaded and verified, as before every worker start;
//   discover      the bundled provider's discovery: the runtime check again, the
//                 provisioning worker under the packaged interpreter, its device child,
//                 the reply decoded;
//   inspect       the same for the inspection of the phone found;
//   worker        the read worker started with the reader's launch and supervised to its
//                 end (interpreter start, the full device read, the capture stored);
//   import        the stored capture read and imported (layout, icons, inventory report);
//   whole_read    LiveCustomizationReader::runWorker: its prerequisites (the runtime
//                 check once more), the worker, the capture read and imported, the
//                 identity check.
//
// The workers reach the emulator only at the default usbmuxd socket, so every stage runs
// inside the emulator's private namespace, timed there; the figures are handed back as
// manual times, one benchmark per stage.
//
// Run pinned to one core (Release build):
//   taskset -c 2 bench_live_read
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "TessaloomLayout/model/CaptureImport.h"
#include "TessaloomLayout/reading/BundledUSBDeviceProvider.h"
#include "TessaloomLayout/reading/CustomerReaderRuntime.h"
#include "TessaloomLayout/reading/LiveCustomizationReader.h"
#include "TessaloomLayout/reading/ReadWorkerAnswer.h"
#include "TessaloomLayout/reading/SupervisedWorkerRun.h"
#include "device_read_phone.h"
#include "stage_times.h"
#include "test-support/TempDir.h"
#include "test-support/device-emulator/private_namespace.h"

namespace {

namespace fs = std::filesystem;
using namespace tessaloom;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
const char* const kStages[] = {"runtime_load", "discover", "inspect", "worker", "import", "whole_read"};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::vector<uint8_t> fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One round of every stage; appends "stage seconds" lines to `out`. Throws when a stage
// does not end as a sound read of the phone.
void oneRound(const fs::path& root, const std::string& udid, std::ostream& out) {
  Clock::time_point start = Clock::now();
  reading::CustomerReaderRuntime runtime = reading::CustomerReaderRuntime::load(TESSALOOM_APP_RESOURCES);
  out << "runtime_load " << secondsSince(start) << '\n';

  reading::BundledUSBDeviceProvider provider(runtime);
  start = Clock::now();
  std::vector<reading::CustomerUSBDevice> devices = provider.discover();
  out << "discover " << secondsSince(start) << '\n';
  if (devices.size() != 1 || devices[0].identifier != udid) throw std::runtime_error("discovery missed the phone");

  start = Clock::now();
  model::DeviceLayoutIdentity identity = provider.inspect(udid);
  out << "inspect " << secondsSince(start) << '\n';

  const reading::LiveCustomizationReaderConfiguration configuration = runtime.liveReaderConfiguration(identity, root);
  reading::ReadProcessCancellation cancellation;
  start = Clock::now();
  reading::WorkerRunOutput run =
      reading::runSupervisedWorker(reading::LiveCustomizationReader::workerLaunch(configuration), udid, cancellation);
  out << "worker " << secondsSince(start) << '\n';
  std::optional<std::string> capture = reading::parseCaptureIdentifier(run.standardOutput);
  if (!run.status.exited || run.status.code != 0 || !capture) throw std::runtime_error("the read worker failed");

  start = Clock::now();
  model::ImportedCustomization imported = model::SpringBoardCaptureImporter::importCapture(
      fileBytes(root / reading::kLocalEvidenceFolderName / *capture / "customization.plist"));
  out << "import " << secondsSince(start) << '\n';
  if (imported.layout.apps->size() != static_cast<size_t>(bench::kApps) || !imported.inventory ||
      imported.inventory->records.size() != static_cast<size_t>(bench::kInventoryRecords))
    throw std::runtime_error("the capture does not hold the whole phone");

  reading::ReadProcessCancellation wholeCancellation;
  start = Clock::now();
  model::ImportedCustomization whole =
      reading::LiveCustomizationReader::runWorker(configuration, wholeCancellation, reading::WorkerSupervisionWaits{});
  out << "whole_read " << secondsSince(start) << '\n';
  if (whole.layout.apps->size() != static_cast<size_t>(bench::kApps)) throw std::runtime_error("the read failed");
}

// Every stage's times, measured in the emulator's namespace; an error text instead when
// they could not be.
bench::StageTimes measure(std::string& error) {
  for (const std::string& path : {std::string(TESSALOOM_APP_RESOURCES) + "/DeviceBridge/customization.so",
                                  std::string(TESSALOOM_APP_RESOURCES) + "/DeviceBridge/provisioning.so"}) {
    if (!fs::exists(path)) {
      error = "not built: " + path;
      return {};
    }
  }
  testing::TempDir dir;
  const fs::path root = dir.path() / "reader";
  fs::create_directory(root);
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace);
  const bench::ScenarioBuilder phone = bench::phoneToReadWithIcons();
  return bench::timeStagesWithEmulator(
      phone.build(), dir.path(),
      [&](std::ostream& out) {
        for (int round = 0; round < kRounds; ++round) oneRound(root, phone.udid(), out);
      },
      error);
}

}  // namespace

int main(int argc, char** argv) {
  return bench::runStageBenchmarks(argc, argv, "BM_LiveRead", kStages, kRounds, measure);
}
