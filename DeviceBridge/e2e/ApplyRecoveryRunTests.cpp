// The Apply recovery coordinator end to end: the phone is read by the real read worker,
// the Read is kept as the session's initial Read, and drafts of it are applied through the
// coordinator the application builds (the dedicated transport over this build's packaged
// runtime, running the real gridcommit, and a file recovery store in the local data's
// "Recovery" folder), against the device emulator at the default usbmuxd socket. The
// emulator plays phones that show a write at once, only after some reads, or never.
//
// The application's side runs inside the emulator's namespace on a manual executor: the
// workers post back in real time, and the coordinator's waits (the read-back spacing and
// the late confirmation) pass on the executor's virtual clock, which the session moves on
// while it waits. Each step writes one transcript line, which the test compares.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ApplySessionRun.h"
#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/reading/BundledUSBDeviceProvider.h"
#include "TessaloomLayout/reading/CustomerReaderProvisioning.h"
#include "TessaloomLayout/reading/CustomerReaderRuntime.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "TessaloomLayout/reading/LiveCustomizationReader.h"
#include "TessaloomLayout/worker-digests/DedicatedApplyRecoveryCoordinator.h"
#include "WorkerRunSupport.h"
#include "platform/exec/ManualExecutor.h"
#include "platform/exec/Task.h"
#include "platform/exec/ThreadPool.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/RicherAcceptanceFixtures.h"

namespace tessaloom::e2e {
namespace {

using namespace std::chrono_literals;
using apply::ApplyRecoveryCoordinator;
using apply::ApplyRecoveryOutcome;
using apply::LayoutWriteCheck;
using reading::CustomerReaderRuntime;

// The phone: one app in the Dock, six on the first page and two on the second, every one
// of them installed.
const std::vector<std::pair<const char*, const char*>> DOCK_APPS = {{"com.example.phone", "Phone"}};
const std::vector<std::pair<const char*, const char*>> FIRST_PAGE_APPS = {
    {"com.example.notes", "Notes"}, {"com.example.maps", "Maps"}, {"com.example.clock", "Clock"},
    {"com.example.books", "Books"}, {"com.example.mail", "Mail"}, {"com.example.music", "Music"}};
const std::vector<std::pair<const char*, const char*>> SECOND_PAGE_APPS = {{"com.example.news", "News"},
                                                                           {"com.example.camera", "Camera"}};

ScenarioBuilder phoneToApply() {
  auto list = [](const std::vector<std::pair<const char*, const char*>>& apps) {
    plist::Array records;
    for (auto [id, name] : apps) records.push_back(homeApp(id, name));
    return plist::Value(std::move(records));
  };
  plist::Array inventory;
  for (const auto* apps : {&DOCK_APPS, &FIRST_PAGE_APPS, &SECOND_PAGE_APPS})
    for (auto [id, name] : *apps) inventory.push_back(inventoryRecord(id, name));
  ScenarioBuilder phone;
  phone.iconState(plist::Value(plist::Array{list(DOCK_APPS), list(FIRST_PAGE_APPS), list(SECOND_PAGE_APPS)}))
      .inventory(std::move(inventory));
  return phone;
}

const model::DeviceLayoutIdentity EMULATED_PHONE{ScenarioBuilder().udid(), "iPhone18,1", "27.0.1", "25A101"};

// `layout` with the two apps' cells exchanged by hand.
model::Layout swapped(model::Layout layout, const char* first, const char* second) {
  model::Placement& a = testing::placementIn(layout, model::Item::app(first));
  model::Placement& b = testing::placementIn(layout, model::Item::app(second));
  std::swap(a.cells, b.cells);
  a.origin = b.origin = model::PlacementOrigin::manualDraft;
  return layout;
}

// One line for an error a step ended with.
std::string describeError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const model::ApplyRecoveryError& e) {
    return std::string(model::caseName(e.errorCase()));
  } catch (const reading::DedicatedLayoutBridgeError& e) {
    return std::string(reading::caseName(e.errorCase()));
  } catch (const reading::LiveCustomizationReadError& e) {
    return std::string(reading::caseName(e.errorCase())) + " (" + e.diagnosticSummary() + ")";
  } catch (const std::exception& e) {
    return std::string("unexpected error: ") + e.what();
  }
}

std::string yesNo(bool value) { return value ? "yes" : "no"; }

// The application's side of one run: the packaged runtime, the phone chosen earlier, the
// read coordinator and the Apply recovery coordinator over the local data folder, and a
// main executor the session turns by hand.
class Session {
 public:
  Session(const fs::path& applicationSupport, const fs::path& transcript)
      : runtime_(CustomerReaderRuntime::load(TESSALOOM_APP_RESOURCES)),
        provisioning_(std::make_shared<reading::BundledUSBDeviceProvider>(runtime_), applicationSupport, pool_),
        transcript_(transcript) {
    provisioning_.saveSelection(EMULATED_PHONE);
    coordinator_ = apply::makeDedicatedApplyRecoveryCoordinator(
        runtime_.applyHelperURL(), runtime_.liveReaderConfiguration(EMULATED_PHONE, provisioning_.storageDirectory()),
        provisioning_.storageDirectory() / reading::kRecoveryFolderName);
  }

