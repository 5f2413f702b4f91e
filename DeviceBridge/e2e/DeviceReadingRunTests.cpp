// The application's device reading end to end: choosing and re-confirming the phone
// through the real provisioning worker, and the live read through the real read worker,
// both started from this build's packaged runtime (Tessaloom.app/Contents/Resources)
// exactly as the application starts them, against the device emulator at the default
// usbmuxd socket.
//
// The application's side runs in the emulator's private namespace, inside the forked
// child: a session there drives the selection service and the read coordinator on a manual
// executor and writes what each step answered to a transcript, one line a step, which
// the test compares line for line. The files it leaves (the selection file, the captures)
// are in the test's folder for the checks afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ReadingRunSupport.h"
#include "TessaloomLayout/reading/BundledUSBDeviceProvider.h"
#include "TessaloomLayout/reading/CustomerProvisioningError.h"
#include "TessaloomLayout/reading/CustomerReaderProvisioning.h"
#include "TessaloomLayout/reading/CustomerReaderRuntime.h"
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "TessaloomLayout/reading/LiveCustomizationReader.h"
#include "WorkerRunSupport.h"
#include "platform/exec/ManualExecutor.h"
#include "platform/exec/Task.h"
#include "platform/exec/ThreadPool.h"
#include "test-support/TaskRunning.h"

namespace tessaloom::e2e {
namespace {

using namespace std::chrono_literals;
using reading::CustomerReaderProvisioning;
using reading::CustomerReaderRuntime;
using reading::LiveCustomizationCoordinator;
using reading::LiveCustomizationReader;

std::string describe(const model::DeviceLayoutIdentity& identity) {
  return identity.identifier + " " + identity.model + " " + identity.osVersion + " " + identity.osBuild;
}

// The processes this one started that are neither reaped nor the emulator, by name.
std::string unreapedChildren() {
  std::string found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    const std::string command = stat.substr(open + 1, close - open - 1);
    if (parent == ::getpid() && command != "device_emulator") found += (found.empty() ? "" : ", ") + command;
  }
  return found.empty() ? "none" : found;
}

// The application's side of one run: the packaged runtime loaded as at start-up, the
// selection service over the bundled provider with its data in `applicationSupport`, and
// a main executor the test turns by hand.
class Session {
 public:
  Session(const fs::path& applicationSupport, const fs::path& transcript, fs::path emulatorLog)
      : runtime_(CustomerReaderRuntime::load(TESSALOOM_APP_RESOURCES)),
        provisioning_(std::make_shared<reading::BundledUSBDeviceProvider>(runtime_), applicationSupport, pool_),
        transcript_(transcript),
        emulatorLog_(std::move(emulatorLog)) {}

  void note(const std::string& line) { transcript_ << line << std::endl; }

  // Every request the phone has heard so far.
  void noteEmulatorRequests() {
    std::string line = "the phone heard:";
    for (const std::string& label :
         testing::device_emulator::requestSequence(testing::device_emulator::readLog(emulatorLog_)))
      line += " " + label;
    note(line == "the phone heard:" ? "the phone heard nothing" : line);
  }

  void discover() {
    exec::Result<std::vector<reading::CustomerUSBDevice>> found = run(provisioning_.discoverDevices());
    if (!found.ok()) return note("discover: " + describeReadingError(found.error()));
    std::string line = "discover:";
    for (const reading::CustomerUSBDevice& device : found.value()) line += " " + device.identifier;
    note(found.value().empty() ? "discover: no phone" : line);
  }

  void select(const std::string& identifier) {
    exec::Result<model::DeviceLayoutIdentity> chosen = run(provisioning_.selectDevice(identifier));
    note("select: " + (chosen.ok() ? describe(chosen.value()) : describeReadingError(chosen.error())));
  }

  // Keeps the confirmed identity for the reads that follow.
  void resolve() {
    exec::Result<model::DeviceLayoutIdentity> confirmed = run(provisioning_.resolveSelectedDevice());
    if (confirmed.ok()) identity_ = confirmed.value();
    note("resolve: " + (confirmed.ok() ? describe(confirmed.value()) : describeReadingError(confirmed.error())));
  }

  // The owner's earlier choice, saved without asking the phone; the reads that follow
  // expect it.
  void savedChoice(const model::DeviceLayoutIdentity& identity) {
    provisioning_.saveSelection(identity);
    identity_ = identity;
  }

