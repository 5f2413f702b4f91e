// The application's side of a workspace Apply run: a model built by the application's own
// factory on a private data folder and this build's application folder, a main executor
// the session turns by hand, and the owner's answers to the Apply prompts. Each step writes
// transcript lines, which the test compares. The emulator's phone to apply to is here too.
//
// The session runs inside the emulator's namespace (runApplySession): the workers post
// back in real time, and the coordinator's waits (the read-back spacing and the late
// confirmation) pass on the executor's virtual clock, which the session moves on while it
// waits.
#pragma once

#include <chrono>
#include <deque>
#include <exception>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ApplySessionRun.h"
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "WorkerRunSupport.h"
#include "platform/exec/ManualExecutor.h"
#include "platform/exec/Task.h"
#include "platform/exec/ThreadPool.h"
#include "test-support/WorkspaceRunSteps.h"

namespace tessaloom::e2e {

inline constexpr std::chrono::seconds kWorkspaceStepLimit{300};

// The apps of the phone to apply to, bundle identifier and display name: the Dock's, the
// first page's six, the one in the folder "Tools", and the second page's two.
inline const std::vector<std::pair<const char*, const char*>>& appsToApply() {
  static const std::vector<std::pair<const char*, const char*>> apps = {
      {"com.example.phone", "Phone"},  {"com.example.notes", "Notes"}, {"com.example.maps", "Maps"},
      {"com.example.clock", "Clock"},  {"com.example.books", "Books"}, {"com.example.mail", "Mail"},
      {"com.example.music", "Music"},  {"com.example.files", "Files"}, {"com.example.news", "News"},
      {"com.example.camera", "Camera"}};
  return apps;
}

// The Home Screen of the phone to apply to: one app in the Dock, six apps and the folder
// `folderName` ("Tools") on the first page and two apps on the second.
inline plist::Value homeStateToApply(const std::string& folderName = "Tools") {
  const auto& apps = appsToApply();
  plist::Value folder(
      plist::Dictionary{{"listType", "folder"},
                        {"displayName", folderName},
                        {"iconLists", folderPages({plist::Array{homeApp("com.example.files", "Files")}})}});
  plist::Array firstPage;
  for (size_t i = 1; i <= 6; ++i) firstPage.push_back(homeApp(apps[i].first, apps[i].second));
  firstPage.push_back(folder);
  return plist::Value(
      plist::Array{plist::Array{homeApp(apps[0].first, apps[0].second)}, std::move(firstPage),
                   plist::Array{homeApp(apps[8].first, apps[8].second), homeApp(apps[9].first, apps[9].second)}});
}

// The phone: the Home Screen above, every one of its apps installed, and the installed
// `libraryApps` (bundle identifier, display name), which are not on the Home Screen and so
// only in the App Library. The inventory records carry what a phone with an App Library
// reports of each app (its package type, executable and app clip flag), which the apply
// worker needs to keep a Library app where it is.
inline ScenarioBuilder phoneToApply(std::initializer_list<std::pair<const char*, const char*>> libraryApps = {}) {
  plist::Array inventory;
  std::vector<std::pair<const char*, const char*>> installed = appsToApply();
  installed.insert(installed.end(), libraryApps.begin(), libraryApps.end());
  for (auto [id, name] : installed) inventory.push_back(inventoryRecord(id, name, true));
  ScenarioBuilder phone;
  phone.iconState(homeStateToApply()).inventory(std::move(inventory));
  return phone;
}

inline std::string describeSessionError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("unexpected error: ") + e.what();
  }
}

inline exec::Task<bool> answerPrompt(bool value) { co_return value; }

inline std::string describe(const std::optional<workspace::WorkspaceWritePresentation::Result>& result) {
  using Kind = workspace::WorkspaceWritePresentation::Result::Kind;
  if (!result) return "running";
  switch (result->kind) {
    case Kind::verified: return "verified";
    case Kind::unverified: return "unverified";
    case Kind::noWrite: return "noWrite: " + result->message;
  }
  return "?";
}

