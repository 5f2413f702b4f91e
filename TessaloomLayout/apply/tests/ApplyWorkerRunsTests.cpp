// One worker run of the apply transport and what an apply response must say: the run's
// guards (busy, a stop, the size of request and response), the response's reading, and
// the outcome of a write for every way a run can end.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "TessaloomLayout/apply/DedicatedModernApplyTransport.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/reading/DedicatedApplyPreflightFailure.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "TransportTestSupport.h"
#include "platform/exec/Cancellation.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/ApplyProposalFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::apply {
namespace {

using plist::Dictionary;
using plist::Value;
using reading::DedicatedApplyPreflightCategory;
using reading::DedicatedApplyPreflightDiagnostic;
using reading::DedicatedApplyPreflightFailure;
using reading::DedicatedLayoutBridgeError;
using BridgeCase = reading::DedicatedLayoutBridgeErrorCase;
using testing::FakeRunnerTransport;
using testing::resultError;

// Used by the tests that need no approved proposal. ReadyToWrite takes the identity from its
// proposal instead, because the write and its approval must name the same phone.
const model::DeviceLayoutIdentity kPhone{"00008110-001A2B3C4D5E801E", "iPhone14,5", "17.5", "21F79"};

// The full response of a successful write. The cases below change or remove one key at a time, so
// a rejection can be traced to that key.
Dictionary dispatched() {
  return Dictionary{{"schemaVersion", Value::integer(1)},
                    {"action", Value("apply")},
                    {"status", Value("setter-dispatched")},
                    {"writeInvoked", Value(true)},
                    {"sendReturnCode", Value::integer(0)}};
}

// Takes the dictionary by value, so the caller's copy stays intact and calls can be built on one
// another, as the cases based on the uncertain response are.
Dictionary with(Dictionary dictionary, const std::string& key, Value value) {
  dictionary.set(key, std::move(value));
  return dictionary;
}

Dictionary without(const Dictionary& dictionary, const std::string& key) {
  Dictionary kept;
  for (const auto& [name, value] : dictionary) {
    if (name != key) kept.set(name, value);
  }
  return kept;
}

// The action here is what a response's own action is compared with; a response that says "read",
// or names no action, is rejected against it.
const Dictionary kApplyRequest{{"schemaVersion", Value::integer(1)}, {"action", Value("apply")}};

// --- checkWriteResponse ---

struct ResponseCase {
  std::string name;
  Dictionary response;
  bool succeeds;
  // Empty means unknown, which is not the same as false: false says the setter was certainly not
  // reached.
  std::optional<bool> confirmed;  // confirmedWriteInvocation afterwards
};

TEST(ApplyWorkerRuns, WriteResponseIsJudgedByStrictTypes) {
  const Dictionary uncertain = with(dispatched(), "status", Value("setter-result-uncertain"));
  // Numbers match by value but not across kinds: real 1.0 passes as schema 1 and 0.0 as return
  // code 0, while 1.5, true, false and the text "0" fail. An uncertain setter is an error that
  // still confirms the invocation, provided schema, action and writeInvoked are right. A response
  // saying writeInvoked false leaves the confirmation unknown and does not turn it into false.
  const std::vector<ResponseCase> cases = {
      {"dispatched", dispatched(), true, true},
      {"schema 1.0 is the integer 1", with(dispatched(), "schemaVersion", Value::real(1.0)), true, true},
      {"return code 0.0", with(dispatched(), "sendReturnCode", Value::real(0.0)), true, true},
      {"uncertain setter, invoked", uncertain, false, true},
      {"uncertain setter, not invoked", with(uncertain, "writeInvoked", Value(false)), false, std::nullopt},
      {"uncertain setter, schema true", with(uncertain, "schemaVersion", Value(true)), false, std::nullopt},
      {"uncertain setter, another action", with(uncertain, "action", Value("read")), false, std::nullopt},
      {"schema true", with(dispatched(), "schemaVersion", Value(true)), false, std::nullopt},
      {"schema 2", with(dispatched(), "schemaVersion", Value::integer(2)), false, std::nullopt},
      {"schema 1.5", with(dispatched(), "schemaVersion", Value::real(1.5)), false, std::nullopt},
      {"no schema", without(dispatched(), "schemaVersion"), false, std::nullopt},
      {"return code false", with(dispatched(), "sendReturnCode", Value(false)), false, std::nullopt},
      {"return code 1", with(dispatched(), "sendReturnCode", Value::integer(1)), false, std::nullopt},
      {"return code as text", with(dispatched(), "sendReturnCode", Value("0")), false, std::nullopt},
      {"no return code", without(dispatched(), "sendReturnCode"), false, std::nullopt},
      {"writeInvoked 1", with(dispatched(), "writeInvoked", Value::integer(1)), false, std::nullopt},
      {"writeInvoked false", with(dispatched(), "writeInvoked", Value(false)), false, std::nullopt},
      {"no action", without(dispatched(), "action"), false, std::nullopt},
      {"action of another kind", with(dispatched(), "action", Value::integer(1)), false, std::nullopt},
      {"action read", with(dispatched(), "action", Value("read")), false, std::nullopt},
      {"preflight failed", with(dispatched(), "status", Value("preflight-failed")), false, std::nullopt},
      {"status of another kind", with(dispatched(), "status", Value::integer(0)), false, std::nullopt},
  };
  for (const ResponseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The confirmation is state of the transport, so each case needs a new one; otherwise a value
    // set by an earlier case could pass for this one's.
    FakeRunnerTransport t(kPhone);
    const std::optional<DedicatedLayoutBridgeError> error = testing::thrownError<DedicatedLayoutBridgeError>(
        [&] { t.transport.checkWriteResponse(c.response, kApplyRequest, {}); });
    if (c.succeeds) {
      EXPECT_FALSE(error.has_value());
    } else {
      ASSERT_TRUE(error.has_value());
      // All rejected responses share one error case, so a caller can tell an uncertain setter from
      // a useless response only by the confirmation checked below.
      EXPECT_EQ(error->errorCase(), BridgeCase::processFailed);
    }
    EXPECT_EQ(t.transport.confirmedWriteInvocation(), c.confirmed);
  }
}

TEST(ApplyWorkerRuns, ActionsAgreeWhenBothAreAbsent) {
  FakeRunnerTransport t(kPhone);
  // Neither side names an action, and two absent actions count as equal. The same response fails
  // against a request that says "apply", as the case without an action shows.
  const Dictionary request{{"schemaVersion", Value::integer(1)}};
  EXPECT_NO_THROW(t.transport.checkWriteResponse(without(dispatched(), "action"), request, {}));
  // A request action of another kind counts as none too.
  EXPECT_NO_THROW(
      t.transport.checkWriteResponse(without(dispatched(), "action"), with(request, "action", Value::integer(3)), {}));
}

TEST(ApplyWorkerRuns, StopDuringAConfirmedWriteKeepsTheConfirmation) {
  FakeRunnerTransport t(kPhone);
  std::stop_source stop;
  // The stop is requested before the response is looked at, yet the confirmation must still be
  // recorded. The response has to be judged before the stop is honoured, or a write known to have
  // happened would be reported as unknown.
  stop.request_stop();
  EXPECT_THROW(t.transport.checkWriteResponse(dispatched(), kApplyRequest, stop.get_token()), exec::Cancelled);
  EXPECT_EQ(t.transport.confirmedWriteInvocation(), std::optional<bool>(true));
}

// --- runBridge ---

// A binary property list of exactly `size` bytes: a dictionary with one data value.
std::vector<uint8_t> responseOfSize(size_t size) {
  // Measures what the format adds around the data. Binary property lists store lengths in integers
  // whose width grows with the value, so the probe uses 1,048,576 bytes to get the wide form a
  // large response has; a tiny probe would give too small an overhead.
  const size_t overhead =
      plist::writeBinary(Value(Dictionary{{"pad", Value(plist::Data(1 << 20))}})).size() - (1 << 20);
  // Needs a size of at least the overhead, because the unsigned subtraction would wrap around
  // below it.
  std::vector<uint8_t> bytes = plist::writeBinary(Value(Dictionary{{"pad", Value(plist::Data(size - overhead))}}));
  // Confirms that probe and result had the same overhead. It is an EXPECT because the fatal ASSERT
  // forms cannot be used in a function that returns a value.
  EXPECT_EQ(bytes.size(), size);
  return bytes;
}

TEST(ApplyWorkerRuns, RequestAndResponseSizesAreBounded) {
  {
    FakeRunnerTransport t(kPhone);
    t.script->answerDictionary(dispatched());
    // The limit itself is allowed. The request is a run of 'x' and no property list, so runBridge
    // evidently passes the bytes on without parsing them.
    const auto result = t.run(t.transport.runBridge(std::vector<uint8_t>(kBridgeFileMaxBytes, 'x')));
    EXPECT_TRUE(result.ok());
    ASSERT_EQ(t.script->requests.size(), 1u);
    EXPECT_EQ(t.script->requests[0].size(), kBridgeFileMaxBytes);
  }
  {
    FakeRunnerTransport t(kPhone);
    // One byte more is refused before the runner is called: no request is recorded, and neither
    // the running flag nor the launch flag is set.
    const auto result = t.run(t.transport.runBridge(std::vector<uint8_t>(kBridgeFileMaxBytes + 1, 'x')));
    EXPECT_EQ(resultError<DedicatedLayoutBridgeError>(result), DedicatedLayoutBridgeError(BridgeCase::invalidSetup));
    EXPECT_TRUE(t.script->requests.empty());
    EXPECT_FALSE(t.transport.state().running);
    EXPECT_FALSE(t.transport.state().helperLaunchAttempted);
  }
  {
    FakeRunnerTransport t(kPhone);
    t.script->answerBytes(responseOfSize(kBridgeFileMaxBytes));
    const auto result = t.run(t.transport.runBridge({1}));
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.value().contains("pad"));
  }
  {
    FakeRunnerTransport t(kPhone);
    // Here the run has taken place, so the error blames the response and not the setup, and the
    // running flag has to be cleared on this path too.
    t.script->answerBytes(responseOfSize(kBridgeFileMaxBytes + 1));
    const auto result = t.run(t.transport.runBridge({1}));
    EXPECT_EQ(resultError<DedicatedLayoutBridgeError>(result), DedicatedLayoutBridgeError(BridgeCase::invalidResponse));
    EXPECT_FALSE(t.transport.state().running);
  }
}

