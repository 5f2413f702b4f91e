// The workspace model's Read end to end: a model built by the application's own factory on a
// private data folder and this build's application folder reads the device emulator's
// phone through the real provisioning and read workers, accepts the Read, keeps it as the
// initial Read of the Apply coordinator and saves it as a recent Read.
//
// The application's side runs inside the emulator's namespace on a manual executor: the
// workers post back in real time, the owner's dialogs are closures that answer from the
// case's script, and every step writes one transcript line, which the test compares.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ApplySessionRun.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/reading/CustomerReaderProvisioning.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "TessaloomLayout/stores/DraftSnapshotStore.h"
#include "TessaloomLayout/stores/FileRecentReadStore.h"
#include "WorkerRunSupport.h"
#include "platform/exec/ManualExecutor.h"
#include "platform/exec/Task.h"
#include "platform/exec/ThreadPool.h"
#include "test-support/WorkspaceRunSteps.h"

namespace tessaloom::e2e {
namespace {

using namespace std::chrono_literals;
using workspace::SnapshotDiscardAction;
using workspace::WorkspaceModel;

constexpr auto kStepLimit = 180s;

std::string describeError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("unexpected error: ") + e.what();
  }
}

std::string describe(const SnapshotDiscardAction& action) {
  switch (action.kind) {
    case SnapshotDiscardAction::Kind::refresh: return "refresh";
    case SnapshotDiscardAction::Kind::clear: return "clear";
    case SnapshotDiscardAction::Kind::refreshDroppingResumedDraft:
      return "refresh dropping the resumed draft (" + action.lead + ")";
  }
  return "?";
}

exec::Task<bool> answer(bool value) { co_return value; }
exec::Task<std::optional<size_t>> choice(std::optional<size_t> value) { co_return value; }

// What the owner answers, in order; a question without an answer left is declined.
struct Script {
  std::deque<bool> discard;
  std::deque<std::optional<size_t>> chooser;
};

// The application's side of one run: the model the factory makes over `dataFolder` (the
// user's data folder, holding "Tessaloom") and this build's application folder, and a main
// executor the session turns by hand.
class Session {
 public:
  Session(fs::path dataFolder, const fs::path& transcript, Script script)
      : dataFolder_(std::move(dataFolder)), transcript_(transcript), script_(std::move(script)) {}
  ~Session() { release(); }

  void note(const std::string& line) { transcript_ << line << std::endl; }

  // A model as the application makes it at start-up.
  void start() {
    model_ = WorkspaceModel::makeDefault(executor_, pool_, locations(), dialogs());
    executor_.runUntilIdle();
    note(std::string("started: ") + (model_->setupFailed.get() ? "setup failed" : "ready") +
         (model_->readSession().capture.get() ? ", a draft resumed" : ""));
  }

  // The model released, as when the application quits; its saves finish first.
  void quit() {
    waitFor([&] { return draftSaved(); });
    release();
    note("quit");
  }

  // Read iPhone, to its end: accepted, declined or failed.
  void read() {
    const crypto::Uuid acceptance = model_->readSession().readAcceptanceToken.get();
    const apply::ApplyRecoveryCoordinator* applyCoordinator = model_->applyCoordinator();
    model_->readSession().readIPhone();
    waitFor([&] { return readEnded(); });
    if (model_->readSession().readAcceptanceToken.get() == acceptance) {
      const std::string failure = model_->readSession().readFailureMessage();
      note(failure.empty() ? "read: not accepted" : "read failed: " + failure);
      return;
    }
    const model::Layout& layout = model_->readSession().capture.get()->layout;
    captures_.push_back(layout.acquisition->captureID);
    identity_ = model::capturedDeviceLayoutState(layout).identity;
    note("read: accepted as capture " + std::to_string(captures_.size()));
    if (const auto& message = model_->draft().editMessage.get()) note("edit message: " + *message);
    note(std::string("apply coordinator: ") + (!model_->applyCoordinator()                      ? "none"
                                               : !applyCoordinator                              ? "prepared"
                                               : model_->applyCoordinator() == applyCoordinator ? "kept"
                                                                                                : "replaced"));
    // The recent Read is saved in the background, and the initial Reads of the Reads no
    // longer kept are dropped after it; the next step starts once both are done.
    waitFor([&] { return isSaved(captures_.back()) && initialReadsFollowRecentReads(); });
  }

