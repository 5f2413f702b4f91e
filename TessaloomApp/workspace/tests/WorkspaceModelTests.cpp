/*
 * Tests the state a WorkspaceModel is in right after it is made, and what the application's
 * factory, makeDefault, sets up on disk. The first group hands over dependencies by itself, often
 * with scripted stores, and checks which of them the model keeps, asks or ignores. The
 * DefaultModelTest group gives makeDefault only folders and preferences, and usually lets the
 * harness executor run until idle before looking at the result. The last test calls the helper
 * that makes the recovery folder private.
 */
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/DraftSnapshotPersistenceCoordinator.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/RecoveryStoreFixtures.h"
#include "test-support/RuntimeFolderFixtures.h"
#include "test-support/ScopedEnv.h"
#include "test-support/ScriptedRecoveryStore.h"
#include "test-support/ScriptedWriteTransport.h"
#include "test-support/TempDir.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"
#include "test-support/WorkspaceReadFixtures.h"

namespace tessaloom::workspace {
namespace {

namespace fs = std::filesystem;
namespace tt = tessaloom::testing;

// Expected when the store cannot list the earlier writes, so that nothing is known about them.
const char* const kCouldNotCheck =
    "Tessaloom couldn\u2019t check the result of an earlier change to your iPhone. Read iPhone to see its current "
    "layout before doing anything else.";
// Expected when the store does list a write whose result was never confirmed.
const char* const kCouldNotConfirm =
    "Tessaloom couldn\u2019t confirm the result of an earlier change to your iPhone. Read iPhone to see its current "
    "layout before doing anything else. Nothing was retried or restored.";

// Uses lstat, so a link would report itself and not its target. The mask drops the file type but
// keeps the setuid, setgid and sticky bits, so a comparison with 0700 also fails when one of those
// is set. If lstat fails, the expectation reports the path and the zeroed struct gives 0.
mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(WorkspaceModelConstruction, StartsIdleWithFreshStamps) {
  tt::WorkspaceHarness harness;
  auto model = harness.make();
  EXPECT_EQ(model->sessionRevision(), 0u);
  EXPECT_FALSE(model->draft().editor().get().has_value());
  EXPECT_FALSE(model->readSession().capture.get().has_value());
  EXPECT_TRUE(crypto::Uuid::parse(model->agentBridge().agentInstanceID).has_value());
  // A default Uuid is the unset value, so these inequalities show that the stamps were made during
  // construction.
  EXPECT_NE(model->readSession().readAcceptanceToken.get(), crypto::Uuid());
  EXPECT_NE(model->buttonGuidance.get().initialReadPromptToken, std::nullopt);
  EXPECT_NE(model->readSession().artworkGeneration(), crypto::Uuid());
  EXPECT_TRUE(model->setupFailed.get());  // no live coordinator and no provisioning
  EXPECT_EQ(model->draftPersistence(), nullptr);
  EXPECT_EQ(model->agentBridge().agentTools(), nullptr);  // no way to make the tools given
}

// The harness counts how often the tools are made: 0 after construction, then 1 after two calls,
// with the same pointer both times.
TEST(WorkspaceModelConstruction, AgentToolsAreMadeOnceOnFirstUse) {
  tt::WorkspaceHarness harness;
  auto dependencies = harness.dependencies();
  dependencies.makeAgentTools = harness.countingAgentTools();
  auto model = harness.make(std::move(dependencies));
  EXPECT_EQ(*harness.agentToolsMade, 0);
  WorkspaceAgentTools* tools = model->agentBridge().agentTools();
  EXPECT_NE(tools, nullptr);
  EXPECT_EQ(model->agentBridge().agentTools(), tools);
  EXPECT_EQ(*harness.agentToolsMade, 1);
}

// Runs the construction against a store with no receipt, with one open receipt and with a failing
// list. A failing list must not pass for an empty one: it gives a message of its own and marks the
// store as unavailable.
TEST(WorkspaceModelConstruction, UnresolvedEarlierWritesAreReportedFromTheStore) {
  struct Case {
    const char* name;
    bool failing;
    bool pending;
    std::optional<std::string> message;
    bool storeUnavailable;
  };
  const Case cases[] = {
      {"no receipt", false, false, std::nullopt, false},
      {"one pending receipt", false, true, kCouldNotConfirm, false},
      {"a store that cannot list them", true, false, kCouldNotCheck, true},
  };
  for (const Case& c : cases) {
    // The harness and store are new on each pass, so a receipt or a scripted failure cannot carry
    // over to the next case.
    tt::WorkspaceHarness harness;
    auto store = std::make_shared<tt::ScriptedRecoveryStore>();
    if (c.pending) {
      const stores::LayoutRecoverySnapshot snapshot = tt::recoverySnapshot();
      store->inner().save(snapshot);
      store->inner().recordWriteReceipt(snapshot);
    }
    if (c.failing) {
      store->failOn(tt::ScriptedRecoveryStore::Operation::unresolvedWriteReceipts,
                    stores::RecoverySnapshotStoreError::Case::ioFailure);
    }
    auto dependencies = harness.dependencies();
    dependencies.operationRecoveryStore = store;
    auto model = harness.make(std::move(dependencies));
    EXPECT_EQ(model->apply().unresolvedWriteMessage.get(), c.message) << c.name;
    // A fresh Read is required exactly when there is a message, so the expected value is taken
    // from the message and has no field of its own.
    EXPECT_EQ(model->apply().requiresFreshReadAfterWrite.get(), c.message.has_value()) << c.name;
    EXPECT_EQ(model->apply().recoveryStoreUnavailable.get(), c.storeUnavailable) << c.name;
  }
}

// No recovery store is given here, so the model can learn of the open receipt only through the
// Apply coordinator, which owns one.
TEST(WorkspaceModelConstruction, AnApplyCoordinatorIsAskedWithoutARecoveryStore) {
  tt::WorkspaceHarness harness;
  auto store = std::make_unique<tt::ScriptedRecoveryStore>();
  // Taken before the store is moved into the coordinator. The move passes on ownership but leaves
  // the object where it is, so the reference stays valid while the coordinator lives.
  tt::ScriptedRecoveryStore& recovery = *store;
  const stores::LayoutRecoverySnapshot snapshot = tt::recoverySnapshot();
  recovery.inner().save(snapshot);
  recovery.inner().recordWriteReceipt(snapshot);
  auto dependencies = harness.dependencies();
  dependencies.applyCoordinator = std::make_unique<apply::ApplyRecoveryCoordinator>(
      std::make_unique<tt::ScriptedWriteTransport>(), std::move(store));
  auto model = harness.make(std::move(dependencies));
  // Construction asks for the list exactly once.
  EXPECT_EQ(recovery.callsTo("unresolvedWriteReceipts").size(), 1u);
  EXPECT_EQ(model->apply().unresolvedWriteMessage.get(), kCouldNotConfirm);
  EXPECT_TRUE(model->apply().requiresFreshReadAfterWrite.get());
}

// The draft, Read and recovery stores are all handed over and must all be dropped, so that
// practice leaves nothing behind in them. The live coordinator is kept, and that is why setup does
// not count as failed.
TEST(WorkspaceModelConstruction, APracticeModelKeepsNoStoresAndCanRead) {
  tt::WorkspaceHarness harness;
  auto dependencies = harness.dependencies();
  dependencies.isPracticeSession = true;
  dependencies.coordinator = std::make_shared<reading::LiveCustomizationCoordinator>(
      harness.executor, harness.pool, std::make_shared<tt::ScriptedLiveReader>(harness.executor));
  dependencies.draftStore = std::make_shared<tt::GatedDraftStore>();
  dependencies.recentReadStore = std::make_shared<stores::FileRecentReadStore>(harness.dataRoot() / "Reads");
  dependencies.operationRecoveryStore = std::make_shared<tt::ScriptedRecoveryStore>();
  auto model = harness.make(std::move(dependencies));
  EXPECT_TRUE(model->isPracticeSession());
  EXPECT_FALSE(model->setupFailed.get());
  EXPECT_EQ(model->draftPersistence(), nullptr);
  EXPECT_EQ(model->recentReadStore(), nullptr);
  EXPECT_EQ(model->operationRecoveryStore(), nullptr);
  EXPECT_EQ(model->applyCoordinator(), nullptr);
}

TEST(WorkspaceModelConstruction, ADraftReportAfterTheModelIsGoneDoesNothing) {
  tt::WorkspaceHarness harness;
  auto store = std::make_shared<tt::GatedDraftStore>();
  // A failing save gives the coordinator something to report, which is the call that must not
  // reach a destroyed model.
  store->failSaves(true);
  auto dependencies = harness.dependencies();
  dependencies.draftStore = store;
  auto model = WorkspaceModel::make(std::move(dependencies));
  tt::loadRead(*model, tt::sampleRead());
  // Loading the Read leads to a draft save. Waiting for it to reach the store makes sure that it
  // is under way before the model goes.
  ASSERT_TRUE(store->waitForCalls(1));
  model.reset();
  // Runs whatever was still posted for the model. Nothing is checked afterwards: the test passes
  // if this work runs without touching the destroyed model.
  harness.executor.runUntilIdle();
}

// ---- The application's factory -------------------------------------------------------------

class DefaultModelTest : public ::testing::Test {
 protected:
  // The application folder named here is never created, so by default there is neither a packaged
  // reader nor an Info.plist. Tests that need one set their own folder.
  WorkspaceDefaultLocations locations() const {
    return {harness.dataRoot(), harness.temporaryBase(), harness.folder.path() / "NoApplication", nullptr};
  }

