// The workspace model reporting to the real analytics service, which sends to a loopback
// server: what reaches the server when consent changes while a Read runs.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/analytics/ProductAnalyticsService.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/LoopbackHttpServer.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspaceReadFixtures.h"

namespace tessaloom::analytics {
namespace {

using namespace std::chrono_literals;

// One app on one page is enough for the model to take the Read as accepted.
model::ImportedCustomization openableCapture() {
  model::ImportedCustomization capture;
  capture.layout = testing::LayoutBuilder()
                       .apps({"app-a"})
                       .page("page-1", {testing::at(model::Item::app("app-a"), 0, 0)})
                       .captured();
  return capture;
}

// The event names the server received, in order.
std::vector<std::string> eventNames(const testing::LoopbackHttpServer& server) {
  std::vector<std::string> names;
  for (const auto& request : server.requests()) {
    const std::string marker = R"("event":")";
    const size_t start = request.body.find(marker);
    // A body without the marker adds no name, so it shows up in the test as a list that is too
    // short.
    if (start == std::string::npos) continue;
    const size_t from = start + marker.size();
    // The name runs up to the next quote, which works because the event names contain none: from
    // "event":"tessaloom read started","distinct_id" this takes the words tessaloom read started.
    names.push_back(request.body.substr(from, request.body.find('"', from) - from));
  }
  return names;
}

TEST(ProductAnalyticsWorkspace, AReadReportsItsEndOnlyUnderTheConsentItStartedWith) {
  struct Case {
    const char* name;
    bool consentRenewedDuringTheRead;
    bool readSucceeds;
    std::vector<std::string> events;
  };
  // The start is reported in all four cases. The end is reported, as accepted or as failed, just
  // where consent was left alone during the Read.
  const std::vector<Case> cases = {
      {"accepted", false, true, {"tessaloom read started", "tessaloom read accepted"}},
      {"failed", false, false, {"tessaloom read started", "tessaloom workflow failed"}},
      {"accepted after consent was withdrawn and given again", true, true, {"tessaloom read started"}},
      {"failed after consent was withdrawn and given again", true, false, {"tessaloom read started"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server, harness and service are built anew for each case, so request counts start at
    // zero and no consent carries over.
    testing::LoopbackHttpServer server;
    testing::WorkspaceHarness harness;
    ProductAnalyticsConfiguration configuration{server.origin() + "/i/v0/e/", "phc_test", "1.0 (1)"};
    const auto service = ProductAnalyticsService::make(
        harness.executor, std::make_shared<defaults::InMemoryUserDefaultsStore>(), configuration);
    service->setConsent(true);
    // This reader's result is supplied by the test through finish() or fail(), which leaves a gap
    // in the middle of the Read for changing consent.
    auto reader = std::make_shared<testing::ScriptedLiveReader>(harness.executor);
    workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
    dependencies.productAnalytics = service;
    dependencies.coordinator =
        std::make_shared<reading::LiveCustomizationCoordinator>(harness.executor, harness.pool, reader);
    auto model = harness.make(std::move(dependencies));
    const auto sent = [&] { return service->pendingCount() == 0; };

    model->readSession().readIPhone();
    // The start event has to reach the server before consent changes. Withdrawing consent cancels
    // pending sends, and the event expected in all cases would otherwise be lost.
    ASSERT_TRUE(harness.runUntil([&] { return sent() && server.requests().size() == 1; }));
    if (c.consentRenewedDuringTheRead) {
      // Off and on again leaves the switch as it was, so a check of the switch alone at the end of
      // the Read would wrongly let the report through.
      service->setConsent(false);
      service->setConsent(true);
    }
    if (c.readSucceeds) {
      ASSERT_TRUE(reader->finish(openableCapture()));
      ASSERT_TRUE(harness.runUntil(
          [&] { return model->readSession().capture.get() && !model->readSession().preparingArtwork.get(); }));
    } else {
      // The wait after this is for the model to show the failure, by which time it has handled the
      // end of the Read.
      ASSERT_TRUE(reader->fail(std::make_exception_ptr(reading::LiveCustomizationReadError::deviceLocked(
          reading::LiveCustomizationReadStage::lockdownConnection, -17))));
      ASSERT_TRUE(harness.runUntil([&] { return model->readSession().readFailure().has_value(); }));
    }
    // Lets an end event that is on its way arrive before the names are compared.
    ASSERT_TRUE(harness.runUntil(sent));
    EXPECT_EQ(eventNames(server), c.events);

    // The model goes first, then whatever the reader still has open is ended, and the last run of
    // the executor clears up remaining work while the server and harness still exist.
    model.reset();
    reader->endAll();
    harness.executor.runUntilIdle();
  }
}

}  // namespace
}  // namespace tessaloom::analytics