  void note(const std::string& line) { transcript_ << line << std::endl; }

  // One read through the read coordinator, as the application reads.
  void read() {
    reading::LiveCustomizationCoordinator reader(
        executor_, pool_,
        std::make_shared<reading::LiveCustomizationReader>(
            runtime_.liveReaderConfiguration(EMULATED_PHONE, provisioning_.storageDirectory()), pool_));
    reader.read();
    if (!executor_.runUntil([&] { return !reader.isReading().get(); }, 120s))
      throw std::runtime_error("the read did not end");
    if (const auto& error = reader.lastError().get())
      return note("read: " + describeError(std::make_exception_ptr(*error)));
    read_ = reader.capture().get()->layout;
    state_ = model::capturedDeviceLayoutState(*read_);
    note(std::string("read: ") + (read_->acquisition->installedAppInventory ? "with" : "without") +
         " its installed apps");
  }

  // Accepts the Read: the coordinator keeps it as the session's initial Read.
  void acceptRead() {
    const stores::LayoutRecoverySnapshot kept = coordinator_->resetForNewRead(*state_, *read_);
    const bool initial = kept.purpose == stores::LayoutRecoverySnapshotPurpose::initialRead;
    const bool ofTheCapture = kept.captureID == read_->acquisition->captureID && kept.original == *state_;
    const bool inventory =
        kept.installedAppInventory && kept.installedAppInventory == read_->acquisition->installedAppInventory;
    note("initial Read: " + std::string(initial ? "kept" : "not kept") + ", " +
         (ofTheCapture ? "of this capture" : "of another capture") + ", " +
         (inventory ? "with its installed apps" : "without its installed apps"));
  }

  // Applies draft `number` (drafts()[number - 1]) of the Read through the richer entry.
  void apply(size_t number) {
    const model::Layout& draft = drafts().at(number - 1);
    apply::RicherWritePlanInputs inputs{
        *state_, *read_, draft, testing::trialPageBindings({&*read_, &draft}), testing::homeAppIDs(draft), {}};
    const std::optional<model::DeviceLayoutState> previouslyVerified = coordinator_->lastVerifiedState();
    exec::Result<ApplyRecoveryOutcome> outcome =
        run(coordinator_->applyRicherDraft(std::move(inputs), apply::OrderRecoveryConsent::acceptedLimitations));
    const std::string name = "apply " + std::to_string(number);
    if (!outcome.ok()) return note(name + ": " + describeError(outcome.error()));
    const ApplyRecoveryOutcome& end = outcome.value();
    applies_[end.recoverySnapshotID] = name;
    const bool sameSnapshot =
        coordinator_->lastWriteCheck() && coordinator_->lastWriteCheck()->recoverySnapshotID == end.recoverySnapshotID;
    note(
        name + ": " +
        (end.kind == ApplyRecoveryOutcome::Kind::returnedStateVerified ? "returnedStateVerified" : "recoveryRequired") +
        (sameSnapshot ? "" : " (another snapshot than the write check's)"));
    // Where the write started: the before-Apply snapshot holds the phone as it was read
    // right before the write.
    const stores::LayoutRecoverySnapshot before = coordinator_->store().load(EMULATED_PHONE, end.recoverySnapshotID);
    auto shows = [&](const model::DeviceLayoutState& state) {
      return coordinator_->transport().iconStatesMatch(before.original.iconState.vector(), state.iconState.vector());
    };
    const std::string start = shows(*state_)                                     ? "the Read"
                              : previouslyVerified && shows(*previouslyVerified) ? "the last verified state"
                                                                                 : "another state";
    note(name + " wrote over " + start);
  }

  void settle() {
    exec::Result<std::optional<bool>> settled = run(coordinator_->settleUnverifiedApply());
    if (!settled.ok()) return note("settle: " + describeError(settled.error()));
    if (!settled.value()) return note("settle: nothing uncertain");
    note(*settled.value() ? "settle: landed" : "settle: did not land");
  }

  // The last write check, field by field.
  void noteCheck() {
    const std::optional<LayoutWriteCheck>& check = coordinator_->lastWriteCheck();
    if (!check) return note("check: none");
    const std::optional<bool>& invoked = check->writeInvoked;
    note("check: " + std::string(LayoutWriteCheck::rawValue(check->packedResult)) + " " +
         std::string(LayoutWriteCheck::rawValue(check->stage)) + " " +
         std::string(LayoutWriteCheck::rawValue(check->reason)) + ", read-backs " +
         std::to_string(check->readbackAttempts) + ", returned " + yesNo(check->transportReturned) + ", invoked " +
         (invoked ? yesNo(*invoked) : "unknown") + ", late confirmation " + yesNo(check->lateConfirmation));
  }