TEST(ApplyWorkerRuns, ResponseMustBeADictionary) {
  const std::string xmlArray = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array/></plist>";
  const std::string xmlDictionary =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>status</key>"
      "<string>setter-dispatched</string></dict></plist>";
  // The root must be a dictionary, in XML or binary form. The XML one holds nothing but a status
  // and is accepted all the same: whether the keys are complete is for checkWriteResponse to
  // judge, not for runBridge.
  const struct {
    std::string name;
    std::vector<uint8_t> bytes;
    bool accepted;
  } cases[] = {
      {"empty", {}, false},
      {"not a property list", {'n', 'o', 'p', 'e'}, false},
      {"truncated binary list", {'b', 'p', 'l', 'i', 's', 't', '0', '0'}, false},
      {"array", std::vector<uint8_t>(xmlArray.begin(), xmlArray.end()), false},
      {"text root", plist::writeBinary(Value("setter-dispatched")), false},
      {"XML dictionary", std::vector<uint8_t>(xmlDictionary.begin(), xmlDictionary.end()), true},
      {"binary dictionary", plist::writeBinary(Value(dispatched())), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRunnerTransport t(kPhone);
    t.script->answerBytes(c.bytes);
    const auto result = t.run(t.transport.runBridge({1}));
    if (c.accepted) {
      EXPECT_TRUE(result.ok());
    } else {
      EXPECT_EQ(resultError<DedicatedLayoutBridgeError>(result),
                DedicatedLayoutBridgeError(BridgeCase::invalidResponse));
    }
    EXPECT_FALSE(t.transport.state().running);
  }
}

TEST(ApplyWorkerRuns, SecondRunWhileOneIsInFlightIsBusy) {
  FakeRunnerTransport t(kPhone);
  // Keeps the first run pending for five seconds of the executor's clock, long enough to start
  // another beside it.
  t.script->delay = std::chrono::seconds(5);
  t.script->answerDictionary(dispatched());
  std::optional<exec::Result<DedicatedModernApplyTransport::BridgeDictionary>> first;
  std::optional<exec::Result<DedicatedModernApplyTransport::BridgeDictionary>> second;
  t.start(t.transport.runBridge({1}), first);
  ASSERT_FALSE(first.has_value());
  EXPECT_TRUE(t.transport.state().running);

  t.start(t.transport.runBridge({2}), second);
  // The second run ends without the clock moving, so it is refused and not queued behind the
  // first.
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(resultError<DedicatedLayoutBridgeError>(*second), DedicatedLayoutBridgeError(BridgeCase::busy));
  // The flag still belongs to the first run. If the refused one cleared it on its way out, a third
  // could start while the first was in flight.
  EXPECT_TRUE(t.transport.state().running);
  EXPECT_EQ(t.script->requests.size(), 1u);

  t.executor.advance(std::chrono::seconds(5));
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->ok());
  EXPECT_FALSE(t.transport.state().running);
}

