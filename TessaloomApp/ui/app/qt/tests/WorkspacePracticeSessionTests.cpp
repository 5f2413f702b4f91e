/*
 * Checks the life of a walkthrough practice session: it gets a settings suite of its own in a
 * private folder, works on a model cut off from the owner's stores, and leaves no suite file
 * behind. The fixture supplies the runtime folder and the harness, and each test looks at the
 * files on disk to see what making, ending, dropping or quitting a session did. Cleanup of
 * leftovers is tested in two places, the practice folder and an older preferences folder, and in
 * both the files that must survive matter as much as those that must go.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/ui/app/qt/WorkspacePracticeSession.h"
#include "TessaloomApp/ui/app/qt/tests/PracticeTestSupport.h"
#include "TessaloomApp/ui/window/WorkspaceWindowSettings.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "platform/crypto/Uuid.h"
#include "test-support/TempDir.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::ui::walkthrough {
namespace {

namespace fs = std::filesystem;

// Upper case matters: file names built from this count as canonical, while the same value in lower
// case does not, as the legacy cleanup table shows.
constexpr const char* kUuid = "0E3A1C55-7B2D-4F60-9A8B-1C2D3E4F5A6B";

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type
// bits and leaves values such as 0600 to compare. If lstat fails, the test is marked failed and
// the result is 0, because status starts zeroed.
mode_t modeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

class PracticeSessionTest : public ::testing::Test {
 protected:
  // The result is null when a session can't be made, so callers assert on it before using it.
  std::shared_ptr<WorkspacePracticeSession> makeSession() {
    return WorkspacePracticeSession::make(practiceServices(harness));
  }

  // Declared before the harness, so it is built first and destroyed last.
  PrivateRuntimeFolder runtime;
  testing::WorkspaceHarness harness;
};

// An absent, empty or non-string identifier gives the same fallback. The prefix ends in a dot
// because the UUID follows it directly in a suite's name.
TEST(PracticeSessionPrefix, IsTheBundleIdentifierOrTessaloom) {
  const struct Case {
    const char* name;
    plist::Dictionary info;
    const char* prefix;
  } cases[] = {
      {"identifier",
       {{"CFBundleIdentifier", plist::Value("com.example.layout")}},
       "com.example.layout.walkthrough-practice."},
      {"no information", {}, "tessaloom.walkthrough-practice."},
      {"empty identifier", {{"CFBundleIdentifier", plist::Value("")}}, "tessaloom.walkthrough-practice."},
      {"identifier not a string",
       {{"CFBundleIdentifier", plist::Value::integer(7)}},
       "tessaloom.walkthrough-practice."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WorkspacePracticeSession::suitePrefixFor(c.info), c.prefix);
  }
}

TEST_F(PracticeSessionTest, KeepsItsSettingsInAPrivateSuiteOfItsOwnAndRemovesItAtTheEnd) {
  std::shared_ptr<WorkspacePracticeSession> session = makeSession();
  ASSERT_TRUE(session);

  // The suite lies in the private practice folder, named with the prefix and an upper-case UUID.
  EXPECT_EQ(modeOf(runtime.practiceFolder()), 0700u);
  EXPECT_EQ(session->suiteName().parent_path(), runtime.practiceFolder());
  const std::string name = session->suiteName().filename().string();
  const std::string prefix = WorkspacePracticeSession::suitePrefix();
  // Has to hold before the next substr, which throws if the name is shorter than the prefix.
  ASSERT_EQ(name.substr(0, prefix.size()), prefix);
  const std::string uuid = name.substr(prefix.size());
  ASSERT_TRUE(crypto::Uuid::parse(uuid));
  // Parsing alone would not prove the spelling; writing the parsed value back must give the
  // identical text.
  EXPECT_EQ(crypto::Uuid::parse(uuid)->text(), uuid);
  const fs::path file = defaults::DefaultsSuite::fileOf(session->suiteName());
  ASSERT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_TRUE(WorkspacePracticeSession::isActiveSuite(session->suiteName()));

  // The practice window starts with the analysis panel setting off; the rest at defaults.
  defaults::DefaultsSuite& store = session->preferencesStore();
  // The fallback passed is true, so a false answer can only come from a value stored in the suite.
  EXPECT_FALSE(store.boolValue(window::WorkspaceWindowSettings::showOptimizationPanelKey, true));
  EXPECT_TRUE(store.boolValue(window::WorkspaceWindowSettings::keepDockAppsUnchangedKey, true));

  // A practice model with nothing of the owner's: no stores, no recovery, no analytics.
  const workspace::WorkspaceModel& model = *session->model();
  EXPECT_TRUE(model.isPracticeSession());
  EXPECT_EQ(model.recentReadStore(), nullptr);
  EXPECT_EQ(model.operationRecoveryStore(), nullptr);
  EXPECT_EQ(model.draftPersistence(), nullptr);
  EXPECT_EQ(model.applyCoordinator(), nullptr);
  EXPECT_EQ(model.customerRuntime(), nullptr);
  EXPECT_FALSE(model.localDataRoot());
  EXPECT_FALSE(model.productAnalytics()->isConfigured());

  session->end();
  EXPECT_TRUE(session->hasEnded());
  // symlink_status looks at the entry itself, so even a dangling link left at this path would
  // count as a leftover.
  EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
  EXPECT_FALSE(WorkspacePracticeSession::isActiveSuite(session->suiteName()));
  // Ending again does no harm.
  session->end();
  // is_empty throws on a missing path, so this also requires that the folder itself outlives the
  // session.
  EXPECT_TRUE(fs::is_empty(runtime.practiceFolder()));
}

TEST_F(PracticeSessionTest, ReadsTheSamplePhone) {
  std::shared_ptr<WorkspacePracticeSession> session = makeSession();
  ASSERT_TRUE(session);
  session->model()->readSession().readIPhone();
  // The capture is not expected at once: the harness runs until it has a value. The assertion also
  // guards the dereference that follows.
  ASSERT_TRUE(harness.runUntil([&] { return session->model()->readSession().capture.get().has_value(); }));
  EXPECT_EQ(session->model()->readSession().capture.get()->layout.pages->size(), 5u);
}

TEST_F(PracticeSessionTest, TwoSessionsInARowKeepEachOthersSuitesWhileLive) {
  std::shared_ptr<WorkspacePracticeSession> first = makeSession();
  ASSERT_TRUE(first);
  std::shared_ptr<WorkspacePracticeSession> second = makeSession();
  ASSERT_TRUE(second);
  EXPECT_NE(first->suiteName(), second->suiteName());
  EXPECT_NE(first->id(), second->id());
  EXPECT_TRUE(fs::exists(defaults::DefaultsSuite::fileOf(first->suiteName())));
  EXPECT_TRUE(fs::exists(defaults::DefaultsSuite::fileOf(second->suiteName())));

  first->end();
  // Run while the second session is still live: the sweep must tell its suite from a stale one.
  WorkspacePracticeSession::removeStalePracticeSuites();
  EXPECT_TRUE(fs::exists(defaults::DefaultsSuite::fileOf(second->suiteName())));
  // No end() here: letting go of the session must remove its suite as well.
  second.reset();
  EXPECT_TRUE(fs::is_empty(runtime.practiceFolder()));
}

TEST_F(PracticeSessionTest, LeftoversOfACrashGoWhenTheNextSessionStartsOrAtLaunch) {
  for (const bool atLaunch : {false, true}) {
    SCOPED_TRACE(atLaunch ? "at launch" : "next session");
    // Repeated on each pass, since both passes share one runtime folder and the first removes the
    // leftover.
    runtime.makePracticeFolder();
    testing::writeFile(runtime.suiteFile(kUuid), "leftover");
    // Not the application's suites.
    testing::writeFile(runtime.practiceFolder() / "notes.plist", "kept");
    // Has the right prefix and UUID but is not the path suiteFile gives, so the sweep must leave
    // it.
    testing::writeFile(runtime.practiceFolder() / (WorkspacePracticeSession::suitePrefix() + kUuid), "kept");

    std::shared_ptr<WorkspacePracticeSession> session;
    if (atLaunch) {
      WorkspacePracticeSession::removeStalePracticeSuites();
    } else {
      session = makeSession();
      ASSERT_TRUE(session);
      // The sweep made when a session starts must not take the suite of that same session.
      EXPECT_TRUE(fs::exists(defaults::DefaultsSuite::fileOf(session->suiteName())));
    }
    EXPECT_FALSE(fs::exists(runtime.suiteFile(kUuid)));
    EXPECT_TRUE(fs::exists(runtime.practiceFolder() / "notes.plist"));
    EXPECT_TRUE(fs::exists(runtime.practiceFolder() / (WorkspacePracticeSession::suitePrefix() + kUuid)));
  }
}

TEST_F(PracticeSessionTest, IsNotMadeWithoutAStore) {
  std::shared_ptr<WorkspacePracticeSession> session =
      WorkspacePracticeSession::make(practiceServices(harness), [](const fs::path&) { return nullptr; });
  EXPECT_FALSE(session);
  EXPECT_TRUE(fs::is_empty(runtime.practiceFolder()));

  // A practice folder that is a link is no place for a suite.
  const PrivateRuntimeFolder other;
  // The link can only be created if its parent folder exists.
  files::ensurePrivateDirectory(other.practiceFolder().parent_path().string());
  const testing::TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), other.practiceFolder());
  EXPECT_FALSE(makeSession());
  // Nothing may have been written through the link.
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST_F(PracticeSessionTest, QuittingWhilePractisingEndsTheSession) {
  std::shared_ptr<WorkspacePracticeSession> session = makeSession();
  ASSERT_TRUE(session);
  const fs::path file = defaults::DefaultsSuite::fileOf(session->suiteName());
  ASSERT_TRUE(fs::exists(file));
  // The event loop ends as it does when the application quits.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  // The exit is queued beforehand because it has no effect until a loop is running. The test still
  // holds the session afterwards, so its end comes from quitting and not from destruction.
  QCoreApplication::exec();
  EXPECT_TRUE(session->hasEnded());
  EXPECT_FALSE(fs::exists(file));
}

TEST(PracticeSessionLegacyCleanup, RemovesOnlyCanonicalSuiteFilesThatAreThisUsersRegularFiles) {
  testing::TempDir preferences;
  testing::TempDir elsewhere;
  const std::string prefix = WorkspacePracticeSession::suitePrefix();
  const std::string canonical = prefix + kUuid + ".plist";
  testing::writeFile(elsewhere / "target.plist", "target");

  // `removed` is the outcome expected after the cleanup, and `kind` decides how the entry is
  // created.
  struct Entry {
    std::string name;
    enum Kind { file, link, directory, othersFile } kind;
    bool removed;
  };
  // Only the first entry meets every condition. Each other one breaks a single rule, such as the
  // case of the UUID, the prefix or the kind of file.
  std::vector<Entry> entries = {
      {canonical, Entry::file, true},
      {prefix + "0e3a1c55-7b2d-4f60-9a8b-1c2d3e4f5a6b.plist", Entry::file, false},
      {prefix + "0E3A1C55-7B2D-4F60-9A8B-1c2d3e4f5a6b.plist", Entry::file, false},
      {prefix + "not-a-uuid.plist", Entry::file, false},
      {prefix + ".plist", Entry::file, false},
      {prefix + "11111111-2222-4333-8444-555555555555.plist", Entry::link, false},
      {prefix + "21111111-2222-4333-8444-555555555555.plist", Entry::directory, false},
      {"other.walkthrough-practice." + std::string(kUuid) + ".plist", Entry::file, false},
      {"com.tessaloom.plist", Entry::file, false},
  };
  // Only the superuser can give a file to someone else.
  if (::geteuid() == 0)
    entries.push_back({prefix + "31111111-2222-4333-8444-555555555555.plist", Entry::othersFile, false});
  for (const Entry& entry : entries) {
    const fs::path path = preferences / entry.name;
    switch (entry.kind) {
      case Entry::file: testing::writeFile(path, "x"); break;
      case Entry::link: fs::create_symlink(elsewhere / "target.plist", path); break;
      case Entry::directory: fs::create_directory(path); break;
      case Entry::othersFile:
        testing::writeFile(path, "x");
        ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
        break;
    }
  }

  WorkspacePracticeSession::removeLegacyPracticePreferences(preferences.path());
  for (const Entry& entry : entries) {
    // Checks the link itself; following it would report a link as gone if only its target had been
    // deleted.
    EXPECT_EQ(!fs::exists(fs::symlink_status(preferences / entry.name)), entry.removed) << entry.name;
  }
  EXPECT_EQ(testing::readFile(elsewhere / "target.plist"), "target");
  // No folder known, or none there: nothing happens.
  WorkspacePracticeSession::removeLegacyPracticePreferences(std::nullopt);
  // This folder was not created, and the call must return without throwing.
  WorkspacePracticeSession::removeLegacyPracticePreferences(preferences / "missing");
}

}  // namespace
}  // namespace tessaloom::ui::walkthrough
