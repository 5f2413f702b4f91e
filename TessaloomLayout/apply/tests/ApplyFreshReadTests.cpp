// The transport's fresh read: which envelopes it takes, each state mismatch with its line on
// standard error, the read counters, the inventory evidence and the verified pins.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "TessaloomLayout/apply/ApplyReadEnvelope.h"
#include "TessaloomLayout/apply/DedicatedModernApplyTransport.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/exec/Cancellation.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/DockProfileFixtures.h"
#include "test-support/FreshReadFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::apply {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;
using reading::ApplyStateMismatchReason;
using reading::DedicatedLayoutBridgeError;
using BridgeCase = reading::DedicatedLayoutBridgeErrorCase;
using testing::freshReadEnvelope;
using testing::FreshReadParts;
using testing::thrownError;
using testing::thrownErrorCase;

// A transport whose approval is the Dock order proposal on a 4 x 6 capture, bound to its
// capture, with a scripted worker.
struct FreshReadHarness {
  // Members initialise in declaration order, and the transport's initialiser reads both this draft
  // and the script, so these two must stay declared above it.
  testing::DockProfileDraft approved = testing::dockOrderDraft();
  std::shared_ptr<testing::ApplyWorkerScript> script = std::make_shared<testing::ApplyWorkerScript>();
  exec::ManualExecutor executor;
  DedicatedModernApplyTransport transport{std::make_unique<testing::ScriptedApplyWorker>(script),
                                          testing::applyReaderConfiguration(approved.home.state.identity), true};

  // Puts the transport in the state it would need before a read: an approval for this capture, and
  // the signature bound to the proposal's own capture ID. Without that binding a read fails with
  // captureBinding, as the mismatch cases below show.
  FreshReadHarness() {
    Approval approval;
    approval.original = original();
    approval.proposal = approved.proposal;
    approval.ordinaryDockOrder = true;
    state().approval = approval;
    state().inventorySignatureCaptureID = approved.proposal.sourceCaptureID;
  }

  DedicatedModernApplyTransport::State& state() { return transport.stateForTesting(); }
  const model::DeviceLayoutState& original() const { return approved.home.state; }
  // The phone showing the expected returned order.
  model::DeviceLayoutState written() const {
    // Identity and metrics stay those of the original, so a read of this state differs from the
    // approval's original in the icon order alone.
    model::DeviceLayoutState state = original();
    state.iconState = model::Bytes(approved.proposal.expectedReturnedOrder);
    return state;
  }

  // Queues the envelope as the worker's answer before the read starts. The identity asked for is
  // the original's, whatever the envelope says, so tests that need another requested identity call
  // freshRead themselves.
  exec::Result<model::DeviceLayoutState> read(const Dictionary& envelope, std::stop_token stop = {}) {
    script->answer(envelope);
    return testing::runToEnd(executor, transport.freshRead(original().identity), std::move(stop));
  }
  exec::Result<model::DeviceLayoutState> read(const model::DeviceLayoutState& phone, const FreshReadParts& parts = {}) {
    return read(freshReadEnvelope(phone, parts));
  }
};

// A failed result throws its error from value(), and that is how the case is recovered here.
template <typename T>
std::optional<BridgeCase> bridgeCase(const exec::Result<T>& result) {
  return thrownErrorCase<DedicatedLayoutBridgeError>([&] { (void)result.value(); });
}

// Empty both for a successful read and for a bridge error that carries no reason, so an empty
// answer alone does not prove success; check ok() as well.
std::optional<ApplyStateMismatchReason> mismatchOf(const exec::Result<model::DeviceLayoutState>& result) {
  auto error = thrownError<DedicatedLayoutBridgeError>([&] { (void)result.value(); });
  return error ? error->reason() : std::nullopt;
}

