// The application's apply transport end to end: this build's packaged runtime
// (Tessaloom.app/Contents/Resources), the real gridcommit started by the real runner, and
// the device emulator at the default usbmuxd socket playing the phone a 4 x 6 capture was
// read from. A session inside the emulator's namespace approves an encoded proposal of
// that capture, reads the phone afresh, writes and reads back on a manual executor, and
// writes one transcript line a step, which the test compares.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ApplySessionRun.h"
#include "TessaloomLayout/apply/DedicatedModernApplyTransport.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/reading/CustomerReaderRuntime.h"
#include "TessaloomLayout/reading/DedicatedApplyPreflightFailure.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "WorkerRunSupport.h"
#include "platform/exec/ManualExecutor.h"
#include "platform/exec/Task.h"
#include "test-support/ApplyProposalFixtures.h"
#include "test-support/CapturedLayoutFixtures.h"
#include "test-support/TaskRunning.h"

namespace tessaloom::e2e {
namespace {

using namespace std::chrono_literals;
using apply::DedicatedModernApplyTransport;
using reading::CustomerReaderRuntime;
using reading::DedicatedLayoutBridgeError;

// The proposal is built on the first call and kept in a function-local static, so later calls
// share it, and references into it, such as the one capturedPhone() returns, stay valid until the
// program ends.
const testing::ApplyProposal& appMove() {
  static const testing::ApplyProposal proposal = testing::applyProposal("app move");
  return proposal;
}

const model::DeviceLayoutIdentity& capturedPhone() { return appMove().home.state.identity; }

// One line for an error a step ended with.
std::string describeError(const std::exception_ptr& error) {
  // Rethrowing is the way to get the error's type back from the pointer. Handlers are tried from
  // top to bottom, so the std::exception one has to stay last; placed higher, it would take the
  // typed errors and their details would be lost.
  try {
    std::rethrow_exception(error);
  } catch (const DedicatedLayoutBridgeError& e) {
    // The case name comes first and the reason, when there is one, follows after a space: a
    // mismatch in the icon order reads "stateMismatch homeScreen", and an error without a reason
    // is its case name alone.
    std::string text = reading::caseName(e.errorCase());
    if (auto reason = e.reason()) text += std::string(" ") + reading::rawValue(*reason);
    return text;
  } catch (const reading::DedicatedApplyPreflightFailure& e) {
    return "preflight (" + reading::readFailureReceiptLine(e.diagnostic()) + ") " + e.what();
  } catch (const model::ApplyRecoveryError& e) {
    return std::string("ApplyRecoveryError ") + e.what();
  } catch (const std::exception& e) {
    // No expected transcript contains this prefix, so an error of an unforeseen type fails the
    // comparison and shows its message there.
    return std::string("unexpected error: ") + e.what();
  }
}

// Three answers, not two: an empty optional means it is not known whether the setter was reached,
// which must not be read as false. The value is looked at only after that check.
std::string describeInvocation(std::optional<bool> confirmed) {
  if (!confirmed) return "invocation unknown";
  return *confirmed ? "invocation confirmed" : "not invoked";
}

// The application's side: the transport built as the application builds it over this
// build's packaged runtime, and a main executor the session turns by hand.
class Session {
 public:
  // Loading the runtime or building the transport can throw before the transcript is opened. The
  // error then leaves the constructor, and runApplySession writes it as the "session failed" line.
  explicit Session(const fs::path& transcript)
      : runtime_(CustomerReaderRuntime::load(TESSALOOM_APP_RESOURCES)),
        transport_(runtime_.applyHelperURL(), runtime_.liveReaderConfiguration(capturedPhone(), "/nonexistent/reader"),
                   true, {}),
        transcript_(transcript) {}

  // std::endl flushes, so the steps finished so far are in the file even if the process ends
  // abruptly in a later one.
  void note(const std::string& line) { transcript_ << line << std::endl; }

  // Approval returns its answer directly and needs no turn of the executor. It is given the
  // captured state and the proposal, not a reading from the phone, so it says yes even in the
  // cases where the phone has changed since.
  void approve() {
    note(std::string("approve: ") + (transport_.approve(appMove().home.state, appMove().proposal) ? "yes" : "no"));
  }

