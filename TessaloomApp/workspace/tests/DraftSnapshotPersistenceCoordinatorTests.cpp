/*
 * Checks how draft saves and removals are queued, reported, taken back and restored. Closing the
 * store's gate holds a call midway, waitForCalls proves that it has begun, and further requests
 * then pile up behind it; opening the gate and calling settle drains the queue before calls,
 * reports and stored content are compared. Reports and flush resumptions pass through a manually
 * driven executor, so a test sees them only once it has run that executor. The snapshot and
 * restore tests schedule nothing and look only at what is built from a read or a stored draft.
 */
#include "TessaloomApp/workspace/DraftSnapshotPersistenceCoordinator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TessaloomLayout/editor/EditError.h"
#include "platform/exec/ManualExecutor.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace tessaloom::workspace {
namespace {

using namespace std::chrono_literals;
using testing::GatedDraftStore;
using Strings = std::vector<std::string>;

// A coordinator over a gated store, its reports as the main executor received them.
class DraftPersistenceTest : public ::testing::Test {
 protected:
  exec::ManualExecutor executor;
  std::shared_ptr<GatedDraftStore> store = std::make_shared<GatedDraftStore>();
  std::vector<bool> reports;
  // Declared after the executor, the store and the reports, so it is destroyed before them: its
  // destructor may still wait for a running save, and the closure writes to reports.
  std::unique_ptr<DraftSnapshotPersistenceCoordinator> coordinator =
      std::make_unique<DraftSnapshotPersistenceCoordinator>(store, executor,
                                                            [this](bool succeeded) { reports.push_back(succeeded); });
  model::Layout read = testing::sampleRead();

  // Two calls with the same time give equal snapshots, which lets a test compare the stored one
  // with a fresh copy. The time also names the call in the store's log: snapshot(4) appears as
  // "save 4".
  stores::LocalDraftSnapshot snapshot(double savedAt) const { return testing::makeDraftSnapshot(read, savedAt); }

  // Starts a flush; `*ended` counts how often it resumed.
  std::shared_ptr<int> startFlush(exec::Clock::duration timeout) {
    // The closure shares the counter, so a flush that ends late still has somewhere to count. A
    // count, unlike a flag, also shows a second resumption.
    auto ended = std::make_shared<int>(0);
    exec::spawn(executor, coordinator->flush(timeout), {}, [ended](exec::Result<void>) { ++*ended; });
    return ended;
  }

  // Waits, without moving the virtual clock, until the queue has run all it holds.
  void settle() {
    // The virtual clock stands still here, so the one hour timeout cannot fire and only the
    // queue's own progress can end this flush.
    auto ended = startFlush(1h);
    // A failed ASSERT leaves only this helper; the calling test goes on to its own expectations.
    ASSERT_TRUE(executor.runUntil([&] { return *ended > 0; }, 10s));
    executor.runUntilIdle();
  }
};

TEST_F(DraftPersistenceTest, SnapshotsScheduledDuringASaveCoalesceIntoOneSaveOfTheNewest) {
  store->closeGate();
  coordinator->schedule(snapshot(1));
  // Save 1 must be inside the store before the next snapshot comes, or snapshot 2 could replace it
  // while it is still pending and "save 1" would not appear.
  ASSERT_TRUE(store->waitForCalls(1));
  coordinator->schedule(snapshot(2));
  coordinator->schedule(snapshot(3));
  coordinator->schedule(snapshot(4));
  EXPECT_TRUE(coordinator->hasPendingWork());
  store->openGate();
  settle();

  EXPECT_EQ(store->calls(), (Strings{"save 1", "save 4"}));
  // Four snapshots give two reports, one for each save written; the replaced snapshots 2 and 3
  // report nothing.
  EXPECT_EQ(reports, (std::vector<bool>{true, true}));
  EXPECT_EQ(store->stored(), snapshot(4));
  EXPECT_FALSE(coordinator->hasPendingWork());
}

TEST_F(DraftPersistenceTest, AFailedSaveIsReportedAndNotRetried) {
  store->failSaves(true);
  coordinator->schedule(snapshot(1));
  settle();
  // The store works again from here, so a retry of snapshot 1 would succeed and show up as a
  // second "save 1" in the calls.
  store->failSaves(false);
  coordinator->schedule(snapshot(2));
  settle();

  EXPECT_EQ(store->calls(), (Strings{"save 1", "save 2"}));
  EXPECT_EQ(reports, (std::vector<bool>{false, true}));
}

// What reaches the store when a removal is asked for while a save is being written.
struct RemovalCase {
  // Becomes part of the test's name, so it must be unique and made of characters that GoogleTest
  // accepts there.
  const char* name;
  bool scheduleBeforeRemoval;  // a second snapshot waits behind the running save
  bool scheduleAfterRemoval;   // a third one is scheduled once the removal is asked for
  Strings calls;
  std::vector<bool> reports;
  // The time of the snapshot left in the store at the end; empty when the store must hold none.
  std::optional<double> stored;
};

class RemovalBarrierTest : public DraftPersistenceTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(RemovalBarrierTest, NoSaveAskedForBeforeARemovalOutlivesIt) {
  const RemovalCase& c = GetParam();
  store->closeGate();
  coordinator->schedule(snapshot(1));
  ASSERT_TRUE(store->waitForCalls(1));
  if (c.scheduleBeforeRemoval) coordinator->schedule(snapshot(2));
  // Save 1 is already in the store at this point and can no longer be dropped, which is why the
  // expected calls take it back with "removeIfStored 1" before "removeAll".
  coordinator->removeSavedDraft();
  if (c.scheduleAfterRemoval) coordinator->schedule(snapshot(3));
  EXPECT_TRUE(coordinator->hasPendingWork());
  store->openGate();
  settle();

