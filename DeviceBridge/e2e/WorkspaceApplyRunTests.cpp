// The workspace model's Apply end to end: a model built by the application's own factory on
// a private data folder and this build's application folder reads the device emulator's
// phone through the real provisioning and read workers, takes an edit of the draft, and
// applies it through the Apply coordinator it prepared (the real apply worker and a file
// recovery store), with the owner's confirmations answered by the case's script. The
// emulator plays phones that show a write at once, only after some reads, or never.
//
// The application's side runs inside the emulator's namespace on a manual executor: the
// workers post back in real time, and the coordinator's waits (the read-back spacing and
// the late confirmation) pass on the executor's virtual clock, which the session moves on
// while it waits. Each step writes transcript lines, which the test compares.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ApplySessionRun.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "WorkerRunSupport.h"
#include "platform/exec/ManualExecutor.h"
#include "platform/exec/Task.h"
#include "platform/exec/ThreadPool.h"
#include "test-support/WorkspaceRunSteps.h"

namespace tessaloom::e2e {
namespace {

using namespace std::chrono_literals;
using workspace::WorkspaceModel;
using workspace::WorkspaceWritePresentation;

constexpr auto kStepLimit = 300s;

// The phone: one app in the Dock, six apps and the folder "Tools" on the first page and two
// apps on the second, every one of them installed, and the installed `libraryApps` (bundle
// identifier, display name), which are not on the Home Screen and so only in the App
// Library. The inventory records carry what a phone with an App Library reports of each
// app (its package type, executable and app clip flag), which the apply worker needs to
// keep a Library app where it is.
ScenarioBuilder phoneToApply(std::initializer_list<std::pair<const char*, const char*>> libraryApps = {}) {
  const std::vector<std::pair<const char*, const char*>> apps = {
      {"com.example.phone", "Phone"},  {"com.example.notes", "Notes"}, {"com.example.maps", "Maps"},
      {"com.example.clock", "Clock"},  {"com.example.books", "Books"}, {"com.example.mail", "Mail"},
      {"com.example.music", "Music"},  {"com.example.files", "Files"}, {"com.example.news", "News"},
      {"com.example.camera", "Camera"}};
  plist::Value folder(
      plist::Dictionary{{"listType", "folder"},
                        {"displayName", "Tools"},
                        {"iconLists", folderPages({plist::Array{homeApp("com.example.files", "Files")}})}});
  plist::Array firstPage;
  for (size_t i = 1; i <= 6; ++i) firstPage.push_back(homeApp(apps[i].first, apps[i].second));
  firstPage.push_back(folder);
  plist::Value state(
      plist::Array{plist::Array{homeApp(apps[0].first, apps[0].second)}, std::move(firstPage),
                   plist::Array{homeApp(apps[8].first, apps[8].second), homeApp(apps[9].first, apps[9].second)}});
  plist::Array inventory;
  std::vector<std::pair<const char*, const char*>> installed = apps;
  installed.insert(installed.end(), libraryApps.begin(), libraryApps.end());
  for (auto [id, name] : installed) inventory.push_back(inventoryRecord(id, name, true));
  ScenarioBuilder phone;
  phone.iconState(std::move(state)).inventory(std::move(inventory));
  return phone;
}

std::string describeError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("unexpected error: ") + e.what();
  }
}

exec::Task<bool> answer(bool value) { co_return value; }

std::string describe(const std::optional<WorkspaceWritePresentation::Result>& result) {
  if (!result) return "running";
  switch (result->kind) {
    case WorkspaceWritePresentation::Result::Kind::verified: return "verified";
    case WorkspaceWritePresentation::Result::Kind::unverified: return "unverified";
    case WorkspaceWritePresentation::Result::Kind::noWrite: return "noWrite: " + result->message;
  }
  return "?";
}