  // Reads the phone through the transport and names the result by what it matches: the captured
  // order, the order expected after the write, or neither.
  void freshRead() {
    exec::Result<model::DeviceLayoutState> read = run(transport_.freshRead(capturedPhone()));
    // A failed read ends the step here with its error as the line, so the code below has a state
    // to work with.
    if (!read.ok()) return note("fresh read: " + describeError(read.error()));
    const std::vector<uint8_t>& icons = read.value().iconState.vector();
    // The transport's own comparison decides, not equality of bytes, so the transcript follows the
    // same idea of "same order" as the transport. The original is tried first; a proposal whose
    // expected order equalled the capture would be reported as "original".
    if (transport_.iconStatesMatch(icons, appMove().home.state.iconState.vector())) return note("fresh read: original");
    note(transport_.iconStatesMatch(icons, appMove().proposal.expectedReturnedOrder) ? "fresh read: expected order"
                                                                                     : "fresh read: another state");
  }

  // What is sent and what is later compared are separate fields of the proposal: modernWirePayload
  // goes to the phone here, and expectedReturnedOrder is what freshRead() looks for afterwards.
  void write() {
    exec::Result<void> written = run(transport_.write(appMove().proposal.modernWirePayload, capturedPhone()));
    // The invocation is noted after failures too, because an error alone does not tell whether the
    // phone may have been changed. A good write gives "write: done, invocation confirmed".
    note("write: " + (written.ok() ? std::string("done") : describeError(written.error())) + ", " +
         describeInvocation(transport_.confirmedWriteInvocation()));
  }

 private:
  // Makes an asynchronous step look synchronous: the executor is turned on this thread until the
  // task ends or the 120 s limit is reached. The steps therefore run strictly one after another,
  // in the order the test calls them.
  template <typename T>
  exec::Result<T> run(exec::Task<T> task) {
    return testing::runToEndWithin(executor_, std::move(task), 120s);
  }