  // Exchanges the first two apps of the first Home page in the draft.
  void edit() {
    editor::LayoutEditor editor = *model_->draft().editor().get();
    model::Layout draft = editor.current();
    std::vector<model::Placement>& placements = draft.pages.edit().front().placements.edit();
    std::vector<model::Placement*> apps;
    for (model::Placement& placement : placements)
      if (placement.item.kind == model::Item::Kind::app) apps.push_back(&placement);
    std::swap(apps.at(0)->cells, apps.at(1)->cells);
    apps[0]->origin = apps[1]->origin = model::PlacementOrigin::manualDraft;
    editor.replaceCurrent(draft);
    edited_ = draft;
    model_->draft().setEditor(std::move(editor));
    executor_.runUntilIdle();
    note("edited: " + apps[0]->item.id + " and " + apps[1]->item.id + " exchanged");
  }

  void undo() {
    model_->draft().undoEdit();
    executor_.runUntilIdle();
    note("undone");
  }

  // What the draft is now, against the loaded Read.
  void noteDraft() {
    const auto& editor = model_->draft().editor().get();
    if (!editor) return note("draft: none");
    const bool asEdited = edited_ && editor->current().pages == edited_->pages;
    note(std::string("draft: ") + (editor->current() == editor->original() ? "the Read" : "edited") +
         (asEdited ? " as before" : "") + ", Undo " + (editor->canUndo() ? "possible" : "not possible"));
  }

  // The recent Reads, newest first, and the captures whose initial Read is kept.
  void noteStores() {
    std::string reads = "recent Reads:";
    for (const stores::RecentRead& read : recentReads()) reads += " " + captureName(read.captureID);
    note(reads);
    std::string kept = "initial Reads:";
    for (const std::string& capture : keptInitialReads()) kept += " " + captureName(capture);
    note(kept);
  }

  void noteSelection() {
    const fs::path file = dataFolder_ / "Tessaloom" / reading::kSelectedDeviceFileName;
    note(std::string("selected phone: ") + (fs::exists(file) ? "remembered" : "none"));
  }

 private:
  workspace::WorkspaceDefaultLocations locations() const {
    workspace::WorkspaceDefaultLocations result;
    result.dataRoot = dataFolder_ / "Tessaloom";
    result.applicationFolder = fs::path(TESSALOOM_APP_RESOURCES).parent_path().parent_path();
    return result;
  }

  // The owner's answers come from the script; each question and answer is noted.
  workspace::WorkspaceDialogs dialogs() {
    workspace::WorkspaceDialogs result;
    result.confirmDiscard = [this](SnapshotDiscardAction action) {
      note("asked to discard: " + describe(action));
      const bool yes = !script_.discard.empty() && script_.discard.front();
      if (!script_.discard.empty()) script_.discard.pop_front();
      note(yes ? "answered: discard" : "answered: keep");
      return answer(yes);
    };
    result.chooseReadDevice = [this](std::vector<std::string> labels) {
      std::string line = "asked to choose:";
      for (size_t i = 0; i < labels.size(); ++i) line += (i == 0 ? " " : ", ") + labels[i];
      note(line);
      std::optional<size_t> chosen;
      if (!script_.chooser.empty()) {
        chosen = script_.chooser.front();
        script_.chooser.pop_front();
      }
      note(chosen ? "answered: " + labels.at(*chosen) : "answered: closed");
      return choice(chosen);
    };
    return result;
  }

  bool readEnded() { return testing::workspaceReadEnded(*model_); }

  std::vector<stores::RecentRead> recentReads() const {
    return stores::FileRecentReadStore(dataFolder_ / "Tessaloom" / "Reads").recentReads();
  }

  // The captures whose initial Read the recovery store keeps.
  std::vector<std::string> keptInitialReads() const {
    std::vector<std::string> kept;
    for (const std::string& capture : captures_)
      if (model_->operationRecoveryStore()->initialReadSnapshot(*identity_, capture)) kept.push_back(capture);
    return kept;
  }

  // Every kept initial Read is of a recent Read or of the Read loaded now.
  bool initialReadsFollowRecentReads() const {
    std::set<std::string> allowed{captures_.back()};
    for (const stores::RecentRead& read : recentReads()) allowed.insert(read.captureID);
    for (const std::string& capture : keptInitialReads())
      if (!allowed.count(capture)) return false;
    return true;
  }

  bool isSaved(const std::string& captureID) const {
    for (const stores::RecentRead& read : recentReads())
      if (read.captureID == captureID) return true;
    return false;
  }

  // The draft on disk is the one edited last (true without an edit).
  bool draftSaved() const {
    if (!edited_) return true;
    const auto stored = stores::FileDraftSnapshotStore(dataFolder_ / "Tessaloom" / "Drafts").loadStored();
    return stored && stored->draft.pages == edited_->pages;
  }

  std::string captureName(const std::string& captureID) const {
    for (size_t i = 0; i < captures_.size(); ++i)
      if (captures_[i] == captureID) return std::to_string(i + 1);
    return "another capture";
  }