  tt::WorkspaceHarness harness;
};

// A missing reader fails setup but must not cost the user the stores: drafts, recent Reads and
// recovery data are kept all the same.
TEST_F(DefaultModelTest, KeepsItsStoresUnderTheDataRootAndFailsSetupWithoutAReader) {
  auto model = WorkspaceModel::makeDefault(harness.executor, harness.pool, locations());
  harness.executor.runUntilIdle();
  EXPECT_EQ(model->localDataRoot(), harness.dataRoot());
  ASSERT_NE(model->operationRecoveryStore(), nullptr);
  // The cast is to a reference, so a store of another type throws and fails the test instead of
  // giving a null pointer.
  EXPECT_EQ(dynamic_cast<stores::FileRecoverySnapshotStore&>(*model->operationRecoveryStore()).root(),
            harness.dataRoot() / "Recovery");
  EXPECT_EQ(modeOf(harness.dataRoot() / "Recovery"), 0700u);
  EXPECT_NE(model->draftPersistence(), nullptr);
  EXPECT_NE(model->recentReadStore(), nullptr);
  EXPECT_TRUE(model->setupFailed.get());
  EXPECT_FALSE(model->hasReadProvisioning());
  EXPECT_EQ(model->customerRuntime(), nullptr);
  EXPECT_FALSE(model->apply().enablesCaptureBoundRicherApply);
  EXPECT_EQ(model->apply().unresolvedWriteMessage.get(), std::nullopt);
}

// The configuration comes from the application folder and the consent from the preferences, and
// neither may affect the other. The first case has consent without configuration, the last has
// configuration without consent.
TEST_F(DefaultModelTest, ItsAnalyticsComeFromTheApplicationFoldersInfoPlistAndTheGivenPreferences) {
  const fs::path configuredFolder = harness.folder.path() / "Configured.app";
  fs::create_directories(configuredFolder / "Contents");
  // The host is the local machine, so the test names no outside service.
  const std::vector<uint8_t> info = plist::writeXml(plist::Dictionary{
      {"TessaloomAnalytics", plist::Dictionary{{"Host", "http://127.0.0.1:9"}, {"ProjectKey", "phc_test"}}}});
  tt::writeFile(configuredFolder / "Contents" / "Info.plist", std::string(info.begin(), info.end()));
  auto consenting = std::make_shared<defaults::InMemoryUserDefaultsStore>();
  consenting->setBool("com.tessaloom.shareAnonymousUsageAnalytics", true);

  struct Case {
    const char* name;
    bool configuredApplication;
    std::shared_ptr<defaults::UserDefaultsStore> preferences;
    bool configured;
    bool consent;
  };
  const std::vector<Case> cases = {
      {"no Info.plist", false, consenting, false, true},
      {"configured, on the owner's preferences", true, consenting, true, true},
      {"configured, without preferences", true, nullptr, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceDefaultLocations where = locations();
    if (c.configuredApplication) where.applicationFolder = configuredFolder;
    where.preferences = c.preferences;
    auto model = WorkspaceModel::makeDefault(harness.executor, harness.pool, where);
    harness.executor.runUntilIdle();
    ASSERT_NE(model->productAnalytics(), nullptr);
    EXPECT_EQ(model->productAnalytics()->isConfigured(), c.configured);
    EXPECT_EQ(model->productAnalytics()->hasConsent(), c.consent);
    // The model is released and its posted work run before the next pass makes another model on
    // the same data folder.
    model.reset();
    harness.executor.runUntilIdle();
  }
}

// The stores get the real path. The expected path is made canonical too, because the temporary
// folder may itself lie behind a link.
TEST_F(DefaultModelTest, ResolvesALinkedDataRootBeforeTheStoresSeeIt) {
  const fs::path linked = harness.folder.path() / "linked";
  fs::create_directory_symlink(harness.dataRoot(), linked);
  WorkspaceDefaultLocations where = locations();
  where.dataRoot = linked;
  auto model = WorkspaceModel::makeDefault(harness.executor, harness.pool, where);
  harness.executor.runUntilIdle();
  EXPECT_EQ(model->localDataRoot(), fs::canonical(harness.dataRoot()));
  EXPECT_TRUE(fs::is_directory(harness.dataRoot() / "Recovery"));
}

TEST_F(DefaultModelTest, ResumesTheDraftSavedUnderTheDataRoot) {
  const model::Layout read = tt::sampleRead();
  const stores::LocalDraftSnapshot saved = tt::makeDraftSnapshot(read);
  // Saved through the factory's own default store for this data folder, so the test also holds the
  // place where drafts are written and the place where they are looked for together.
  DraftSnapshotPersistenceCoordinator::defaultStore(harness.dataRoot())->save(saved);
  auto model = WorkspaceModel::makeDefault(harness.executor, harness.pool, locations());
  // Checked without running the executor first: the draft must already be there when makeDefault
  // returns.
  EXPECT_TRUE(model->draft().draftFromEarlierRun);
  ASSERT_TRUE(model->draft().editor().get().has_value());
  EXPECT_EQ(model->draft().editor().get()->current(), saved.draft);
  // Gives pending draft saves up to five seconds to end before the harness is torn down.
  tt::finish(harness, model->flushDraftPersistence(std::chrono::seconds(5)));
}

TEST_F(DefaultModelTest, WithoutAUserDataFolderItKeepsNothing) {
  // A null value removes the variable for the length of the test. With empty locations and none of
  // these variables there is no folder to derive, and the factory must still return a model, one
  // without stores.
  tt::ScopedEnv noData("XDG_DATA_HOME", nullptr);
  tt::ScopedEnv noHome("HOME", nullptr);
  tt::ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
  auto model = WorkspaceModel::makeDefault(harness.executor, harness.pool, {});
  harness.executor.runUntilIdle();
  EXPECT_EQ(model->localDataRoot(), std::nullopt);
  EXPECT_EQ(model->operationRecoveryStore(), nullptr);
  EXPECT_EQ(model->draftPersistence(), nullptr);
  EXPECT_EQ(model->recentReadStore(), nullptr);
  EXPECT_TRUE(model->setupFailed.get());
  EXPECT_FALSE(model->hasReadProvisioning());
}

// Makes two models on the same application folder, one before and one after its receipt file is
// removed. Only the first gets a runtime, provisioning and the richer Apply.
TEST_F(DefaultModelTest, APackagedReaderThatVerifiesSetsUpProvisioning) {
  tt::RuntimeFolder runtime;
  WorkspaceDefaultLocations where = locations();
  where.applicationFolder = runtime.contents().parent_path();
  auto model = WorkspaceModel::makeDefault(harness.executor, harness.pool, where);
  harness.executor.runUntilIdle();
  EXPECT_FALSE(model->setupFailed.get());
  EXPECT_NE(model->customerRuntime(), nullptr);
  ASSERT_TRUE(model->hasReadProvisioning());
  EXPECT_EQ(model->customerProvisioning()->storageDirectory(), harness.dataRoot());
  EXPECT_TRUE(model->apply().enablesCaptureBoundRicherApply);

  // The second model is made from scratch, so it has to verify the folder again and cannot rely on
  // the earlier success.
  fs::remove(runtime.receiptFile());
  auto unverified = WorkspaceModel::makeDefault(harness.executor, harness.pool, where);
  harness.executor.runUntilIdle();
  EXPECT_TRUE(unverified->setupFailed.get());
  EXPECT_EQ(unverified->customerRuntime(), nullptr);
  EXPECT_FALSE(unverified->hasReadProvisioning());
}

// The left-over folder is made to look two hours old, which is past the age at which the sweep
// removes such work.
TEST_F(DefaultModelTest, SweepsStaleApplyWorkFromThePrivateTemporaryFolder) {
  const fs::path stale = harness.temporaryBase() / "Tessaloom-modern-apply-E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
  ASSERT_TRUE(fs::create_directory(stale));
  ::chmod(stale.c_str(), 0700);
  // A file inside makes the folder non-empty, so removing just an empty directory would not be
  // enough.
  tt::writeFile(stale / "request.plist", "x");
  const auto twoHoursAgo = std::chrono::system_clock::now() - std::chrono::hours(2);
  const struct timespec times[2] = {
      {std::chrono::system_clock::to_time_t(twoHoursAgo), 0},
      {std::chrono::system_clock::to_time_t(twoHoursAgo), 0},
  };
  // The times are set last, because creating the file renewed the folder's own modification time.
  // The array holds the access time first and then the modification time.
  ASSERT_EQ(::utimensat(AT_FDCWD, (stale / "request.plist").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);

  // One pool thread: the marker job runs after the sweep.
  exec::ThreadPool pool(1);
  auto model = WorkspaceModel::makeDefault(harness.executor, pool, locations());
  bool swept = false;
  // The marker goes back through the executor, so the flag is set where runUntil reads it and not
  // on the pool thread. Without the marker the check below could run before the sweep.
  pool.submit([&] { harness.executor.post([&] { swept = true; }); });
  ASSERT_TRUE(harness.runUntil([&] { return swept; }));
  EXPECT_FALSE(fs::exists(stale));
  // The model was given the local pool, so it is released while that pool still exists.
  model.reset();
}

// Goes through three states of the path: missing, present but open to others, and a link.
TEST(PrivateRecoveryDirectory, CreatesOrTightensAndRefusesALink) {
  tt::TempDir folder;
  const fs::path created = folder.path() / "Data" / "Recovery";
  // Neither Data nor Recovery exists yet; the call must create both, and the parent has to be
  // private as well.
  WorkspaceModel::ensurePrivateRecoveryDirectory(created);
  EXPECT_EQ(modeOf(folder.path() / "Data"), 0700u);
  EXPECT_EQ(modeOf(created), 0700u);

  ::chmod(created.c_str(), 0755);
  ::chmod(created.parent_path().c_str(), 0755);
  // Both folders were opened to 0755, so this call must tighten existing folders and not only set
  // the mode of new ones.
  WorkspaceModel::ensurePrivateRecoveryDirectory(created);
  EXPECT_EQ(modeOf(folder.path() / "Data"), 0700u);
  EXPECT_EQ(modeOf(created), 0700u);

  const fs::path target = folder.path() / "Elsewhere";
  fs::create_directory(target);
  ::chmod(target.c_str(), 0755);
  const fs::path linked = folder.path() / "Data" / "Linked";
  fs::create_directory_symlink(target, linked);
  // A chmod through the link would change its target. The link must stay a link, and the folder
  // behind it must keep its 0755.
  WorkspaceModel::ensurePrivateRecoveryDirectory(linked);
  EXPECT_TRUE(fs::is_symlink(linked));
  EXPECT_EQ(modeOf(target), 0755u);
}

}  // namespace
}  // namespace tessaloom::workspace