TEST(ApplyWorkerRuns, StoppedTaskStartsNoRun) {
  FakeRunnerTransport t(kPhone);
  t.script->answerDictionary(dispatched());
  std::stop_source stop;
  stop.request_stop();
  // The stop is seen before anything is launched, so the result is a cancellation with no request
  // recorded and the launch flag still unset.
  const auto result = t.run(t.transport.runBridge({1}), stop.get_token());
  EXPECT_TRUE(exec::isCancellation(result.error()));
  EXPECT_TRUE(t.script->requests.empty());
  EXPECT_FALSE(t.transport.state().running);
  EXPECT_FALSE(t.transport.state().helperLaunchAttempted);
}

TEST(ApplyWorkerRuns, RunnerErrorPassesUnchangedAndClearsRunning) {
  FakeRunnerTransport t(kPhone);
  // The error reaches the caller as it was thrown. The launch flag stays set afterwards, unlike
  // after a refused size or a stop, because the runner had been called.
  t.script->answerError(std::make_exception_ptr(DedicatedLayoutBridgeError(BridgeCase::timedOut)));
  const auto result = t.run(t.transport.runBridge({1}));
  EXPECT_EQ(resultError<DedicatedLayoutBridgeError>(result), DedicatedLayoutBridgeError(BridgeCase::timedOut));
  EXPECT_FALSE(t.transport.state().running);
  EXPECT_TRUE(t.transport.state().helperLaunchAttempted);
}

