/*
 * Asks a left column for its pointer configuration and checks what that record says and does. Its
 * plain fields are filled from the model and the column's inputs when it is built, while its
 * callable slots look at the live column at each call and pass gestures on to the model. The
 * helpers put the model into a state such as a held app, an open folder or a pending question.
 * Most tests then build the record, act through it and read the model back, so the record must be
 * built after any state its plain fields are to show.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TessaloomApp/ui/window/tests/SampleColumnFixture.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace tessaloom::ui::window {
namespace {

using canvas::PageReorderPointerConfiguration;
using model::Item;
using workspace::WorkspaceModel;

const std::string kPageOneID = "sample-home-one";
const std::string kPageTwoID = "sample-home-two";
const std::string kToolsID = "sample-tools";
const Item kConfiguredNotes = Item::app("sample-notes");
const Item kConfiguredMessages = Item::app("sample-messages");
// Stands for the identifier of the folder being created, which the model chooses.
const std::string kDraftFolder = "<the draft folder>";

// Holds the first page's Notes and Messages as a group, drawn with a marquee.
void carryGroup(WorkspaceModel& model) {
  const auto source = editor::ItemGroupSource::page(kPageOneID);
  // The three marquee calls belong together and name the same source: begin sets the anchor,
  // update gives the rectangle with the items and one frame for each, and end turns the selection
  // into a held group.
  model.draft().beginMarqueeSelection(source, {5, 6});
  model.draft().updateMarqueeSelection(source, {5, 6, 100, 50}, {kConfiguredNotes, kConfiguredMessages},
                                       {{0, 0, 10, 10}, {20, 0, 10, 10}});
  model.draft().endMarqueeSelection(source, false, {40, 50});
}

// Holds a single app, so an item is carried but no group. Like the other helpers that take only
// the model, it can serve as a table's set-up by name.
void carryNotes(WorkspaceModel& model) { model.draft().pickUpItem(kConfiguredNotes, false, {10, 10}, {0, 0, 60, 60}); }

void openToolsFolder(WorkspaceModel& model) { model.draft().openFolderOnPage(kToolsID, kPageOneID); }

// Needs a fixture with a loaded layout, because the editor is used without a check. The result is
// a reference and cannot say "none", so a missing folder throws and fails the test.
const model::Folder& toolsFolder(const WorkspaceModel& model) {
  const model::Layout& layout = model.draft().editor().get()->current();
  for (const model::Folder& folder : layout.folders) {
    if (folder.id == kToolsID) return folder;
  }
  throw std::logic_error("the sample has no Tools folder");
}

bool hasFolder(const WorkspaceModel& model, const std::string& folderID) {
  for (const model::Folder& folder : model.draft().editor().get()->current().folders) {
    if (folder.id == folderID) return true;
  }
  return false;
}

bool hasPage(const WorkspaceModel& model, const std::string& pageID) {
  // Reads the layout's optional pages without a check, so it needs a loaded layout that has pages.
  for (const model::Page& page : *model.draft().editor().get()->current().pages) {
    if (page.id == pageID) return true;
  }
  return false;
}

// Adapts a set-up of the model alone to the fixture.
std::function<void(SampleColumnFixture&)> onModel(void (*setUp)(WorkspaceModel&)) {
  return [setUp](SampleColumnFixture& f) { setUp(*f.model); };
}

// The owner's answer to the question before discarding unsaved work, given a minute later.
exec::Task<bool> answerAfterAMinute(workspace::SnapshotDiscardAction) {
  // The answer is false, which keeps the edits. The wait runs on the harness's executor, so the
  // question stays open until a test advances that clock by a minute.
  return testing::answerAfter(std::chrono::minutes(1), false);
}

// Asks to clear the Read and leaves the question open.
void askToClear(SampleColumnFixture& f) {
  // The outcome is dropped, because the tests look only at the question. Callers delete a page
  // first, so that there are edits to ask about.
  exec::spawn(f.harness.executor, f.model->requestClearSnapshot(), {}, [](exec::Result<void>) {});
  // Runs the spawned task up to its question. The clock does not move here, so the answer is still
  // a minute away when this returns.
  f.harness.executor.runUntilIdle();
}

// ---- State flags ----------------------------------------------------------------------------

struct Flags {
  bool isCarrying = false;
  bool isItemCarrying = false;
  bool isGroupCarrying = false;
  bool isMarqueeSelecting = false;
  bool canCarryIntoFolder = false;
  bool hasItemCarryID = false;
  bool isFolderOpen = false;
  bool isDraftFolderOpen = false;
  bool isFolderAnchoredInBank = false;
  bool isFolderNaming = false;
  bool isRenaming = false;
  bool isDiscardConfirmationActive = false;
};

void expectFlags(const PageReorderPointerConfiguration& config, const Flags& expected) {
  EXPECT_EQ(config.isCarrying, expected.isCarrying);
  EXPECT_EQ(config.isItemCarrying, expected.isItemCarrying);
  EXPECT_EQ(config.isGroupCarrying, expected.isGroupCarrying);
  EXPECT_EQ(config.isMarqueeSelecting, expected.isMarqueeSelecting);
  EXPECT_EQ(config.canCarryIntoFolder, expected.canCarryIntoFolder);
  // Both permissions are held to one expected value, since in these states an app and a group may
  // enter a folder under the same conditions.
  EXPECT_EQ(config.canGroupCarryIntoFolder, expected.canCarryIntoFolder);
  // Only the presence of the ID is compared here; its value is checked against the model in the
  // test of copied identities.
  EXPECT_EQ(config.itemCarryID.has_value(), expected.hasItemCarryID);
  EXPECT_EQ(config.isFolderOpen, expected.isFolderOpen);
  EXPECT_EQ(config.isDraftFolderOpen, expected.isDraftFolderOpen);
  EXPECT_EQ(config.isFolderAnchoredInBank, expected.isFolderAnchoredInBank);
  EXPECT_EQ(config.isFolderNaming, expected.isFolderNaming);
  EXPECT_EQ(config.isRenaming, expected.isRenaming);
  EXPECT_EQ(config.isDiscardConfirmationActive(), expected.isDiscardConfirmationActive);
  // None of the set-ups picks anything up from inside a folder, so these two must stay false
  // whatever the case expects.
  EXPECT_FALSE(config.isFolderChildCarrying);
  EXPECT_FALSE(config.isFolderChildGroupCarrying);
}

TEST(LeftWorkspaceColumnPointerConfiguration, FlagsFollowTheModelsCarryFolderAndRenameState) {
  struct Case {
    std::string name;
    std::function<void(SampleColumnFixture&)> setUp;
    Flags expected;
    // Empty when no folder is open. The draft folder's case holds kDraftFolder, which the loop
    // replaces by the real ID.
    std::optional<std::string> openFolderID;
  };
  const std::vector<Case> cases = {
      {"nothing held", [](SampleColumnFixture&) {}, {}, std::nullopt},
      {"page held",
       [](SampleColumnFixture& f) { f.model->draft().pickUpPage(kPageTwoID, 200, 166, 144); },
       {.isCarrying = true},
       {}},
      {"app held",
       onModel(carryNotes),
       {.isCarrying = true, .isItemCarrying = true, .canCarryIntoFolder = true, .hasItemCarryID = true},
       std::nullopt},
      {"marquee drawn",
       [](SampleColumnFixture& f) {
         // Only begins the marquee. Nothing is held until it ends, so isMarqueeSelecting stands
         // alone here, whereas carryGroup goes on to the end and gets the carry flags instead.
         f.model->draft().beginMarqueeSelection(editor::ItemGroupSource::page(kPageOneID), {5, 6});
       },
       {.isMarqueeSelecting = true},
       std::nullopt},
      {"group held",
       onModel(carryGroup),
       {.isCarrying = true,
        .isItemCarrying = true,
        .isGroupCarrying = true,
        .canCarryIntoFolder = true,
        .hasItemCarryID = true},
       std::nullopt},
      {"draft folder carried with no folder open",
       [](SampleColumnFixture& f) {
         // Creating the folder leaves it open and being named; carryNewFolder then closes it and
         // puts it in hand. It counts as a held item, but canCarryIntoFolder stays false, because
         // the thing held is itself a folder.
         f.model->draft().createFolderAtPoint(kPageTwoID, {12, 34});
         f.model->draft().carryNewFolder();
       },
       {.isCarrying = true, .isItemCarrying = true, .hasItemCarryID = true},
       std::nullopt},
      {"draft folder open and being named",
       [](SampleColumnFixture& f) {
         f.model->draft().createFolderAtPoint(kPageTwoID, {12, 34});
       },
       {.isFolderOpen = true, .isDraftFolderOpen = true, .isFolderNaming = true},
       kDraftFolder},
      {"folder open on a page", onModel(openToolsFolder), {.isFolderOpen = true}, kToolsID},
      {"folder open in the App Bank",
       [](SampleColumnFixture& f) {
         // Sets the viewing session directly with the App Bank as its anchor. Only
         // isFolderAnchoredInBank tells this state from a folder open on a page.
         f.model->draft().openFolder.set(
             editor::FolderViewingSession::open(toolsFolder(*f.model), editor::FolderViewingAnchor::appBank()));
       },
       {.isFolderOpen = true, .isFolderAnchoredInBank = true},
       kToolsID},
      {"page being renamed",
       [](SampleColumnFixture& f) { f.model->draft().beginPageRename(kPageTwoID); },
       {.isRenaming = true},
       {}},
      {"asking before discarding the edits",
       [](SampleColumnFixture& f) {
         // The deletion comes first, as it makes the unsaved edit that the question is about.
         f.model->draft().deletePage(kPageTwoID);
         askToClear(f);
       },
       {.isDiscardConfirmationActive = true},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own fixture, so no carry or folder leaks into the next. The delayed
    // answer matters only to the case that asks.
    SampleColumnFixture fixture({.confirmDiscard = answerAfterAMinute});
    c.setUp(fixture);
    const PageReorderPointerConfiguration config = fixture.column->pointerConfiguration();
    expectFlags(config, c.expected);
    if (c.openFolderID == kDraftFolder) {
      // The model chooses the new folder's ID, so it is known only after the set-up and is read
      // from the folder being created.
      ASSERT_TRUE(fixture.model->draft().folderCreationFolder());
      EXPECT_EQ(config.openFolderID, fixture.model->draft().folderCreationFolder()->id);
    } else {
      EXPECT_EQ(config.openFolderID, c.openFolderID);
    }
    // An open question is answered, so its task lets the model go.
    fixture.harness.executor.advance(std::chrono::minutes(1));
  }
}

TEST(LeftWorkspaceColumnPointerConfiguration, CopiesTheModelsIdentitiesAndTheColumnsActiveFlag) {
  SampleColumnFixture fixture;
  // A random value cannot match by chance or by default, so finding it in the record shows that it
  // was copied.
  const crypto::Uuid seat = crypto::Uuid::random();
  fixture.model->practice().practiceCarrySeatRequest.set(seat);
  // Something must be held before the record is built, or the comparison of itemCarryID below
  // would only match empty with empty.
  carryNotes(*fixture.model);
  LeftWorkspaceColumnInputs inputs = fixture.column->inputs();
  inputs.workspaceActive = false;
  fixture.column->setInputs(inputs);

  const PageReorderPointerConfiguration config = fixture.column->pointerConfiguration();
  EXPECT_EQ(config.generation, fixture.model->draft().editingGeneration.get());
  EXPECT_EQ(config.itemCarryID, fixture.model->draft().itemCarryID.get());
  EXPECT_EQ(config.practiceCarrySeatRequest, seat);
  EXPECT_FALSE(config.isWorkspaceActive);
  // The slot is filled even though no folder is open, so a caller need not test for it first.
  EXPECT_TRUE(fixture.column->pointerConfiguration().closeFolder);
}

TEST(LeftWorkspaceColumnPointerConfiguration, WithoutACaptureNothingIsHeldAndNothingAnswers) {
  SampleColumnFixture fixture({.loaded = false});
  const PageReorderPointerConfiguration config = fixture.column->pointerConfiguration();
  // Empty braces stand for a Flags with everything false.
  expectFlags(config, {});
  EXPECT_EQ(config.openFolderID, std::nullopt);
  EXPECT_EQ(config.insertedPageID, std::nullopt);
  EXPECT_EQ(config.insertedPageFrame, std::nullopt);
  // The slots can be called without a layout. They have to answer with nothing or false rather
  // than reach for pages that are not there.
  EXPECT_EQ(config.hitTest({50, 50}), std::nullopt);
  EXPECT_EQ(config.itemHitTest({50, 50}), std::nullopt);
  EXPECT_EQ(config.itemDropDestination(), std::nullopt);
  EXPECT_FALSE(config.itemDropValid());
  EXPECT_EQ(config.groupDestinationAtPoint({50, 50}, false), std::nullopt);
  EXPECT_EQ(config.groupDropDestination(), std::nullopt);
  EXPECT_FALSE(config.groupDropValid());
  EXPECT_FALSE(config.canAdvanceViewport(-1));
  EXPECT_FALSE(config.canAdvanceViewport(1));
}

// ---- Inserted page ----------------------------------------------------------------------------

TEST(LeftWorkspaceColumnPointerConfiguration, TheInsertedPageIsFramedWhereTheRowDrawsIt) {
  SampleColumnFixture fixture;
  // Index 1 puts the new page second, between the first and second sample pages.
  const std::optional<std::string> inserted = fixture.model->draft().insertPage(1);
  ASSERT_TRUE(inserted);
  const PageReorderPointerConfiguration config = fixture.column->pointerConfiguration();
  EXPECT_EQ(config.insertedPageID, inserted);
  ASSERT_TRUE(config.insertedPageFrame);
  // The second slot of a row whose first page starts where the strip starts.
  const Rect first = fixture.column->rowGeometry().pageFrame(0, 304);
  // One page and one gap to the right of the first slot, 144 + 22 = 166 points. Working from the
  // first frame keeps the check independent of how the row is centred.
  EXPECT_DOUBLE_EQ(config.insertedPageFrame->x, first.x + 144 + 22);
  EXPECT_DOUBLE_EQ(config.insertedPageFrame->y, 0);
  EXPECT_DOUBLE_EQ(config.insertedPageFrame->width, 144);
  EXPECT_DOUBLE_EQ(config.insertedPageFrame->height, 304);
}

TEST(LeftWorkspaceColumnPointerConfiguration, AnInsertedPageThatIsGoneKeepsItsIDButHasNoFrame) {
  SampleColumnFixture fixture;
  // Names a page that is not in the layout, as if it had been removed after its insertion. The ID
  // is still passed on, but there is no slot to take a frame from.
  fixture.model->draft().lastInsertedPageID.set("page-that-is-gone");
  const PageReorderPointerConfiguration config = fixture.column->pointerConfiguration();
  EXPECT_EQ(config.insertedPageID, "page-that-is-gone");
  EXPECT_EQ(config.insertedPageFrame, std::nullopt);
}

// ---- Viewport -------------------------------------------------------------------------------

TEST(LeftWorkspaceColumnPointerConfiguration, CanAdvanceViewportAsksTheViewportShownNow) {
  struct Case {
    std::string name;
    double width;
    int64_t visiblePageCount;
    int64_t scrolledBy;
    bool backward;
    bool forward;
  };
  // The sample has five pages.
  const std::vector<Case> cases = {
      {"first pages shown", 1000, 3, 0, false, true},
      {"middle pages shown", 1000, 3, 1, true, true},
      {"last page shown", 1000, 3, 2, true, false},
      {"scrolled past the end stops at the last page", 1000, 3, 9, true, false},
      {"every page fits", 2000, 5, 0, false, false},
      {"room for more pages than there are", 2000, 8, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleColumnFixture fixture({.width = c.width, .visiblePageCount = c.visiblePageCount});
    // The record is built before the scroll, so the answers are right only if the slot asks the
    // column at the time of the call.
    const PageReorderPointerConfiguration config = fixture.column->pointerConfiguration();
    fixture.column->scrollPages(c.scrolledBy);
    EXPECT_EQ(config.canAdvanceViewport(-1), c.backward);
    EXPECT_EQ(config.canAdvanceViewport(1), c.forward);
    // A direction of 0 is treated as forward, so it gives the same answer as 1.
    EXPECT_EQ(config.canAdvanceViewport(0), c.forward);
  }
}

// ---- Calls read live state ----------------------------------------------------------------------

TEST(LeftWorkspaceColumnPointerConfiguration, PopupPresentedFollowsNewInputsWithoutANewRecord) {
  SampleColumnFixture fixture;
  // The same record is kept through both changes of input below. A flag copied at this point would
  // stay false and fail the second check.
  const PageReorderPointerConfiguration config = fixture.column->pointerConfiguration();
  EXPECT_FALSE(config.isPopupPresented());
  LeftWorkspaceColumnInputs inputs = fixture.column->inputs();
  inputs.popupPresented = true;
  fixture.column->setInputs(inputs);
  EXPECT_TRUE(config.isPopupPresented());
  inputs.popupPresented = false;
  fixture.column->setInputs(inputs);
  EXPECT_FALSE(config.isPopupPresented());
  EXPECT_FALSE(config.isDiscardConfirmationActive());
}

TEST(LeftWorkspaceColumnPointerConfiguration, TheDiscardQuestionIsReadAtTheTimeOfTheCall) {
  SampleColumnFixture fixture({.confirmDiscard = answerAfterAMinute});
  fixture.model->draft().deletePage(kPageTwoID);
  // Built while no question is open, and used before, during and after it.
  const PageReorderPointerConfiguration config = fixture.column->pointerConfiguration();
  EXPECT_FALSE(config.isDiscardConfirmationActive());
  askToClear(fixture);
  EXPECT_TRUE(config.isDiscardConfirmationActive());
  // The owner keeps the edits a minute later.
  fixture.harness.executor.advance(std::chrono::minutes(1));
  EXPECT_FALSE(config.isDiscardConfirmationActive());
  // The capture is still there, so the answer really kept the work, and the flag did not just drop
  // because the Read was cleared.
  EXPECT_TRUE(fixture.model->readSession().capture.get());
}

TEST(LeftWorkspaceColumnPointerConfiguration, ClosuresOutlivingTheirColumnAnswerNothing) {
  SampleColumnFixture fixture;
  LeftWorkspaceColumnInputs inputs = fixture.column->inputs();
  // The popup, the open folder and the pages still to come make the slots answer true or have
  // something to act on. Otherwise their silence after the column is gone would prove nothing.
  inputs.popupPresented = true;
  fixture.column->setInputs(inputs);
  openToolsFolder(*fixture.model);
  const PageReorderPointerConfiguration config = fixture.column->pointerConfiguration();
  ASSERT_TRUE(config.canAdvanceViewport(1));
  ASSERT_TRUE(config.isPopupPresented());

  const std::weak_ptr<LeftWorkspaceColumn> weak = fixture.column;
  fixture.column.reset();
  // The record is still alive at this point, so an expired pointer shows that its closures do not
  // keep the column alive. If one did, the column could not go away before its records.
  ASSERT_TRUE(weak.expired());

  EXPECT_FALSE(config.canAdvanceViewport(1));
  EXPECT_FALSE(config.isPopupPresented());
  EXPECT_EQ(config.hitTest({50, 50}), std::nullopt);
  EXPECT_EQ(config.itemHitTest({50, 50}), std::nullopt);
  // The model outlives the column in the fixture, so these calls could still do harm. Each must
  // return without touching it, which the checks below confirm one by one: no rename, the folder
  // still open, the page still there and nothing inserted.
  config.renamePage(kPageTwoID);
  config.dismissFolder();
  config.closeFolder();
  config.deletePage(kPageTwoID);
  config.insert(1);
  EXPECT_EQ(fixture.model->draft().pageRenameID().get(), std::nullopt);
  EXPECT_TRUE(fixture.model->draft().openFolder.get());
  EXPECT_TRUE(hasPage(*fixture.model, kPageTwoID));
  EXPECT_EQ(fixture.model->draft().lastInsertedPageID.get(), std::nullopt);
}

// ---- Slots forwarded to the model -----------------------------------------------------------------

TEST(LeftWorkspaceColumnPointerConfiguration, ForwardedSlotsReachTheModel) {
  // Each case prepares the model, calls the record and then asks the model whether the effect
  // arrived. Nothing is read from the record's own fields, as those do not change after it is
  // built.
  struct Case {
    std::string name;
    std::function<void(WorkspaceModel&)> setUp;
    std::function<void(const PageReorderPointerConfiguration&)> act;
    std::function<bool(const WorkspaceModel&)> done;
  };
  const std::vector<Case> cases = {
      {"dismissFolder closes the open folder", openToolsFolder, [](const auto& config) { config.dismissFolder(); },
       [](const WorkspaceModel& m) { return !m.draft().openFolder.get(); }},
      {"closeFolder closes the open folder", openToolsFolder, [](const auto& config) { config.closeFolder(); },
       [](const WorkspaceModel& m) { return !m.draft().openFolder.get(); }},
      {"dismissFolderPreservingCarry closes the folder and keeps the carry",
       [](WorkspaceModel& m) {
         // The app is picked up first and the folder opened over it, so both exist when the slot
         // closes just the folder.
         carryNotes(m);
         openToolsFolder(m);
       },
       [](const auto& config) { config.dismissFolderPreservingCarry(); },
       [](const WorkspaceModel& m) { return !m.draft().openFolder.get() && m.draft().itemPickup.get(); }},
      {"openFolder opens the folder on its page", [](WorkspaceModel&) {},
       [](const auto& config) { config.openFolder(kToolsID, kPageOneID); },
       [](const WorkspaceModel& m) {
         return m.draft().openFolder.get() && m.draft().openFolder.get()->folderID() == kToolsID;
       }},
      {"editFolderTitle starts naming the open folder", openToolsFolder,
       [](const auto& config) { config.editFolderTitle(); },
       [](const WorkspaceModel& m) {
         return m.draft().folderNaming().get() && m.draft().renamingFolderID == kToolsID;
       }},
      {"cancelFolderLayer ends the naming and keeps the folder open",
       [](WorkspaceModel& m) {
         // Two layers are open, the folder and its naming. One cancel must take off only the upper
         // one.
         openToolsFolder(m);
         m.draft().beginRenamingOpenFolder();
       },
       [](const auto& config) { config.cancelFolderLayer(); },
       [](const WorkspaceModel& m) { return !m.draft().folderNaming().get() && m.draft().openFolder.get(); }},
      {"folder paging turns onto an intake page while an app is held",
       [](WorkspaceModel& m) {
         carryNotes(m);
         openToolsFolder(m);
       },
       [](const auto& config) {
         // The open folder starts on page 0, so there is nothing before it. The held app makes a
         // page after it available, and moving by 1 ends on page 1.
         EXPECT_FALSE(config.canMoveFolderPage(-1));
         EXPECT_TRUE(config.canMoveFolderPage(1));
         config.moveFolderPage(1);
       },
       [](const WorkspaceModel& m) {
         return m.draft().openFolder.get() && m.draft().openFolder.get()->pageIndex() == 1;
       }},
      {"selectFolderPage shows that page of the open folder",
       [](WorkspaceModel& m) {
         carryNotes(m);
         openToolsFolder(m);
         // Turns to page 1 first, since selecting page 0 would otherwise change nothing and the
         // check would pass without the slot.
         m.draft().turnOpenFolderPage(1);
       },
       [](const auto& config) { config.selectFolderPage(0); },
       [](const WorkspaceModel& m) {
         return m.draft().openFolder.get() && m.draft().openFolder.get()->pageIndex() == 0;
       }},
      {"deleteFolder removes the folder", [](WorkspaceModel&) {},
       [](const auto& config) { config.deleteFolder(kToolsID); },
       [](const WorkspaceModel& m) { return !hasFolder(m, kToolsID); }},
      {"renamePage starts a rename of that page", [](WorkspaceModel&) {},
       [](const auto& config) { config.renamePage(kPageTwoID); },
       [](const WorkspaceModel& m) { return m.draft().pageRenameID().get() == kPageTwoID; }},
      {"deletePage removes that page", [](WorkspaceModel&) {},
       [](const auto& config) { config.deletePage(kPageTwoID); },
       [](const WorkspaceModel& m) { return !hasPage(m, kPageTwoID); }},
      {"a marquee drawn through the record holds its items as a group", [](WorkspaceModel&) {},
       [](const auto& config) {
         // Follows the same begin, update and finish as carryGroup, but through the record. The
         // source must be the same in all three calls.
         const auto source = editor::ItemGroupSource::page(kPageOneID);
         config.beginMarquee(source, {5, 6});
         config.updateMarquee(source, {5, 6, 100, 50}, {kConfiguredNotes, kConfiguredMessages},
                              {{0, 0, 10, 10}, {20, 0, 10, 10}});
         config.finishMarquee(source, {40, 50}, false);
       },
       [](const WorkspaceModel& m) {
         // The pickup is tested before it is read, so a missing group fails the case instead of
         // dereferencing nothing. The items must also keep the order in which the marquee gave
         // them.
         return m.draft().groupPickup.get() &&
                m.draft().groupPickup.get()->items() == std::vector<Item>{kConfiguredNotes, kConfiguredMessages};
       }},
      {"moveGroup reports the pointer of the held group", carryGroup,
       [](const auto& config) {
         config.moveGroup({70, 80}, std::nullopt, true);
       },
       [](const WorkspaceModel& m) {
         return m.draft().carriedItemInBank.get() &&
                m.draft().carriedPointerMotion.point().get() == model::Point{70, 80};
       }},
      {"createFolderFromCarriedApps makes a folder of the held app and its target", carryNotes,
       [](const auto& config) {
         // The held app is Notes and the target is Messages on page one. The slot reports success
         // itself, and the model must then have a folder creation that is open.
         EXPECT_TRUE(config.createFolderFromCarriedApps(kConfiguredMessages, kPageOneID, {60, 10}));
       },
       [](const WorkspaceModel& m) { return m.draft().folderCreation().get() && m.draft().isFolderCreationOpen(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleColumnFixture fixture;
    c.setUp(*fixture.model);
    // Built after the set-up, so that the record describes the carry or folder the case has just
    // prepared.
    const PageReorderPointerConfiguration config = fixture.column->pointerConfiguration();
    c.act(config);
    EXPECT_TRUE(c.done(*fixture.model));
  }
}

TEST(LeftWorkspaceColumnPointerConfiguration, SlotsOfGesturesNotOfferedAnswerNothing) {
  SampleColumnFixture fixture;
  openToolsFolder(*fixture.model);
  const PageReorderPointerConfiguration config = fixture.column->pointerConfiguration();
  EXPECT_EQ(config.folderHitTest({50, 50}), std::nullopt);
  EXPECT_EQ(config.pageContextHitTest({50, 50}), std::nullopt);
  // Without the window's views the workspace marquee has nothing to take and collapses to its anchor.
  EXPECT_EQ(config.marqueeCandidates(editor::ItemGroupSource::workspace()).size(), 0u);
  EXPECT_FALSE(config.workspaceMarqueeStartAllowed({50, 50}));
  EXPECT_FALSE(config.folderPanelContains({50, 50}));
  // A folder on a page may be deleted; nothing makes a new folder while one is open.
  EXPECT_TRUE(config.folderCanDelete(kToolsID));
  EXPECT_EQ(config.folderCreationDisabledReasonForCarriedItems(), "Finish the current edit before creating a folder.");
  // The first point is the anchor and the second the pointer. The pointer's {30, 40} is given up
  // and the anchor's {1, 2} comes back, which leaves a marquee without any extent.
  EXPECT_EQ(config.clampWorkspaceMarqueeEndpoint({1, 2}, {30, 40}), (Point{1, 2}));
  // Creation is refused while the Tools folder is open, so this must do nothing. Cancelling with
  // no marquee drawn must do nothing either, and above all must not close the folder.
  config.createFolder(kPageTwoID, {10, 10});
  config.cancelMarquee();
  EXPECT_EQ(fixture.model->draft().folderCreation().get(), std::nullopt);
  EXPECT_TRUE(fixture.model->draft().openFolder.get());
}

}  // namespace
}  // namespace tessaloom::ui::window
