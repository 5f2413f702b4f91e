// One full headless Read and Apply of the workspace model, stage by stage, with this build's
// packaged runtime (the application folder's Contents/Resources) against the device
// emulator playing the benchmarks' phone (device_read_phone.h: 10 Home pages, 150 apps
// with an icon each), every installed app on the Home Screen. Each round makes a model on a fresh data
// folder, reads the phone, exchanges two apps of the first page and applies the draft,
// the owner's confirmation answered at once:
//   runtime_load      the packaged runtime loaded and verified;
//   discover_inspect  the model's device search: the provisioning worker's discovery and
//                     inspection of the phone found (both runs, each with its device child);
//   read_worker       the live reader's run: its prerequisites, the read worker started and
//                     supervised to its end, the capture read and imported (the import
//                     alone is bench_live_read's import stage);
//   acceptance        from the capture published to the Read accepted: the editor opened,
//                     the artwork prepared, the initial Read kept for recovery;
//   preview           from the Apply request to the confirmation prompt: the checks, the
//                     richer proposal and its review;
//   fresh_reads       the Apply's two fresh reads of the phone before the write;
//   snapshot_receipt  the before-Apply snapshot saved and read back, the write receipt;
//   write             the apply worker's write;
//   read_backs        the fresh reads after the write until one shows it;
//   confirmation      the confirming read, the receipt resolved and the model's end of the
//                     write (sentences, record, recovery state);
//   whole             the whole round from the runtime load to the verified end.
//
// The workers reach the emulator only at the default usbmuxd socket, so every round runs
// inside the emulator's private namespace, timed there; the figures are handed back as
// manual times, one benchmark per stage. The Apply coordinator's waits pass on the
// executor's virtual clock.
//
// Run pinned to one core (Release build):
//   taskset -c 7 bench_workspace_read_apply
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/apply/DedicatedModernApplyTransport.h"
#include "TessaloomLayout/reading/BundledUSBDeviceProvider.h"
#include "TessaloomLayout/reading/CustomerReaderProvisioning.h"
#include "TessaloomLayout/reading/CustomerReaderRuntime.h"
#include "TessaloomLayout/reading/LiveCustomizationReader.h"
#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"
#include "TessaloomLayout/worker-digests/DevelopmentWorkerDigests.h"
#include "device_read_phone.h"
#include "platform/exec/ManualExecutor.h"
#include "platform/exec/ThreadPool.h"
#include "stage_times.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/TempDir.h"
#include "test-support/device-emulator/private_namespace.h"

namespace {

namespace fs = std::filesystem;
using namespace tessaloom;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
const char* const kStages[] = {"runtime_load", "discover_inspect", "read_worker", "acceptance", "preview",
                               "fresh_reads",  "snapshot_receipt", "write",       "read_backs", "confirmation",
                               "whole"};

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// One timed call: when it started and ended.
struct Span {
  Clock::time_point start;
  Clock::time_point end;
  Clock::duration length() const { return end - start; }
};

// The device search's calls, timed; they run on pool threads.
class TimedProvider final : public reading::CustomerUSBDeviceProviding {
 public:
  explicit TimedProvider(std::shared_ptr<reading::CustomerUSBDeviceProviding> inner) : inner_(std::move(inner)) {}
  std::vector<reading::CustomerUSBDevice> discover() override {
    const Clock::time_point start = Clock::now();
    std::vector<reading::CustomerUSBDevice> devices = inner_->discover();
    add(start);
    return devices;
  }
  model::DeviceLayoutIdentity inspect(const std::string& identifier) override {
    const Clock::time_point start = Clock::now();
    model::DeviceLayoutIdentity identity = inner_->inspect(identifier);
    add(start);
    return identity;
  }
  Clock::duration total() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return total_;
  }

 private:
  void add(Clock::time_point start) {
    std::lock_guard<std::mutex> guard(mutex_);
    total_ += Clock::now() - start;
  }
  std::shared_ptr<reading::CustomerUSBDeviceProviding> inner_;
  mutable std::mutex mutex_;
  Clock::duration total_{};
};