TEST(ApplyWorkerRuns, SendBridgeRequestWritesABinaryPropertyList) {
  FakeRunnerTransport t(kPhone);
  t.script->answerDictionary(dispatched());
  // A read request with a response to an apply: sendBridgeRequest returns the dictionary without
  // comparing the two actions.
  const Dictionary read{{"schemaVersion", Value::integer(1)}, {"action", Value("read")}};
  const auto result = t.run(t.transport.sendBridgeRequest(read));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), dispatched());
  ASSERT_EQ(t.script->requests.size(), 1u);
  const std::vector<uint8_t>& bytes = t.script->requests[0];
  EXPECT_EQ(plist::detectFormat(bytes), plist::Format::Binary);
  // Decoding the sent bytes gives back the request, so the encoding has lost or added nothing.
  EXPECT_EQ(plist::read(bytes), Value(read));
}

// --- The outcome of a write for each way its run ends ---

struct Outcome {
  std::string name;
  std::function<void(testing::FakeBridgeRunnerScript&)> answer;
  // The write's error: a bridge error case, a preflight failure, or none for success.
  std::optional<BridgeCase> bridgeError;
  // When this is false and bridgeError is empty, the write must succeed; the checks below test the
  // two in that order.
  bool preflightFailure;
  std::optional<bool> confirmed;
};

