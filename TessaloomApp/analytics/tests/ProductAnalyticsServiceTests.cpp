/*
 * Drives the analytics service against a loopback server and a defaults store in memory, checking
 * what is sent, when, and under which installation identifier. Recording an event queues a send,
 * and nothing reaches the network until the executor runs, so a test can catch a send while it is
 * queued, in flight or finished. The store holds both the consent switch and the identifier, which
 * lets tests arrange and inspect the service's state from outside. Withdrawing consent cancels
 * sends, removes the identifier and raises a generation number, so work begun earlier no longer
 * counts as permitted.
 */
#include "TessaloomApp/analytics/ProductAnalyticsService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/analytics/AnalyticsEventBody.h"
#include "platform/exec/ManualExecutor.h"
#include "test-support/LoopbackHttpServer.h"

namespace tessaloom::analytics {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpServer;
using Event = ProductAnalyticsEvent;
using Signal = ProductAnalyticsSignal;

constexpr auto kLimit = 20s;
const std::string kCapturePath = "/i/v0/e/";

// A service sending to a loopback server, on a manual executor and a store in memory.
class ProductAnalyticsServiceTest : public ::testing::Test {
 protected:
  // The members are initialised before this body runs, so the server can already give its origin.
  // The token and version are fixed texts because the expected bodies below are spelled out
  // character by character.
  ProductAnalyticsServiceTest() {
    configuration.endpoint = server.origin() + kCapturePath;
    configuration.projectToken = "phc_test";
    configuration.appVersion = "2.1 (305)";
    service = ProductAnalyticsService::make(executor, store, configuration);
  }
  // Held answers are released first, since a send waiting for one would keep settle() busy up to
  // its limit. All this happens before the members are destroyed, so sends end while the server
  // and executor still exist.
  ~ProductAnalyticsServiceTest() override {
    server.releaseHeld();
    settle();
  }

  // Runs the executor until no send is left in flight.
  bool settle() {
    // This first run starts the queued sends; the wait below then covers the time their answers
    // need. The result is false if sends are still pending at the limit, and a fixture without a
    // service counts as settled.
    executor.runUntilIdle();
    return executor.runUntil([&] { return !service || service->pendingCount() == 0; }, kLimit);
  }

  std::vector<std::string> bodies() const {
    std::vector<std::string> result;
    for (const LoopbackHttpServer::Request& request : server.requests()) result.push_back(request.body);
    return result;
  }

  // A missing identifier and an empty one both read as "", so tests about absence ask the store
  // with contains() instead.
  std::string storedID() const { return store->stringValue(kInstallationIDDefaultsKey).value_or(""); }