  // Releases the model as its owner would. Tasks that still hold it finish first (their
  // waits pass on the virtual clock), so that it is gone before the executor.
  void release() { releaseOnExecutor(executor_, model_, kStepLimit); }

  // Turns the executor until `done` holds; workers and pool threads post back in real time.
  void waitFor(const std::function<bool()>& done) {
    executor_.runUntilIdle();
    if (!executor_.runUntil(done, kStepLimit)) throw std::runtime_error("a step did not end");
  }

  fs::path dataFolder_;
  std::ofstream transcript_;
  Script script_;
  exec::ManualExecutor executor_;
  exec::ThreadPool pool_{2};
  std::shared_ptr<WorkspaceModel> model_;
  std::vector<std::string> captures_;
  std::optional<model::DeviceLayoutIdentity> identity_;
  std::optional<model::Layout> edited_;
};

using Outcome = ApplySessionOutcome;

// Runs `steps` with the emulator playing `phone`; the data folder is `dir`/"data", so that a
// later run on the same `dir` finds what this one left.
Outcome runSession(const TempDir& dir, const ScenarioBuilder& phone, Script script,
                   const std::function<void(Session&)>& steps) {
  return runApplySession(
      dir, phone,
      [&](const fs::path& transcript) {
        Session session(dir.path() / "data", transcript, std::move(script));
        steps(session);
      },
      describeError);
}

#define REQUIRE_PACKAGED_WORKERS()                                                        \
  if (!fs::exists(fs::path(TESSALOOM_APP_RESOURCES) / "DeviceBridge/customization.so") || \
      !fs::exists(fs::path(TESSALOOM_APP_RESOURCES) / "DeviceBridge/provisioning.so"))    \
    GTEST_SKIP() << "the worker modules are not built";                                   \
  if (std::string missing = missingWorkerPrerequisite("provisioning"); !missing.empty()) GTEST_SKIP() << missing