  // One read through the coordinator, with the reader's time limit lowered to `timeout`
  // when given; notes how it ended and keeps the capture's identifier.
  void read(std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    auto reader = std::make_shared<LiveCustomizationReader>(
        runtime_.liveReaderConfiguration(*identity_, provisioning_.storageDirectory()), pool_);
    if (timeout) reader->timeout = *timeout;
    LiveCustomizationCoordinator coordinator(executor_, pool_, reader);
    coordinator.read();
    if (!executor_.runUntil([&] { return !coordinator.isReading().get(); }, 120s))
      throw std::runtime_error("the read did not end");
    const auto& capture = coordinator.capture().get();
    const auto& error = coordinator.lastError().get();
    if (!capture) {
      note(coordinator.status().get() + ": " +
           (error ? describeReadingError(std::make_exception_ptr(*error)) : std::string("no error")));
      return;
    }
    note(coordinator.status().get());
    const model::AcquisitionProvenance& provenance = *capture->layout.acquisition;
    captures_.push_back(provenance.captureID);
    const fs::path stored = provisioning_.storageDirectory() / reading::kLocalEvidenceFolderName /
                            ("customization-" + provenance.captureID) / "customization.plist";
    note(std::string("capture ") + (fs::is_regular_file(stored) ? "stored" : "missing") + " under LocalEvidence, " +
         *provenance.deviceModel + " " + *provenance.osVersion + " " + *provenance.osBuild);
    for (const std::string& line : describeLayout(capture->layout)) note(line);
    std::string inventory = "inventory:";
    for (const model::InstalledAppInventoryRecordReview& review : capture->inventory->records)
      inventory += " " + review.bundleIdentifier.value_or("?") + "=" + model::rawValue(review.disposition);
    note(inventory);
    // The capture is the one the worker stored, imported again.
    const model::ImportedCustomization again = model::SpringBoardCaptureImporter::importCapture(bytesOfFile(stored));
    note(again.layout == capture->layout ? "capture file imports to the same layout"
                                         : "capture file imports to another layout");
  }

  // Prunes the captures older than the last read's.
  void retainLatest() {
    LiveCustomizationCoordinator coordinator(
        executor_, pool_,
        std::make_shared<LiveCustomizationReader>(
            runtime_.liveReaderConfiguration(*identity_, provisioning_.storageDirectory()), pool_));
    exec::Result<std::vector<std::string>> removed =
        run(coordinator.retainCaptures(captures_.back(), [] { return std::vector<std::string>{}; }));
    std::string line = "pruned:";
    for (const std::string& name : removed.value()) line += " " + describeCapture(name);
    note(line);
  }

  std::string describeCapture(const std::string& folderName) const {
    for (size_t i = 0; i < captures_.size(); ++i)
      if (folderName == "customization-" + captures_[i]) return "capture " + std::to_string(i + 1);
    return folderName;
  }

  fs::path localEvidence() const { return provisioning_.storageDirectory() / reading::kLocalEvidenceFolderName; }

 private:
  template <typename T>
  exec::Result<T> run(exec::Task<T> task) {
    return testing::runToEndWithin(executor_, std::move(task), 120s);
  }

  static std::vector<std::string> describeLayout(const model::Layout& layout) {
    std::map<std::string, const model::Folder*> folders;
    for (const model::Folder& folder : layout.folders) folders[folder.id] = &folder;
    auto item = [&](const model::Item& item) {
      if (item.kind != model::Item::Kind::folder) return item.id;
      const model::Folder* folder = folders.at(item.id);
      std::string text = "folder " + folder->displayName.value_or("") + " [";
      for (const auto& page : folder->pages)
        for (const auto& slot : page) text += (text.back() == '[' ? "" : " ") + slot.value_or("-");
      return text + "]";
    };
    std::vector<std::string> lines;
    std::string dock = "dock:";
    for (const model::Item& docked : *layout.dock) dock += " " + item(docked);
    lines.push_back(dock);
    for (size_t p = 0; p < layout.pages->size(); ++p) {
      std::string page = "page " + std::to_string(p + 1) + ":";
      for (const model::Placement& placement : *(*layout.pages)[p].placements) page += " " + item(placement.item);
      lines.push_back(page);
    }
    return lines;
  }

