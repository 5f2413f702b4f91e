#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/ui/shell/AppUpdateController.h"
#include "TessaloomApp/ui/shell/FeedUpdateDriver.h"
#include "TessaloomApp/ui/shell/HttpUpdateFeedFetcher.h"
#include "TessaloomApp/ui/shell/tests/UpdateTestSupport.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "platform/exec/ManualExecutor.h"
#include "test-support/LoopbackHttpServer.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::ui::shell {
namespace {

using namespace std::chrono_literals;
using updates_testing::completeUpdateSettings;
using updates_testing::FeedSigningKey;
using updates_testing::kFeedURL;

const std::string kSignatureURL = std::string(kFeedURL) + ".sig";
const std::string kPage = "https://example.com/tessaloom/download";

std::string feedJSON(const std::string& build, const std::string& page = kPage) {
  return R"({"version": "1.3", "build": ")" + build + R"(", "page": ")" + page + R"("})";
}

// Answers each URL from its table; a URL without an entry fails, as a redirect or an error
// status does.
class FakeFetcher final : public UpdateFeedFetcher {
 public:
  std::map<std::string, std::string> bodies;
  std::vector<std::pair<std::string, size_t>> requests;

  exec::Task<std::optional<std::string>> fetch(std::string url, size_t maxBytes) override {
    requests.emplace_back(url, maxBytes);
    const auto found = bodies.find(url);
    if (found == bodies.end()) co_return std::nullopt;
    co_return found->second;
  }
};

// Answers the driver's questions as the test says and records them.
class RecordingDelegate final : public UpdateDriverDelegate {
 public:
  std::optional<std::string> checkRefusal;
  std::optional<std::string> proceedRefusal;
  std::vector<UpdateCheckKind> checksAsked;
  std::vector<AvailableUpdate> updatesAsked;
  std::vector<std::pair<UpdateCheckKind, std::optional<std::string>>> cycles;
  // Any question about prompting or installing, which this driver never asks.
  int installQuestions = 0;

  std::optional<std::string> mayPerformUpdateCheck(UpdateCheckKind kind) override {
    checksAsked.push_back(kind);
    return checkRefusal;
  }
  std::optional<std::string> shouldProceedWithUpdate(const AvailableUpdate& update) override {
    updatesAsked.push_back(update);
    return proceedRefusal;
  }
  bool shouldPromptForPermissionToCheck() override {
    ++installQuestions;
    return false;
  }
  bool shouldPostponeRelaunch() override {
    ++installQuestions;
    return false;
  }
  void willInstallUpdate() override { ++installQuestions; }
  bool willInstallUpdateOnQuit() override {
    ++installQuestions;
    return true;
  }
  void didFinishUpdateCycle(UpdateCheckKind kind, const std::optional<std::string>& error) override {
    cycles.emplace_back(kind, error);
  }
};

class FeedDriverTest : public ::testing::Test {
 public:
  FeedSigningKey key;
  exec::ManualExecutor executor;
  std::shared_ptr<FakeFetcher> fetcher = std::make_shared<FakeFetcher>();
  std::shared_ptr<defaults::InMemoryUserDefaultsStore> store = std::make_shared<defaults::InMemoryUserDefaultsStore>();
  std::chrono::system_clock::time_point wallNow = std::chrono::sys_days(std::chrono::year(2026) / 3 / 14) + 9h;
  RecordingDelegate delegate;
  std::vector<std::string> messages;
  std::vector<std::string> offers;
  std::vector<std::string> opened;
  bool ownerOpensPage = true;
  bool browserOpens = true;

  FeedUpdateServices services() {
    FeedUpdateServices result;
    result.executor = &executor;
    result.fetcher = fetcher;
    result.store = store;
    result.wallClock = [this] { return wallNow; };
    result.interface.showMessage = [this](const std::string& message) { messages.push_back(message); };
    result.interface.offerUpdate = [this](const std::string& message) {
      offers.push_back(message);
      return ownerOpensPage;
    };
    result.interface.openPage = [this](const std::string& url) {
      opened.push_back(url);
      return browserOpens;
    };
    return result;
  }