// The live reader's reads, timed.
class TimedReader final : public reading::LiveCustomizationReading {
 public:
  explicit TimedReader(std::shared_ptr<reading::LiveCustomizationReader> inner) : inner_(std::move(inner)) {}
  exec::Task<model::ImportedCustomization> read() override {
    const Clock::time_point start = Clock::now();
    exec::Task<model::ImportedCustomization> reading = inner_->read();
    model::ImportedCustomization capture = co_await std::move(reading);
    span = Span{start, Clock::now()};
    co_return capture;
  }
  std::optional<Span> span;

 private:
  std::shared_ptr<reading::LiveCustomizationReader> inner_;
};

// The Apply transport's fresh reads and write, timed, in call order.
class TimedTransport final : public apply::DeviceLayoutWriteTransport {
 public:
  using IconStateBytes = apply::IconStateBytes;

  explicit TimedTransport(std::unique_ptr<apply::DeviceLayoutWriteTransport> inner) : inner_(std::move(inner)) {}

  bool supportsRawWrite(const model::DeviceLayoutState& original, const IconStateBytes& target) const override {
    return inner_->supportsRawWrite(original, target);
  }
  bool supportsReturnedOrderWrite(const model::DeviceLayoutState& original, const IconStateBytes& target,
                                  const reading::ReturnedOrderDraftOperationSet& operations) const override {
    return inner_->supportsReturnedOrderWrite(original, target, operations);
  }
  bool approve(const model::DeviceLayoutState& original, const encoders::RicherLayoutDraftProposal& proposal) override {
    return inner_->approve(original, proposal);
  }
  std::vector<IconStateBytes> expectedReturnedStates(
      const model::DeviceLayoutState& original, const IconStateBytes& target,
      const std::optional<reading::ReturnedOrderDraftOperationSet>& operations) const override {
    return inner_->expectedReturnedStates(original, target, operations);
  }
  std::vector<IconStateBytes> acceptableReadbackStates(
      const model::DeviceLayoutState& original, const encoders::RicherLayoutDraftProposal& proposal) const override {
    return inner_->acceptableReadbackStates(original, proposal);
  }
  exec::Task<model::DeviceLayoutState> freshRead(model::DeviceLayoutIdentity identity) override {
    const Clock::time_point start = Clock::now();
    exec::Task<model::DeviceLayoutState> reading = inner_->freshRead(std::move(identity));
    model::DeviceLayoutState state = co_await std::move(reading);
    reads.push_back({start, Clock::now()});
    co_return state;
  }
  bool iconStatesMatch(const IconStateBytes& first, const IconStateBytes& second) const override {
    return inner_->iconStatesMatch(first, second);
  }
  exec::Task<void> write(IconStateBytes payload, model::DeviceLayoutIdentity identity) override {
    const Clock::time_point start = Clock::now();
    exec::Task<void> writing = inner_->write(std::move(payload), std::move(identity));
    co_await std::move(writing);
    written = Span{start, Clock::now()};
  }
  std::optional<bool> confirmedWriteInvocation() const override { return inner_->confirmedWriteInvocation(); }

  std::vector<Span> reads;
  std::optional<Span> written;

 private:
  std::unique_ptr<apply::DeviceLayoutWriteTransport> inner_;
};

exec::Task<bool> confirmed() { co_return true; }

// Turns the executor until `done` holds; the virtual clock moves on 250 ms after every
// 20 ms of real time, so the coordinator's waits pass at once.
void waitFor(exec::ManualExecutor& executor, const std::function<bool()>& done) {
  executor.runUntilIdle();
  const Clock::time_point limit = Clock::now() + 300s;
  while (!executor.runUntil(done, 20ms)) {
    if (Clock::now() > limit) throw std::runtime_error("a stage did not end");
    executor.advance(250ms);
  }
}

