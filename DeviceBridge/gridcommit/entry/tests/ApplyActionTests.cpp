// The Apply on the simulated phone: the reads and the write a run makes, and the response
// each failure ends in.
#include "DeviceBridge/gridcommit/entry/apply_action.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceBridge/common/errors.h"
#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridscribe/module_constants.h"
#include "DeviceBridge/transport/customization_read.h"
#include "DeviceBridge/transport/transport_error.h"
#include "test-support/ApplyRequestFixtures.h"
#include "test-support/AuthoredTargetFixtures.h"
#include "test-support/InventoryFixtures.h"
#include "test-support/SimulatedPhone.h"

namespace tessaloom::gridcommit {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;
using tessaloom::testing::SimulatedPhone;

// Paths that run() hands to apply_action and that reach the read and session parts. The parts the
// harness installs pass phone.factory() along with them, so the runs talk to the simulated phone.
// The test of the default parts uses its own nonexistent paths instead.
const common::LibraryPaths LIBRARIES = {
    {"imobiledevice", "/usr/lib/x86_64-linux-gnu/libimobiledevice-1.0.so.6"},
    {"usbmuxd", "/usr/lib/x86_64-linux-gnu/libusbmuxd-2.0.so.6"},
    {"plist", "/usr/lib/x86_64-linux-gnu/libplist-2.0.so.3"},
};

// The simulated phone showing the fixture request's baseline, with every part of the
// Apply counted as it is used. The parts run the real transport read, gridscribe session
// and immediate reader on that phone unless a test replaces them.
struct Harness {
  // The parts below capture this, and options.invocation points at a member, so a Harness has to
  // stay where it was built: a copy would go on counting into the first one. Home state, metrics
  // and inventory are set together because the fresh read is checked against the baseline in the
  // request, which holds all three.
  Harness() {
    phone.homeStates = {tessaloom::testing::applyBaselineState()};
    phone.metrics = tessaloom::testing::applyMetrics();
    phone.inventories = {tessaloom::testing::applyInventory()};
    options.read_fn = [this](const std::string& udid, const common::LibraryPaths& libraries, int64_t icon_limit,
                             bool include_installed_apps) {
      // Counted before the read, so a read that throws still counts. With new_lockdown failing on
      // its second call, the first read succeeds, the second throws and fullReads ends at 2.
      ++fullReads;
      Value envelope(
          transport::read_customization(udid, libraries, icon_limit, include_installed_apps, phone.factory()));
      // The hook runs after a successful read and gets the envelope by reference, so a test can
      // alter what the worker sees or throw in place of the result.
      if (readHook) readHook(fullReads, envelope);
      return envelope;
    };
    options.session_factory = [this](const std::string& udid, const common::LibraryPaths& libraries,
                                     const Dictionary& profile, const gridscribe::SessionBlock& block) {
      // Counted before the session opens, so a session that fails to open is still seen as one
      // attempt: the start_session case expects 1 session and 0 immediate reads.
      ++sessions;
      gridscribe::detail::with_guarded_sb_session(udid, libraries, profile, block, phone.factory());
    };
    options.immediate_read = [this](transport::NativeBridge& native, const transport::detail::VoidCell& springboard) {
      // A set hook replaces the read completely, so the phone logs no icon_state call for it. This
      // differs from readHook, which runs on top of the real read. The count goes up first, so an
      // interrupted immediate read is counted too.
      ++immediateReads;
      if (immediateHook) return immediateHook(immediateReads);
      return immediate_home_state(native, springboard);
    };
    options.invocation = &invocation;
  }