// The application's side of one run: the model the factory makes over `dataFolder` and this
// build's application folder, a main executor the session turns by hand, and the owner's
// answers to the Apply prompts, in order (a prompt without an answer left is declined).
class WorkspaceApplySession {
 public:
  WorkspaceApplySession(fs::path dataFolder, const fs::path& transcript, std::deque<bool> confirmations)
      : dataFolder_(std::move(dataFolder)), transcript_(transcript), confirmations_(std::move(confirmations)) {}
  ~WorkspaceApplySession() { release(); }
  WorkspaceApplySession(const WorkspaceApplySession&) = delete;
  WorkspaceApplySession& operator=(const WorkspaceApplySession&) = delete;

  void note(const std::string& line) { transcript_ << line << std::endl; }

  workspace::WorkspaceModel& model() { return *model_; }
  exec::ManualExecutor& executor() { return executor_; }
  // The data root the model keeps its stores under.
  fs::path dataRoot() const { return dataFolder_ / "Tessaloom"; }

  // The application folder (".../Tessaloom.app") the next model runs from; this build's
  // own unless a case gives its copy.
  void useApplicationFolder(fs::path folder) { applicationFolder_ = std::move(folder); }

  // A model as the application makes it, over the data root as it stands.
  void start() {
    model_ = workspace::WorkspaceModel::makeDefault(executor_, pool_, locations(), dialogs());
    // Every sentence the Apply publishes is noted as it comes.
    sentences_.emplace(model_->writeMessage().subscribe([this](const std::optional<std::string>& message) {
      if (message) note("said: " + *message);
    }));
  }

  // A model as the application makes it, then Read iPhone to its acceptance.
  void startAndRead() {
    start();
    read();
  }

  // Read iPhone to its end.
  void read() {
    const crypto::Uuid acceptance = model_->readSession().readAcceptanceToken.get();
    model_->readSession().readIPhone();
    waitFor([&] { return testing::workspaceReadEnded(*model_); });
    note(model_->readSession().readAcceptanceToken.get() == acceptance ? "read: not accepted" : "read: accepted");
  }

  // The application quits (its model is released once its tasks have ended) and starts
  // again over the same data.
  void restart() {
    release();
    start();
  }

  // Exchanges Notes and Maps on the first page.
  void moveApps() {
    testing::exchangeNotesAndMaps(*model_, executor_);
    note("edited: Notes and Maps exchanged");
  }

  // Moves the Home app `bundleID` (shown as `name`) to the App Bank.
  void moveAppToAppBank(const std::string& bundleID, const std::string& name) {
    editor::LayoutEditor editor = *model_->draft().editor().get();
    editor.moveItem(model::Item::app(bundleID), model::MoveDestination::bank());
    model_->draft().setEditor(std::move(editor));
    executor_.runUntilIdle();
    note("edited: " + name + " moved to the App Bank");
  }

  // Deletes the folder "Tools"; its app goes to the App Bank.
  void deleteFolder() {
    editor::LayoutEditor editor = *model_->draft().editor().get();
    std::optional<std::string> tools;
    for (const model::Folder& folder : editor.current().folders.get())
      if (folder.displayName == "Tools") tools = folder.id;
    if (tools) editor.deleteFolder(*tools);
    model_->draft().setEditor(std::move(editor));
    executor_.runUntilIdle();
    note("edited: Tools deleted");
  }

  void renameFolder() {
    editor::LayoutEditor editor = *model_->draft().editor().get();
    for (const model::Folder& folder : editor.current().folders.get())
      if (folder.displayName == "Tools") editor.renameFolder(folder.id, "Utilities");
    model_->draft().setEditor(std::move(editor));
    executor_.runUntilIdle();
    note("edited: Tools renamed Utilities");
  }

  // The window's Apply, to its end: the settle, the prompt and the write it leads to.
  // `meanwhile` runs each time the session looks whether the Apply has ended.
  void apply(const std::function<void()>& meanwhile = {}) {
    note("apply");
    model_->apply().requestApply(false);
    waitFor([&] {
      if (meanwhile) meanwhile();
      return testing::workspaceApplyEnded(*model_);
    });
    noteEnd();
  }