  std::unique_ptr<FeedUpdateDriver> makeDriver(bool automaticChecks = false) {
    std::optional<FeedUpdateSettings> settings =
        FeedUpdateSettings::fromInfo(completeUpdateSettings(key.publicKeyBase64(), kFeedURL, automaticChecks));
    EXPECT_TRUE(settings);
    auto driver = std::make_unique<FeedUpdateDriver>(*settings, delegate, services());
    driver->start();
    return driver;
  }

  void serve(const std::string& feed) {
    fetcher->bodies[kFeedURL] = feed;
    fetcher->bodies[kSignatureURL] = key.sign(feed);
  }
};

TEST_F(FeedDriverTest, TheOwnersCheckShowsWhatItFound) {
  const FeedSigningKey otherKey;
  const std::string offer =
      "Tessaloom 1.3 (Build 45) is available. You have 1.2 (Build 44). Open the download page to get it; Tessaloom "
      "stays as it is until you install the new version.";
  const std::string upToDate = "Tessaloom is up to date. You have the newest version.";
  const std::string unreachable =
      "Tessaloom could not reach its update information. Check your internet connection, then try again.";
  const std::string notVerified =
      "Tessaloom could not verify the update information it received, so it was not used. Please try again later.";
  const std::string padded = feedJSON("45") + std::string(kUpdateFeedByteLimit - feedJSON("45").size(), ' ');
  struct Case {
    const char* name;
    std::function<void(FeedDriverTest&)> arrange;
    std::vector<std::string> offers;
    std::vector<std::string> opened;
    std::vector<std::string> messages;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"a newer build, page opened", [](FeedDriverTest& t) { t.serve(feedJSON("45")); }, {offer}, {kPage}, {}, {}},
      {"a newer build, not now",
       [](FeedDriverTest& t) {
         t.serve(feedJSON("45"));
         t.ownerOpensPage = false;
       },
       {offer},
       {},
       {},
       {}},
      {"a newer build, no browser",
       [](FeedDriverTest& t) {
         t.serve(feedJSON("45"));
         t.browserOpens = false;
       },
       {offer},
       {kPage},
       {"Tessaloom could not open the download page. Open " + kPage + " in your web browser."},
       {}},
      {"a newer build by its second number",
       [](FeedDriverTest& t) { t.serve(feedJSON("44.1")); },
       {"Tessaloom 1.3 (Build 44.1) is available. You have 1.2 (Build 44). Open the download page to get it; "
        "Tessaloom stays as it is until you install the new version."},
       {kPage},
       {},
       {}},
      {"the same build", [](FeedDriverTest& t) { t.serve(feedJSON("44")); }, {}, {}, {upToDate}, {}},
      {"the same build written longer", [](FeedDriverTest& t) { t.serve(feedJSON("44.0.0")); }, {}, {}, {upToDate}, {}},
      {"an older build", [](FeedDriverTest& t) { t.serve(feedJSON("43.9")); }, {}, {}, {upToDate}, {}},
      {"a feed of exactly the limit", [padded](FeedDriverTest& t) { t.serve(padded); }, {offer}, {kPage}, {}, {}},
      {"a feed over the limit",
       [padded](FeedDriverTest& t) { t.serve(padded + " "); },
       {},
       {},
       {unreachable},
       unreachable},
      {"no feed", [](FeedDriverTest&) {}, {}, {}, {unreachable}, unreachable},
      {"no signature (a redirect, say)",
       [](FeedDriverTest& t) {
         t.serve(feedJSON("45"));
         t.fetcher->bodies.erase(kSignatureURL);
       },
       {},
       {},
       {unreachable},
       unreachable},
      {"signed by another key",
       [&otherKey](FeedDriverTest& t) {
         t.serve(feedJSON("45"));
         t.fetcher->bodies[kSignatureURL] = otherKey.sign(feedJSON("45"));
       },
       {},
       {},
       {notVerified},
       notVerified},
      {"a feed changed after signing",
       [](FeedDriverTest& t) {
         t.serve(feedJSON("45"));
         t.fetcher->bodies[kFeedURL] = feedJSON("46");
       },
       {},
       {},
       {notVerified},
       notVerified},
      {"a signature in Base64",
       [](FeedDriverTest& t) {
         t.serve(feedJSON("45"));
         t.fetcher->bodies[kSignatureURL] = base64::encode(t.key.sign(feedJSON("45")));
       },
       {},
       {},
       {notVerified},
       notVerified},
      {"a signed feed that is not JSON",
       [](FeedDriverTest& t) { t.serve("version 1.3"); },
       {},
       {},
       {notVerified},
       notVerified},
      {"a signed feed with a bad build",
       [](FeedDriverTest& t) { t.serve(feedJSON("45b")); },
       {},
       {},
       {notVerified},
       notVerified},
      {"a signed feed whose page is not https",
       [](FeedDriverTest& t) { t.serve(feedJSON("45", "http://example.com/download")); },
       {},
       {},
       {notVerified},
       notVerified},
      {"a signed feed without a page",
       [](FeedDriverTest& t) { t.serve(R"({"version": "1.3", "build": "45"})"); },
       {},
       {},
       {notVerified},
       notVerified},
      {"the workspace became busy",
       [](FeedDriverTest& t) {
         t.serve(feedJSON("45"));
         t.delegate.proceedRefusal = "Finish the current Apply before updating Tessaloom.";
       },
       {},
       {},
       {"Finish the current Apply before updating Tessaloom."},
       "Finish the current Apply before updating Tessaloom."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fetcher = std::make_shared<FakeFetcher>();
    delegate = RecordingDelegate();
    messages.clear();
    offers.clear();
    opened.clear();
    ownerOpensPage = true;
    browserOpens = true;
    c.arrange(*this);
    const auto driver = makeDriver();
    driver->checkForUpdates();
    EXPECT_FALSE(driver->canCheckForUpdates().get());
    executor.runUntilIdle();
    EXPECT_TRUE(driver->canCheckForUpdates().get());
    EXPECT_EQ(offers, c.offers);
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(messages, c.messages);
    using Cycle = std::pair<UpdateCheckKind, std::optional<std::string>>;
    EXPECT_EQ(delegate.cycles, std::vector<Cycle>{Cycle(UpdateCheckKind::userInitiated, c.error)});
    EXPECT_EQ(delegate.checksAsked, std::vector<UpdateCheckKind>{UpdateCheckKind::userInitiated});
    EXPECT_EQ(delegate.installQuestions, 0);
    ASSERT_FALSE(fetcher->requests.empty());
    EXPECT_EQ(fetcher->requests.front(), std::make_pair(std::string(kFeedURL), kUpdateFeedByteLimit));
  }
}

// The owner's check over HTTP, against a feed served on this machine: what the driver makes
// of each answer, with redirects never followed and longer bodies cut off.
TEST_F(FeedDriverTest, TheOwnersCheckOverHttpReadsOnlyASignedFeedWithinItsLimit) {
  const FeedSigningKey otherKey;
  const std::string upToDate = "Tessaloom is up to date. You have the newest version.";
  const std::string unreachable =
      "Tessaloom could not reach its update information. Check your internet connection, then try again.";
  const std::string notVerified =
      "Tessaloom could not verify the update information it received, so it was not used. Please try again later.";
  using Response = tessaloom::testing::LoopbackHttpServer::Response;
  struct Case {
    const char* name;
    Response feed;
    // The signature's answer; its body is the feed's signature unless given.
    Response signature;
    bool offered;
    std::vector<std::string> messages;
  };
  const std::string newer = feedJSON("45");
  const std::vector<Case> cases = {
      {"newer", {200, {}, newer}, {200, {}, ""}, true, {}},
      {"the same build", {200, {}, feedJSON("44")}, {200, {}, ""}, false, {upToDate}},
      {"a bad signature", {200, {}, newer}, {200, {}, otherKey.sign(newer)}, false, {notVerified}},
      {"over the limit",
       {200, {}, newer + std::string(kUpdateFeedByteLimit, ' ')},
       {200, {}, ""},
       false,
       {unreachable}},
      {"a redirect to the feed", {302, {{"Location", "/feed.json"}}, ""}, {200, {}, ""}, false, {unreachable}},
      {"an error status", {404, {}, newer}, {200, {}, ""}, false, {unreachable}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tessaloom::testing::LoopbackHttpServer server;
    Response feed = c.feed;
    const std::string feedPath = feed.status == 302 ? "/moved.json" : "/feed.json";
    Response signature = c.signature;
    if (signature.body.empty()) signature.body = key.sign(feed.body);
    server.script(feedPath, feed);
    server.script(feedPath + ".sig", signature);
    if (feedPath != "/feed.json") {
      // Where the redirect points: a good feed the driver must not reach.
      server.script("/feed.json", {200, {}, newer});
      server.script("/feed.json.sig", {200, {}, key.sign(newer)});
    }

    messages.clear();
    offers.clear();
    delegate = RecordingDelegate();
    std::optional<FeedUpdateSettings> settings =
        FeedUpdateSettings::fromInfo(completeUpdateSettings(key.publicKeyBase64(), server.origin() + feedPath, false));
    ASSERT_TRUE(settings);
    FeedUpdateServices http = services();
    http.fetcher = std::make_shared<HttpUpdateFeedFetcher>();
    FeedUpdateDriver driver(*settings, delegate, std::move(http));
    driver.start();
    driver.checkForUpdates();
    ASSERT_TRUE(executor.runUntil([this] { return !delegate.cycles.empty(); }, 30s));
    EXPECT_EQ(offers.size(), c.offered ? 1u : 0u);
    EXPECT_EQ(messages, c.messages);
    // Nothing is fetched but the feed and its signature, and a redirect is not followed.
    for (const auto& request : server.requests()) {
      EXPECT_EQ(request.method, "GET");
      EXPECT_TRUE(request.target == feedPath || request.target == feedPath + ".sig") << request.target;
    }
  }
}

TEST_F(FeedDriverTest, ARefusedCheckFetchesNothing) {
  serve(feedJSON("45"));
  delegate.checkRefusal = "Open the Tessaloom workspace before checking for updates.";
  const auto driver = makeDriver();
  driver->checkForUpdates();
  executor.runUntilIdle();
  EXPECT_TRUE(fetcher->requests.empty());
  EXPECT_EQ(messages, std::vector<std::string>{*delegate.checkRefusal});
  ASSERT_EQ(delegate.cycles.size(), 1u);
  EXPECT_EQ(delegate.cycles.front().second, delegate.checkRefusal);
  EXPECT_TRUE(driver->canCheckForUpdates().get());
}

TEST_F(FeedDriverTest, ScheduledChecksRunADayApartAndSpeakOnlyOfANewerVersion) {
  serve(feedJSON("44"));
  const auto driver = makeDriver(true);
  // Never checked before: the first check runs at once, silently when up to date.
  executor.runUntilIdle();
  EXPECT_EQ(fetcher->requests.size(), 2u);
  EXPECT_TRUE(messages.empty());
  ASSERT_EQ(delegate.cycles.size(), 1u);
  EXPECT_EQ(delegate.cycles.front().first, UpdateCheckKind::scheduled);
  EXPECT_EQ(store->stringValue(kLastScheduledUpdateCheckKey), "2026-03-14T09:00:00.000Z");

  // A failure is not shown either.
  fetcher->bodies.clear();
  executor.advance(24h - 1s);
  EXPECT_EQ(fetcher->requests.size(), 2u);
  executor.advance(1s);
  EXPECT_EQ(fetcher->requests.size(), 3u);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(delegate.cycles.back().second);

  // A newer version is offered.
  serve(feedJSON("45"));
  executor.advance(24h);
  EXPECT_EQ(offers.size(), 1u);
  EXPECT_EQ(opened, std::vector<std::string>{kPage});
  EXPECT_EQ(delegate.checksAsked, std::vector<UpdateCheckKind>(3, UpdateCheckKind::scheduled));
}

TEST_F(FeedDriverTest, AScheduledCheckWaitsForADaySinceTheLastOne) {
  struct Case {
    const char* name;
    std::optional<std::string> last;
    std::chrono::seconds firstAfter;
  };
  const std::vector<Case> cases = {
      {"an hour ago", "2026-03-14T08:00:00.000Z", 23h},
      {"two days ago", "2026-03-12T09:00:00.000Z", 0s},
      {"in the future (the clock was set back)", "2026-03-15T09:00:00.000Z", 0s},
      {"unreadable", "yesterday", 0s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec::ManualExecutor caseExecutor;
    fetcher = std::make_shared<FakeFetcher>();
    serve(feedJSON("44"));
    store = std::make_shared<defaults::InMemoryUserDefaultsStore>();
    if (c.last) store->setString(kLastScheduledUpdateCheckKey, *c.last);
    FeedUpdateServices caseServices = services();
    caseServices.executor = &caseExecutor;
    FeedUpdateDriver driver(*FeedUpdateSettings::fromInfo(completeUpdateSettings(key.publicKeyBase64())), delegate,
                            caseServices);
    driver.start();
    caseExecutor.runUntilIdle();
    if (c.firstAfter > 0s) {
      caseExecutor.advance(c.firstAfter - 1s);
      EXPECT_TRUE(fetcher->requests.empty());
      caseExecutor.advance(1s);
    }
    EXPECT_EQ(fetcher->requests.size(), 2u);
  }
}

TEST_F(FeedDriverTest, WithoutAutomaticChecksNothingRunsByItself) {
  serve(feedJSON("45"));
  const auto driver = makeDriver(false);
  executor.advance(72h);
  EXPECT_TRUE(fetcher->requests.empty());
  EXPECT_TRUE(delegate.checksAsked.empty());
}

TEST_F(FeedDriverTest, ACheckEndingAfterTheDriverWentAwayReportsNothing) {
  serve(feedJSON("45"));
  auto driver = makeDriver();
  driver->checkForUpdates();
  driver.reset();
  executor.runUntilIdle();
  EXPECT_TRUE(delegate.cycles.empty());
  EXPECT_TRUE(offers.empty());
}

// The controller over the feed driver, as the application joins them.
TEST_F(FeedDriverTest, TheControllerHoldsTheSessionForTheWholeCheck) {
  tessaloom::testing::WorkspaceHarness harness;
  const auto model = harness.make();
  serve(feedJSON("45"));
  const plist::Dictionary info = completeUpdateSettings(key.publicKeyBase64(), kFeedURL, false);
  bool sessionDuringOffer = false;
  FeedUpdateServices joined = services();
  joined.executor = &harness.executor;
  joined.interface.offerUpdate = [&](const std::string&) {
    sessionDuringOffer = model->updateSessionActive.get();
    return true;
  };
  AppUpdateController controller(
      appUpdateConfigurationFromBundle(info, true), [this](const std::string& message) { messages.push_back(message); },
      feedUpdateDriverFactory(info, joined));
  controller.setModel(model);

  controller.checkForUpdates();
  EXPECT_TRUE(model->updateSessionActive.get());
  EXPECT_FALSE(controller.driverCanCheck());
  harness.executor.runUntilIdle();
  EXPECT_TRUE(sessionDuringOffer);
  EXPECT_EQ(opened, std::vector<std::string>{kPage});
  EXPECT_FALSE(model->updateSessionActive.get());
  EXPECT_FALSE(controller.sessionActive());
  EXPECT_TRUE(controller.driverCanCheck());
  EXPECT_FALSE(controller.installationPending());
  EXPECT_TRUE(messages.empty());

  // A check during an Apply is refused before anything is fetched.
  fetcher->requests.clear();
  model->apply().isApplying.set(true);
  controller.checkForUpdates();
  harness.executor.runUntilIdle();
  EXPECT_TRUE(fetcher->requests.empty());
  EXPECT_EQ(messages, std::vector<std::string>{"Finish the current Apply before updating Tessaloom."});
  EXPECT_FALSE(model->updateSessionActive.get());
}

}  // namespace
}  // namespace tessaloom::ui::shell