  // Identifier, model and OS version come from the simulated device, as the command line would
  // supply them. The default request is built anew for each call, so no test can change the
  // request of another.
  Dictionary run(const Value& request = Value(tessaloom::testing::makeApplyRequest())) {
    const auto device = tessaloom::testing::simulatedPhoneDevice();
    return apply_action(request, device.identifier, device.model, device.osVersion, LIBRARIES, options);
  }
  // Taken from the phone's own call log rather than from a replaced part, so it shows what reached
  // the native call, including calls scripted to fail or throw.
  int setterCalls() const {
    return static_cast<int>(std::count(phone.calls.begin(), phone.calls.end(), "sbservices_set_icon_state"));
  }

  SimulatedPhone phone;
  ApplyActionOptions options;
  // Filled in by apply_action through options.invocation. It lets a test see whether the write was
  // reached and with what code, apart from the response. Left at its default, it shows that no
  // write was recorded.
  Invocation invocation;
  int fullReads = 0;
  int sessions = 0;
  int immediateReads = 0;
  // Both hooks get the number of the read starting from 1, since the counter is raised before the
  // hook is called.
  std::function<void(int read, Value& envelope)> readHook;
  std::function<Value(int read)> immediateHook;
};

// Builds the expected response. Keys must be added in the order the worker uses, because
// sameResponse compares the order as well: sendReturnCode and preflightFailure follow the four
// fixed keys.
Dictionary response(const char* status, bool writeInvoked, std::optional<int64_t> code = std::nullopt,
                    std::optional<Dictionary> preflight = std::nullopt) {
  Dictionary d{{"schemaVersion", Value::integer(1)},
               {"action", Value("apply")},
               {"status", Value(status)},
               {"writeInvoked", Value(writeInvoked)}};
  // An absent code leaves the key out; it is not written as 0. A setter that throws or returns a
  // boolean gives no code, while one that returned 0 before cleanup failed gives 0.
  if (code) d.set("sendReturnCode", Value::integer(*code));
  if (preflight) d.set("preflightFailure", Value(*preflight));
  return d;
}

// The record of a failure that is neither a transport error nor a finding of change. It holds no
// stage or native code, so nothing of the error's own text reaches the response.
const Dictionary kInternal{{"category", Value("internal")}};

// The record of a phone the worker's own checks found changed at `stage`.
Dictionary changedAt(const char* stage) {
  return Dictionary{{"category", Value("state_changed")}, {"stage", Value(stage)}};
}

std::string xml(const Dictionary& d) {
  // The text lists the keys as the dictionary holds them, which is what lets sameResponse notice a
  // different order.
  const std::vector<uint8_t> bytes = common::plistlib::dumps(Value(d), common::plistlib::Fmt::xml, false);
  return {bytes.begin(), bytes.end()};
}

// Equal values with the keys in the same order.
::testing::AssertionResult sameResponse(const Dictionary& actual, const Dictionary& expected) {
  // Comparing the XML also separates types, since an integer 0 and a false are written as
  // different elements. A failure can then print both texts.
  if (xml(actual) == xml(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "response\n" << xml(actual) << "expected\n" << xml(expected);
}

// The complete successful run, which also fixes the call numbers that the failure table relies on.
// Each full read opens and closes its own phone session and reads the Home state twice. So the
// third start_session or free_sb belongs to the guarded session, and the fifth icon_state is the
// first immediate read.
TEST(ApplyAction, DispatchesAfterTwoFullReadsAndTwoImmediateReads) {
  Harness h;
  EXPECT_TRUE(sameResponse(h.run(), response("setter-dispatched", true, 0)));
  EXPECT_EQ(h.fullReads, 2);
  EXPECT_EQ(h.sessions, 1);
  EXPECT_EQ(h.immediateReads, 2);
  EXPECT_EQ(h.setterCalls(), 1);
  // The separate record must agree with the response: the write was invoked and returned 0.
  EXPECT_EQ(h.invocation, (Invocation{true, 0}));
  ASSERT_EQ(h.phone.writtenStates.size(), 1u);
  // The state written is the request's modern layout, compared with types, so an integer that
  // became a boolean or a real would not pass.
  EXPECT_TRUE(common::typed_equal(h.phone.writtenStates[0], tessaloom::testing::ApplyRequestParts{}.modern));
  EXPECT_TRUE(h.phone.misuse.empty());
  EXPECT_TRUE(h.phone.openHandles().empty());
  // The full reads come before the session; only the guards and the write run inside it.
  const auto& calls = h.phone.calls;
  // Splits the call log at the write. Had there been no such call, the iterator would be the end
  // and both counts would cover the wrong part, so the setter count above is checked first.
  const auto setter = std::find(calls.begin(), calls.end(), "sbservices_set_icon_state");
  EXPECT_EQ(std::count(calls.begin(), setter, "icon_state"), 6);  // 2 per full read, then 2 guards
  // Nothing reads the Home state back after the write. That is why the status claims a dispatch
  // and says nothing about the resulting layout.
  EXPECT_EQ(std::count(setter, calls.end(), "icon_state"), 0);
}

TEST(ApplyAction, WithTheDefaultPartsGoesNoFurtherThanTheMissingLibraries) {
  // The real read on libraries that do not exist fails as a read; nothing is written.
  const auto device = tessaloom::testing::simulatedPhoneDevice();
  const common::LibraryPaths missing = {{"imobiledevice", "/nonexistent/libimobiledevice-1.0.so.6"},
                                        {"usbmuxd", "/nonexistent/libusbmuxd-2.0.so.6"},
                                        {"plist", "/nonexistent/libplist-2.0.so.3"}};
  Invocation invocation;
  // The read, session and immediate-read parts stay unset, so apply_action has to use its
  // defaults. Only the invocation record is connected.
  ApplyActionOptions options;
  options.invocation = &invocation;
  const Dictionary answer = apply_action(Value(tessaloom::testing::makeApplyRequest()), device.identifier, device.model,
                                         device.osVersion, missing, options);
  EXPECT_EQ(*answer.find("status")->asString(), "preflight-failed");
  // A failed read leaves the record at its default, which shows that the write was not reached.
  EXPECT_EQ(invocation, Invocation{});
}

// One failure scripted on the harness, the response it ends in and how far the run got.
struct OutcomeCase {
  const char* name;
  std::function<void(Harness&)> script;
  Dictionary expected;
  // The four counts show where the run stopped. A transport error in the second full read gives 2,
  // 0, 0, 0; a setter that returned -1 gives 2, 1, 2, 1, because by then every step had run.
  int fullReads;
  int sessions;
  int immediateReads;
  int setterCalls;
};

// The setter call divides the outcomes. Before it, a failure is preflight-failed with writeInvoked
// false, and the caller knows nothing was written. Once it has been called, a failure is
// setter-result-uncertain with writeInvoked true, even if the setter returned 0 and only the
// cleanup failed, because the phone may already hold the new layout.
TEST(ApplyAction, EveryFailureEndsInTheResponseItsMomentAllows) {
  const Value baseline = tessaloom::testing::applyBaselineState();
  const Value changed = tessaloom::testing::applyExpectedState();
  // Some scripts capture baseline and changed by reference, so those two must be declared before
  // the table and outlive it. The number given to phone.on picks which call fails: new_lockdown 2
  // hits the second full read, while start_session 3 passes both reads and hits the guarded
  // session.
  const std::vector<OutcomeCase> cases = {
      {"setter returns -1", [](Harness& h) { h.phone.on("sbservices_set_icon_state").returns(int64_t{-1}); },
       response("setter-result-uncertain", true, -1), 2, 1, 2, 1},
      {"setter raises",
       [](Harness& h) { h.phone.on("sbservices_set_icon_state").throwsError(std::runtime_error("gone")); },
       response("setter-result-uncertain", true), 2, 1, 2, 1},
      {"setter returns a non-integer", [](Harness& h) { h.phone.on("sbservices_set_icon_state").returns(true); },
       response("setter-result-uncertain", true), 2, 1, 2, 1},
      {"session cleanup fails after the setter returned 0",
       [](Harness& h) { h.phone.on("free_sb", 3).returns(int64_t{1}); }, response("setter-result-uncertain", true, 0),
       2, 1, 2, 1},
      {"plist free fails after the setter returned 0",
       [](Harness& h) { h.phone.on("plist_free").throwsError(std::runtime_error("x")); },
       response("setter-result-uncertain", true, 0), 2, 1, 2, 1},
      {"transport error in the second fresh read",
       [](Harness& h) { h.phone.on("new_lockdown", 2).returns(int64_t{-17}); },
       response("preflight-failed", false, std::nullopt,
                Dictionary{{"category", Value("device_locked")},
                           {"stage", Value("lockdown connection")},
                           {"nativeCode", Value::integer(-17)}}),
       2, 0, 0, 0},
      {"fresh read fails otherwise",
       [](Harness& h) {
         h.readHook = [](int read, Value&) {
           // Throws although the phone itself answered. The run ends here, so the count stays at 1
           // and no second read is tried.
           if (read == 1) throw std::runtime_error("read");
         };
       },
       response("preflight-failed", false, std::nullopt, kInternal), 1, 0, 0, 0},
      {"fresh read interrupted", [](Harness& h) { h.readHook = [](int, Value&) { throw common::Interruption(130); }; },
       response("preflight-failed", false, std::nullopt, kInternal), 1, 0, 0, 0},
      // A phone found changed by the worker's own checks says so, under the check's stage.
      {"fresh read that differs from the baseline", [&](Harness& h) { h.phone.homeStates = {changed}; },
       response("preflight-failed", false, std::nullopt, changedAt("layout consistency")), 1, 0, 0, 0},
      {"fresh reads that differ in an unchecked metadata value",
       [](Harness& h) {
         // Gives each read its own value, 1 and then 2, under a metadata key that the baseline
         // check ignores. Each read therefore passes by itself, and only the comparison of the two
         // finds the difference, before a session is opened.
         h.readHook = [](int read, Value& envelope) {
           Dictionary& fields = *envelope.asDictionary();
           // The metadata is copied, changed and set back, so the envelope's other keys and their
           // order stay as the phone gave them.
           Dictionary metadata = *fields.find("metadata")->asDictionary();
           metadata.set("probe", Value::integer(read));
           fields.set("metadata", Value(std::move(metadata)));
         };
       },
       response("preflight-failed", false, std::nullopt, changedAt("device metadata consistency")), 2, 0, 0, 0},
      // Inside the session, whose own error replaces the finding on its way out.
      {"Home state changes between the immediate reads",
       [&](Harness& h) { h.immediateHook = [&](int read) { return read == 1 ? baseline : changed; }; },
       response("preflight-failed", false, std::nullopt, changedAt("layout consistency")), 2, 1, 2, 0},
      // The session's own failures at the phone keep their stage and native code.
      {"immediate read fails at the transport",
       [](Harness& h) { h.phone.on("icon_state", 5).throwsTransport("icon-state read", -17); },
       response("preflight-failed", false, std::nullopt,
                Dictionary{{"category", Value("transport")},
                           {"stage", Value("icon-state read")},
                           {"nativeCode", Value::integer(-17)}}),
       2, 1, 1, 0},
      {"immediate read interrupted",
       [](Harness& h) { h.immediateHook = [](int) -> Value { throw common::Interruption(130); }; },
       response("preflight-failed", false, std::nullopt, kInternal), 2, 1, 1, 0},
      {"identity check raises",
       [](Harness& h) { h.options.verify_identity = [](auto&&...) { throw gridscribe::BridgeError("changed"); }; },
       response("preflight-failed", false, std::nullopt, kInternal), 2, 1, 2, 0},
      {"session fails to open at the transport: a locked phone",
       [](Harness& h) { h.phone.on("start_session", 3).returns(int64_t{-17}); },
       response("preflight-failed", false, std::nullopt,
                Dictionary{{"category", Value("device_locked")},
                           {"stage", Value("existing trusted session")},
                           {"nativeCode", Value::integer(-17)}}),
       2, 1, 0, 0},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new phone, script and set of counters for each case. A failure scripted for one case must
    // not stay in force in the next, and the call numbers must start from 1 again.
    Harness h;
    c.script(h);
    Dictionary answer;
    // Every case in the table has to end in a returned response. An exception would leave the
    // caller without the writeInvoked answer, so it stops the test at once.
    ASSERT_NO_THROW(answer = h.run());
    EXPECT_TRUE(sameResponse(answer, c.expected));
    EXPECT_EQ(h.fullReads, c.fullReads);
    EXPECT_EQ(h.sessions, c.sessions);
    EXPECT_EQ(h.immediateReads, c.immediateReads);
    EXPECT_EQ(h.setterCalls(), c.setterCalls);
    // Every session handle is released; a plist whose free failed stays behind.
    for (const std::string& open : h.phone.openHandles()) EXPECT_EQ(open, "plist");
  }
}

// The authored target runs the same guarded write once the flag admits it.
TEST(ApplyAction, WritesTheCanonicalAuthoredTargetOnceWithTheFlag) {
  Harness h;
  // Baseline state and inventory are replaced as a pair to match the authored request. With the
  // default phone the first full read would differ from the request's baseline and the run would
  // end before the write.
  h.phone.homeStates = {tessaloom::testing::authoredBaselineState()};
  h.phone.inventories = {tessaloom::testing::authoredInventory()};
  // Without this flag the same request is refused before any read, as the refusal test below
  // shows.
  h.options.authored_target_apply_profile = true;
  Dictionary answer;
  ASSERT_NO_THROW(answer = h.run(Value(tessaloom::testing::makeAuthoredTargetRequest())));
  EXPECT_TRUE(sameResponse(answer, response("setter-dispatched", true, 0)));
  EXPECT_EQ(h.fullReads, 2);
  EXPECT_EQ(h.immediateReads, 2);
  EXPECT_EQ(h.setterCalls(), 1);
}

// A request that cannot be accepted is reported by an exception, not by a response with a status
// as phone failures are. The zero read count shows that the request is judged before the phone is
// touched.
TEST(ApplyAction, RefusalsOfTheRequestRaiseBeforeAnyRead) {
  // The request is a function, so each one is built inside the loop, under the trace that names
  // its case.
  const struct {
    const char* name;
    std::function<Value()> request;
    bool authored;
  } cases[] = {
      {"unsupported schema",
       [] {
         Dictionary request = tessaloom::testing::makeApplyRequest();
         request.set("schemaVersion", Value::integer(2));
         return Value(request);
       },
       false},
      {"Library gate of the authored-target flag",
       [] {
         // Starts from the ordinary parts and adds one inventory record named Library, then builds
         // the request again from them. The flag is on for this case, so the refusal does not come
         // from a missing flag.
         tessaloom::testing::ApplyRequestParts parts;
         Array inventory = *parts.inventory.asArray();
         inventory.push_back(Value(tessaloom::testing::makeInventoryRecord("com.example.library", "Library")));
         parts.inventory = Value(inventory);
         return Value(tessaloom::testing::makeApplyRequest(parts));
       },
       true},
      {"authored target without the flag", [] { return Value(tessaloom::testing::makeAuthoredTargetRequest()); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.options.authored_target_apply_profile = c.authored;
    EXPECT_THROW(h.run(c.request()), ApplyBridgeError);
    EXPECT_EQ(h.fullReads, 0);
    // The record must still be at its default, since a refused request never gets near the write.
    EXPECT_EQ(h.invocation, Invocation{});
  }
}

}  // namespace
}  // namespace tessaloom::gridcommit