  EXPECT_EQ(store->calls(), c.calls);
  EXPECT_EQ(reports, c.reports);
  if (c.stored) {
    EXPECT_EQ(store->stored(), snapshot(*c.stored));
  } else {
    EXPECT_EQ(store->stored(), std::nullopt);
  }
  EXPECT_FALSE(coordinator->hasPendingWork());
}

// In the last case snapshots 2 and 3 both wait behind save 1, yet only 3 is written: what decides
// is whether a save was asked for before or after the removal.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemovalBarrierTest,
    ::testing::Values(
        // The running save reports nothing and is taken back; the removal reports.
        RemovalCase{"RunningSaveIsUndone", false, false, {"save 1", "removeIfStored 1", "removeAll"}, {true}, {}},
        // A save still pending when the removal is asked for is never written.
        RemovalCase{"PendingSaveIsDropped", true, false, {"save 1", "removeIfStored 1", "removeAll"}, {true}, {}},
        // A save asked for after the removal is written once the removal has run.
        RemovalCase{"LaterSaveFollowsTheRemoval",
                    true,
                    true,
                    {"save 1", "removeIfStored 1", "removeAll", "save 3"},
                    {true, true},
                    3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DraftPersistenceTest, PendingWorkLastsUntilTheRemovalHasRun) {
  store->closeGate();
  coordinator->removeSavedDraft();
  ASSERT_TRUE(store->waitForCalls(1));
  // The store logs a call before it waits at the gate, so the removal is listed here although it
  // has not finished.
  EXPECT_EQ(store->calls(), Strings{"removeAll"});
  EXPECT_TRUE(coordinator->hasPendingWork());
  store->openGate();
  settle();
  EXPECT_FALSE(coordinator->hasPendingWork());
  EXPECT_EQ(reports, std::vector<bool>{true});
}

TEST_F(DraftPersistenceTest, FlushOfAnIdleQueueEndsWithoutWaitingForItsTimeout) {
  const auto start = executor.now();
  auto ended = startFlush(2s);
  ASSERT_TRUE(executor.runUntil([&] { return *ended > 0; }, 10s));
  // The clock moves only when a test advances it, so the flush must have been ended by the empty
  // queue and not by its two seconds.
  EXPECT_EQ(executor.now(), start);
}

TEST_F(DraftPersistenceTest, FlushBehindABlockedSaveEndsAtItsTimeoutAndResumesOnce) {
  store->closeGate();
  coordinator->schedule(snapshot(1));
  ASSERT_TRUE(store->waitForCalls(1));
  auto ended = startFlush(2s);
  // The two steps bracket the limit: still waiting at 1999 ms, resumed at 2000 ms.
  executor.advance(1999ms);
  EXPECT_EQ(*ended, 0);
  executor.advance(1ms);
  EXPECT_EQ(*ended, 1);

  // The queue's own resumption comes later and finds the wait already over.
  store->openGate();
  settle();
  // The flush inside settle has a counter of its own, so this one could reach 2 only if the first
  // flush resumed again.
  EXPECT_EQ(*ended, 1);
}

TEST_F(DraftPersistenceTest, FlushCoversSavesScheduledWhileThePassRuns) {
  store->closeGate();
  coordinator->schedule(snapshot(1));
  ASSERT_TRUE(store->waitForCalls(1));
  auto ended = startFlush(1h);
  // Lets the flush start waiting behind save 1, so that snapshot 2 is asked for after the flush
  // has begun.
  executor.runUntilIdle();
  coordinator->schedule(snapshot(2));
  store->openGate();
  ASSERT_TRUE(executor.runUntil([&] { return *ended > 0; }, 10s));
  EXPECT_EQ(store->calls(), (Strings{"save 1", "save 2"}));
}

TEST_F(DraftPersistenceTest, QueuedWorkIsDroppedWithTheCoordinator) {
  // The report closure's capture shows when destruction has begun: closing releases it.
  auto token = std::make_shared<int>(0);
  const std::weak_ptr<int> closing = token;
  coordinator = std::make_unique<DraftSnapshotPersistenceCoordinator>(
      store, executor, [this, token](bool succeeded) { reports.push_back(succeeded); });
  // Leaves the closure's copy as the only owner, so expiry can only mean that the coordinator has
  // let go of its closure.
  token.reset();

  store->closeGate();
  coordinator->schedule(snapshot(1));
  ASSERT_TRUE(store->waitForCalls(1));
  coordinator->removeSavedDraft();
  // The destructor waits for the running save, so it runs beside the gate's opening.
  std::thread destroyer([&] { coordinator.reset(); });
  // Real time, because the destructor runs on a thread of its own; if closing never shows, the
  // expectation below fails instead of the loop spinning forever.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!closing.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(closing.expired());
  // Must come after closing has begun, or the queued removal could still run, and before the join,
  // because the destructor waits for a save that waits for this gate.
  store->openGate();
  destroyer.join();
  executor.runUntilIdle();
  // The running save ends and is taken back; the queued removal never runs.
  EXPECT_EQ(store->calls(), (Strings{"save 1", "removeIfStored 1"}));
  EXPECT_TRUE(reports.empty());
}

TEST_F(DraftPersistenceTest, MakeSnapshotNeedsAReadOfAPhone) {
  model::ImportedCustomization capture{read, testing::makeDraftSnapshot(read, 1).icons, std::nullopt};
  const std::optional<stores::LocalDraftSnapshot> made =
      DraftSnapshotPersistenceCoordinator::makeSnapshot(capture, snapshot(1).draft, 12.5);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->schemaVersion, 1);
  EXPECT_EQ(made->savedAt, 12.5);
  EXPECT_EQ(made->captureID, testing::kReadCaptureID);
  EXPECT_EQ(made->identity, testing::identityOf());
  EXPECT_EQ(made->source, read);
  EXPECT_EQ(made->draft, snapshot(1).draft);
  EXPECT_EQ(made->icons, capture.icons);

  // Two captures that give no snapshot: one without an acquisition, one whose acquisition has
  // empty capture metadata.
  model::ImportedCustomization unread = capture;
  unread.layout.acquisition.reset();
  EXPECT_EQ(DraftSnapshotPersistenceCoordinator::makeSnapshot(unread, read, 1), std::nullopt);
  model::ImportedCustomization foreign = capture;
  foreign.layout.acquisition->captureMetadata = {};
  EXPECT_EQ(DraftSnapshotPersistenceCoordinator::makeSnapshot(foreign, read, 1), std::nullopt);
}

TEST_F(DraftPersistenceTest, RestoreRebuildsTheReadAndAnEditorWhoseUndoReturnsToIt) {
  // An empty store gives no value at all, which a caller can tell from a mismatch and from an
  // exception.
  EXPECT_EQ(coordinator->restore(), std::nullopt);

  store->put(snapshot(1));
  auto restored = coordinator->restore();
  ASSERT_TRUE(restored);
  const auto* draft = std::get_if<DraftSnapshotPersistenceCoordinator::Restored>(&*restored);
  ASSERT_NE(draft, nullptr);
  EXPECT_EQ(draft->snapshot, snapshot(1));
  EXPECT_EQ(draft->capture.layout, read);
  EXPECT_EQ(draft->capture.icons, snapshot(1).icons);
  EXPECT_EQ(draft->editor.original(), read);
  EXPECT_EQ(draft->editor.current(), snapshot(1).draft);
  // The read is the one earlier state, so a single undo leads from the saved draft back to it.
  EXPECT_EQ(draft->editor.history(), std::vector<model::Layout>{read});

  // With a draft equal to its source there is no step to go back, so the editor must not offer an
  // undo.
  stores::LocalDraftSnapshot unchanged = snapshot(2);
  unchanged.draft = unchanged.source;
  store->put(unchanged);
  restored = coordinator->restore();
  ASSERT_TRUE(restored);
  draft = std::get_if<DraftSnapshotPersistenceCoordinator::Restored>(&*restored);
  ASSERT_NE(draft, nullptr);
  EXPECT_FALSE(draft->editor.canUndo());
}

TEST_F(DraftPersistenceTest, RestoreOfADraftThatIsNoReadOfItsPhoneIsAMismatchNotAnError) {
  stores::LocalDraftSnapshot noProvenance = snapshot(1);
  noProvenance.source.acquisition.reset();
  stores::LocalDraftSnapshot otherPhone = snapshot(1);
  // Only the saved identity changes; the source keeps the acquisition of the sample read, so the
  // two no longer agree.
  otherPhone.identity.osBuild = "22A1";
  for (const auto& saved : {noProvenance, otherPhone}) {
    store->put(saved);
    const auto restored = coordinator->restore();
    ASSERT_TRUE(restored);
    EXPECT_TRUE(std::holds_alternative<DraftSnapshotPersistenceCoordinator::IdentityMismatch>(*restored));
  }
}

TEST_F(DraftPersistenceTest, RestoreOfADraftTheEditorRefusesThrows) {
  stores::LocalDraftSnapshot broken = snapshot(1);
  broken.draft.dock.edit().push_back(model::Item::app("nowhere"));
  store->put(broken);
  // A mismatch is a returned value, but a draft the editor refuses leaves restore as an exception,
  // so callers need to handle both.
  EXPECT_THROW(coordinator->restore(), editor::LayoutValidationError);
}

}  // namespace
}  // namespace tessaloom::workspace