  LoopbackHttpServer server;
  exec::ManualExecutor executor;
  std::shared_ptr<defaults::InMemoryUserDefaultsStore> store = std::make_shared<defaults::InMemoryUserDefaultsStore>();
  ProductAnalyticsConfiguration configuration;
  std::shared_ptr<ProductAnalyticsService> service;
};

TEST_F(ProductAnalyticsServiceTest, WithoutTheSwitchOnNothingIsSentAndNoIDIsMade) {
  struct Row {
    const char* name;
    std::function<void(defaults::UserDefaultsStore&)> arrange;
  };
  // The last row stores the text "true": a string does not count as consent, even if it reads like
  // one.
  const std::vector<Row> rows = {
      {"missing", [](defaults::UserDefaultsStore&) {}},
      {"false", [](defaults::UserDefaultsStore& s) { s.setBool(kShareAnalyticsDefaultsKey, false); }},
      {"not a Bool", [](defaults::UserDefaultsStore& s) { s.setString(kShareAnalyticsDefaultsKey, "true"); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one store, so the value left by the previous row has to go first.
    store->remove(kShareAnalyticsDefaultsKey);
    row.arrange(*store);
    EXPECT_FALSE(service->hasConsent());
    EXPECT_FALSE(service->operationConsent());
    service->record(Event::appOpened);
    service->record(Signal::readStarted(crypto::Uuid::random()));
    // Checked before the executor runs, which shows that the events were refused when recorded and
    // not dropped later.
    EXPECT_EQ(service->pendingCount(), 0u);
    settle();
  }
  EXPECT_TRUE(server.requests().empty());
  // No identifier may come into being before the user has agreed, not even as a by-product of a
  // refused event.
  EXPECT_FALSE(store->contains(kInstallationIDDefaultsKey));
}

TEST_F(ProductAnalyticsServiceTest, EachRecordSendsOneBodyWithItsProperties) {
  // Parsed from upper case, while the bodies must carry the lower-case form in the next line.
  const crypto::Uuid id = *crypto::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  const std::string operation = R"("operation_id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f")";
  struct Row {
    Event event;
    std::optional<Signal> signal;
    std::string name;
    // What follows the three fixed properties.
    std::string properties;
  };
  // A signal without an operation identifier leaves out "operation_id" altogether, as in the
  // phone_data_sync row, and does not send a null. An empty context for applyVerified is written
  // out as "none" and false.
  const std::vector<Row> rows = {
      {Event::appOpened, std::nullopt, "tessaloom app opened", ""},
      {Event::readStarted, Signal::readStarted(id), "tessaloom read started", "," + operation},
      {Event::readAccepted, Signal::readAccepted(id), "tessaloom read accepted", "," + operation},
      {Event::phoneDataLoaded, std::nullopt, "tessaloom phone data loaded", ""},
      {Event::optimizationCompleted, std::nullopt, "tessaloom optimization completed", ""},
      {Event::manualDraftEdited, Signal::manualDraftEdited(), "tessaloom manual draft edited", ""},
      {Event::applyStarted, Signal::applyStarted(id), "tessaloom apply started", "," + operation},
      {Event::applyVerified, Signal::applyVerified(id, {AnalyticsOptimizationMode::preserve, true}),
       "tessaloom apply verified",
       "," + operation + R"(,"last_optimization_mode":"preserve","manual_edits_after_optimization":true)"},
      {Event::applyVerified, Signal::applyVerified(id, {}), "tessaloom apply verified",
       "," + operation + R"(,"last_optimization_mode":"none","manual_edits_after_optimization":false)"},
      {Event::workflowFailed,
       Signal::workflowFailed(AnalyticsOperation::read, AnalyticsFailureStage::acquisition,
                              AnalyticsFailureCode::permissionRequired, id),
       "tessaloom workflow failed",
       "," + operation + R"(,"operation":"read","stage":"acquisition","failure_code":"permission_required")"},
      {Event::workflowFailed,
       Signal::workflowFailed(AnalyticsOperation::phoneDataSync, AnalyticsFailureStage::acquisition,
                              AnalyticsFailureCode::unavailable),
       "tessaloom workflow failed",
       R"(,"operation":"phone_data_sync","stage":"acquisition","failure_code":"unavailable")"},
      {Event::workflowFailed,
       Signal::workflowFailed(AnalyticsOperation::apply, AnalyticsFailureStage::preDispatch,
                              AnalyticsFailureCode::iOSUntestedDeclined, id),
       "tessaloom workflow failed",
       "," + operation + R"(,"operation":"apply","stage":"pre_dispatch","failure_code":"ios_untested_declined")"},
  };
  service->setConsent(true);
  std::vector<std::string> expected;
  std::optional<std::string> firstID;
  for (const Row& row : rows) {
    service->record(row.event, row.signal);
    // Settling after each record keeps the server's requests in the order of the rows and lets the
    // next line tell which row sent too many or too few.
    ASSERT_TRUE(settle());
    ASSERT_EQ(server.requests().size(), expected.size() + 1) << row.name;
    // One identifier for every event, made by the first send and stored in lower case.
    const std::string distinctID = storedID();
    const std::optional<crypto::Uuid> parsed = crypto::Uuid::parse(distinctID);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(distinctID, lowerCaseText(*parsed));
    if (!firstID) firstID = distinctID;
    ASSERT_EQ(distinctID, *firstID);
    // Built after the send because the first send makes the identifier. The body is compared as
    // exact text, so the order of properties counts: the three fixed ones, then the row's own,
    // which bring their leading comma. The "json" delimiter is needed because the version ends in
    // a parenthesis followed by a quote, which would close a plain raw string.
    expected.push_back(R"({"api_key":"phc_test","event":")" + row.name + R"(","distinct_id":")" + distinctID +
                       R"(","properties":{"$process_person_profile":false,"$geoip_disable":true,)"
                       R"json("app_version":"2.1 (305)")json" +
                       row.properties + "}}");
  }
  EXPECT_EQ(bodies(), expected);
  for (const LoopbackHttpServer::Request& request : server.requests()) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, kCapturePath);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("User-Agent"), "Tessaloom");
    EXPECT_EQ(request.header("Cookie"), std::nullopt);
  }
}