// One round; appends "stage seconds" lines to `out`. Throws when the round does not end
// with a verified Apply.
void oneRound(const fs::path& dataFolder, const model::DeviceLayoutIdentity& phone, std::ostream& out) {
  exec::ManualExecutor executor;
  exec::ThreadPool pool(2);
  const fs::path dataRoot = dataFolder / "Tessaloom";
  fs::create_directories(dataRoot);
  fs::permissions(dataRoot, fs::perms::owner_all, fs::perm_options::replace);

  const Clock::time_point roundStart = Clock::now();
  auto runtime = std::make_shared<const reading::CustomerReaderRuntime>(
      reading::CustomerReaderRuntime::load(TESSALOOM_APP_RESOURCES));
  out << "runtime_load " << seconds(Clock::now() - roundStart) << '\n';

  auto provider = std::make_shared<TimedProvider>(std::make_shared<reading::BundledUSBDeviceProvider>(*runtime));
  auto provisioning = std::make_shared<reading::CustomerReaderProvisioning>(provider, dataFolder, pool);
  const reading::LiveCustomizationReaderConfiguration configuration =
      runtime->liveReaderConfiguration(phone, provisioning->storageDirectory());
  const fs::path recovery = provisioning->storageDirectory() / reading::kRecoveryFolderName;
  workspace::WorkspaceModel::ensurePrivateRecoveryDirectory(recovery);
  auto transport = std::make_unique<TimedTransport>(std::make_unique<apply::DedicatedModernApplyTransport>(
      runtime->applyHelperURL(), configuration, /*authoredTargetApplyProfile=*/true,
      apply::developmentWorkerDigests()));
  TimedTransport& timedTransport = *transport;

  std::optional<Clock::time_point> prompted;
  workspace::WorkspaceModelDependencies dependencies;
  dependencies.executor = &executor;
  dependencies.pool = &pool;
  dependencies.wallClock = workspace::WorkspaceModel::currentDate;
  dependencies.customerProvisioning = provisioning;
  dependencies.customerRuntime = runtime;
  dependencies.productAnalytics = std::make_shared<workspace::UnconfiguredProductAnalytics>();
  dependencies.enablesCaptureBoundRicherApply = true;
  dependencies.applyCoordinator = std::make_unique<apply::ApplyRecoveryCoordinator>(
      std::move(transport), std::make_unique<stores::FileRecoverySnapshotStore>(recovery));
  dependencies.dialogs.confirmWrite = [&](const workspace::WorkspaceWritePrompt&) {
    prompted = Clock::now();
    return confirmed();
  };
  std::shared_ptr<workspace::WorkspaceModel> model = workspace::WorkspaceModel::make(std::move(dependencies));
  // The coordinator made above is the one of this phone: the Read keeps it.
  model->apply().applyBinding = phone;
  std::shared_ptr<TimedReader> reader;
  model->readSession().makeLiveReader = [&](const reading::LiveCustomizationReaderConfiguration& readConfiguration) {
    auto live = std::make_shared<reading::LiveCustomizationReader>(readConfiguration, pool);
    live->timeout = std::chrono::seconds(200);
    reader = std::make_shared<TimedReader>(std::move(live));
    return reader;
  };

  // The Read.
  const crypto::Uuid acceptance = model->readSession().readAcceptanceToken.get();
  std::optional<Clock::time_point> accepted;
  auto acceptanceWatch = model->readSession().readAcceptanceToken.subscribe([&](const crypto::Uuid& token) {
    if (token != acceptance && !accepted) accepted = Clock::now();
  });
  model->readSession().readIPhone();
  waitFor(executor, [&] { return accepted.has_value() && !model->readSession().preparingArtwork.get(); });
  if (!reader || !reader->span) throw std::runtime_error("the Read did not run the reader");
  out << "discover_inspect " << seconds(provider->total()) << '\n';
  out << "read_worker " << seconds(reader->span->length()) << '\n';
  out << "acceptance " << seconds(*accepted - reader->span->end) << '\n';

  // The edit: the first two apps of the first page exchanged.
  editor::LayoutEditor editor = *model->draft().editor().get();
  model::Layout draft = editor.current();
  const model::Page& page = draft.pages->front();
  std::vector<model::Item> apps;
  for (const model::Placement& placement : page.placements)
    if (placement.item.kind == model::Item::Kind::app) apps.push_back(placement.item);
  if (apps.size() < 2) throw std::runtime_error("the first page holds fewer than two apps");
  model::Placement& first = testing::placementIn(draft, apps[0]);
  model::Placement& second = testing::placementIn(draft, apps[1]);
  std::swap(first.cells, second.cells);
  first.origin = second.origin = model::PlacementOrigin::manualDraft;
  editor.replaceCurrent(draft);
  model->draft().setEditor(std::move(editor));
  executor.runUntilIdle();

  // The Apply.
  std::map<apply::LayoutWritePhase, Clock::time_point> phases;
  auto phaseWatch = model->apply().writePresentation.subscribe(
      [&](const std::optional<workspace::WorkspaceWritePresentation>& shown) {
        if (shown && !shown->result) phases.emplace(shown->phase, Clock::now());
      });
  std::optional<Clock::time_point> ended;
  auto endWatch = model->apply().isApplying.subscribe([&](bool applying) {
    if (!applying && !phases.empty() && !ended) ended = Clock::now();
  });
  const Clock::time_point requested = Clock::now();
  model->apply().requestApply(false);
  waitFor(executor, [&] { return ended.has_value() && !model->apply().hasWriteTask(); });
  const auto& presentation = model->apply().writePresentation.get();
  if (!presentation || !presentation->result ||
      presentation->result->kind != workspace::WorkspaceWritePresentation::Result::Kind::verified) {
    throw std::runtime_error("the Apply did not end verified: " + model->writeMessage().get().value_or("?"));
  }
  const std::vector<Span>& reads = timedTransport.reads;
  if (!prompted || reads.size() < 4 || !timedTransport.written || !phases.count(apply::LayoutWritePhase::applying) ||
      !phases.count(apply::LayoutWritePhase::savingPreviousLayout)) {
    throw std::runtime_error("the Apply did not pass every stage");
  }
  out << "preview " << seconds(*prompted - requested) << '\n';
  out << "fresh_reads " << seconds(reads[0].length() + reads[1].length()) << '\n';
  out << "snapshot_receipt "
      << seconds(phases[apply::LayoutWritePhase::applying] - phases[apply::LayoutWritePhase::savingPreviousLayout] -
                 reads[1].length())
      << '\n';
  out << "write " << seconds(timedTransport.written->length()) << '\n';
  Clock::duration readBacks{};
  for (size_t i = 2; i + 1 < reads.size(); ++i) readBacks += reads[i].length();
  out << "read_backs " << seconds(readBacks) << '\n';
  out << "confirmation " << seconds(*ended - reads.back().start) << '\n';
  out << "whole " << seconds(*ended - roundStart) << '\n';

  phaseWatch.reset();
  endWatch.reset();
  acceptanceWatch.reset();
  std::weak_ptr<workspace::WorkspaceModel> released = model;
  model.reset();
  waitFor(executor, [&] { return released.expired(); });
}

