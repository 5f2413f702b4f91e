// Usage analytics end to end: a workspace model made by the application's own factory, with
// the owner's consent given and its analytics configured for a capture endpoint on a loopback
// HTTP server, reads the device emulator's phone through the real provisioning and read
// workers, is asked to apply with nothing changed, syncs phone data from an activity store in
// a home folder of the test's, makes a preview, takes an edit, and applies it through the real
// apply worker. After each step the session writes the step's outcome and every event the
// server received meanwhile, so the transcript shows exactly one body per trigger, in order.
//
// The application's side runs inside the emulator's namespace on a manual executor, as the
// workspace model's own end-to-end runs do; the server runs there too.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/e2e/ApplySessionRun.h"
#include "DeviceBridge/e2e/WorkerRunSupport.h"
#include "TessaloomApp/analytics/ProductAnalyticsService.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "platform/exec/ManualExecutor.h"
#include "platform/exec/ThreadPool.h"
#include "platform/time/Iso8601.h"
#include "test-support/LoopbackHttpServer.h"
#include "test-support/WorkspaceActivityFixtures.h"
#include "test-support/WorkspaceRunSteps.h"

namespace tessaloom::e2e {
namespace {

using namespace std::chrono_literals;
using workspace::WorkspaceModel;

constexpr auto kStepLimit = 300s;

// The phone: one app in the Dock, six apps on the first page and two on the second.
ScenarioBuilder phoneToUse() {
  const std::vector<std::pair<const char*, const char*>> apps = {
      {"com.example.phone", "Phone"}, {"com.example.notes", "Notes"}, {"com.example.maps", "Maps"},
      {"com.example.clock", "Clock"}, {"com.example.books", "Books"}, {"com.example.mail", "Mail"},
      {"com.example.music", "Music"}, {"com.example.news", "News"},   {"com.example.camera", "Camera"}};
  plist::Array firstPage;
  for (size_t i = 1; i <= 6; ++i) firstPage.push_back(homeApp(apps[i].first, apps[i].second));
  plist::Value state(
      plist::Array{plist::Array{homeApp(apps[0].first, apps[0].second)}, std::move(firstPage),
                   plist::Array{homeApp(apps[7].first, apps[7].second), homeApp(apps[8].first, apps[8].second)}});
  plist::Array inventory;
  for (auto [id, name] : apps) inventory.push_back(inventoryRecord(id, name, true));
  ScenarioBuilder phone;
  phone.iconState(std::move(state)).inventory(std::move(inventory));
  return phone;
}

// One received event as the transcript shows it: its name and what it says of a failure or
// a verified Apply.
std::string describeBody(const std::string& body) {
  const nlohmann::json event = nlohmann::json::parse(body, nullptr, false);
  if (event.is_discarded() || !event.is_object()) return "sent: (not JSON)";
  std::string line = "sent: " + event.value("event", std::string("?"));
  const nlohmann::json properties = event.value("properties", nlohmann::json::object());
  if (properties.contains("failure_code")) {
    line += " (" + properties.value("operation", std::string()) + ", " + properties.value("stage", std::string()) +
            ", " + properties.value("failure_code", std::string()) + ")";
  }
  if (properties.contains("last_optimization_mode")) {
    line += " (" + properties.value("last_optimization_mode", std::string()) +
            (properties.value("manual_edits_after_optimization", false) ? ", edited after it)" : ")");
  }
  return line;
}

exec::Task<bool> answer(bool value) { co_return value; }

class Session {
 public:
  Session(fs::path dataFolder, fs::path home, const fs::path& transcript)
      : dataFolder_(std::move(dataFolder)), home_(std::move(home)), transcript_(transcript) {}
  ~Session() { release(); }

  void note(const std::string& line) { transcript_ << line << std::endl; }

  // The model as the application makes it, with analytics sent to the loopback server and
  // phone activity read under the test's home folder; the owner then consents.
  void start() {
    server_.script("/i/v0/e/", {200, {{"Content-Type", "application/json"}}, R"({"status":"Ok"})", false});
    model_ = WorkspaceModel::makeDefault(
        executor_, pool_, locations(), dialogs(), [this](workspace::WorkspaceModelDependencies& dependencies) {
          dependencies.productAnalytics = analytics_;
          dependencies.phoneActivityReader = std::make_shared<activity::BiomePhoneActivityReader>(home_.string());
        });
    messages_.emplace(model_->writeMessage().subscribe([this](const std::optional<std::string>& message) {
      if (message) note("said: " + *message);
    }));
    analytics_->setConsent(true);
  }

  void read() {
    const crypto::Uuid acceptance = model_->readSession().readAcceptanceToken.get();
    model_->readSession().readIPhone();
    waitFor([&] { return testing::workspaceReadEnded(*model_); });
    note(model_->readSession().readAcceptanceToken.get() == acceptance ? "read: not accepted" : "read: accepted");
    noteSent();
  }

  void apply() {
    note("apply");
    model_->apply().requestApply(false);
    waitFor([&] { return testing::workspaceApplyEnded(*model_); });
    if (const auto& summary = model_->apply().writeResultSummary.get()) note("summary: " + *summary);
    noteSent();
  }

  void syncPhoneData() {
    model_->analysis().syncPhoneData();
    const auto settled = [&] {
      const workspace::PhoneSyncPhase phase = model_->analysis().phoneSyncPhase.get();
      return phase != workspace::PhoneSyncPhase::discovering && phase != workspace::PhoneSyncPhase::loading;
    };
    waitFor(settled);
    if (model_->analysis().phoneSyncPhase.get() == workspace::PhoneSyncPhase::choosingSource) {
      model_->analysis().choosePhoneSyncSource(model_->analysis().phoneSyncSources.get().front().id);
      waitFor(settled);
    }
    note("phone data: " + model_->analysis().activityImportMessage.get().value_or("none"));
    noteSent();
  }

