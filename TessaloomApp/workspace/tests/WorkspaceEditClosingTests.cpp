/*
 * Checks how the draft ends unfinished edits such as item and group carries, a marquee selection,
 * a folder creation, a page rename or widget feedback. The fixture loads a sample read into a
 * fresh model, and the tests put edits in progress mainly by setting the draft's published values
 * directly. They then call a closing operation and look at what is left. The session revision and
 * the subscriptions show whether closing was announced as a change.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace tessaloom::workspace {
namespace {

namespace tt = tessaloom::testing;
using model::Item;

class EditClosingTest : public ::testing::Test {
 protected:
  // Runs after the member initialisers below, so the model and the sample read both exist by the
  // time the read is loaded.
  EditClosingTest() { tt::loadRead(*model, read); }

  WidgetTargetFeedback feedback(std::string message) const {
    return {model::MoveDestination::page("p1", 3, 5), std::nullopt, std::move(message)};
  }
  ItemGroupMarqueePresentation marquee() const {
    return {editor::ItemGroupSource::page("p1"), {}, {Item::app("a")}, {}};
  }
  // Sets by hand the three values of an item carry: its id, the pickup and the target. The pickup
  // is made against the sample read, so this belongs in tests whose draft has not been edited.
  void carryItem() {
    model->draft().itemCarryID.set(crypto::Uuid::random());
    model->draft().itemPickup.set(editor::ItemMoveSession::make(Item::app("a"), read));
    model->draft().itemTarget.set(model::MoveDestination::page("p1", 2, 2));
  }
  // A group carry shares itemCarryID with an item carry but has its own pickup value, so closing
  // has to reset the id in both cases.
  void carryGroup() {
    model->draft().itemCarryID.set(crypto::Uuid::random());
    model->draft().groupPickup.set(
        editor::ItemGroupMoveSession::make({Item::app("a")}, editor::ItemGroupSource::page("p1"), read));
  }

  // Must stay declared before the model, whose initialiser calls harness.make().
  tt::WorkspaceHarness harness;
  std::shared_ptr<WorkspaceModel> model = harness.make();
  const model::Layout read = tt::sampleRead();
};

TEST_F(EditClosingTest, ClearingNothingPublishesNothing) {
  int published = 0;
  // Generic, so that one counter can watch published values of four different types.
  auto count = [&](const auto&) { ++published; };
  // The subscriptions have different types. Holding them as shared_ptr<void> keeps them together
  // in one vector for the whole test and still destroys each one as its real type.
  std::vector<std::shared_ptr<void>> watching = {
      std::make_shared<exec::Published<std::optional<crypto::Uuid>>::Subscription>(
          model->draft().itemCarryID.subscribe(count)),
      std::make_shared<exec::Published<std::optional<model::MoveDestination>>::Subscription>(
          model->draft().itemTarget.subscribe(count)),
      std::make_shared<exec::Published<std::optional<ItemGroupMarqueePresentation>>::Subscription>(
          model->draft().marqueeSelection.subscribe(count)),
      std::make_shared<exec::Published<std::optional<WidgetTargetFeedback>>::Subscription>(
          model->draft().blockedWidgetTarget.subscribe(count)),
  };
  // Subscribing hands over the current value and so already counts. Without this reset the
  // expectation of zero would fail before anything was cleared.
  published = 0;
  const uint64_t revision = model->sessionRevision();
  // The only thing there is to clear here. It is assigned directly rather than published, so
  // dropping it must move neither the counter nor the revision.
  model->draft().cachedItemMoveTarget = CachedItemMoveTarget{};
  model->draft().clearCarryAndSelection();
  EXPECT_EQ(published, 0);
  EXPECT_EQ(model->sessionRevision(), revision);
  EXPECT_EQ(model->draft().cachedItemMoveTarget, std::nullopt);
}

TEST_F(EditClosingTest, ClearingEndsEveryCarryAndAFolderCreationOnce) {
  carryGroup();
  model->draft().groupTarget.set(editor::ItemGroupDestination::page("p1", 3, 3));
  model->draft().marqueeSelection.set(marquee());
  model->draft().folderIntakeSlot.set(2);
  model->draft().setFolderCreation(editor::FolderCreationSession(read, "new"));
  model->draft().draftBeforeGroupRelease = model->draft().folderCreation().get();
  model->draft().setBlockedWidgetTarget(feedback("No room here."));

  // Several values are emptied by one call, yet the revision may rise by one only.
  const uint64_t revision = model->sessionRevision();
  model->draft().clearCarryAndSelection();
  EXPECT_EQ(model->sessionRevision(), revision + 1);
  EXPECT_EQ(model->draft().itemCarryID.get(), std::nullopt);
  EXPECT_EQ(model->draft().groupPickup.get(), std::nullopt);
  EXPECT_EQ(model->draft().groupTarget.get(), std::nullopt);
  EXPECT_EQ(model->draft().marqueeSelection.get(), std::nullopt);
  EXPECT_EQ(model->draft().folderIntakeSlot.get(), std::nullopt);
  EXPECT_EQ(model->draft().folderCreation().get(), std::nullopt);
  EXPECT_EQ(model->draft().draftBeforeGroupRelease, std::nullopt);
  EXPECT_EQ(model->draft().blockedWidgetTarget.get(), std::nullopt);
  // The message came from the feedback set above, so it goes together with it.
  EXPECT_EQ(model->draft().editMessage.get(), std::nullopt);
}

// Setting feedback copies its sentence into the edit message. Clearing the feedback removes the
// message only if it still holds that sentence, so a later message from elsewhere survives.
TEST_F(EditClosingTest, WidgetFeedbackKeepsTheEditMessageInStep) {
  model->draft().setBlockedWidgetTarget(feedback("No room here."));
  EXPECT_EQ(model->draft().editMessage.get(), "No room here.");
  model->draft().editMessage.set("Another sentence.");
  model->draft().setBlockedWidgetTarget(std::nullopt);
  EXPECT_EQ(model->draft().editMessage.get(), "Another sentence.");  // not the feedback's: kept

  model->draft().setBlockedWidgetTarget(feedback("No room here."));
  model->draft().setBlockedWidgetTarget(std::nullopt);
  EXPECT_EQ(model->draft().editMessage.get(), std::nullopt);

  // Feedback whose sentence is already the edit message leaves the message unannounced.
  model->draft().editMessage.set("No room here.");
  int announced = 0;
  auto watching = model->draft().editMessage.subscribe([&](const auto&) { ++announced; });
  announced = 0;  // subscribing hands over the current value
  model->draft().setBlockedWidgetTarget(feedback("No room here."));
  EXPECT_EQ(announced, 0);
}

TEST_F(EditClosingTest, CancelEditingClosesByWhatIsCarried) {
  // An item carry goes; the marquee and the widget feedback stay.
  carryItem();
  model->draft().marqueeSelection.set(marquee());
  model->draft().setBlockedWidgetTarget(feedback("No room here."));
  model->draft().openFolder.set(
      editor::FolderViewingSession::open(read.folders.front(), editor::FolderViewingAnchor::homePage("p1")));
  // Opening can yield no session. Without this check the later expectation of a closed folder
  // would pass even though nothing had been open.
  ASSERT_TRUE(model->draft().openFolder.get().has_value());
  model->draft().setFolderNaming(true);
  model->draft().renamingFolderID = "f";
  model->draft().cancelEditing();
  EXPECT_EQ(model->draft().itemPickup.get(), std::nullopt);
  EXPECT_EQ(model->draft().itemCarryID.get(), std::nullopt);
  EXPECT_EQ(model->draft().itemTarget.get(), std::nullopt);
  EXPECT_EQ(model->draft().openFolder.get(), std::nullopt);
  EXPECT_FALSE(model->draft().folderNaming().get());
  EXPECT_EQ(model->draft().renamingFolderID, std::nullopt);
  EXPECT_EQ(model->draft().marqueeSelection.get(), marquee());
  EXPECT_TRUE(model->draft().blockedWidgetTarget.get().has_value());

  // A group carry clears the selection too.
  carryGroup();
  // The marquee and the feedback are still those set in the first part, which the item carry's
  // cancel left alone. The same call now removes them because a group is carried.
  model->draft().cancelEditing();
  EXPECT_EQ(model->draft().groupPickup.get(), std::nullopt);
  EXPECT_EQ(model->draft().marqueeSelection.get(), std::nullopt);
  EXPECT_EQ(model->draft().blockedWidgetTarget.get(), std::nullopt);

  // A folder creation put aside for a group release comes back, then ends with the edit.
  model->draft().draftBeforeGroupRelease = editor::FolderCreationSession(read, "new");
  model->draft().cancelEditing();
  EXPECT_EQ(model->draft().folderCreation().get(), std::nullopt);
  EXPECT_EQ(model->draft().draftBeforeGroupRelease, std::nullopt);
}

// No edit was committed, so there is no history to step back through and the layout stays as read.
// What undo does here is end the rename, the page pickup, the item carry and the message.
TEST_F(EditClosingTest, UndoWithoutHistoryStillClosesEditsAndCountsAsAChange) {
  model->draft().setPageRenameID("p1");
  model->draft().setPageRenameDraft("Home");
  model->draft().pagePickup.set(editor::PageReorderSession::make({"p1"}, "p1"));
  model->draft().lastInsertedPageID.set("p1");
  model->draft().editMessage.set("Something.");
  carryItem();
  const crypto::Uuid generation = model->draft().editingGeneration.get();
  const uint64_t revision = model->sessionRevision();

  model->draft().undoEdit();
  EXPECT_EQ(model->draft().pageRenameID().get(), std::nullopt);
  EXPECT_EQ(model->draft().pageRenameDraft().get(), "");
  EXPECT_EQ(model->draft().pagePickup.get(), std::nullopt);
  EXPECT_EQ(model->draft().lastInsertedPageID.get(), std::nullopt);
  EXPECT_EQ(model->draft().itemPickup.get(), std::nullopt);
  EXPECT_EQ(model->draft().editMessage.get(), std::nullopt);
  // The generation is an identifier rather than a counter, so only inequality can be expected of
  // it.
  EXPECT_NE(model->draft().editingGeneration.get(), generation);
  EXPECT_GT(model->sessionRevision(), revision);
  EXPECT_EQ(model->draft().editor().get()->current(), read);
}

// Resetting an unchanged draft adds no history. Resetting an edited one is itself an undoable
// step: after it the layout equals the read, and one undo brings the edited layout back.
TEST_F(EditClosingTest, ResetOfAnUnchangedDraftAndResetThenUndo) {
  model->draft().resetDraft();
  EXPECT_TRUE(model->draft().editor().get()->history().empty());
  EXPECT_EQ(model->draft().draftAnalyticsProvenance(), DraftAnalyticsProvenance{});

  tt::editDraft(*model);
  const model::Layout edited = model->draft().editor().get()->current();
  model->draft().resetDraft();
  EXPECT_EQ(model->draft().editor().get()->current(), read);
  model->draft().undoEdit();
  EXPECT_EQ(model->draft().editor().get()->current(), edited);
}

TEST_F(EditClosingTest, UndoAndResetWaitForAnApply) {
  tt::editDraft(*model);
  const model::Layout edited = model->draft().editor().get()->current();
  model->draft().setPageRenameID("p1");
  // Either flag is enough to block: an Apply under way or its confirmation prompt. The refused
  // undo must also leave the page rename open, which an accepted undo would have closed.
  for (auto busy : {&model->apply().isApplying, &model->apply().confirmingWrite}) {
    busy->set(true);
    EXPECT_FALSE(model->draft().canUndo());
    model->draft().undoEdit();
    model->draft().resetDraft();
    EXPECT_EQ(model->draft().editor().get()->current(), edited);
    EXPECT_EQ(model->draft().pageRenameID().get(), "p1");
    busy->set(false);
  }
  // The refusal lasts only as long as the flags, and the edit made before them can still be
  // undone.
  EXPECT_TRUE(model->draft().canUndo());
}

TEST_F(EditClosingTest, UnsavedWorkIsAnyOfItsFourSigns) {
  EXPECT_FALSE(model->draft().hasUnsavedWork());
  model->draft().setPageRenameID("p1");
  EXPECT_FALSE(model->draft().hasUnsavedWork());  // the field is open but holds the page's name
  model->draft().setPageRenameDraft("Home");
  EXPECT_TRUE(model->draft().hasUnsavedWork());
  model->draft().cancelPageRename();
  EXPECT_FALSE(model->draft().hasUnsavedWork());

  // A folder being created counts as unsaved work although the layout itself has not changed.
  model->draft().setFolderCreation(editor::FolderCreationSession(read, "new"));
  EXPECT_TRUE(model->draft().hasUnsavedWork());
  // Ends the creation, so that the next check rests on the layout edit alone.
  model->draft().clearCarryAndSelection();

  tt::editDraft(*model);
  EXPECT_TRUE(model->draft().hasUnsavedWork());
  model->draft().undoEdit();
  // Being back at the layout that was read counts as nothing unsaved.
  EXPECT_FALSE(model->draft().hasUnsavedWork());
}

}  // namespace
}  // namespace tessaloom::workspace