// The application's side of one run: the model the factory makes over `dataFolder` and this
// build's application folder, a main executor the session turns by hand, and the owner's
// answers to the Apply prompts, in order (a prompt without an answer left is declined).
class Session {
 public:
  Session(fs::path dataFolder, const fs::path& transcript, std::deque<bool> confirmations)
      : dataFolder_(std::move(dataFolder)), transcript_(transcript), confirmations_(std::move(confirmations)) {}
  ~Session() { release(); }

  void note(const std::string& line) { transcript_ << line << std::endl; }

  // A model as the application makes it, then Read iPhone to its acceptance.
  void startAndRead() {
    model_ = WorkspaceModel::makeDefault(executor_, pool_, locations(), dialogs());
    // Every sentence the Apply publishes is noted as it comes.
    sentences_.emplace(model_->writeMessage().subscribe([this](const std::optional<std::string>& message) {
      if (message) note("said: " + *message);
    }));
    const crypto::Uuid acceptance = model_->readAcceptanceToken.get();
    model_->readIPhone();
    waitFor([&] { return testing::workspaceReadEnded(*model_); });
    note(model_->readAcceptanceToken.get() == acceptance ? "read: not accepted" : "read: accepted");
  }

  // Exchanges Notes and Maps on the first page.
  void moveApps() {
    testing::exchangeNotesAndMaps(*model_, executor_);
    note("edited: Notes and Maps exchanged");
  }

  void renameFolder() {
    editor::LayoutEditor editor = *model_->editor().get();
    for (const model::Folder& folder : editor.current().folders.get())
      if (folder.displayName == "Tools") editor.renameFolder(folder.id, "Utilities");
    model_->setEditor(std::move(editor));
    executor_.runUntilIdle();
    note("edited: Tools renamed Utilities");
  }

  // The window's Apply, to its end: the settle, the prompt and the write it leads to.
  void apply() {
    note("apply");
    model_->requestApply(false);
    waitFor([&] { return testing::workspaceApplyEnded(*model_); });
    noteEnd();
  }

 private:
  // Where the Apply left the model: the panel, the summary, the AI client's record and
  // whether the next Apply needs a new Read.
  void noteEnd() {
    if (const auto& presentation = model_->writePresentation.get()) note("panel: " + describe(presentation->result));
    if (const auto& summary = model_->writeResultSummary.get()) note("summary: " + *summary);
    if (const auto& record = model_->agentWriteOutcome) {
      const std::string* outcome = record->member("outcome").stringValue();
      const std::optional<bool> fresh = record->member("requiresFreshRead").boolValue();
      const std::optional<bool> settled = record->member("settledByLaterReads").boolValue();
      note(std::string("record: ") + (outcome ? *outcome : "?") +
           (fresh ? std::string(", requiresFreshRead ") + (*fresh ? "true" : "false") : "") +
           (settled ? ", settled by later reads" : ""));
    }
    note(std::string("next Apply: ") + (model_->requiresFreshReadAfterWrite.get() ? "after a new Read" : "allowed"));
  }

  workspace::WorkspaceDefaultLocations locations() const {
    workspace::WorkspaceDefaultLocations result;
    result.dataRoot = dataFolder_ / "Tessaloom";
    result.applicationFolder = fs::path(TESSALOOM_APP_RESOURCES).parent_path().parent_path();
    return result;
  }

  workspace::WorkspaceDialogs dialogs() {
    workspace::WorkspaceDialogs result;
    result.confirmWrite = [this](const workspace::WorkspaceWritePrompt& prompt) {
      const bool yes = !confirmations_.empty() && confirmations_.front();
      if (!confirmations_.empty()) confirmations_.pop_front();
      note("asked to apply " + std::to_string(prompt.changedPageCount) + " changed page(s) on " + prompt.deviceName +
           (prompt.isFolderNameOnly ? ", a folder name only" : "") + ": " + (yes ? "yes" : "no"));
      return answer(yes);
    };
    return result;
  }