  void preview() {
    model_->analysis().optimize();
    waitFor([&] { return !model_->analysis().analyzing.get(); });
    note("preview: " + model_->analysis().analysisCompletionMessage.get().value_or(
                           model_->analysis().analysisMessage.get().value_or("none")));
    noteSent();
  }

  // Exchanges Notes and Maps on the first page.
  void moveApps() {
    testing::exchangeNotesAndMaps(*model_, executor_);
    note("edited: Notes and Maps exchanged");
    noteSent();
  }

 private:
  // Every event the server received since the last note, once no send is in flight.
  void noteSent() {
    waitFor([&] { return analytics_->pendingCount() == 0; });
    const std::vector<testing::LoopbackHttpServer::Request> requests = server_.requests();
    for (size_t i = noted_; i < requests.size(); ++i) note(describeBody(requests[i].body));
    noted_ = requests.size();
  }

  workspace::WorkspaceDefaultLocations locations() const {
    workspace::WorkspaceDefaultLocations result;
    result.dataRoot = dataFolder_ / "Tessaloom";
    result.applicationFolder = fs::path(TESSALOOM_WORKER_APPLICATION);
    return result;
  }

  workspace::WorkspaceDialogs dialogs() {
    workspace::WorkspaceDialogs result;
    result.confirmWrite = [this](const workspace::WorkspaceWritePrompt&) {
      note("asked to apply: yes");
      return answer(true);
    };
    return result;
  }

  static std::optional<analytics::ProductAnalyticsConfiguration> configuration(const std::string& origin) {
    const plist::Dictionary info{{"TessaloomAnalytics", plist::Dictionary{{"Host", origin}, {"ProjectKey", "phc_e2e"}}},
                                 {"CFBundleShortVersionString", "1.0"},
                                 {"CFBundleVersion", "7"}};
    return analytics::ProductAnalyticsConfiguration::fromInfoPlist(&info);
  }

  void release() {
    messages_.reset();
    releaseOnExecutor(executor_, model_, kStepLimit);
    analytics_.reset();
  }

  void waitFor(const std::function<bool()>& done) { testing::runWorkspaceUntil(executor_, done, kStepLimit); }

  fs::path dataFolder_;
  fs::path home_;
  std::ofstream transcript_;
  testing::LoopbackHttpServer server_;
  exec::ManualExecutor executor_;
  exec::ThreadPool pool_{2};
  std::shared_ptr<analytics::ProductAnalyticsService> analytics_ = analytics::ProductAnalyticsService::make(
      executor_, std::make_shared<defaults::InMemoryUserDefaultsStore>(), configuration(server_.origin()));
  std::shared_ptr<WorkspaceModel> model_;
  std::optional<exec::Published<std::optional<std::string>>::Subscription> messages_;
  size_t noted_ = 0;
};

double secondsSince2001Now() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(sinceEpoch).count() - iso8601::kSecondsFrom1970To2001;
}

std::string describeError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("unexpected error: ") + e.what();
  }
}

TEST(AnalyticsRun, EachStepOfAConsentingOwnersSessionSendsOneEventPerTrigger) {
  REQUIRE_WORKER_APPLICATION("customization", "provisioning", "gridcommit");
  TempDir dir;
  // Two hours of use of four of the first page's apps, one a minute, ending an hour ago.
  const fs::path home = dir.path() / "home";
  testing::writeActivityStore(home, {{"PEER-A", "Anna's phone"}});
  std::vector<std::string> uses;
  for (int round = 0; round < 30; ++round) {
    for (const char* app : {"com.example.notes", "com.example.maps", "com.example.clock", "com.example.mail"})
      uses.push_back(app);
  }
  testing::writeFocusSegment(home, "PEER-A", uses, secondsSince2001Now() - 3600);

  const ApplySessionOutcome outcome = runApplySession(
      dir, phoneToUse(),
      [&](const fs::path& transcript) {
        Session session(dir.path() / "data", home, transcript);
        session.start();
        session.read();
        session.apply();
        session.syncPhoneData();
        session.preview();
        session.moveApps();
        session.apply();
      },
      describeError);
  SKIP_WITHOUT_NAMESPACE(outcome);
  EXPECT_EQ(outcome.run.exitStatus, 0);
  EXPECT_EQ(outcome.standardError, "");
  EXPECT_EQ(outcome.transcript, (std::vector<std::string>{
                                    "read: accepted",
                                    "sent: tessaloom read started",
                                    "sent: tessaloom read accepted",
                                    "apply",
                                    "said: Nothing to apply yet. Make a change to your layout first.",
                                    "sent: tessaloom workflow failed (apply, pre_dispatch, no_changes)",
                                    "phone data: Phone data loaded. Analysis readiness updated.",
                                    "sent: tessaloom phone data loaded",
                                    "preview: Preview ready. Review your layout before Apply.",
                                    "sent: tessaloom optimization completed",
                                    "edited: Notes and Maps exchanged",
                                    "sent: tessaloom manual draft edited",
                                    "apply",
                                    "asked to apply: yes",
                                    "said: Your iPhone accepted the change and reported its apps in the expected "
                                    "order. Your draft and Undo history were kept. Review another edit to Apply it.",
                                    "summary: Applied successfully. Device readback matched the expected state.",
                                    "sent: tessaloom apply started",
                                    "sent: tessaloom apply verified (efficiency, edited after it)",
                                }));
}

}  // namespace
}  // namespace tessaloom::e2e