const std::string OTHER_PHONE = "00008150-000A1B2C3D4E0002";

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(WorkspaceReadRun, ReadingThePhoneIntoTheWorkspace) {
  REQUIRE_PACKAGED_WORKERS();
  const std::vector<std::string> firstRead = {"read: accepted as capture 1", "apply coordinator: prepared",
                                              "selected phone: remembered", "recent Reads: 1", "initial Reads: 1"};
  struct Case {
    const char* name;
    std::function<void(ScenarioBuilder&)> phone;
    Script script;
    std::function<void(Session&)> steps;
    std::vector<std::string> transcript;
  };
  const Case cases[] = {
      {"one phone: chosen without a question, read twice",
       [](ScenarioBuilder&) {},
       {},
       [](Session& s) {
         s.start();
         s.read();
         s.noteSelection();
         s.noteStores();
         s.read();
         s.noteStores();
         s.noteDraft();
       },
       concat({"started: ready"},
              concat(firstRead, {"read: accepted as capture 2", "apply coordinator: kept", "recent Reads: 2 1",
                                 "initial Reads: 1 2", "draft: the Read, Undo not possible"}))},
      {"unsaved work: the owner keeps it",
       [](ScenarioBuilder&) {},
       {.discard = {false}},
       [](Session& s) {
         s.start();
         s.read();
         s.noteSelection();
         s.noteStores();
         s.edit();
         s.read();
         s.noteDraft();
         s.noteStores();
       },
       concat({"started: ready"},
              concat(firstRead, {"edited: com.example.notes and com.example.maps exchanged",
                                 "asked to discard: refresh", "answered: keep", "read: not accepted",
                                 "draft: edited as before, Undo possible", "recent Reads: 1", "initial Reads: 1"}))},
      {"two phones: the owner chooses this one",
       [](ScenarioBuilder& p) { p.alsoListed({OTHER_PHONE}); },
       {.chooser = {0}},
       [](Session& s) {
         s.start();
         s.read();
         s.noteSelection();
       },
       {"started: ready", "asked to choose: Connected device \u2022 5F60, Connected device \u2022 0002",
        "answered: Connected device \u2022 5F60", "read: accepted as capture 1", "apply coordinator: prepared",
        "selected phone: remembered"}},
      {"two phones: the owner closes the chooser",
       [](ScenarioBuilder& p) { p.alsoListed({OTHER_PHONE}); },
       {},
       [](Session& s) {
         s.start();
         s.read();
         s.noteSelection();
       },
       {"started: ready", "asked to choose: Connected device \u2022 5F60, Connected device \u2022 0002",
        "answered: closed", "read: not accepted", "selected phone: none"}},
      {"a locked phone",
       [](ScenarioBuilder& p) { p.lockdownError("StartSession", -17); },
       {},
       [](Session& s) {
         s.start();
         s.read();
         s.noteSelection();
       },
       {"started: ready",
        "read failed: Unlock the iPhone, keep it connected, and try again. No new layout was loaded. No iPhone "
        "layout was changed.",
        "selected phone: none"}},
      // The missing pair record is the pairing lookup's failure, so the owner is asked to
      // trust this computer, not to check the connection.
      {"a phone that never trusted this computer",
       [](ScenarioBuilder& p) { p.noPairRecord(); },
       {},
       [](Session& s) {
         s.start();
         s.read();
         s.noteSelection();
       },
       {"started: ready",
        "read failed: Tessaloom could not find this computer's trust record for the iPhone. Unlock the iPhone and "
        "tap Trust if asked; if no Trust alert appears, check that the usbmuxd service is running, then retry. No "
        "new layout was loaded. No iPhone layout was changed.",
        "selected phone: none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ScenarioBuilder phone = phoneToRead();
    c.phone(phone);
    Outcome outcome = runSession(dir, phone, c.script, c.steps);
    SKIP_WITHOUT_NAMESPACE(outcome);
    EXPECT_EQ(outcome.run.exitStatus, 0);
    EXPECT_EQ(outcome.standardError, "");
    EXPECT_EQ(outcome.transcript, c.transcript);
  }
}

TEST(WorkspaceReadRun, ASixthReadDropsTheOldestRecentReadAndItsInitialRead) {
  REQUIRE_PACKAGED_WORKERS();
  TempDir dir;
  Outcome outcome = runSession(dir, phoneToRead(), {}, [](Session& s) {
    s.start();
    for (int read = 0; read < 5; ++read) s.read();
    s.noteStores();
    s.read();
    s.noteStores();
  });
  SKIP_WITHOUT_NAMESPACE(outcome);
  EXPECT_EQ(outcome.run.exitStatus, 0);
  EXPECT_EQ(outcome.standardError, "");
  std::vector<std::string> expected = {"started: ready", "read: accepted as capture 1", "apply coordinator: prepared"};
  for (int read = 2; read <= 6; ++read) {
    if (read == 6) expected.insert(expected.end(), {"recent Reads: 5 4 3 2 1", "initial Reads: 1 2 3 4 5"});
    expected.insert(expected.end(), {"read: accepted as capture " + std::to_string(read), "apply coordinator: kept"});
  }
  expected.insert(expected.end(), {"recent Reads: 6 5 4 3 2", "initial Reads: 2 3 4 5 6"});
  EXPECT_EQ(outcome.transcript, expected);
}

// The phone gains an app between two runs of the application; the draft saved in the first
// run is resumed in the second and carried onto its Read.
TEST(WorkspaceReadRun, ADraftSavedByAnEarlierRunIsKeptOnTheNextRead) {
  REQUIRE_PACKAGED_WORKERS();
  TempDir dir;
  Outcome first = runSession(dir, phoneToRead(), {}, [](Session& s) {
    s.start();
    s.read();
    s.edit();
    s.quit();
  });
  SKIP_WITHOUT_NAMESPACE(first);
  EXPECT_EQ(first.run.exitStatus, 0);
  EXPECT_EQ(first.standardError, "");
  EXPECT_EQ(first.transcript,
            (std::vector<std::string>{"started: ready", "read: accepted as capture 1", "apply coordinator: prepared",
                                      "edited: com.example.notes and com.example.maps exchanged", "quit"}));

  plist::Value folder(
      plist::Dictionary{{"listType", "folder"},
                        {"displayName", "Tools"},
                        {"iconLists", folderPages({plist::Array{homeApp("com.example.clock", "Clock")}})}});
  plist::Value state(
      plist::Array{plist::Array{homeApp("com.example.phone", "Phone")},
                   plist::Array{homeApp("com.example.notes", "Notes"), folder, homeApp("com.example.maps", "Maps"),
                                homeApp("com.example.books", "Books")}});
  ScenarioBuilder grown = phoneShowing(state, {{"com.example.clock", "Clock"}, {"com.example.books", "Books"}});
  Outcome second = runSession(dir, grown, {}, [](Session& s) {
    s.start();
    s.read();
    s.noteDraft();
    s.undo();
    s.noteDraft();
  });
  EXPECT_EQ(second.run.exitStatus, 0);
  EXPECT_EQ(second.standardError, "");
  EXPECT_EQ(second.transcript,
            (std::vector<std::string>{
                "started: ready, a draft resumed", "read: accepted as capture 1",
                "edit message: Kept your saved draft on this Read. 1 app added since that Read is in App Bank; "
                "place it or Apply leaves it in the App Library. Undo returns to the layout on your iPhone.",
                "apply coordinator: prepared", "draft: edited, Undo possible", "undone",
                "draft: the Read, Undo not possible"}));
}

}  // namespace
}  // namespace tessaloom::e2e
