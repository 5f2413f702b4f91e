#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceApply.h"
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
  EditClosingTest() { tt::loadRead(*model, read); }

  WidgetTargetFeedback feedback(std::string message) const {
    return {model::MoveDestination::page("p1", 3, 5), std::nullopt, std::move(message)};
  }
  ItemGroupMarqueePresentation marquee() const {
    return {editor::ItemGroupSource::page("p1"), {}, {Item::app("a")}, {}};
  }
  void carryItem() {
    model->itemCarryID.set(crypto::Uuid::random());
    model->itemPickup.set(editor::ItemMoveSession::make(Item::app("a"), read));
    model->itemTarget.set(model::MoveDestination::page("p1", 2, 2));
  }
  void carryGroup() {
    model->itemCarryID.set(crypto::Uuid::random());
    model->groupPickup.set(
        editor::ItemGroupMoveSession::make({Item::app("a")}, editor::ItemGroupSource::page("p1"), read));
  }

  tt::WorkspaceHarness harness;
  std::shared_ptr<WorkspaceModel> model = harness.make();
  const model::Layout read = tt::sampleRead();
};

TEST_F(EditClosingTest, ClearingNothingPublishesNothing) {
  int published = 0;
  auto count = [&](const auto&) { ++published; };
  std::vector<std::shared_ptr<void>> watching = {
      std::make_shared<exec::Published<std::optional<crypto::Uuid>>::Subscription>(model->itemCarryID.subscribe(count)),
      std::make_shared<exec::Published<std::optional<model::MoveDestination>>::Subscription>(
          model->itemTarget.subscribe(count)),
      std::make_shared<exec::Published<std::optional<ItemGroupMarqueePresentation>>::Subscription>(
          model->marqueeSelection.subscribe(count)),
      std::make_shared<exec::Published<std::optional<WidgetTargetFeedback>>::Subscription>(
          model->blockedWidgetTarget.subscribe(count)),
  };
  published = 0;
  const uint64_t revision = model->sessionRevision();
  model->cachedItemMoveTarget = CachedItemMoveTarget{};
  model->clearCarryAndSelection();
  EXPECT_EQ(published, 0);
  EXPECT_EQ(model->sessionRevision(), revision);
  EXPECT_EQ(model->cachedItemMoveTarget, std::nullopt);
}

TEST_F(EditClosingTest, ClearingEndsEveryCarryAndAFolderCreationOnce) {
  carryGroup();
  model->groupTarget.set(editor::ItemGroupDestination::page("p1", 3, 3));
  model->marqueeSelection.set(marquee());
  model->folderIntakeSlot.set(2);
  model->setFolderCreation(editor::FolderCreationSession(read, "new"));
  model->draftBeforeGroupRelease = model->folderCreation().get();
  model->setBlockedWidgetTarget(feedback("No room here."));

  const uint64_t revision = model->sessionRevision();
  model->clearCarryAndSelection();
  EXPECT_EQ(model->sessionRevision(), revision + 1);
  EXPECT_EQ(model->itemCarryID.get(), std::nullopt);
  EXPECT_EQ(model->groupPickup.get(), std::nullopt);
  EXPECT_EQ(model->groupTarget.get(), std::nullopt);
  EXPECT_EQ(model->marqueeSelection.get(), std::nullopt);
  EXPECT_EQ(model->folderIntakeSlot.get(), std::nullopt);
  EXPECT_EQ(model->folderCreation().get(), std::nullopt);
  EXPECT_EQ(model->draftBeforeGroupRelease, std::nullopt);
  EXPECT_EQ(model->blockedWidgetTarget.get(), std::nullopt);
  EXPECT_EQ(model->editMessage.get(), std::nullopt);
}

TEST_F(EditClosingTest, WidgetFeedbackKeepsTheEditMessageInStep) {
  model->setBlockedWidgetTarget(feedback("No room here."));
  EXPECT_EQ(model->editMessage.get(), "No room here.");
  model->editMessage.set("Another sentence.");
  model->setBlockedWidgetTarget(std::nullopt);
  EXPECT_EQ(model->editMessage.get(), "Another sentence.");  // not the feedback's: kept

  model->setBlockedWidgetTarget(feedback("No room here."));
  model->setBlockedWidgetTarget(std::nullopt);
  EXPECT_EQ(model->editMessage.get(), std::nullopt);

  // Feedback whose sentence is already the edit message leaves the message unannounced.
  model->editMessage.set("No room here.");
  int announced = 0;
  auto watching = model->editMessage.subscribe([&](const auto&) { ++announced; });
  announced = 0;  // subscribing hands over the current value
  model->setBlockedWidgetTarget(feedback("No room here."));
  EXPECT_EQ(announced, 0);
}

