// The isolated workspace the guided walkthrough runs in: a second, complete workspace model
// that reads the built-in sample phone instead of a phone, takes its activity from the
// synthetic sample activity, cannot apply, stores nothing of the owner's, and keeps its
// window settings in a defaults suite of its own in the practice folder; and the lesson
// sequencer bound to that model.
//
// The practice folder is "tessaloom-walkthrough-practice" inside the per-user private
// temporary folder (0700, the user's own, no link). Each session's suite is named
// "<folder>/<prefix><UPPER-CASE UUID>" and keeps its values in that name + ".plist"; the
// prefix is the application folder's bundle identifier (or "tessaloom") followed by
// ".walkthrough-practice.". Suites that outlive their session (a crash, a forced quit) are
// removed when the next session starts and at launch.
//
// Everything here runs on the main thread.
#pragma once

#include <QMetaObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCoordinator.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "platform/crypto/Uuid.h"
#include "platform/defaults/DefaultsSuite.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::ui::walkthrough {

// The application's parts a practice model is made with.
struct WorkspacePracticeServices {
  // Both must outlive every session.
  exec::MainExecutor* executor = nullptr;
  exec::ThreadPool* pool = nullptr;
  std::shared_ptr<const workspace::IconImageDecoding> imageDecoder;
  // The practice window's dialogs.
  workspace::WorkspaceDialogs dialogs;
};

class WorkspacePracticeSession final : public std::enable_shared_from_this<WorkspacePracticeSession> {
 public:
  // Turns a suite name into its defaults store, or none.
  using DefaultsFactory = std::function<std::unique_ptr<defaults::DefaultsSuite>(const std::filesystem::path&)>;
  static constexpr const char* kPracticeFolderName = "tessaloom-walkthrough-practice";
  static constexpr const char* kSuitePrefixSuffix = ".walkthrough-practice.";
  static constexpr const char* kFallbackBundleIdentifier = "tessaloom";

  // The platform's suite-named store (defaults::DefaultsSuite::open).
  static DefaultsFactory defaultDefaultsFactory();

  // A new session, after removing stale suites and making the practice folder; none when
  // its defaults store could not be made. The session ends itself when the application is
  // about to quit.
  static std::shared_ptr<WorkspacePracticeSession> make(const WorkspacePracticeServices& services,
                                                        const DefaultsFactory& makeDefaults = defaultDefaultsFactory());
  // Ends the session.
  ~WorkspacePracticeSession();
  WorkspacePracticeSession(const WorkspacePracticeSession&) = delete;
  WorkspacePracticeSession& operator=(const WorkspacePracticeSession&) = delete;

  // The session's identity; the practice window is made anew for each.
  const crypto::Uuid& id() const { return id_; }
  const std::shared_ptr<workspace::WorkspaceModel>& model() const { return model_; }
  // The lesson sequencer bound to `model`.
  const std::shared_ptr<WorkspaceWalkthroughCoordinator>& coordinator() const { return coordinator_; }
  defaults::DefaultsSuite& preferencesStore() const { return *preferencesStore_; }
  const std::filesystem::path& suiteName() const { return suiteName_; }
  bool hasEnded() const { return ended_; }

  // Tears the session down: stops listening for the quit, makes the lesson sequencer inert,
  // cancels the practice model's analysis, removes the suite's domain and forgets its name.
  // Later calls do nothing.
  void end();

  // Removes the suite files in the practice folder that no live session owns; failures are
  // ignored.
  static void removeStalePracticeSuites();
  // Removes the practice suite files that lie in `directory` (the standard settings'
  // folder): only names of the prefix, a canonical upper-case UUID and ".plist", and only
  // regular files of this user (links are never followed). Nothing without a directory.
  static void removeLegacyPracticePreferences(const std::optional<std::filesystem::path>& directory);

  // "<bundle identifier>.walkthrough-practice." from the application folder's information
  // dictionary (a non-empty String "CFBundleIdentifier"), else from "tessaloom".
  static std::string suitePrefixFor(const plist::Dictionary& info);
  // The prefix of this process's application folder, found once.
  static const std::string& suitePrefix();
  // The practice folder inside the per-user private temporary folder (which is made when
  // missing); none when that folder cannot be used. The practice folder itself is made by
  // the session.
  static std::optional<std::filesystem::path> practiceFolder();
  // Whether a live session owns the suite of this name.
  static bool isActiveSuite(const std::filesystem::path& suiteName);

 private:
  WorkspacePracticeSession() = default;

  crypto::Uuid id_;
  std::shared_ptr<workspace::WorkspaceModel> model_;
  std::shared_ptr<WorkspaceWalkthroughCoordinator> coordinator_;
  std::unique_ptr<defaults::DefaultsSuite> preferencesStore_;
  std::filesystem::path suiteName_;
  std::optional<QMetaObject::Connection> terminationObserver_;
  bool ended_ = false;
};

}  // namespace tessaloom::ui::walkthrough
