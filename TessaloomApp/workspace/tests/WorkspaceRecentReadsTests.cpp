/*
 * Checks how a workspace model keeps recent device reads and offers them for restoring. The
 * fixture tests hand their models one file-backed store, so a test saves through the read session,
 * waits with awaitRecentReadSave, and then looks into the store directly. The dialog row test
 * needs no model and compares the built texts with fixed ones. The chooser test goes the whole
 * way, from a saved read through a scripted dialog answer back to the draft.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/RecoveryStoreFixtures.h"
#include "test-support/ScopedEnv.h"
#include "test-support/ScriptedWriteTransport.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace tessaloom::workspace {
namespace {

namespace tt = tessaloom::testing;
using Row = WorkspaceRestoreReadDialog::Row;

// A model with a recent-read store in the harness's data folder; every save is stamped one
// second after the one before.
class WorkspaceRecentReadsTest : public ::testing::Test {
 protected:
  tt::WorkspaceHarness harness;
  std::shared_ptr<stores::FileRecentReadStore> reads =
      std::make_shared<stores::FileRecentReadStore>(harness.dataRoot() / "Reads");
  double clock = 800'000'000;

  WorkspaceModelDependencies dependencies() {
    WorkspaceModelDependencies result = harness.dependencies();
    result.recentReadStore = reads;
    // Adds before returning, so the first stamp is 800'000'001 and the next 800'000'002. The
    // lambda holds the fixture's this, so a model must not outlive its test.
    result.wallClock = [this] { return clock += 1; };
    return result;
  }

  std::vector<std::string> keptCaptureIDs() const {
    std::vector<std::string> ids;
    for (const stores::RecentRead& read : reads->recentReads()) ids.push_back(read.captureID);
    return ids;
  }

  // 30 fixed characters and a two-digit suffix make a 32-character ID, which has to match the one
  // numberedRead(suffix) puts into its read.
  static std::string captureID(const std::string& suffix) { return "0123456789abcdef0123456789abcd" + suffix; }
};

TEST_F(WorkspaceRecentReadsTest, ReadsAcceptedInQuickSuccessionAreSavedInThatOrder) {
  auto model = harness.make(dependencies());
  // There is no wait between the three saves: the single wait below must cover them all, and a
  // save overtaking another would show as a different order.
  for (const char* suffix : {"01", "02", "03"}) model->readSession().saveRecentRead(tt::numberedRead(suffix));
  tt::finish(harness, model->readSession().awaitRecentReadSave());
  EXPECT_EQ(keptCaptureIDs(), (std::vector<std::string>{captureID("03"), captureID("02"), captureID("01")}));
}

TEST_F(WorkspaceRecentReadsTest, ASixthReadDropsTheOldestReadAndItsInitialReadSnapshot) {
  tt::RecoveryStoreRoot root;
  WorkspaceModelDependencies deps = dependencies();
  deps.applyCoordinator = std::make_unique<apply::ApplyRecoveryCoordinator>(
      std::make_unique<tt::ScriptedWriteTransport>(), std::make_unique<stores::FileRecoverySnapshotStore>(root.path()));
  auto model = harness.make(std::move(deps));
  apply::ApplyRecoveryCoordinator& coordinator = *model->applyCoordinator();

  const std::vector<std::string> suffixes = {"01", "02", "03", "04", "05", "06"};
  for (const std::string& suffix : suffixes) {
    const model::Layout read = tt::numberedRead(suffix);
    // Recorded before the read is saved, so that each of the six reads has a snapshot and the one
    // missing at the end must have been removed.
    coordinator.recordInitialRead(model::capturedDeviceLayoutState(read), read);
    tt::loadRead(*model, read);
    model->readSession().saveRecentRead(read);
    tt::finish(harness, model->readSession().awaitRecentReadSave());
  }

  EXPECT_EQ(keptCaptureIDs(), (std::vector<std::string>{captureID("06"), captureID("05"), captureID("04"),
                                                        captureID("03"), captureID("02")}));
  stores::FileRecoverySnapshotStore store = root.store();
  for (const std::string& suffix : suffixes) {
    EXPECT_EQ(store.initialReadSnapshot(tt::identityOf(), captureID(suffix)).has_value(), suffix != "01") << suffix;
  }
}

TEST_F(WorkspaceRecentReadsTest, PracticeSessionsAndReadsWithoutProvenanceSaveNothing) {
  model::Layout unread = tt::numberedRead("01");
  unread.acquisition.reset();
  struct Case {
    bool practice;
    model::Layout read;
  };
  // Each case has just one reason to save nothing: the first is a practice session with a complete
  // read, the second a normal session whose read lost its acquisition.
  for (const Case& c : {Case{true, tt::numberedRead("01")}, Case{false, unread}}) {
    WorkspaceModelDependencies deps = dependencies();
    deps.isPracticeSession = c.practice;
    auto model = harness.make(std::move(deps));
    model->readSession().saveRecentRead(c.read);
    tt::finish(harness, model->readSession().awaitRecentReadSave());
    EXPECT_TRUE(reads->recentReads().empty());
  }
}

TEST(RestoreReadDialogRow, NamesThePhoneAndMarksTheLatestRead) {
  // The row shows local time. tzset makes the C library take over the new TZ, which pins the
  // expected hour to UTC.
  tt::ScopedEnv zone("TZ", "UTC");
  ::tzset();
  const model::DeviceLayoutIdentity phone = tt::identityOf();
  // The time counts seconds from 1 January 2001 UTC: 757,868,640 is 8,771 days and 54,240 seconds,
  // hence 6 January 2025, 15:04.
  const stores::RecentRead read{"read-1", "capture-1", phone, 757'868'640, std::string("Kim’s iPhone")};
  stores::RecentRead unnamed = read;
  unnamed.deviceName.reset();

  struct Case {
    stores::RecentRead read;
    std::optional<std::string> phone;
    std::optional<std::string> capture;
    std::string detail;
    bool available;
  };
  // Availability follows the phone: it needs an identifier equal to the read's, so another phone
  // and no phone both give false. The Latest Read mark follows the capture ID alone and therefore
  // appears in the third case too. Without a device name the text falls back to iPhone.
  const std::vector<Case> cases = {
      {read, phone.identifier, "capture-2", "Kim’s iPhone", true},
      {read, phone.identifier, "capture-1", "Kim’s iPhone \u00B7 Latest Read", true},
      {read, "another-phone", "capture-1", "Kim’s iPhone \u00B7 Another iPhone \u00B7 Latest Read", false},
      {read, std::nullopt, std::nullopt, "Kim’s iPhone \u00B7 Another iPhone", false},
      {unnamed, phone.identifier, std::nullopt, "iPhone", true},
  };
  for (const Case& c : cases) {
    const Row row = WorkspaceReadSession::restoreReadDialogRow(c.read, c.phone, c.capture);
    EXPECT_EQ(row, (Row{"read-1", "Jan 6, 2025 at 3:04 PM", c.detail, c.available}));
  }
  ::tzset();
}

TEST_F(WorkspaceRecentReadsTest, TheChooserIsShownOnlyWithALoadedReadAndRestoresTheChosenOne) {
  const model::Layout read = tt::numberedRead("01");
  auto model = harness.make(dependencies());
  model->readSession().saveRecentRead(read);
  tt::finish(harness, model->readSession().awaitRecentReadSave());

  // Nothing loaded: no chooser.
  EXPECT_FALSE(tt::finish(harness, model->readSession().chooseSavedRead()));
  EXPECT_TRUE(harness.dialogs.recentReadPrompts.empty());

  tt::loadRead(*model, read);
  tt::editDraft(*model);
  const std::optional<editor::LayoutEditor> edited = model->draft().editor().get();

  // Cancelled: nothing changes, and the chooser still counts as shown.
  EXPECT_TRUE(tt::finish(harness, model->readSession().chooseSavedRead()));
  EXPECT_EQ(model->draft().editor().get(), edited);
  ASSERT_EQ(harness.dialogs.recentReadPrompts.size(), 1u);
  const std::vector<Row>& rows = harness.dialogs.recentReadPrompts.front();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows.front().available);

  // The id is copied before the next chooser call, because rows refers into the recorded prompts
  // and a further prompt may move them.
  harness.dialogs.recentReadAnswers = {rows.front().id};
  EXPECT_TRUE(tt::finish(harness, model->readSession().chooseSavedRead()));
  EXPECT_EQ(model->draft().editor().get()->current(), read);
}

}  // namespace
}  // namespace tessaloom::workspace