  // What the coordinator and the store hold between operations.
  void noteRecoveryState() {
    std::string receipts;
    for (const stores::LayoutWriteOperationReceipt& receipt : coordinator_->store().unresolvedWriteReceipts()) {
      auto name = applies_.find(receipt.snapshotID);
      receipts += (receipts.empty() ? "" : ", ") + (name == applies_.end() ? "another write" : name->second);
    }
    note("open receipts: " + (receipts.empty() ? "none" : receipts));
    const auto& uncertain = coordinator_->unverifiedApply();
    auto uncertainName = uncertain ? applies_.find(uncertain->snapshot.id) : applies_.end();
    note("uncertain write: " + (!uncertain                        ? std::string("none")
                                : uncertainName == applies_.end() ? "another write"
                                                                  : uncertainName->second));
    const auto& baseline = coordinator_->verifiedDraftBaseline();
    const auto& verified = coordinator_->lastVerifiedState();
    std::string line = "verified baseline: ";
    if (!baseline) {
      line += "none";
    } else {
      line += "draft ";
      for (size_t i = 0; i < drafts().size(); ++i)
        if (baseline->appliedDraft == drafts()[i]) line += std::to_string(i + 1);
      line += baseline->source == *read_ && baseline->original == *state_ ? " of the Read" : " of another Read";
      line += verified && baseline->observedState == *verified ? ", observed the last verified state"
                                                               : ", observed another state";
    }
    note(line);
    note(std::string("last verified state: ") + (verified ? "kept" : "none"));
  }

 private:
  // The drafts of the Read: first Notes and Maps exchanged on the first page, then also
  // Clock and Books.
  const std::vector<model::Layout>& drafts() {
    if (drafts_.empty()) {
      drafts_.push_back(swapped(*read_, "com.example.notes", "com.example.maps"));
      drafts_.push_back(swapped(drafts_[0], "com.example.clock", "com.example.books"));
    }
    return drafts_;
  }

  // Runs `task` to its end. Worker runs post back in real time; after every 20 ms of real
  // time the virtual clock moves on by 250 ms, so the coordinator's waits pass at once.
  template <typename T>
  exec::Result<T> run(exec::Task<T> task) {
    std::optional<exec::Result<T>> result;
    exec::spawn(executor_, std::move(task), {}, [&](exec::Result<T> end) { result.emplace(std::move(end)); });
    const auto limit = std::chrono::steady_clock::now() + 300s;
    while (!executor_.runUntil([&] { return result.has_value(); }, 20ms)) {
      if (std::chrono::steady_clock::now() > limit) throw std::runtime_error("a step did not end");
      executor_.advance(250ms);
    }
    return std::move(*result);
  }

  CustomerReaderRuntime runtime_;
  exec::ManualExecutor executor_;
  exec::ThreadPool pool_{2};
  reading::CustomerReaderProvisioning provisioning_;
  std::unique_ptr<ApplyRecoveryCoordinator> coordinator_;
  std::ofstream transcript_;
  std::optional<model::Layout> read_;
  std::optional<model::DeviceLayoutState> state_;
  std::vector<model::Layout> drafts_;
  // Each Apply's name by the ID of its before-Apply snapshot.
  std::map<crypto::Uuid, std::string> applies_;
};

using Outcome = ApplySessionOutcome;

Outcome runSession(const TempDir& dir, const ScenarioBuilder& phone, const std::function<void(Session&)>& steps) {
  return runApplySession(
      dir, phone,
      [&](const fs::path& transcript) {
        Session session(dir.path() / "Application Support", transcript);
        steps(session);
      },
      describeError);
}

#define REQUIRE_PACKAGED_WORKERS()                                                        \
  if (!fs::exists(fs::path(TESSALOOM_APP_RESOURCES) / "DeviceBridge/customization.so") || \
      !fs::exists(fs::path(TESSALOOM_APP_RESOURCES) / "DeviceBridge/gridcommit.so"))      \
    GTEST_SKIP() << "the worker modules are not built";                                   \
  if (std::string missing = missingWorkerPrerequisite("gridcommit"); !missing.empty()) GTEST_SKIP() << missing

// Each fresh read of the apply transport is one gridcommit run that asks SpringBoard for
// the icon state twice; the write's own run asks only before it writes.
constexpr int64_t ICON_STATE_READS_PER_FRESH_READ = 2;