 private:
  // Where the Apply left the model: the panel, the summary, the AI client's record and
  // whether the next Apply needs a new Read.
  void noteEnd() {
    if (const auto& presentation = model_->apply().writePresentation.get())
      note("panel: " + describe(presentation->result));
    if (const auto& summary = model_->apply().writeResultSummary.get()) note("summary: " + *summary);
    if (const auto& record = model_->agentBridge().agentWriteOutcome) {
      const std::string* outcome = record->member("outcome").stringValue();
      const std::optional<bool> fresh = record->member("requiresFreshRead").boolValue();
      const std::optional<bool> settled = record->member("settledByLaterReads").boolValue();
      note(std::string("record: ") + (outcome ? *outcome : "?") +
           (fresh ? std::string(", requiresFreshRead ") + (*fresh ? "true" : "false") : "") +
           (settled ? ", settled by later reads" : ""));
    }
    note(std::string("next Apply: ") +
         (model_->apply().requiresFreshReadAfterWrite.get() ? "after a new Read" : "allowed"));
  }

  workspace::WorkspaceDefaultLocations locations() const {
    workspace::WorkspaceDefaultLocations result;
    result.dataRoot = dataRoot();
    result.applicationFolder =
        applicationFolder_.value_or(fs::path(TESSALOOM_APP_RESOURCES).parent_path().parent_path());
    return result;
  }

  workspace::WorkspaceDialogs dialogs() {
    workspace::WorkspaceDialogs result;
    result.confirmWrite = [this](const workspace::WorkspaceWritePrompt& prompt) {
      const bool yes = !confirmations_.empty() && confirmations_.front();
      if (!confirmations_.empty()) confirmations_.pop_front();
      note("asked to apply " + std::to_string(prompt.changedPageCount) + " changed page(s) on " + prompt.deviceName +
           (prompt.isFolderNameOnly ? ", a folder name only" : "") + ": " + (yes ? "yes" : "no"));
      return answerPrompt(yes);
    };
    return result;
  }

  // Releases the model as its owner would, once the tasks that still hold it have ended.
  void release() {
    sentences_.reset();
    if (model_) releaseOnExecutor(executor_, model_, kWorkspaceStepLimit);
  }

  void waitFor(const std::function<bool()>& done) { testing::runWorkspaceUntil(executor_, done, kWorkspaceStepLimit); }

  fs::path dataFolder_;
  std::optional<fs::path> applicationFolder_;
  std::ofstream transcript_;
  std::deque<bool> confirmations_;
  exec::ManualExecutor executor_;
  exec::ThreadPool pool_{2};
  std::shared_ptr<workspace::WorkspaceModel> model_;
  std::optional<exec::Published<std::optional<std::string>>::Subscription> sentences_;
};

// Runs `steps` with a session over the test's data folder while the emulator plays `phone`.
inline ApplySessionOutcome runWorkspaceApplySession(const TempDir& dir, const ScenarioBuilder& phone,
                                                    std::deque<bool> confirmations,
                                                    const std::function<void(WorkspaceApplySession&)>& steps) {
  return runApplySession(
      dir, phone,
      [&](const fs::path& transcript) {
        WorkspaceApplySession session(dir.path() / "data", transcript, std::move(confirmations));
        steps(session);
      },
      describeSessionError);
}

// The release workers a workspace Apply run needs; without them the case skips.
#define REQUIRE_PACKAGED_WORKERS()                                                        \
  if (!fs::exists(fs::path(TESSALOOM_APP_RESOURCES) / "DeviceBridge/customization.so") || \
      !fs::exists(fs::path(TESSALOOM_APP_RESOURCES) / "DeviceBridge/provisioning.so") ||  \
      !fs::exists(fs::path(TESSALOOM_APP_RESOURCES) / "DeviceBridge/gridcommit.so"))      \
    GTEST_SKIP() << "the worker modules are not built";                                   \
  if (std::string missing = missingWorkerPrerequisite("gridcommit"); !missing.empty()) GTEST_SKIP() << missing

}  // namespace tessaloom::e2e