  CustomerReaderRuntime runtime_;
  exec::ManualExecutor executor_;
  exec::ThreadPool pool_{2};
  CustomerReaderProvisioning provisioning_;
  std::ofstream transcript_;
  fs::path emulatorLog_;
  std::optional<model::DeviceLayoutIdentity> identity_;
  std::vector<std::string> captures_;
};

struct Outcome {
  NamespaceRun run;
  std::vector<std::string> transcript;
  fs::path applicationSupport;
};

// Runs `steps` in a session inside the emulator's namespace, the emulator playing `phone`.
Outcome runSession(const TempDir& dir, const ScenarioBuilder& phone, const std::function<void(Session&)>& steps) {
  Outcome outcome;
  outcome.applicationSupport = dir.path() / "Application Support";
  const fs::path transcript = dir.path() / "transcript";
  outcome.run = testing::device_emulator::runWithEmulatorAtDefaultSocket(phone.build(), dir.path(), [&] {
    try {
      Session session(outcome.applicationSupport, transcript, dir.path() / "emulator-log.jsonl");
      steps(session);
    } catch (const std::exception& e) {
      std::ofstream(transcript, std::ios::app) << "session failed: " << e.what() << std::endl;
      return 1;
    }
    return 0;
  });
  std::ifstream in(transcript);
  for (std::string line; std::getline(in, line);) outcome.transcript.push_back(line);
  return outcome;
}

#define REQUIRE_PACKAGED_WORKERS()                                                        \
  if (!fs::exists(fs::path(TESSALOOM_APP_RESOURCES) / "DeviceBridge/customization.so") || \
      !fs::exists(fs::path(TESSALOOM_APP_RESOURCES) / "DeviceBridge/provisioning.so"))    \
    GTEST_SKIP() << "the worker modules are not built";                                   \
  if (std::string missing = missingWorkerPrerequisite("provisioning"); !missing.empty()) GTEST_SKIP() << missing

const model::DeviceLayoutIdentity EMULATED_PHONE{ScenarioBuilder().udid(), "iPhone18,1", "27.0.1", "25A101"};

// "SelectedDevice.json" once that phone is chosen, byte for byte.
const std::string SELECTION_FILE =
    R"({"identity":{"identifier":"00008150-000A1B2C3D4E5F60","model":"iPhone18,1","osBuild":"25A101",)"
    R"("osVersion":"27.0.1"},"schemaVersion":1})";

TEST(DeviceReadingRun, ChoosingAndConfirmingThePhone) {
  REQUIRE_PACKAGED_WORKERS();
  const std::string udid = EMULATED_PHONE.identifier;
  const std::string chosen = udid + " iPhone18,1 27.0.1 25A101";
  struct Case {
    const char* name;
    std::function<void(ScenarioBuilder&)> phone;
    std::function<void(Session&)> steps;
    std::vector<std::string> transcript;
    // What "SelectedDevice.json" holds afterwards; none when there is no such file.
    std::optional<std::string> selectionFile;
  };
  const Case cases[] = {
      {"no phone connected",
       [](ScenarioBuilder& p) { p.deviceMissing(); },
       [](Session& s) {
         s.resolve();
         s.noteEmulatorRequests();
         s.discover();
         s.savedChoice(EMULATED_PHONE);
         s.resolve();
       },
       {"resolve: selectionRequired", "the phone heard nothing", "discover: no phone",
        "resolve: selectedDeviceUnavailable"},
       SELECTION_FILE},
      {"one phone, chosen and confirmed",
       [](ScenarioBuilder&) {},
       [&](Session& s) {
         s.discover();
         s.select(udid);
         s.resolve();
       },
       {"discover: " + udid, "select: " + chosen, "resolve: " + chosen},
       SELECTION_FILE},
      // Each inspection is one lockdown connection: the update falls between the choice
      // and its confirmation.
      {"a software update after the choice",
       [](ScenarioBuilder& p) { p.softwareUpdate(1, "27.1", "25B55"); },
       [&](Session& s) {
         s.select(udid);
         s.resolve();
       },
       {"select: " + chosen, "resolve: identityChanged"},
       SELECTION_FILE},
      {"Trust not yet answered when choosing",
       [](ScenarioBuilder& p) { p.lockdownError("StartSession", -19); },
       [&](Session& s) { s.select(udid); },
       {"select: trustApprovalRequired (category=transport; stage=lockdown connection; native_code=-19)"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ScenarioBuilder phone;
    c.phone(phone);
    Outcome outcome = runSession(dir, phone, c.steps);
    SKIP_WITHOUT_NAMESPACE(outcome);
    EXPECT_EQ(outcome.run.exitStatus, 0);
    EXPECT_EQ(outcome.transcript, c.transcript);
    const fs::path file = outcome.applicationSupport / "Tessaloom" / "SelectedDevice.json";
    if (!c.selectionFile) {
      EXPECT_FALSE(fs::exists(file));
      continue;
    }
    EXPECT_EQ(testing::readFile(file), *c.selectionFile);
    EXPECT_EQ(modeOf(file), 0600);
  }
}

TEST(DeviceReadingRun, ReadingTheChosenPhone) {
  REQUIRE_PACKAGED_WORKERS();
  const std::string udid = EMULATED_PHONE.identifier;
  TempDir dir;
  Outcome outcome = runSession(dir, phoneToRead(), [&](Session& s) {
    s.select(udid);
    s.resolve();
    s.read();
    s.read();
    s.retainLatest();
  });
  SKIP_WITHOUT_NAMESPACE(outcome);
  EXPECT_EQ(outcome.run.exitStatus, 0);
  const std::vector<std::string> oneRead = {
      "Read complete",
      "capture stored under LocalEvidence, iPhone18,1 27.0.1 25A101",
      "dock: com.example.phone",
      "page 1: com.example.notes folder Tools [com.example.clock] com.example.maps",
      "inventory: com.example.phone=homePresent com.example.notes=homePresent com.example.maps=homePresent "
      "com.example.clock=homePresent com.example.books=unknownUser",
      "capture file imports to the same layout",
  };
  std::vector<std::string> expected = {"select: " + udid + " iPhone18,1 27.0.1 25A101",
                                       "resolve: " + udid + " iPhone18,1 27.0.1 25A101"};
  expected.insert(expected.end(), oneRead.begin(), oneRead.end());
  expected.insert(expected.end(), oneRead.begin(), oneRead.end());
  expected.push_back("pruned: capture 1");
  EXPECT_EQ(outcome.transcript, expected);
  // Only the latest capture is left.
  const fs::path evidence = outcome.applicationSupport / "Tessaloom" / "LocalEvidence";
  EXPECT_EQ(std::distance(fs::directory_iterator(evidence), fs::directory_iterator()), 1);
  EXPECT_EQ(modeOf(evidence), 0700);
}

// Reads of a phone chosen earlier, each failing its own way.
TEST(DeviceReadingRun, ReadFailuresOfTheDevice) {
  REQUIRE_PACKAGED_WORKERS();
  struct Case {
    const char* name;
    std::function<void(ScenarioBuilder&)> phone;
    std::optional<std::chrono::milliseconds> timeout;
    std::vector<std::string> transcript;
  };
  const Case cases[] = {
      {"a locked phone",
       [](ScenarioBuilder& p) { p.lockdownError("StartSession", -17); },
       std::nullopt,
       {"Read failed: deviceLocked (category=transport; stage=lockdown connection; native_code=-17)",
        "unreaped children: none"}},
      {"Trust not yet answered",
       [](ScenarioBuilder& p) { p.lockdownError("StartSession", -19); },
       std::nullopt,
       {"Read failed: trustApprovalRequired (category=transport; stage=lockdown connection; native_code=-19)",
        "unreaped children: none"}},
      // The worker is ended at the reader's lowered limit; like every other, it has been
      // reaped when the read returns.
      {"a phone that stops answering",
       [](ScenarioBuilder& p) { p.stallAt("springboard.getIconState"); },
       3s,
       {"Read failed: readTimedOut (category=timeout)", "unreaped children: none"}},
      // The phone reports another build than the one chosen: the read worker refuses it
      // before storing a capture.
      {"a software update since the choice",
       [](ScenarioBuilder& p) { p.softwareUpdate(0, "27.1", "25B55"); },
       std::nullopt,
       {"Read failed: deviceIdentityNeedsReview (category=configuration; stage=device identity)",
        "unreaped children: none"}},
      // The read worker holds the phone to the exact identifier it was given.
      {"lockdown spelling the identifier in lower case",
       [](ScenarioBuilder& p) { p.lockdownUniqueDeviceID(lowerCase(p.udid())); },
       std::nullopt,
       {"Read failed: deviceIdentityNeedsReview (category=configuration; stage=device identity)",
        "unreaped children: none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ScenarioBuilder phone;
    c.phone(phone);
    Outcome outcome = runSession(dir, phone, [&](Session& s) {
      s.savedChoice(EMULATED_PHONE);
      s.read(c.timeout);
      s.note("unreaped children: " + unreapedChildren());
    });
    SKIP_WITHOUT_NAMESPACE(outcome);
    EXPECT_EQ(outcome.run.exitStatus, 0);
    EXPECT_EQ(outcome.transcript, c.transcript);
    const fs::path evidence = outcome.applicationSupport / "Tessaloom" / "LocalEvidence";
    EXPECT_TRUE(fs::is_empty(evidence));
  }
}

}  // namespace
}  // namespace tessaloom::e2e