TEST_F(ProductAnalyticsServiceTest, AnEventWithTheWrongSignalIsNotSent) {
  service->setConsent(true);
  // The three calls cover a signal that is missing, one given to an event that takes none, and one
  // that belongs to a different event.
  service->record(Event::readStarted, std::nullopt);
  service->record(Event::appOpened, Signal::readAccepted(crypto::Uuid::random()));
  service->record(Event::readAccepted, Signal::readStarted(crypto::Uuid::random()));
  EXPECT_EQ(service->pendingCount(), 0u);
  settle();
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ProductAnalyticsServiceTest, ARedirectIsNotFollowed) {
  server.script(kCapturePath, {302, {{"Location", "/elsewhere"}}, "", false});
  service->setConsent(true);
  service->record(Event::appOpened);
  ASSERT_TRUE(settle());
  // A followed redirect would show up here as a second request, for "/elsewhere".
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, kCapturePath);
}

TEST_F(ProductAnalyticsServiceTest, ANinthSendWhileEightAreInFlightIsDropped) {
  // Holding the answers keeps the sends in flight, so their slots stay taken while the test looks.
  server.script(kCapturePath, {200, {}, "{}", true});
  service->setConsent(true);
  for (int i = 0; i < 9; ++i) service->record(Event::manualDraftEdited, Signal::manualDraftEdited());
  // The executor has not run yet, so queued sends already take up slots, and the ninth is turned
  // away while it is being recorded.
  EXPECT_EQ(service->pendingCount(), 8u);
  executor.runUntilIdle();
  ASSERT_TRUE(server.waitForHeld(8));

  server.releaseHeld();
  ASSERT_TRUE(settle());
  // Still eight after all slots were freed: the ninth event was dropped, not put off until later.
  EXPECT_EQ(server.requests().size(), 8u);

  // A slot once free takes the next event.
  server.script(kCapturePath, {200, {}, "{}", false});
  service->record(Event::appOpened);
  ASSERT_TRUE(settle());
  EXPECT_EQ(server.requests().size(), 9u);
}

TEST_F(ProductAnalyticsServiceTest, WithdrawingConsentCancelsQueuedSendsAndForgetsTheID) {
  service->setConsent(true);
  service->record(Event::appOpened);
  ASSERT_TRUE(settle());
  const std::string firstID = storedID();
  ASSERT_FALSE(firstID.empty());

  // One send on the network, held by the server, and one not yet started.
  server.script(kCapturePath, {200, {}, "{}", true});
  service->record(Event::phoneDataLoaded);
  executor.runUntilIdle();
  ASSERT_TRUE(server.waitForHeld(1));
  // The executor does not run between this record and the withdrawal below, so this send stays
  // queued.
  service->record(Event::optimizationCompleted);
  const int64_t generation = service->consentGeneration();

  service->setConsent(false);
  EXPECT_EQ(store->boolValue(kShareAnalyticsDefaultsKey), false);
  EXPECT_EQ(service->consentGeneration(), generation + 1);
  // The identifier is gone as soon as setConsent returns, before the executor has run again.
  EXPECT_FALSE(store->contains(kInstallationIDDefaultsKey));
  // The held answer has not been released, so settling here means that cancelled sends end without
  // waiting for the server.
  ASSERT_TRUE(settle());
  // The held send was aborted by the client; the other never reached the server.
  EXPECT_TRUE(server.waitForAbandoned(1));
  // The two are the opening event and the held send.
  EXPECT_EQ(server.requests().size(), 2u);

  // Consent given again: the next event goes out under a new identifier.
  server.script(kCapturePath, {200, {}, "{}", false});
  service->setConsent(true);
  // Giving consent does not make an identifier by itself; that is left to the next send.
  EXPECT_FALSE(store->contains(kInstallationIDDefaultsKey));
  service->record(Event::appOpened);
  ASSERT_TRUE(settle());
  ASSERT_EQ(server.requests().size(), 3u);
  EXPECT_NE(storedID(), firstID);
  // Index 2 is the third request, the first one sent under the new consent.
  EXPECT_NE(server.requests()[2].body.find(storedID()), std::string::npos);
}

