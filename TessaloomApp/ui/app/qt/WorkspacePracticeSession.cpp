/*
 * Creates, tracks and tears down practice sessions, each with its own settings suite on disk.
 * make() clears leftovers, opens a new suite, builds the model and the sequencer on it, and last
 * enters the suite's name in a process-wide set; end() undoes this and takes the name out again.
 * That set is how the clean-up tells a live suite from an abandoned one. Both clean-up functions
 * recognise suite files by name through suiteStem(), but the one for an outside directory also
 * checks the UUID, the file type and the owner.
 */
#include "TessaloomApp/ui/app/qt/WorkspacePracticeSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <set>
#include <utility>

#include "TessaloomApp/agent/AgentSetupLocation.h"
#include "TessaloomApp/ui/window/WorkspaceWindowSettings.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"
#include "TessaloomLayout/reading/PrivateBridgeFiles.h"
#include "platform/files/PrivateFiles.h"

namespace tessaloom::ui::walkthrough {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSuiteFileExtension = ".plist";

// The suite names of the sessions made and not yet ended.
std::set<std::string>& activeSuiteNames() {
  // Holds full suite paths without ".plist". There is no lock, so it relies on main-thread use.
  static std::set<std::string> names;
  return names;
}

// The part of `name` between the suite prefix and ".plist"; none for any other name.
std::optional<std::string> suiteStem(const std::string& name, bool withPrefix) {
  // With the 31-character prefix "tessaloom.walkthrough-practice.", a 36-character UUID and
  // ".plist", the name has 73 characters. Without the prefix the result is substr(31, 36), the
  // UUID; with it, substr(0, 67), the whole suite name.
  const std::string& prefix = WorkspacePracticeSession::suitePrefix();
  // Keeps the subtractions below from wrapping and stops prefix and extension from overlapping. A
  // name of exactly both parts passes and has an empty middle.
  if (name.size() < prefix.size() + kSuiteFileExtension.size()) return std::nullopt;
  if (name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  if (name.compare(name.size() - kSuiteFileExtension.size(), kSuiteFileExtension.size(), kSuiteFileExtension) != 0) {
    return std::nullopt;
  }
  const size_t start = withPrefix ? 0 : prefix.size();
  return name.substr(start, name.size() - kSuiteFileExtension.size() - start);
}

// The names in the directory `folder` (its last component never followed as a link) and a
// descriptor of it; none when it cannot be listed.
std::optional<std::pair<files::UniqueFd, std::vector<files::DirectoryEntry>>> listFolder(const fs::path& folder) {
  try {
    // The descriptor is returned with the entries so that callers delete in the very directory
    // that was listed, even if its path is changed meanwhile.
    files::UniqueFd fd = files::openDirectory(folder.string());
    std::vector<files::DirectoryEntry> entries = files::listDirectoryAt(fd.get());
    return std::make_pair(std::move(fd), std::move(entries));
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

WorkspacePracticeSession::DefaultsFactory WorkspacePracticeSession::defaultDefaultsFactory() {
  return [](const fs::path& suiteName) { return defaults::DefaultsSuite::open(suiteName); };
}

std::shared_ptr<WorkspacePracticeSession> WorkspacePracticeSession::make(const WorkspacePracticeServices& services,
                                                                         const DefaultsFactory& makeDefaults) {
  // The constructor is private, which rules out make_shared. An early return below destroys a
  // half-made session, so end() has to cope with members that are still null.
  std::shared_ptr<WorkspacePracticeSession> session(new WorkspacePracticeSession);
  session->id_ = crypto::Uuid::random();
  // Must come before this session's suite is opened: its name is not yet in the active set, so its
  // file would count as stale.
  removeStalePracticeSuites();

  // The folder is made private (0700, this user's, no link); a failure shows when the store
  // cannot be made.
  const std::optional<fs::path> folder = practiceFolder();
  if (!folder) return nullptr;
  try {
    files::ensurePrivateDirectory(folder->string());
  } catch (...) {
  }
  // The suite gets a random UUID of its own, separate from id_, so the file cannot be found from
  // the session's identity.
  session->suiteName_ = *folder / (suitePrefix() + crypto::Uuid::random().text());
  // An empty factory and a factory that returns null are treated alike: no session.
  session->preferencesStore_ = makeDefaults ? makeDefaults(session->suiteName_) : nullptr;
  if (!session->preferencesStore_) return nullptr;
  session->preferencesStore_->setBool(window::WorkspaceWindowSettings::showOptimizationPanelKey, false);

  // The sample phone, read at once; synthetic activity; no way to apply, recover, keep a
  // draft or a recent Read; analytics that never sends.
  workspace::WorkspaceModelDependencies dependencies;
  // The executor and the pool are dereferenced for the coordinator below, so both must be set.
  dependencies.executor = services.executor;
  dependencies.pool = services.pool;
  dependencies.wallClock = workspace::WorkspaceModel::currentDate;
  dependencies.coordinator = std::make_shared<reading::LiveCustomizationCoordinator>(
      *services.executor, *services.pool, std::make_shared<workspace::WorkspaceWalkthroughSampleReader>());
  dependencies.productAnalytics = std::make_shared<workspace::UnconfiguredProductAnalytics>();
  dependencies.imageDecoder = services.imageDecoder;
  dependencies.dialogs = services.dialogs;
  dependencies.isPracticeSession = true;
  session->model_ = workspace::WorkspaceModel::make(std::move(dependencies));
  session->coordinator_ = WorkspaceWalkthroughCoordinator::make(session->model_, *services.executor);

  // Entered only when nothing can return null any more; end() takes the name out.
  activeSuiteNames().insert(session->suiteName_.string());
  // The connection has no receiver object that would drop it, so its handle is kept for end() to
  // disconnect. The weak pointer stops it from keeping the session alive. Without an application
  // object, the destructor still ends the session.
  if (QCoreApplication* application = QCoreApplication::instance()) {
    // Runs on the main thread just before the event loop ends, so it ends the session at
    // once rather than on a later turn that never comes.
    session->terminationObserver_ = QObject::connect(
        application, &QCoreApplication::aboutToQuit, [weak = std::weak_ptr<WorkspacePracticeSession>(session)] {
          if (const std::shared_ptr<WorkspacePracticeSession> live = weak.lock()) live->end();
        });
  }
  return session;
}

WorkspacePracticeSession::~WorkspacePracticeSession() { end(); }

void WorkspacePracticeSession::end() {
  if (ended_) return;
  // Set before the teardown, so that a call arriving while it runs returns at once, as does the
  // destructor's call after an explicit end.
  ended_ = true;
  if (terminationObserver_) {
    QObject::disconnect(*terminationObserver_);
    terminationObserver_.reset();
  }
  if (coordinator_) coordinator_->end();
  if (model_ && model_->isPracticeSession()) model_->analysis().cancelAnalysis();
  // The store is emptied but not destroyed: preferencesStore(), model() and coordinator() stay
  // usable for a window that outlives end(). The name is forgotten only afterwards, so the suite
  // counts as live until its domain has been removed.
  if (preferencesStore_) preferencesStore_->removePersistentDomain();
  activeSuiteNames().erase(suiteName_.string());
}

void WorkspacePracticeSession::removeStalePracticeSuites() {
  const std::optional<fs::path> folder = practiceFolder();
  if (!folder) return;
  const auto listed = listFolder(*folder);
  if (!listed) return;
  for (const files::DirectoryEntry& entry : listed->second) {
    const std::optional<std::string> stem = suiteStem(entry.name, true);
    // The stem keeps its prefix because active names are full paths: "<prefix><UUID>.plist"
    // becomes folder / "<prefix><UUID>", spelled just as make() built it.
    if (!stem || isActiveSuite(*folder / *stem)) continue;
    // Removing the suite's domain is deleting its property list.
    try {
      // A failure is swallowed per file, so one that cannot be deleted does not stop the rest.
      files::removeFileAt(listed->first.get(), entry.name);
    } catch (...) {
    }
  }
}

void WorkspacePracticeSession::removeLegacyPracticePreferences(const std::optional<fs::path>& directory) {
  if (!directory) return;
  const auto listed = listFolder(*directory);
  if (!listed) return;
  const int folder = listed->first.get();
  for (const files::DirectoryEntry& entry : listed->second) {
    const std::optional<std::string> uuid = suiteStem(entry.name, false);
    if (!uuid) continue;
    const std::optional<crypto::Uuid> parsed = crypto::Uuid::parse(*uuid);
    // Writing the parsed UUID out again and comparing rejects spellings that parse but are not
    // canonical, such as lower case.
    if (!parsed || parsed->text() != *uuid) continue;
    struct stat status {};
    // The link itself is examined rather than its target, so a symbolic link fails the
    // regular-file test below.
    if (::fstatat(folder, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) continue;
    ::unlinkat(folder, entry.name.c_str(), 0);
  }
}

std::string WorkspacePracticeSession::suitePrefixFor(const plist::Dictionary& info) {
  const plist::Value* value = info.find("CFBundleIdentifier");
  const std::string* identifier = value ? value->asString() : nullptr;
  // A missing key, a value that is not a string and an empty string all give the fallback.
  // "com.example.app" gives "com.example.app.walkthrough-practice.".
  return (identifier && !identifier->empty() ? *identifier : std::string(kFallbackBundleIdentifier)) +
         kSuitePrefixSuffix;
}

const std::string& WorkspacePracticeSession::suitePrefix() {
  static const std::string prefix = suitePrefixFor(agent::ApplicationBundle::running().info);
  return prefix;
}

std::optional<fs::path> WorkspacePracticeSession::practiceFolder() {
  try {
    // Joins the name without creating the folder. Callers take none as nothing to clean up, or as
    // no session.
    return reading::privateTemporaryBase() / kPracticeFolderName;
  } catch (...) {
    return std::nullopt;
  }
}

bool WorkspacePracticeSession::isActiveSuite(const fs::path& suiteName) {
  // Compares exact text, so the path must be spelled as make() built it and carry no ".plist".
  return activeSuiteNames().contains(suiteName.string());
}

}  // namespace tessaloom::ui::walkthrough