// Every stage's times, measured in the emulator's namespace; an error text instead when
// they could not be.
bench::StageTimes measure(std::string& error) {
  for (const char* module : {"customization.so", "provisioning.so", "gridcommit.so"}) {
    const fs::path path = fs::path(TESSALOOM_APP_RESOURCES) / "DeviceBridge" / module;
    if (!fs::exists(path)) {
      error = "not built: " + path.string();
      return {};
    }
  }
  testing::TempDir dir;
  const fs::path runtimeDir = dir.path() / "runtime";
  fs::create_directory(runtimeDir);
  fs::permissions(runtimeDir, fs::perms::owner_all, fs::perm_options::replace);
  // Every installed app is on the Home Screen: the Apply of a phone whose inventory also
  // lists apps kept off it stops at the apply worker's checks.
  bench::ScenarioBuilder phone = bench::phoneToReadWithIcons();
  plist::Array records = bench::inventory();
  records.resize(bench::kApps);
  phone.inventory(std::move(records));
  return bench::timeStagesWithEmulator(
      phone.build(), dir.path(),
      [&](std::ostream& out) {
        ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        // The phone as the model's device search finds it.
        const reading::CustomerReaderRuntime runtime = reading::CustomerReaderRuntime::load(TESSALOOM_APP_RESOURCES);
        const model::DeviceLayoutIdentity identity = reading::BundledUSBDeviceProvider(runtime).inspect(phone.udid());
        for (int round = 0; round < kRounds; ++round) {
          oneRound(dir.path() / ("round" + std::to_string(round)), identity, out);
        }
      },
      error);
}

}  // namespace

int main(int argc, char** argv) {
  return bench::runStageBenchmarks(argc, argv, "BM_WorkspaceReadApply", kStages, kRounds, measure);
}