  // Releases the model as its owner would, once the tasks that still hold it have ended.
  void release() {
    sentences_.reset();
    releaseOnExecutor(executor_, model_, kStepLimit);
  }

  void waitFor(const std::function<bool()>& done) { testing::runWorkspaceUntil(executor_, done, kStepLimit); }

  fs::path dataFolder_;
  std::ofstream transcript_;
  std::deque<bool> confirmations_;
  exec::ManualExecutor executor_;
  exec::ThreadPool pool_{2};
  std::shared_ptr<WorkspaceModel> model_;
  std::optional<exec::Published<std::optional<std::string>>::Subscription> sentences_;
};

using Outcome = ApplySessionOutcome;

Outcome runSession(const TempDir& dir, const ScenarioBuilder& phone, std::deque<bool> confirmations,
                   const std::function<void(Session&)>& steps) {
  return runApplySession(
      dir, phone,
      [&](const fs::path& transcript) {
        Session session(dir.path() / "data", transcript, std::move(confirmations));
        steps(session);
      },
      describeError);
}

#define REQUIRE_PACKAGED_WORKERS()                                                        \
  if (!fs::exists(fs::path(TESSALOOM_APP_RESOURCES) / "DeviceBridge/customization.so") || \
      !fs::exists(fs::path(TESSALOOM_APP_RESOURCES) / "DeviceBridge/provisioning.so") ||  \
      !fs::exists(fs::path(TESSALOOM_APP_RESOURCES) / "DeviceBridge/gridcommit.so"))      \
    GTEST_SKIP() << "the worker modules are not built";                                   \
  if (std::string missing = missingWorkerPrerequisite("gridcommit"); !missing.empty()) GTEST_SKIP() << missing

// Each fresh read of the apply transport asks SpringBoard for the icon state twice.
constexpr int64_t ICON_STATE_READS_PER_FRESH_READ = 2;

const std::string kVerified =
    "said: Your iPhone accepted the change and reported its apps in the expected order. Your draft and Undo history "
    "were kept. Review another edit to Apply it.";
const std::string kUnconfirmed =
    "said: Tessaloom sent the change to your iPhone but couldn\u2019t confirm whether it was applied. Nothing more "
    "was written, and nothing was retried. A copy of the layout from just before this change is saved. When you "
    "choose Apply again, Tessaloom first checks your iPhone and continues only if it shows this change or the layout "
    "from before it.";
const std::string kNotReached =
    "Tessaloom checked your iPhone: your last change didn\u2019t reach it, and it still has the layout from before "
    "that change. Nothing more was written.";

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<std::string> kReadAndMove = {"read: accepted", "edited: Notes and Maps exchanged", "apply",
                                               "asked to apply 1 changed page(s) on iPhone: yes"};
const std::vector<std::string> kVerifiedEnd = {
    kVerified, "panel: verified", "summary: Applied successfully. Device readback matched the expected state.",
    "record: verified, requiresFreshRead false", "next Apply: allowed"};
const std::vector<std::string> kUnconfirmedEnd = {
    kUnconfirmed, "panel: unverified", "record: recoveryRequired, requiresFreshRead false", "next Apply: allowed"};

struct RunCase {
  const char* name;
  std::function<void(ScenarioBuilder&)> phone;
  std::deque<bool> confirmations;
  std::function<void(Session&)> steps;
  std::vector<std::string> transcript;
};

void expectRuns(const std::vector<RunCase>& cases) {
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ScenarioBuilder phone = phoneToApply();
    c.phone(phone);
    Outcome outcome = runSession(dir, phone, c.confirmations, c.steps);
    SKIP_WITHOUT_NAMESPACE(outcome);
    EXPECT_EQ(outcome.run.exitStatus, 0);
    EXPECT_EQ(outcome.standardError, "");
    EXPECT_EQ(outcome.transcript, c.transcript);
  }
}