  // The declaration order matters. The transport's initializer reads runtime_, so runtime_ must be
  // built first; and members are destroyed in reverse, so the transport goes before the executor
  // that ran its tasks.
  CustomerReaderRuntime runtime_;
  exec::ManualExecutor executor_;
  DedicatedModernApplyTransport transport_;
  std::ofstream transcript_;
};

using Outcome = ApplySessionOutcome;

Outcome runSession(const TempDir& dir, const ScenarioBuilder& phone, const std::function<void(Session&)>& steps) {
  return runApplySession(
      dir, phone,
      [&](const fs::path& transcript) {
        // The Session is built inside the callback, so its constructor already runs with the
        // emulator in place and its errors are reported like those of a step. When a step throws,
        // unwinding closes the transcript before runApplySession appends to it.
        Session session(transcript);
        steps(session);
      },
      describeError);
}

// The installed-app records of every app on the capture's Home Screen, and `more`.
plist::Array inventoryOfTheCapture(std::initializer_list<const char*> more = {}) {
  // The identifier serves as the name as well.
  auto record = [](const char* id) { return plist::Value(inventoryRecord(id, id)); };
  plist::Array records;
  // These identifiers repeat those of the "app move" fixture's Home Screen: four in the Dock and
  // ten elsewhere. A change to the fixture's apps has to be made here too.
  for (const char* id : {"app.dock.a", "app.dock.b", "app.dock.c", "app.dock.d", "app.a1", "app.a2", "app.a3", "app.b1",
                         "app.b2", "app.c1", "app.c2", "app.g1", "app.g2", "app.d1"})
    records.push_back(record(id));
  // Extra apps go after the fixed fourteen, so {"app.new"} gives fifteen records with the first
  // fourteen unchanged.
  for (const char* id : more) records.push_back(record(id));
  return records;
}

// The emulator's phone as the capture saw it.
ScenarioBuilder capturedPhoneScenario() {
  // Identity, icon state and metrics come from the same captured state that the session approves.
  // That is why an unmodified scenario reads back as "original"; a test then alters just the part
  // it is about.
  const model::DeviceLayoutState& state = appMove().home.state;
  ScenarioBuilder phone;
  phone.udid(state.identity.identifier)
      .identityValue("ProductType", state.identity.model)
      .identityValue("ProductVersion", state.identity.osVersion)
      .identityValue("BuildVersion", state.identity.osBuild)
      .iconState(plist::read(state.iconState.vector()))
      .metrics(plist::read(state.metrics.vector()))
      .inventory(inventoryOfTheCapture());
  return phone;
}

// This has to be a macro because GTEST_SKIP returns from the function it stands in, which must be
// the test itself. It expands to two statements and leaves the last semicolon to the caller, so it
// cannot be the body of an if without braces.
#define REQUIRE_PACKAGED_APPLY_WORKER()                                              \
  if (!fs::exists(fs::path(TESSALOOM_APP_RESOURCES) / "DeviceBridge/gridcommit.so")) \
    GTEST_SKIP() << "the worker modules are not built";                              \
  if (std::string missing = missingWorkerPrerequisite("gridcommit"); !missing.empty()) GTEST_SKIP() << missing

// The second read on either side of the write must give the same answer as the first, so a read
// that disturbed the phone or the transport's state would show up in the transcript.
TEST(ApplyTransportRun, AnApprovedAppMoveIsWrittenAndReadsBackInTheExpectedOrder) {
  REQUIRE_PACKAGED_APPLY_WORKER();
  TempDir dir;
  Outcome outcome = runSession(dir, capturedPhoneScenario(), [](Session& s) {
    s.approve();
    s.freshRead();
    s.freshRead();
    s.write();
    s.freshRead();
    s.freshRead();
  });
  // Whether the namespace could be set up is known from the outcome, so this check follows the run
  // and must precede the expectations.
  SKIP_WITHOUT_NAMESPACE(outcome);
  EXPECT_EQ(outcome.run.exitStatus, 0);
  EXPECT_EQ(outcome.transcript, (std::vector<std::string>{"approve: yes", "fresh read: original",
                                                          "fresh read: original", "write: done, invocation confirmed",
                                                          "fresh read: expected order", "fresh read: expected order"}));
  // Counted in the emulator's log, so it is the phone's side of the story: one write arrived,
  // whatever the transport reported about itself.
  EXPECT_EQ(testing::device_emulator::writesOf(outcome.log).size(), 1u);
  EXPECT_EQ(outcome.standardError, "");
}

// The two fresh reads use lockdown sessions 1 to 4, so the error set for the fifth StartSession
// meets the first session of write(). A different number of sessions per read would move the
// failure to another step.
TEST(ApplyTransportRun, ALockedPhoneStopsTheWriteBeforeItsSetter) {
  REQUIRE_PACKAGED_APPLY_WORKER();
  TempDir dir;
  ScenarioBuilder phone = capturedPhoneScenario();
  // Each fresh read opens two lockdown sessions; the write's own first read is locked out.
  phone.lockdownError("StartSession", -17, 5);
  Outcome outcome = runSession(dir, phone, [](Session& s) {
    s.approve();
    s.freshRead();
    s.freshRead();
    s.write();
  });
  SKIP_WITHOUT_NAMESPACE(outcome);
  // The failed write is an ordinary transcript line, not an escaped error, so the session still
  // ends with 0.
  EXPECT_EQ(outcome.run.exitStatus, 0);
  EXPECT_EQ(outcome.transcript,
            (std::vector<std::string>{
                "approve: yes", "fresh read: original", "fresh read: original",
                "write: preflight (category=device_locked; stage=lockdown connection; native_code=-17) Your iPhone is "
                "locked. Unlock it, keep it connected, then choose Apply again. Your draft is kept. No change was "
                "made to your iPhone., not invoked"}));
  // The transport's "not invoked" is checked against the phone's log, which must hold no write.
  EXPECT_TRUE(testing::device_emulator::writesOf(outcome.log).empty());
}

TEST(ApplyTransportRun, APhoneChangedSinceTheCaptureIsAStateMismatch) {
  REQUIRE_PACKAGED_APPLY_WORKER();
  struct Case {
    const char* name;
    std::function<void(ScenarioBuilder&)> change;
    std::vector<std::string> transcript;
    std::string standardError;
  };
  // Each case disturbs one of the things a fresh read compares, so the reason in the transcript
  // and on standard error must name that part and no other.
  const Case cases[] = {
      {"an app moved by hand",
       [](ScenarioBuilder& p) {
         // plist::read makes a new value, so the shared fixture stays as it was. Swapping the
         // first two entries of list 1, the one after the Dock, changes the order but not the set
         // of apps, which keeps the inventory comparison out of it.
         plist::Value state = plist::read(appMove().home.state.iconState.vector());
         plist::Array& page0 = *(*state.asArray())[1].asArray();
         std::swap(page0[0], page0[1]);
         p.iconState(state);
       },
       {"approve: yes", "fresh read: stateMismatch homeScreen"},
       "Tessaloom Apply state mismatch: homeScreen.\n"},
      {"an app installed between the reads",
       [](ScenarioBuilder& p) { p.laterInventory(inventoryOfTheCapture({"app.new"}), 2); },
       {"approve: yes", "fresh read: original", "fresh read: stateMismatch installedApps"},
       "Tessaloom Apply state mismatch: installedApps.\n"},
      {"another screen geometry",
       [](ScenarioBuilder& p) {
         // Only the folder column count differs; the icons and the inventory still match the
         // capture.
         plist::Value metrics = plist::read(appMove().home.state.metrics.vector());
         metrics.asDictionary()->set("homeScreenFolderColumns", plist::Value::integer(3));
         p.metrics(metrics);
       },
       {"approve: yes", "fresh read: stateMismatch screenGeometry"},
       "Tessaloom Apply state mismatch: screenGeometry.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder per case keeps one case's transcript and emulator log out of the next.
    TempDir dir;
    ScenarioBuilder phone = capturedPhoneScenario();
    c.change(phone);
    // As many reads as the transcript shows: the last one reports the mismatch.
    Outcome outcome = runSession(dir, phone, [&c](Session& s) {
      s.approve();
      // Counting starts at 1 because the first transcript line belongs to approve(): two expected
      // lines mean one read, three mean two.
      for (size_t read = 1; read < c.transcript.size(); ++read) s.freshRead();
    });
    SKIP_WITHOUT_NAMESPACE(outcome);
    EXPECT_EQ(outcome.run.exitStatus, 0);
    EXPECT_EQ(outcome.transcript, c.transcript);
    EXPECT_EQ(outcome.standardError, c.standardError);
  }
}

TEST(ApplyTransportRun, OneChangedByteInAPinnedModuleRefusesTheTransport) {
  REQUIRE_PACKAGED_APPLY_WORKER();
  // Beside the program: a copy in the system's temporary folder would not be trusted.
  TempDir dir = TempDir::besideProgram();
  const fs::path contents = dir.path() / "Tessaloom.app" / "Contents";
  fs::create_directories(contents);
  // The whole Contents folder is copied so that the module can be altered without touching the
  // build's own package.
  fs::copy(fs::path(TESSALOOM_APP_RESOURCES).parent_path(), contents, fs::copy_options::recursive);
  const fs::path resources = contents / "Resources";
  const model::DeviceLayoutIdentity& phone = capturedPhone();
  {
    // The control: the untouched copy must be accepted, otherwise the refusal below could come
    // from the copying and not from the changed byte.
    const CustomerReaderRuntime runtime = CustomerReaderRuntime::load(resources);
    EXPECT_NO_THROW(DedicatedModernApplyTransport(
        runtime.applyHelperURL(), runtime.liveReaderConfiguration(phone, "/nonexistent/reader"), true, {}));
  }
  // Runtime and configuration are loaded while the module is still intact. The refusal must
  // therefore come from the transport's constructor, and an error from loading cannot be mistaken
  // for it.
  const CustomerReaderRuntime runtime = CustomerReaderRuntime::load(resources);
  const reading::LiveCustomizationReaderConfiguration configuration =
      runtime.liveReaderConfiguration(phone, "/nonexistent/reader");
  const fs::path module = resources / "DeviceBridge" / "gridscribe.so";
  std::vector<uint8_t> bytes = bytesOfFile(module);
  // XOR with 1 flips the lowest bit, so the middle byte is sure to differ while the file keeps its
  // length.
  bytes[bytes.size() / 2] ^= 0x01;
  // The mode is taken before the file is removed and put back on the new one, so that the content,
  // not the permissions, is what differs from the accepted copy.
  const mode_t mode = static_cast<mode_t>(modeOf(module));
  fs::remove(module);
  writePrivateFile(module, bytes);
  fs::permissions(module, static_cast<fs::perms>(mode), fs::perm_options::replace);
  try {
    DedicatedModernApplyTransport(runtime.applyHelperURL(), configuration, true, {});
    ADD_FAILURE() << "the transport was built";
  } catch (const DedicatedLayoutBridgeError& e) {
    EXPECT_EQ(e.errorCase(), reading::DedicatedLayoutBridgeErrorCase::invalidSetup);
  }
}

}  // namespace
}  // namespace tessaloom::e2e