TEST(ApplyFreshReadTest, AcceptsARead) {
  FreshReadHarness h;
  exec::Result<model::DeviceLayoutState> result = h.read(h.original());
  ASSERT_TRUE(result.ok());
  const model::DeviceLayoutState& state = result.value();
  EXPECT_EQ(state.identity, h.original().identity);
  EXPECT_EQ(state.iconState, h.original().iconState);
  EXPECT_EQ(state.metrics, h.original().metrics);
  // The value counts seconds from 1 January 2001 UTC: 9190 days of 86400 seconds make 794016000,
  // ten hours add 36000, and the quarter second is kept.
  EXPECT_DOUBLE_EQ(state.observedAt, 794052000.25);  // 2026-03-01T10:00:00.25Z

  // The worker was asked exactly the two-key read request.
  ASSERT_EQ(h.script->requests.size(), 1u);
  // Comparing the whole decoded value, not single keys, makes an extra key in the request fail the
  // test.
  EXPECT_EQ(plist::read(h.script->requests[0]),
            Value(Dictionary{{"schemaVersion", Value::integer(1)}, {"action", Value("read")}}));
  EXPECT_EQ(h.state().baselineReadCount, 1);
  // Stops the test here when the signature is absent, because the next line dereferences it.
  ASSERT_TRUE(h.state().inventorySignature);
  // The default envelope lists three installed apps. Later cases rely on this number: four records
  // mean an app was added, two that one was removed.
  EXPECT_EQ(h.state().inventorySignature->recordsByIdentifier.size(), 3u);
  // The inventory is kept as the envelope's own bytes, not as a decoded and rewritten copy.
  EXPECT_EQ(h.state().inventoryRaw, *freshReadEnvelope(h.original()).find("installedApps")->asData());
}

TEST(ApplyFreshReadTest, RefusesAnotherDeviceBeforeRunningTheWorker) {
  struct Case {
    const char* name;
    bool approved;
    model::DeviceLayoutIdentity identity;
  };
  // Supplies identities for the table and is not read from; each case gets a harness of its own.
  FreshReadHarness probe;
  model::DeviceLayoutIdentity otherBuild = probe.original().identity;
  otherBuild.osBuild = "21F80";
  const std::vector<Case> cases = {
      {"no approval", false, probe.original().identity},
      {"configuration expects another build", true, otherBuild},
  };
  for (const Case& c : cases) {
    FreshReadHarness h;
    // The first case asks for the matching identity, so the missing approval is the one thing left
    // to refuse it. The second keeps the approval and changes the build.
    if (!c.approved) h.state().approval.reset();
    auto result = testing::runToEnd(h.executor, h.transport.freshRead(c.identity));
    EXPECT_EQ(thrownErrorCase<model::ApplyRecoveryError>([&] { (void)result.value(); }),
              model::ApplyRecoveryError::Case::wrongDevice)
        << c.name;
    // No answer was scripted either. An empty request list shows that the refusal came before the
    // worker was asked, not from something it returned.
    EXPECT_TRUE(h.script->requests.empty()) << c.name;
  }
}