void readMoveAndApply(Session& s) {
  s.startAndRead();
  s.moveApps();
  s.apply();
}

void readMoveAndApplyTwice(Session& s) {
  readMoveAndApply(s);
  s.apply();
}

TEST(WorkspaceApplyRun, AnEditMovingAppsEndsVerifiedOrIsSettledByTheNextApply) {
  REQUIRE_PACKAGED_WORKERS();
  expectRuns({
      {"a phone that shows the write at once",
       [](ScenarioBuilder&) {},
       {true},
       readMoveAndApply,
       concat(kReadAndMove, kVerifiedEnd)},
      {"a phone with an installed app that is only in the App Library",
       [](ScenarioBuilder& p) {
         p = phoneToApply({{"com.example.weather", "Weather"}});
       },
       {true},
       readMoveAndApply,
       concat(kReadAndMove, kVerifiedEnd)},
      {"a phone that shows the write only after three read-backs: confirmed late",
       [](ScenarioBuilder& p) { p.writeVisibleAfterReads(3 * ICON_STATE_READS_PER_FRESH_READ); },
       {true},
       readMoveAndApply,
       concat(kReadAndMove, kVerifiedEnd)},
      // The settle finds the draft on the phone, so the Apply it lets go on has nothing left
      // to write.
      {"a phone that shows the write only after the Apply: the next Apply finds it landed",
       [](ScenarioBuilder& p) { p.writeVisibleAfterReads(4 * ICON_STATE_READS_PER_FRESH_READ); },
       {true},
       readMoveAndApplyTwice,
       concat(concat(kReadAndMove, kUnconfirmedEnd),
              {"apply", "said: Tessaloom checked your iPhone: your last change reached it and is now confirmed.",
               "said: There is no iPhone change to apply.", "panel: verified",
               "record: verified, requiresFreshRead false, settled by later reads", "next Apply: allowed"})},
      // The transport does not send a write it was already given again: the Apply that goes on
      // after the settle is refused before the prompt.
      {"a phone that never shows the write: the next Apply finds the old layout",
       [](ScenarioBuilder& p) { p.keepStateOnWrite(); },
       {true},
       readMoveAndApplyTwice,
       concat(concat(kReadAndMove, kUnconfirmedEnd),
              {"apply", "said: " + kNotReached,
               "said: This draft is outside the validated Apply profile for this iPhone. No iPhone write was made.",
               "panel: noWrite: " + kNotReached, "record: notApplied, requiresFreshRead false, settled by later reads",
               "next Apply: allowed"})},
  });
}

// The model binds every folder of the draft to an identity, so a rename on this phone,
// whose Read carries its installed-app evidence, is written as the authored target: the
// payload gives the folder its identity and pins it to its cell, and the phone reads the
// folder back renamed, without that identity. The Apply ends verified, and the workspace
// stays open for another Apply.
TEST(WorkspaceApplyRun, AFolderRenameIsAppliedAfterAVerifiedApplyWithoutANewRead) {
  REQUIRE_PACKAGED_WORKERS();
  const std::vector<std::string> renameAndApply = {"edited: Tools renamed Utilities", "apply",
                                                   "asked to apply 1 changed page(s) on iPhone: yes"};
  expectRuns({
      {"the rename as the second Apply",
       [](ScenarioBuilder&) {},
       {true, true},
       [](Session& s) {
         readMoveAndApply(s);
         s.renameFolder();
         s.apply();
       },
       concat(concat(kReadAndMove, kVerifiedEnd), concat(renameAndApply, kVerifiedEnd))},
      {"the rename as the first Apply",
       [](ScenarioBuilder&) {},
       {true},
       [](Session& s) {
         s.startAndRead();
         s.renameFolder();
         s.apply();
       },
       concat(concat({"read: accepted"}, renameAndApply), kVerifiedEnd)},
  });
}

}  // namespace
}  // namespace tessaloom::e2e