TEST_F(ProductAnalyticsServiceTest, TheStoredIdentifierIsKeptOnlyWhenItIsAUUID) {
  struct Row {
    std::string stored;
    std::optional<std::string> kept;
  };
  // A valid UUID is kept whatever its case. Upper-case text is returned in lower case but left in
  // the store as it was; anything that cannot be parsed is replaced.
  const std::vector<Row> rows = {
      {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"},
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"},
      {"not-a-uuid", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored);
    store->setString(kInstallationIDDefaultsKey, row.stored);
    const std::string id = lowerCaseText(service->installationID());
    if (row.kept) {
      EXPECT_EQ(id, *row.kept);
      EXPECT_EQ(storedID(), row.stored);
    } else {
      EXPECT_TRUE(crypto::Uuid::parse(id));
      // The replacement is stored at once, so later events can use the same identifier.
      EXPECT_EQ(storedID(), id);
    }
  }
}

TEST_F(ProductAnalyticsServiceTest, AnOperationReportsOnlyUnderTheConsentItStartedWith) {
  service->setConsent(true);
  const std::optional<OperationConsent> started = service->operationConsent();
  ASSERT_TRUE(started);
  EXPECT_TRUE(service->isCurrent(started));

  service->setConsent(false);
  service->setConsent(true);
  // The switch is on again, but this is a new consent, and what was captured under the old one
  // stays out of date.
  EXPECT_FALSE(service->isCurrent(started));
  EXPECT_TRUE(service->isCurrent(service->operationConsent()));
  // An operation begun without consent holds nullopt, so it may not report even though consent is
  // on now.
  EXPECT_FALSE(service->isCurrent(std::nullopt));

  // Deleting local data resets the same way without touching the switch.
  const std::optional<OperationConsent> before = service->operationConsent();
  service->revokeConsent();
  EXPECT_FALSE(service->isCurrent(before));
  // The switch still reads as on, yet the consent captured before no longer counts: new operations
  // may report and those already running may not.
  EXPECT_TRUE(service->hasConsent());
}

TEST_F(ProductAnalyticsServiceTest, TheAppOpenedEventIsAttemptedOncePerProcess) {
  service->recordAppOpenedOnce();  // no consent yet: not attempted
  // A call without consent must not use up the single attempt, or the event would be lost for a
  // user who agrees later.
  EXPECT_FALSE(service->appOpenedTracked());
  service->setConsent(true);
  service->recordAppOpenedOnce();
  service->recordAppOpenedOnce();
  EXPECT_TRUE(service->appOpenedTracked());
  ASSERT_TRUE(settle());
  // Two calls under consent led to one request.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].body.find(R"("event":"tessaloom app opened")"), std::string::npos);
}

TEST(ProductAnalyticsServiceWithoutConfiguration, SendsNothingEvenWithConsent) {
  exec::ManualExecutor executor;
  auto store = std::make_shared<defaults::InMemoryUserDefaultsStore>();
  store->setBool(kShareAnalyticsDefaultsKey, true);
  const auto service = ProductAnalyticsService::make(executor, store, std::nullopt);
  // Consent and configuration are separate conditions: hasConsent() reports the switch alone,
  // while operationConsent() needs both.
  EXPECT_TRUE(service->hasConsent());
  EXPECT_FALSE(service->isConfigured());
  EXPECT_FALSE(service->operationConsent());
  service->record(Event::appOpened);
  service->recordAppOpenedOnce();
  EXPECT_EQ(service->pendingCount(), 0u);
  EXPECT_FALSE(service->appOpenedTracked());
  EXPECT_FALSE(store->contains(kInstallationIDDefaultsKey));
  // Without a configuration no task is even queued, so there is nothing for the executor to run.
  EXPECT_FALSE(executor.hasPendingWork());
}

}  // namespace
}  // namespace tessaloom::analytics