// Each case makes one change to an envelope known to be accepted, so a refusal can be traced to
// that change. The first row proves the starting point itself.
TEST(ApplyFreshReadTest, EnvelopeRejections) {
  FreshReadHarness h;
  const Dictionary good = freshReadEnvelope(h.original());
  // Replaces a key that is present and adds one that is not. Setting "action" therefore turns the
  // eight expected keys into nine.
  auto with = [&](const char* key, Value value) {
    Dictionary copy = good;
    copy.set(key, std::move(value));
    return copy;
  };
  // The metadata is nested, so it is copied out, changed and put back whole; the other metadata
  // values stay valid.
  auto withMetadata = [&](const char* key, Value value) {
    Dictionary metadata = *good.find("metadata")->asDictionary();
    metadata.set(key, std::move(value));
    return with("metadata", Value(metadata));
  };
  auto without = [&](std::string_view key) {
    Dictionary copy;
    for (const auto& [name, value] : good) {
      if (name != key) copy.set(name, value);
    }
    return copy;
  };

  struct Case {
    const char* name;
    Dictionary envelope;
    bool accepted;
  };
  // Numbers are compared by value but booleans are not numbers: real 1.0 passes as schema 1 and
  // 0.0 as a sample limit of zero, while true and false are refused in those places, and integer 1
  // is refused where a boolean is due. Icons must be an empty dictionary, not merely something
  // empty. A time may carry an offset, as 11:00:00.5+01:00 names 10:00:00.5 UTC, but must be text.
  const std::vector<Case> cases = {
      {"as read", good, true},
      {"a ninth key", with("action", Value("read")), false},
      {"icons missing", without("icons"), false},
      {"observedAtUTC missing", without("observedAtUTC"), false},
      {"schema 1.0", with("schemaVersion", Value::real(1.0)), true},
      {"schema true", with("schemaVersion", Value(true)), false},
      {"schema 2", with("schemaVersion", Value::integer(2)), false},
      {"icons not empty", with("icons", Value(Dictionary{{"com.a.b", Value(plist::Data{1})}})), false},
      {"icons an array", with("icons", Value(Array{})), false},
      {"iconState text", with("iconState", Value("state")), false},
      {"metrics missing its data", with("metrics", Value(Dictionary{})), false},
      {"installedApps an array", with("installedApps", Value(Array{})), false},
      {"unavailable holds a number", with("unavailableBundleIdentifiers", Value(Array{Value::integer(1)})), false},
      {"metadata an array", with("metadata", Value(Array{})), false},
      {"other device", withMetadata("UniqueDeviceID", Value("00008110-001A2B3C4D5E8FFF")), false},
      {"other model", withMetadata("ProductType", Value("iPhone15,2")), false},
      {"other version", withMetadata("ProductVersion", Value("17.6")), false},
      {"other build", withMetadata("BuildVersion", Value("21F80")), false},
      {"sampled icons", withMetadata("iconSampleLimit", Value::integer(20)), false},
      {"sample limit 0.0", withMetadata("iconSampleLimit", Value::real(0.0)), true},
      {"sample limit false", withMetadata("iconSampleLimit", Value(false)), false},
      {"browses differed", withMetadata("installedInventoryRepeatEqual", Value(false)), false},
      {"browse flag as 1", withMetadata("installedInventoryRepeatEqual", Value::integer(1)), false},
      {"inventory from elsewhere", withMetadata("installedInventorySource", Value("cache")), false},
      {"time without fraction", with("observedAtUTC", Value("2026-03-01T10:00:00Z")), true},
      {"time with an offset", with("observedAtUTC", Value("2026-03-01T11:00:00.5+01:00")), true},
      {"time unparseable", with("observedAtUTC", Value("2026-03-01 10:00")), false},
      {"time a date value", with("observedAtUTC", Value::date(0)), false},
  };
  for (const Case& c : cases) {
    // Calls the envelope check directly, without transport or worker, against the identity the
    // good envelope was made from.
    auto call = [&] { acceptReadEnvelope(c.envelope, h.original().identity); };
    if (c.accepted) {
      EXPECT_NO_THROW(call()) << c.name;
    } else {
      // Whatever part of the envelope is wrong, the error is the same invalidResponse; the case
      // name is what tells failures apart.
      EXPECT_EQ(thrownErrorCase<DedicatedLayoutBridgeError>(call), BridgeCase::invalidResponse) << c.name;
    }
  }

  // The same refusal through the read, before any bookkeeping.
  auto result = h.read(with("schemaVersion", Value(true)));
  EXPECT_EQ(bridgeCase(result), BridgeCase::invalidResponse);
  // A refused envelope must leave no trace, otherwise a later good read would be compared with
  // evidence from a bad one.
  EXPECT_EQ(h.state().baselineReadCount, 0);
  EXPECT_FALSE(h.state().inventorySignature);
}

// A metrics blob the phone reports after its grid changed.
model::Bytes changedMetrics(const model::DeviceLayoutState& state) {
  // Decodes, edits and encodes the blob again, so it stays a readable property list. Seven rows
  // differ from the 4 x 6 grid of the fixture.
  Value metrics = plist::read(state.metrics.span());
  metrics.asDictionary()->set("homeScreenIconRows", Value::integer(7));
  return model::Bytes(plist::writeBinary(metrics));
}