template <class E>
std::function<void(testing::FakeBridgeRunnerScript&)> throws(E error) {
  // The error is captured by value because the returned function is called after this one has
  // ended. As a template it keeps the exact type, so a preflight failure is thrown as such and not
  // as some common base.
  return [error](testing::FakeBridgeRunnerScript& s) { s.answerError(std::make_exception_ptr(error)); };
}
std::function<void(testing::FakeBridgeRunnerScript&)> answers(Dictionary response) {
  return [response](testing::FakeBridgeRunnerScript& s) { s.answerDictionary(response); };
}

// A transport whose app-move approval has been read twice, ready to write.
struct ReadyToWrite : FakeRunnerTransport {
  // Sets by hand what a write needs beforehand: an approval holding the original state and the
  // proposal, two baseline reads, and the raw inventory. Tests can then start at the write itself.
  ReadyToWrite() : FakeRunnerTransport(proposal().home.state.identity) {
    State& state = transport.stateForTesting();
    state.approval = Approval{.original = proposal().home.state, .proposal = proposal().proposal};
    state.baselineReadCount = 2;
    state.inventoryRaw = std::vector<uint8_t>{'a', 'p', 'p', 's'};
  }
  using State = DedicatedModernApplyTransport::State;

  static const testing::ApplyProposal& proposal() {
    // Built on first use and shared by all instances, so approval, payload and identity come from
    // one proposal and the returned reference stays valid.
    static const testing::ApplyProposal appMove = testing::applyProposal("app move");
    return appMove;
  }
  exec::Result<void> write() {
    // Sends exactly the approved payload to the approved phone, so the outcome depends on the run
    // alone and not on a mismatch with the approval.
    return run(transport.write(proposal().proposal.modernWirePayload, proposal().home.state.identity));
  }
};