TEST_F(EditClosingTest, CancelEditingClosesByWhatIsCarried) {
  // An item carry goes; the marquee and the widget feedback stay.
  carryItem();
  model->marqueeSelection.set(marquee());
  model->setBlockedWidgetTarget(feedback("No room here."));
  model->openFolder.set(
      editor::FolderViewingSession::open(read.folders.front(), editor::FolderViewingAnchor::homePage("p1")));
  ASSERT_TRUE(model->openFolder.get().has_value());
  model->setFolderNaming(true);
  model->renamingFolderID = "f";
  model->cancelEditing();
  EXPECT_EQ(model->itemPickup.get(), std::nullopt);
  EXPECT_EQ(model->itemCarryID.get(), std::nullopt);
  EXPECT_EQ(model->itemTarget.get(), std::nullopt);
  EXPECT_EQ(model->openFolder.get(), std::nullopt);
  EXPECT_FALSE(model->folderNaming().get());
  EXPECT_EQ(model->renamingFolderID, std::nullopt);
  EXPECT_EQ(model->marqueeSelection.get(), marquee());
  EXPECT_TRUE(model->blockedWidgetTarget.get().has_value());

  // A group carry clears the selection too.
  carryGroup();
  model->cancelEditing();
  EXPECT_EQ(model->groupPickup.get(), std::nullopt);
  EXPECT_EQ(model->marqueeSelection.get(), std::nullopt);
  EXPECT_EQ(model->blockedWidgetTarget.get(), std::nullopt);

  // A folder creation put aside for a group release comes back, then ends with the edit.
  model->draftBeforeGroupRelease = editor::FolderCreationSession(read, "new");
  model->cancelEditing();
  EXPECT_EQ(model->folderCreation().get(), std::nullopt);
  EXPECT_EQ(model->draftBeforeGroupRelease, std::nullopt);
}

TEST_F(EditClosingTest, UndoWithoutHistoryStillClosesEditsAndCountsAsAChange) {
  model->setPageRenameID("p1");
  model->setPageRenameDraft("Home");
  model->pagePickup.set(editor::PageReorderSession::make({"p1"}, "p1"));
  model->lastInsertedPageID.set("p1");
  model->editMessage.set("Something.");
  carryItem();
  const crypto::Uuid generation = model->editingGeneration.get();
  const uint64_t revision = model->sessionRevision();

  model->undoEdit();
  EXPECT_EQ(model->pageRenameID().get(), std::nullopt);
  EXPECT_EQ(model->pageRenameDraft().get(), "");
  EXPECT_EQ(model->pagePickup.get(), std::nullopt);
  EXPECT_EQ(model->lastInsertedPageID.get(), std::nullopt);
  EXPECT_EQ(model->itemPickup.get(), std::nullopt);
  EXPECT_EQ(model->editMessage.get(), std::nullopt);
  EXPECT_NE(model->editingGeneration.get(), generation);
  EXPECT_GT(model->sessionRevision(), revision);
  EXPECT_EQ(model->editor().get()->current(), read);
}

TEST_F(EditClosingTest, ResetOfAnUnchangedDraftAndResetThenUndo) {
  model->resetDraft();
  EXPECT_TRUE(model->editor().get()->history().empty());
  EXPECT_EQ(model->draftAnalyticsProvenance(), DraftAnalyticsProvenance{});

  tt::editDraft(*model);
  const model::Layout edited = model->editor().get()->current();
  model->resetDraft();
  EXPECT_EQ(model->editor().get()->current(), read);
  model->undoEdit();
  EXPECT_EQ(model->editor().get()->current(), edited);
}

TEST_F(EditClosingTest, UndoAndResetWaitForAnApply) {
  tt::editDraft(*model);
  const model::Layout edited = model->editor().get()->current();
  model->setPageRenameID("p1");
  for (auto busy : {&model->apply().isApplying, &model->apply().confirmingWrite}) {
    busy->set(true);
    EXPECT_FALSE(model->canUndo());
    model->undoEdit();
    model->resetDraft();
    EXPECT_EQ(model->editor().get()->current(), edited);
    EXPECT_EQ(model->pageRenameID().get(), "p1");
    busy->set(false);
  }
  EXPECT_TRUE(model->canUndo());
}

TEST_F(EditClosingTest, UnsavedWorkIsAnyOfItsFourSigns) {
  EXPECT_FALSE(model->hasUnsavedWork());
  model->setPageRenameID("p1");
  EXPECT_FALSE(model->hasUnsavedWork());  // the field is open but holds the page's name
  model->setPageRenameDraft("Home");
  EXPECT_TRUE(model->hasUnsavedWork());
  model->cancelPageRename();
  EXPECT_FALSE(model->hasUnsavedWork());

  model->setFolderCreation(editor::FolderCreationSession(read, "new"));
  EXPECT_TRUE(model->hasUnsavedWork());
  model->clearCarryAndSelection();

  tt::editDraft(*model);
  EXPECT_TRUE(model->hasUnsavedWork());
  model->undoEdit();
  EXPECT_FALSE(model->hasUnsavedWork());
}

}  // namespace
}  // namespace tessaloom::workspace