TEST(ApplyFreshReadTest, EachMismatchReportsItsReasonAndLine) {
  struct Case {
    const char* name;
    // Its reads and state changes happen before standard error is captured and the counter noted,
    // so they do not blur what the read under test does.
    std::function<void(FreshReadHarness&)> arrange;  // runs before the read under test
    std::function<exec::Result<model::DeviceLayoutState>(FreshReadHarness&)> read;
    ApplyStateMismatchReason reason;
    const char* line;
  };
  auto nothing = [](FreshReadHarness&) {};
  // Gives the read under test something to differ from; the first inventory a transport sees has
  // no earlier one to be held against. A failed ASSERT inside this lambda leaves the lambda, not
  // the test.
  auto firstRead = [](FreshReadHarness& h) { ASSERT_TRUE(h.read(h.original()).ok()); };
  // The order of the checks matters where two things differ at once: with both metrics and apps
  // changed, the reason is screenGeometry. A binding that names another capture and one that is
  // absent are refused alike.
  const std::vector<Case> cases = {
      {"metrics changed, icons equal", nothing,
       [](FreshReadHarness& h) {
         model::DeviceLayoutState phone = h.original();
         phone.metrics = changedMetrics(phone);
         return h.read(phone);
       },
       ApplyStateMismatchReason::screenGeometry, "Tessaloom Apply state mismatch: screenGeometry.\n"},
      {"metrics and apps changed", firstRead,
       [](FreshReadHarness& h) {
         model::DeviceLayoutState phone = h.original();
         phone.metrics = changedMetrics(phone);
         return h.read(phone, {.installedApps = testing::installedAppRecords(4)});
       },
       ApplyStateMismatchReason::screenGeometry, "Tessaloom Apply state mismatch: screenGeometry.\n"},
      {"another Home Screen", nothing,
       [](FreshReadHarness& h) {
         model::DeviceLayoutState phone = h.original();
         // The order expected by a different proposal: it matches neither the approved original
         // nor the approved expected order, which are the two a read may show.
         phone.iconState = model::Bytes(testing::dockExchangeDraft().proposal.expectedReturnedOrder);
         return h.read(phone);
       },
       ApplyStateMismatchReason::homeScreen, "Tessaloom Apply state mismatch: homeScreen.\n"},
      {"one more installed app", firstRead,
       [](FreshReadHarness& h) { return h.read(h.original(), {.installedApps = testing::installedAppRecords(4)}); },
       ApplyStateMismatchReason::installedApps, "Tessaloom Apply state mismatch: installedApps.\n"},
      {"another unavailable app", firstRead,
       [](FreshReadHarness& h) { return h.read(h.original(), {.unavailable = {Value("com.example.gone")}}); },
       ApplyStateMismatchReason::inventoryEvidence, "Tessaloom Apply state mismatch: inventoryEvidence.\n"},
      {"signature bound to another capture",
       [](FreshReadHarness& h) { h.state().inventorySignatureCaptureID = "capture-other"; },
       [](FreshReadHarness& h) { return h.read(h.original()); }, ApplyStateMismatchReason::captureBinding,
       "Tessaloom Apply state mismatch: captureBinding.\n"},
      {"signature bound to no capture", [](FreshReadHarness& h) { h.state().inventorySignatureCaptureID.reset(); },
       [](FreshReadHarness& h) { return h.read(h.original()); }, ApplyStateMismatchReason::captureBinding,
       "Tessaloom Apply state mismatch: captureBinding.\n"},
  };
  for (const Case& c : cases) {
    // A new harness for each case, since the signature and evidence stored by one read would
    // decide the outcome of the next.
    FreshReadHarness h;
    c.arrange(h);
    // Zero for cases with nothing arranged and one after a first read, so the check below compares
    // with this value instead of a fixed number.
    const auto countBefore = h.state().baselineReadCount;
    ::testing::internal::CaptureStderr();
    exec::Result<model::DeviceLayoutState> result = c.read(h);
    // Full equality also rules out a second line or any other output.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line) << c.name;
    EXPECT_EQ(mismatchOf(result), c.reason) << c.name;
    EXPECT_EQ(h.state().baselineReadCount, countBefore) << c.name;
  }
}