TEST(ApplyWorkerRuns, WriteOutcomeForEveryEndOfTheRun) {
  const DedicatedApplyPreflightDiagnostic locked{DedicatedApplyPreflightCategory::deviceLocked,
                                                 reading::LiveCustomizationReadStage::lockdownConnection, -17};
  // The confirmation has three values. It is true when the setter is known to have been invoked,
  // even if its result is uncertain. It is false when the run ended before the setter: a preflight
  // failure, a refused setup or a changed module. Otherwise, as with a time limit or an unreadable
  // response, it stays empty, because the write may have happened.
  const std::vector<Outcome> outcomes = {
      {"dispatched", answers(dispatched()), std::nullopt, false, true},
      {"exit 0, uncertain setter", answers(with(dispatched(), "status", Value("setter-result-uncertain"))),
       BridgeCase::processFailed, false, true},
      {"exit 0, setter answered 1", answers(with(dispatched(), "sendReturnCode", Value::integer(1))),
       BridgeCase::processFailed, false, std::nullopt},
      {"exit 0, nothing usable", answers(Dictionary{}), BridgeCase::processFailed, false, std::nullopt},
      {"exit 0, unreadable response", throws(DedicatedLayoutBridgeError(BridgeCase::invalidResponse)),
       BridgeCase::invalidResponse, false, std::nullopt},
      {"exit 0, empty response", [](testing::FakeBridgeRunnerScript& s) { s.answerBytes({}); },
       BridgeCase::invalidResponse, false, std::nullopt},
      {"preflight failure", throws(DedicatedApplyPreflightFailure(locked)), std::nullopt, true, false},
      {"non-zero exit, uncertain setter",
       throws(DedicatedLayoutBridgeError(BridgeCase::setterResultUncertainAfterInvocation)),
       BridgeCase::setterResultUncertainAfterInvocation, false, true},
      {"non-zero exit, anything else", throws(DedicatedLayoutBridgeError(BridgeCase::processFailed)),
       BridgeCase::processFailed, false, std::nullopt},
      {"time limit", throws(DedicatedLayoutBridgeError(BridgeCase::timedOut)), BridgeCase::timedOut, false,
       std::nullopt},
      // The runner refuses these before it starts anything.
      {"work directory not made", throws(DedicatedLayoutBridgeError(BridgeCase::invalidSetup)),
       BridgeCase::invalidSetup, false, false},
      {"pinned module changed before launch", throws(DedicatedLayoutBridgeError(BridgeCase::pinnedSourceChanged)),
       BridgeCase::pinnedSourceChanged, false, false},
  };
  for (const Outcome& o : outcomes) {
    SCOPED_TRACE(o.name);
    // A new transport for each outcome, as a write leaves its confirmation and attempt flag
    // behind.
    ReadyToWrite t;
    o.answer(*t.script);
    const exec::Result<void> result = t.write();
    if (o.bridgeError) {
      EXPECT_EQ(resultError<DedicatedLayoutBridgeError>(result), DedicatedLayoutBridgeError(*o.bridgeError));
    } else if (o.preflightFailure) {
      const auto failure = resultError<DedicatedApplyPreflightFailure>(result);
      ASSERT_TRUE(failure.has_value());
      // The diagnostic must arrive whole, with its category, stage and code, and not be reduced to
      // a general bridge error.
      EXPECT_EQ(failure->diagnostic(), locked);
    } else {
      EXPECT_TRUE(result.ok());
    }
    EXPECT_EQ(t.transport.confirmedWriteInvocation(), o.confirmed);
    EXPECT_EQ(t.script->requests.size(), 1u);
    // A write that certainly never reached the setter leaves the approval unspent.
    EXPECT_EQ(t.transport.state().writeAttempted, o.confirmed != std::optional<bool>(false));
    EXPECT_FALSE(t.transport.state().running);
  }
}

TEST(ApplyWorkerRuns, WriteStoppedOrBusyBeforeItsRunWasNotInvoked) {
  {
    ReadyToWrite t;
    t.script->answerDictionary(dispatched());
    std::stop_source stop;
    stop.request_stop();
    // The approval is in order and a response is waiting, so the stop alone ends this write.
    const exec::Result<void> result = t.run(t.transport.write(ReadyToWrite::proposal().proposal.modernWirePayload,
                                                              ReadyToWrite::proposal().home.state.identity),
                                            stop.get_token());
    EXPECT_TRUE(exec::isCancellation(result.error()));
    // False and not empty: the run never began, so it is certain that the setter was not invoked.
    EXPECT_EQ(t.transport.confirmedWriteInvocation(), std::optional<bool>(false));
    EXPECT_TRUE(t.script->requests.empty());
  }
  {
    ReadyToWrite t;
    t.transport.stateForTesting().running = true;  // a fresh read is in flight
    const exec::Result<void> result = t.write();
    EXPECT_EQ(resultError<DedicatedLayoutBridgeError>(result), DedicatedLayoutBridgeError(BridgeCase::busy));
    // Being refused as busy is just as certain as being stopped, since no request left the
    // transport.
    EXPECT_EQ(t.transport.confirmedWriteInvocation(), std::optional<bool>(false));
    // The flag belongs to the read in flight, and the refused write must leave it set.
    EXPECT_TRUE(t.transport.state().running);
    EXPECT_TRUE(t.script->requests.empty());
  }
}

}  // namespace
}  // namespace tessaloom::apply