const std::vector<std::string> READ_AND_ACCEPT = {"read: with its installed apps",
                                                  "initial Read: kept, of this capture, with its installed apps"};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ApplyRecoveryRun, AppliesOfAReadEndVerifiedOrRecoverableAndSettle) {
  REQUIRE_PACKAGED_WORKERS();
  const std::vector<std::string> settledLanded = {"open receipts: none", "uncertain write: none",
                                                  "verified baseline: draft 1 of the Read, observed the last "
                                                  "verified state",
                                                  "last verified state: kept"};
  const std::vector<std::string> leftOpen = {"open receipts: apply 1", "uncertain write: apply 1",
                                             "verified baseline: none", "last verified state: none"};
  // One Apply the phone does not confirm, then the settle.
  const auto applyThenSettle = [](Session& s) {
    s.read();
    s.acceptRead();
    s.apply(1);
    s.noteCheck();
    s.noteRecoveryState();
    s.settle();
    s.noteCheck();
    s.noteRecoveryState();
  };
  struct Case {
    const char* name;
    std::function<void(ScenarioBuilder&)> phone;
    std::function<void(Session&)> steps;
    std::vector<std::string> transcript;
    size_t writes;
  };
  const Case cases[] = {
      {"a phone that shows each write at once: a second edit goes on from the verified state", [](ScenarioBuilder&) {},
       [](Session& s) {
         s.read();
         s.acceptRead();
         s.apply(1);
         s.noteCheck();
         s.noteRecoveryState();
         s.apply(2);
         s.noteCheck();
         s.noteRecoveryState();
       },
       concat(
           READ_AND_ACCEPT,
           {"apply 1: returnedStateVerified", "apply 1 wrote over the Read",
            "check: matched complete verified, read-backs 1, returned yes, invoked yes, late confirmation no",
            "open receipts: none", "uncertain write: none",
            "verified baseline: draft 1 of the Read, observed the last verified state", "last verified state: kept",
            "apply 2: returnedStateVerified", "apply 2 wrote over the last verified state",
            "check: matched complete verified, read-backs 1, returned yes, invoked yes, late confirmation no",
            "open receipts: none", "uncertain write: none",
            "verified baseline: draft 2 of the Read, observed the last verified state", "last verified state: kept"}),
       2},
      {"a phone that shows the write only after three read-backs: confirmed late",
       [](ScenarioBuilder& p) { p.writeVisibleAfterReads(3 * ICON_STATE_READS_PER_FRESH_READ); },
       [](Session& s) {
         s.read();
         s.acceptRead();
         s.apply(1);
         s.noteCheck();
         s.noteRecoveryState();
       },
       concat(READ_AND_ACCEPT,
              concat({"apply 1: returnedStateVerified", "apply 1 wrote over the Read",
                      "check: matched complete verified, read-backs 4, returned yes, invoked yes, late confirmation "
                      "yes"},
                     settledLanded)),
       1},
      // Three read-backs and the late confirmation's first read still show the old
      // layout; the settle's two reads show the new one.
      {"a phone that shows the write only after the Apply: the settle finds it landed",
       [](ScenarioBuilder& p) { p.writeVisibleAfterReads(4 * ICON_STATE_READS_PER_FRESH_READ); }, applyThenSettle,
       concat(READ_AND_ACCEPT,
              concat(concat({"apply 1: recoveryRequired", "apply 1 wrote over the Read",
                             "check: mismatched readback originalStatePersisted, read-backs 4, returned yes, invoked "
                             "yes, late confirmation no"},
                            leftOpen),
                     concat({"settle: landed",
                             "check: matched complete verified, read-backs 4, returned yes, invoked yes, late "
                             "confirmation no"},
                            settledLanded))),
       1},
      {"a phone that never shows the write: the settle finds the old layout",
       [](ScenarioBuilder& p) { p.keepStateOnWrite(); }, applyThenSettle,
       concat(READ_AND_ACCEPT,
              concat(concat({"apply 1: recoveryRequired", "apply 1 wrote over the Read",
                             "check: mismatched readback originalStatePersisted, read-backs 4, returned yes, invoked "
                             "yes, late confirmation no"},
                            leftOpen),
                     {"settle: did not land",
                      "check: mismatched readback originalStatePersisted, read-backs 4, returned yes, invoked yes, "
                      "late confirmation no",
                      "open receipts: none", "uncertain write: none", "verified baseline: none",
                      "last verified state: none"})),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ScenarioBuilder phone = phoneToApply();
    c.phone(phone);
    Outcome outcome = runSession(dir, phone, c.steps);
    SKIP_WITHOUT_NAMESPACE(outcome);
    EXPECT_EQ(outcome.run.exitStatus, 0);
    EXPECT_EQ(outcome.transcript, c.transcript);
    EXPECT_EQ(testing::device_emulator::writesOf(outcome.log).size(), c.writes);
    EXPECT_EQ(outcome.standardError, "");
  }
}

}  // namespace
}  // namespace tessaloom::e2e