// Shows where the binding check sits. Nothing was stored beforehand, so the signature, evidence
// and inventory found afterwards come from the refused read itself, while the counter was not
// reached.
TEST(ApplyFreshReadTest, CaptureBindingKeepsTheStoredSignatureAndInventory) {
  FreshReadHarness h;
  h.state().inventorySignatureCaptureID.reset();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(mismatchOf(h.read(h.original())), ApplyStateMismatchReason::captureBinding);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(h.state().inventorySignature);
  EXPECT_EQ(h.state().homeScreenEvidence.size(), 1u);
  EXPECT_TRUE(h.state().inventoryRaw);
  EXPECT_EQ(h.state().baselineReadCount, 0);
}

// The unavailable identifiers of a read showing `count` of the installed apps on the Home
// Screen; the envelope counts them as its eligible icons.
Array homeScreenApps(int count) {
  // Names run from app0 upwards, so a smaller count gives the same list without its last entries:
  // 3 gives app0 to app2, and 2 drops app2.
  Array apps;
  for (int i = 0; i < count; ++i) apps.emplace_back("com.example.app" + std::to_string(i));
  return apps;
}

// Reads before and after a write whose expected order takes an app off the Home Screen: the
// read-backs report one app fewer than the reads before the write. What a read reports of
// its Home Screen is held against the earlier reads of the same Home Screen; the installed
// apps and the rest of the metadata against every earlier read.
TEST(ApplyFreshReadTest, HomeScreenEvidenceIsComparedBetweenReadsOfTheSameHomeScreen) {
  enum class Shows { original, written };
  struct Step {
    Shows shows;
    FreshReadParts parts;
    // Empty when the read must succeed.
    std::optional<ApplyStateMismatchReason> refused;
  };
  const FreshReadParts before{.unavailable = homeScreenApps(3)};
  const FreshReadParts after{.unavailable = homeScreenApps(2)};
  // Fills in the app list of the written order, so the part passed in is the one thing that
  // differs from an accepted read-back.
  auto afterWith = [&](FreshReadParts parts) {
    parts.unavailable = after.unavailable;
    return parts;
  };
  const Step original{Shows::original, before, std::nullopt};
  const Step written{Shows::written, after, std::nullopt};
  auto refused = [](Shows shows, FreshReadParts parts, ApplyStateMismatchReason reason) {
    return Step{shows, std::move(parts), reason};
  };
  using enum ApplyStateMismatchReason;

  struct Case {
    const char* name;
    std::vector<Step> beforeWrite;
    std::vector<Step> afterWrite;
  };
  // The first read of the written order sets its own baseline of two apps; after it, one app or
  // the old three are refused. A sample limit of 0.0 passes the envelope check but is refused
  // here, even on the first read-back, because the metadata must equal that of the earlier reads.
  // Four or two installed apps are likewise refused against the three read before the write.
  const std::vector<Case> cases = {
      {"read-backs of the written order, then the old one again", {original, original}, {written, written, original}},
      {"a read-back reporting other Home Screen apps than the one before",
       {original, original},
       {written, refused(Shows::written, FreshReadParts{.unavailable = homeScreenApps(1)}, inventoryEvidence)}},
      {"a read-back reporting the apps of the old Home Screen",
       {original, original},
       {written, refused(Shows::written, before, inventoryEvidence)}},
      {"the old Home Screen reported with the new one's apps",
       {original},
       {written, refused(Shows::original, after, inventoryEvidence)}},
      {"a read-back sampled otherwise",
       {original, original},
       {refused(Shows::written, afterWith({.metadata = Dictionary{{"iconSampleLimit", Value::real(0.0)}}}),
                inventoryEvidence)}},
      {"a read-back with another metadata value",
       {original, original},
       {written, refused(Shows::written, afterWith({.metadata = Dictionary{{"DeviceClass", Value("iPad")}}}),
                         inventoryEvidence)}},
      {"an app installed before the read-back",
       {original, original},
       {refused(Shows::written, afterWith({.installedApps = testing::installedAppRecords(4)}), installedApps)}},
      {"an app removed before the read-back",
       {original, original},
       {refused(Shows::written, afterWith({.installedApps = testing::installedAppRecords(2)}), installedApps)}},
  };
  for (const Case& c : cases) {
    // One harness serves both runs of a case, so the read-backs are judged against the evidence
    // gathered before the write.
    FreshReadHarness h;
    auto run = [&](const std::vector<Step>& steps) {
      for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        ::testing::internal::CaptureStderr();
        auto result = h.read(step.shows == Shows::original ? h.original() : h.written(), step.parts);
        const std::string line = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(mismatchOf(result), step.refused) << c.name << ", read " << i;
        // Needed beside the reason check, because an error without a reason would also compare
        // equal to an empty expectation.
        EXPECT_EQ(result.ok(), !step.refused) << c.name << ", read " << i;
        if (step.refused) {
          EXPECT_EQ(line, "Tessaloom Apply state mismatch: " + std::string(reading::rawValue(*step.refused)) + ".\n")
              << c.name;
        }
      }
    };
    run(c.beforeWrite);
    // Every step before the write shows the original and is accepted, so the counter equals the
    // number of steps.
    EXPECT_EQ(h.state().baselineReadCount, static_cast<int64_t>(c.beforeWrite.size())) << c.name;
    // Set by hand, as no write runs in these tests. Reads of the expected order are counted as
    // read-backs only once this is set.
    h.state().writeAttempted = true;
    run(c.afterWrite);
  }

  // The confirmed write: two read-backs of the written order count as such.
  FreshReadHarness h;
  ASSERT_TRUE(h.read(h.original(), before).ok());
  ASSERT_TRUE(h.read(h.original(), before).ok());
  h.state().writeAttempted = true;
  ASSERT_TRUE(h.read(h.written(), after).ok());
  ASSERT_TRUE(h.read(h.written(), after).ok());
  EXPECT_EQ(h.state().expectedPostWriteReadbackCount, 2);
  // Four reads leave two entries, one for each Home Screen, since a repeated read is compared with
  // its entry and adds none.
  EXPECT_EQ(h.state().homeScreenEvidence.size(), 2u);
}

// A later approval from the same capture keeps the evidence; when its proposal carries a
// library source state, what the reads report of the same Home Screen is adjusted by it and
// held apart from the evidence gathered without it.
TEST(ApplyFreshReadTest, HomeScreenEvidenceIsHeldApartForEachLibrarySourceState) {
  FreshReadHarness h;
  FreshReadParts parts{.installedApps = testing::installedAppRecords(2), .unavailable = homeScreenApps(2)};
  // This app is installed but not among the unavailable identifiers, which gives the library
  // source state below an app to refer to.
  parts.installedApps.emplace_back(testing::installedAppRecord("com.vendor.maps", "System"));
  ASSERT_TRUE(h.read(h.original(), parts).ok());

  Dictionary maps{{"bundleIdentifier", Value("com.vendor.maps")},
                  {"displayIdentifier", Value("com.vendor.maps")},
                  {"bundleVersion", Value("1")}};
  // Changes the approval in place while keeping its capture, so the signature binding still holds
  // and the earlier evidence stays in the state.
  h.state().approval->proposal.librarySourceIconState = plist::writeBinary(Value(Array{Value(Array{Value(maps)})}));
  // Phone and envelope are the same as in the first read, yet a second entry appears: the library
  // source state is part of what tells entries apart.
  ASSERT_TRUE(h.read(h.original(), parts).ok());
  EXPECT_EQ(h.state().homeScreenEvidence.size(), 2u);

  ::testing::internal::CaptureStderr();
  FreshReadParts otherApps = parts;
  // One app instead of two. The refusal shows that reads under the new source state are still held
  // against each other, not accepted as something new.
  otherApps.unavailable = homeScreenApps(1);
  EXPECT_EQ(mismatchOf(h.read(h.original(), otherApps)), ApplyStateMismatchReason::inventoryEvidence);
  ::testing::internal::GetCapturedStderr();
}

TEST(ApplyFreshReadTest, CountsReadsEqualToTheOriginalOnly) {
  FreshReadHarness h;
  ASSERT_TRUE(h.read(h.original()).ok());
  ASSERT_TRUE(h.read(h.written()).ok());  // the expected order: counted by neither
  EXPECT_EQ(h.state().baselineReadCount, 1);
  ASSERT_TRUE(h.read(h.original()).ok());
  // The read of the expected order in between neither added to the count nor reset it: it goes
  // from 1 to 2.
  EXPECT_EQ(h.state().baselineReadCount, 2);
  EXPECT_EQ(h.state().expectedPostWriteReadbackCount, 0);  // no write yet
}

TEST(ApplyFreshReadTest, ReadBacksPromoteTheCandidatePinsOnTheSecondAndTheOriginalClearsThem) {
  FreshReadHarness h;
  const std::string capture = h.approved.proposal.sourceCaptureID;
  const NormalizedPinMap homePins{{"app.a1", {"page-0", 0}}};
  const NormalizedPinMap widgetPins{{"widget.clock", {"page-0", 2}}};
  h.state().writeAttempted = true;
  h.state().candidateHomePins = homePins;
  // Candidates are promoted only if their capture matches the approval's; the widget pins below
  // carry another ID to show the refusal.
  h.state().candidateHomePinsCaptureID = capture;
  h.state().candidateWidgetPins = widgetPins;
  h.state().candidateWidgetPinsCaptureID = "capture-other";  // not this capture's: never promoted

  ASSERT_TRUE(h.read(h.written()).ok());
  EXPECT_EQ(h.state().expectedPostWriteReadbackCount, 1);
  // One read-back is not enough: the candidates stay unverified until the expected order has been
  // seen a second time.
  EXPECT_FALSE(h.state().lastVerifiedHomePins);

  ASSERT_TRUE(h.read(h.written()).ok());
  EXPECT_EQ(h.state().expectedPostWriteReadbackCount, 2);
  EXPECT_EQ(h.state().lastVerifiedHomePins, homePins);
  EXPECT_EQ(h.state().lastVerifiedHomePinsCaptureID, capture);
  // The pins are stored with the icon state they were verified on, and all three fields are set
  // and cleared together.
  EXPECT_EQ(h.state().lastVerifiedHomePinsState, h.approved.proposal.expectedReturnedOrder);
  EXPECT_FALSE(h.state().lastVerifiedWidgetPins);

  // The phone showing the original again resets the count and invalidates the pins.
  ASSERT_TRUE(h.read(h.original()).ok());
  EXPECT_EQ(h.state().expectedPostWriteReadbackCount, 0);
  EXPECT_FALSE(h.state().lastVerifiedHomePins);
  EXPECT_FALSE(h.state().lastVerifiedHomePinsCaptureID);
  EXPECT_FALSE(h.state().lastVerifiedHomePinsState);

  ASSERT_TRUE(h.read(h.written()).ok());
  // Counting starts again from one, so the two read-backs before the original reappeared do not
  // help this one to promote.
  EXPECT_EQ(h.state().expectedPostWriteReadbackCount, 1);
  EXPECT_FALSE(h.state().lastVerifiedHomePins);
}

TEST(ApplyFreshReadTest, PinsPromotedByAReadThatAlsoShowsTheOriginalAreCleared) {
  // A proposal whose expected order is the original itself: every read matches both.
  FreshReadHarness h;
  h.state().approval->proposal.expectedReturnedOrder = h.original().iconState.vector();
  h.state().writeAttempted = true;
  // Makes the next read the second read-back, the one that promotes the candidates.
  h.state().expectedPostWriteReadbackCount = 1;
  h.state().candidateHomePins = NormalizedPinMap{{"app.a1", {"page-0", 0}}};
  h.state().candidateHomePinsCaptureID = h.approved.proposal.sourceCaptureID;

  ASSERT_TRUE(h.read(h.original()).ok());
  // The count reaches 2 and is not reset, unlike a read that shows the original alone. The pins
  // are cleared all the same, so a match with the original outweighs the promotion.
  EXPECT_EQ(h.state().expectedPostWriteReadbackCount, 2);
  EXPECT_FALSE(h.state().lastVerifiedHomePins);
}

TEST(ApplyFreshReadTest, AStopDuringTheRunEndsTheReadAfterItsBookkeeping) {
  FreshReadHarness h;
  std::stop_source stop;
  const Dictionary envelope = freshReadEnvelope(h.original());
  // The answer is a callable that runs when the worker is asked, which places the stop in the
  // middle of the read: after the request, before the envelope is handled.
  h.script->answers.emplace_back([&] {
    stop.request_stop();
    return plist::writeBinary(Value(envelope));
  });
  auto result = testing::runToEnd(h.executor, h.transport.freshRead(h.original().identity), stop.get_token());
  // The envelope is valid and was counted, yet the caller gets a cancellation. A caller must not
  // take that error to mean that the state is unchanged.
  EXPECT_TRUE(exec::isCancellation(result.error()));
  EXPECT_EQ(h.state().baselineReadCount, 1);
  // The flag must be cleared on the cancelled path too.
  EXPECT_FALSE(h.state().running);
}

TEST(ApplyFreshReadTest, IconStatesMatchIgnoresSelectionsAndDatesOnlyWhereTheApprovalAllows) {
  // Builds two lists, the first empty and the second with one app and one widget. The two
  // arguments touch one thing each: the widget's selected element and the app's modification date.
  auto state = [](bool selection, double modDate) {
    Dictionary app{{"bundleIdentifier", Value("com.example.a")},
                   {"displayIdentifier", Value("com.example.a")},
                   {"displayName", Value("A")},
                   {"bundleVersion", Value("1")},
                   {"iconModDate", Value::date(modDate)}};
    Dictionary widget{{"iconType", Value("custom")},
                      {"gridSize", Value("small")},
                      {"displayIdentifier", Value("widget.clock")},
                      {"elements", Value(Array{})}};
    if (selection) widget.set("userSelectedElementIdentifier", Value("element-2"));
    return plist::writeBinary(Value(Array{Value(Array{}), Value(Array{Value(app), Value(widget)})}));
  };
  FreshReadHarness h;  // approved: a narrow profile whose payload pins no dates
  // This pair differs in the selection alone, the next in the date alone, 10 against 20.
  EXPECT_TRUE(h.transport.iconStatesMatch(state(false, 10), state(true, 10)));
  EXPECT_TRUE(h.transport.iconStatesMatch(state(false, 10), state(false, 20)));

  FreshReadHarness unapproved;
  unapproved.state().approval.reset();
  // Selections are ignored even with no approval, but dates then count, so the same pair that
  // matched above is now different.
  EXPECT_TRUE(unapproved.transport.iconStatesMatch(state(false, 10), state(true, 10)));
  EXPECT_FALSE(unapproved.transport.iconStatesMatch(state(false, 10), state(false, 20)));

  FreshReadHarness structural;  // no narrow flag and a kind beyond the app-only ones: dates count
  structural.state().approval->ordinaryDockOrder = false;
  EXPECT_FALSE(structural.transport.iconStatesMatch(state(false, 10), state(false, 20)));

  // Bytes that are not a property list raise an error instead of comparing as unequal, so callers
  // must be ready for a throw.
  EXPECT_EQ(thrownErrorCase<model::ApplyRecoveryError>(
                [&] { h.transport.iconStatesMatch(state(false, 10), std::vector<uint8_t>{'x'}); }),
            model::ApplyRecoveryError::Case::invalidState);
}

TEST(ApplyFreshReadTest, AcceptableReadbackStatesOnlyForTheApprovedPair) {
  FreshReadHarness h;
  // A reference into the harness, so the changed versions below are made on copies.
  const auto& proposal = h.approved.proposal;
  EXPECT_EQ(h.transport.acceptableReadbackStates(h.original(), proposal),
            std::vector<IconStateBytes>{proposal.expectedReturnedOrder});

  auto otherProposal = proposal;
  // The expected order is untouched, so the empty answer shows that the whole proposal must equal
  // the approved one, not just its bytes.
  otherProposal.needsDeviceValidation = !otherProposal.needsDeviceValidation;
  auto laterOriginal = h.original();
  // One second later with the same icons is already another original: the capture time takes part
  // in the comparison.
  laterOriginal.observedAt += 1;
  EXPECT_TRUE(h.transport.acceptableReadbackStates(h.original(), otherProposal).empty());
  EXPECT_TRUE(h.transport.acceptableReadbackStates(laterOriginal, proposal).empty());
}

}  // namespace
}  // namespace tessaloom::apply
