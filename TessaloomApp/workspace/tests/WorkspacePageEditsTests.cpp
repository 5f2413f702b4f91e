/*
 * Drives page insertion, deletion, renaming and drag reordering through the draft of a
 * WorkspaceModel and checks the published fields afterwards. A typical test loads a Read, puts the
 * model in some state, notes the layout and sessionRevision, subscribes an Assignments counter and
 * then makes the edit. An accepted edit publishes the editor once; a refused one leaves layout and
 * revision alone, with or without a sentence in editMessage. An insertion records its page in
 * lastInsertedPageID and a deletion clears it. In a practice session, adding, renaming and moving
 * that page are also reported as practice actions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace tessaloom::workspace {
namespace {

namespace tt = tessaloom::testing;
using model::Item;

// A 4 x 6 Read of three pages: "p1" named "Games" holding a, "p2" holding b, "p3" empty;
// c in the Dock.
model::Layout namedPageRead() {
  model::Layout layout = tt::LayoutBuilder({4, 6}, 4)
                             .apps({"a", "b", "c"})
                             .page("p1", {tt::at(Item::app("a"), 0, 0)})
                             .page("p2", {tt::at(Item::app("b"), 0, 0)})
                             .page("p3", {})
                             .dock({Item::app("c")});
  // Only "p1" gets a name of its own. The rename tests need both kinds of page, since a nameless
  // one shows its position instead, such as "Page 2".
  layout.pages.edit()[0].customName = "Games";
  return tt::asRead(std::move(layout));
}

// The tests rely on its five pages, "sample-home-one" to "sample-home-five" in that order, so a
// page's index is one less than the number in its id.
const model::Layout& sampleLayout() { return walkthroughSampleCustomization().layout; }

std::vector<std::string> pageOrder(const model::Layout& layout) {
  std::vector<std::string> ids;
  for (const model::Page& page : layout.pages.get()) ids.push_back(page.id);
  return ids;
}

// Counts the assignments of one published field from the moment it is made.
template <typename T>
struct Assignments {
  // The handler captures this, so a counter must stay where it was built. Tests create it after
  // the model is in place and let it go out of scope before the model is replaced.
  explicit Assignments(const exec::Published<T>& field) : subscription(field.subscribe([this](const T&) { ++count; })) {
    // Drops any calls made while subscribing, so that only later assignments are counted.
    count = 0;
  }
  // Declared before the subscription, so it is initialised before the handler can run and outlives
  // the subscription on destruction.
  int count = 0;
  typename exec::Published<T>::Subscription subscription;
};

class PageEditsTest : public ::testing::Test {
 protected:
  std::shared_ptr<WorkspaceModel> makeModel(const model::Layout& read, bool practice = false) {
    WorkspaceModelDependencies dependencies = harness.dependencies();
    // Has to be set before make, which takes the dependencies over by move.
    dependencies.isPracticeSession = practice;
    std::shared_ptr<WorkspaceModel> made = harness.make(std::move(dependencies));
    tt::loadRead(*made, read);
    return made;
  }
  // Needs an open editor, since it dereferences the optional unchecked; the gate test reads
  // editor() directly because one of its rows has none. It returns a reference, so a test that
  // compares before and after an edit copies the layout first.
  const model::Layout& current() const { return model->draft().editor().get()->current(); }
  // Unwraps the published event, so that tests compare the action alone and see nullopt when
  // nothing was reported.
  std::optional<WorkspacePracticeAction> practiceAction() const {
    const auto& event = model->practice().successfulPracticeAction.get();
    return event ? std::optional(event->action) : std::nullopt;
  }

  // Must stay above model, whose initialiser calls makeModel and so uses the harness. Members are
  // built in order of declaration.
  tt::WorkspaceHarness harness;
  std::shared_ptr<WorkspaceModel> model = makeModel(sampleLayout());
};

// ---- Insertion, deletion and the gates ---------------------------------------------------

TEST_F(PageEditsTest, InsertPutsABlankPageAtTheGapOrSaysWhyNot) {
  struct Case {
    int64_t index;
    std::optional<size_t> position;  // where the new page lands; none: refused
  };
  // Five pages have six gaps, 0 to 5. Gap 0 puts the page in front, 5 appends it, and 6 and -1
  // fall just outside on either side. An accepted page lands at the index of its gap.
  for (const Case& c : std::vector<Case>{{0, 0}, {2, 2}, {5, 5}, {6, std::nullopt}, {-1, std::nullopt}}) {
    SCOPED_TRACE(c.index);
    model = makeModel(sampleLayout());
    // A marker that no real insertion produced. It shows that a refusal keeps the earlier value,
    // while a success replaces it with the new id.
    model->draft().lastInsertedPageID.set("earlier");
    const model::Layout before = current();
    const uint64_t revision = model->sessionRevision();
    Assignments editors(model->draft().editor());

    const std::optional<std::string> id = model->draft().insertPage(c.index);
    if (!c.position) {
      EXPECT_EQ(id, std::nullopt);
      EXPECT_EQ(model->draft().editMessage.get(), "This page could not be added.");
      EXPECT_EQ(current(), before);
      EXPECT_EQ(model->sessionRevision(), revision);
      EXPECT_EQ(model->draft().lastInsertedPageID.get(), "earlier");
      continue;
    }
    ASSERT_TRUE(id.has_value());
    const model::Page& page = current().pages.get()[*c.position];
    EXPECT_EQ(page.id, *id);
    EXPECT_TRUE(page.placements->empty());
    EXPECT_EQ(page.customName, std::nullopt);
    EXPECT_EQ(page.visibility, model::PageVisibility::visible);
    EXPECT_EQ(current().pages->size(), 6u);
    EXPECT_EQ(model->draft().lastInsertedPageID.get(), id);
    EXPECT_EQ(model->draft().editMessage.get(), std::nullopt);
    EXPECT_EQ(editors.count, 1);
    // The insertion counts as one step, although it also changes lastInsertedPageID and
    // editMessage.
    EXPECT_EQ(model->sessionRevision(), revision + 1);
    EXPECT_EQ(model->practice().successfulPracticeAction.get(), std::nullopt);  // not a practice model
  }
}

TEST_F(PageEditsTest, DeleteSendsThePageItemsToTheBankOrSaysWhyNot) {
  struct Case {
    std::string page;  // empty: the inserted page
    std::optional<std::string> message;
    // Compared in order, so the row for "sample-home-two" fixes how its eleven items line up in
    // the bank as well as which ones arrive. The widget goes along with the apps.
    std::vector<Item> banked;
  };
  const std::vector<Case> cases = {
      {"", std::nullopt, {}},  // the blank page inserted first
      {"sample-home-two",
       std::nullopt,
       {Item::app("sample-mail"), Item::app("sample-files"), Item::widget("sample-weather-widget"),
        Item::app("sample-clock"), Item::app("sample-health"), Item::app("sample-wallet"), Item::app("sample-news"),
        Item::app("sample-books"), Item::app("sample-home"), Item::app("sample-fitness"),
        Item::app("sample-contacts")}},
      {"no-such-page", "This page could not be deleted.", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    model = makeModel(sampleLayout());
    // Every row inserts a page first, so lastInsertedPageID holds a value and its clearing can be
    // seen even when a different page is deleted.
    const std::optional<std::string> inserted = model->draft().insertPage(0);
    ASSERT_TRUE(inserted.has_value());
    const std::string page = c.page.empty() ? *inserted : c.page;
    const model::Layout before = current();
    const uint64_t revision = model->sessionRevision();
    Assignments editors(model->draft().editor());

    model->draft().deletePage(page);
    EXPECT_EQ(model->draft().editMessage.get(), c.message);
    if (c.message) {
      EXPECT_EQ(current(), before);
      EXPECT_EQ(model->sessionRevision(), revision);
      // A refused deletion keeps the record of the inserted page, because that page is still
      // there.
      EXPECT_NE(model->draft().lastInsertedPageID.get(), std::nullopt);
      continue;
    }
    const std::vector<std::string> ids = pageOrder(current());
    EXPECT_EQ(std::find(ids.begin(), ids.end(), page), ids.end());
    // Five sample pages plus the inserted one, less the deleted one.
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_EQ(current().bank.get(), c.banked);
    EXPECT_EQ(model->draft().lastInsertedPageID.get(), std::nullopt);  // whichever page went
    EXPECT_EQ(editors.count, 1);
    EXPECT_EQ(model->sessionRevision(), revision + 1);
  }
}

TEST_F(PageEditsTest, TheGatesRefuseSilently) {
  struct Case {
    const char* name;
    // Puts a fresh model into the blocking state. The layout passed in equals the one the model
    // has loaded, so sessions built from it match the draft.
    std::function<void(WorkspaceModel&, const model::Layout&)> enter;
    // False just for the two carry rows: a page may be added while an item or group is held, but
    // not deleted or renamed.
    bool insertRefused;
    bool pageEditsRefused;  // delete and rename
    bool pickupRefused;
  };
  const std::vector<Case> cases = {
      {"page name field",
       [](WorkspaceModel& m, const model::Layout&) { m.draft().setPageRenameID("sample-home-five"); }, true, true,
       true},
      {"folder name field", [](WorkspaceModel& m, const model::Layout&) { m.draft().setFolderNaming(true); }, true,
       true, true},
      {"folder being created",
       [](WorkspaceModel& m, const model::Layout& l) {
         m.draft().setFolderCreation(editor::FolderCreationSession(l, "new"));
       },
       true, true, true},
      {"open folder",
       [](WorkspaceModel& m, const model::Layout& l) {
         m.draft().openFolder.set(editor::FolderViewingSession::open(
             l.folders.front(), editor::FolderViewingAnchor::homePage("sample-home-one")));
       },
       true, true, true},
      {"page drag",
       [](WorkspaceModel& m, const model::Layout& l) {
         // Holds "sample-home-five", while the test later tries to pick up "sample-home-two". A
         // second drag that got through would therefore change the published session.
         m.draft().pagePickup.set(editor::PageReorderSession::make(pageOrder(l), "sample-home-five"));
       },
       true, true, true},
      {"carried item",
       [](WorkspaceModel& m, const model::Layout& l) {
         // Built on the loaded layout, which makes the carry fresh. With a carry from another
         // layout the insertion would be refused as well.
         m.draft().itemPickup.set(editor::ItemMoveSession::make(Item::app("sample-notes"), l));
       },
       false, true, true},
      {"carried group",
       [](WorkspaceModel& m, const model::Layout& l) {
         m.draft().groupPickup.set(editor::ItemGroupMoveSession::make(
             {Item::app("sample-notes")}, editor::ItemGroupSource::page("sample-home-one"), l));
       },
       false, true, true},
      {"provisioned Read", [](WorkspaceModel& m, const model::Layout&) { m.readSession().provisioningRead.set(true); },
       true, true, true},
      {"artwork", [](WorkspaceModel& m, const model::Layout&) { m.readSession().preparingArtwork.set(true); }, true,
       true, true},
      {"installed apps", [](WorkspaceModel& m, const model::Layout&) { m.inventoryAugmentationInProgress.set(true); },
       true, true, true},
      {"Apply", [](WorkspaceModel& m, const model::Layout&) { m.apply().isApplying.set(true); }, true, true, true},
      {"Apply confirmation", [](WorkspaceModel& m, const model::Layout&) { m.apply().confirmingWrite.set(true); }, true,
       true, true},
      // Without an editor the strip still shows the Read, so a drag may start.
      {"no editor", [](WorkspaceModel& m, const model::Layout&) { m.draft().setEditor(std::nullopt); }, true, true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = makeModel(sampleLayout());
    c.enter(*model, sampleLayout());
    // Set after the state is entered, as entering it may touch the message. If the text survives,
    // the refusal was silent.
    model->draft().editMessage.set("Earlier.");
    const std::optional<editor::LayoutEditor> before = model->draft().editor().get();
    const std::optional<std::string> renaming = model->draft().pageRenameID().get();
    const std::optional<editor::PageReorderSession> dragging = model->draft().pagePickup.get();

    EXPECT_EQ(model->draft().insertPage(1).has_value(), !c.insertRefused);
    if (c.insertRefused) {
      EXPECT_EQ(model->draft().editor().get(), before);
      EXPECT_EQ(model->draft().editMessage.get(), "Earlier.");
    }
    // Read again because in the carry rows the insertion went through and changed both editor and
    // revision. The next checks concern deletion and renaming alone.
    const std::optional<editor::LayoutEditor> afterInsert = model->draft().editor().get();
    const uint64_t revision = model->sessionRevision();
    // An accepted insertion clears the message, so the marker is put back before the next
    // attempts.
    model->draft().editMessage.set("Earlier.");
    model->draft().deletePage("sample-home-four");
    // Runs straight after the deletion, and one set of checks covers both. The deletion would show
    // in the editor and the revision, the rename in pageRenameID.
    model->draft().beginPageRename("sample-home-three");
    if (c.pageEditsRefused) {
      EXPECT_EQ(model->draft().editor().get(), afterInsert);
      EXPECT_EQ(model->draft().pageRenameID().get(), renaming);
      EXPECT_EQ(model->sessionRevision(), revision);
      EXPECT_EQ(model->draft().editMessage.get(), "Earlier.");
    }

    model->draft().pickUpPage("sample-home-two", 50, 10, 80);
    // Compares with the session noted at the start: nullopt in most rows, the running drag in the
    // page drag row.
    if (c.pickupRefused) {
      EXPECT_EQ(model->draft().pagePickup.get(), dragging);
    } else {
      ASSERT_TRUE(model->draft().pagePickup.get().has_value());
      EXPECT_EQ(model->draft().pagePickup.get()->pageID(), "sample-home-two");
    }
  }
}

// A carry is fresh when the layout its session started from equals the draft's current one.
// Inserting a page then moves the session onto the new layout and keeps what is held, but drops
// the targets. A stale carry blocks the insertion. All four pairings of item or group with fresh
// or stale are tried.
TEST_F(PageEditsTest, InsertKeepsAFreshCarryAndRefusesAStaleOne) {
  const WidgetTargetFeedback feedback{model::MoveDestination::page("sample-home-one", 0, 0),
                                      model::CellRect{0, 0, 2, 2}, "No room here."};
  for (const bool group : {false, true}) {
    for (const bool stale : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "group " << group << " stale " << stale);
      model = makeModel(sampleLayout());
      // A copy, so it still shows the layout at pickup after the draft has changed. A stale item
      // carry uses a different Read altogether, which is why it holds "a" and not a sample app.
      const model::Layout carriedOn = stale ? namedPageRead() : current();
      const crypto::Uuid carry = crypto::Uuid::random();
      // Identifies the carry across the edit. It must be the same after an insertion as after a
      // refusal.
      model->draft().itemCarryID.set(carry);
      if (group) {
        // The group holds sample apps, so even its stale session starts from the sample layout. It
        // becomes stale through the edit made to the draft just below.
        model->draft().groupPickup.set(editor::ItemGroupMoveSession::make(
            {Item::app("sample-notes"), Item::app("sample-music")}, editor::ItemGroupSource::page("sample-home-one"),
            stale ? sampleLayout() : carriedOn));
        if (stale) {
          // The group's layout differs from the draft's once the draft has an edit.
          editor::LayoutEditor edited = *model->draft().editor().get();
          edited.moveItem(Item::app("sample-camera"), model::MoveDestination::page("sample-home-one", 3, 5));
          model->draft().setEditor(edited);
        }
        model->draft().groupTarget.set(editor::ItemGroupDestination::page("sample-home-two", 0, 0));
        // Stored under this carry's id and the target set above. As the carry id survives the
        // insertion, the cached entry has to be cleared explicitly or it would still match the
        // carry.
        model->draft().cachedGroupMoveTarget =
            CachedGroupMoveTarget{carry, *model->draft().groupTarget.get(), std::nullopt};
      } else {
        model->draft().itemPickup.set(
            editor::ItemMoveSession::make(Item::app(stale ? "a" : "sample-notes"), carriedOn));
        model->draft().itemTarget.set(model::MoveDestination::page("sample-home-one", 0, 0));
        // Also puts "No room here." into editMessage, which the stale case relies on further down.
        model->draft().setBlockedWidgetTarget(feedback);
      }
      const model::Layout before = current();
      const uint64_t revision = model->sessionRevision();

      const std::optional<std::string> id = model->draft().insertPage(1);
      EXPECT_EQ(model->draft().itemCarryID.get(), carry);
      if (stale) {
        EXPECT_EQ(id, std::nullopt);
        EXPECT_EQ(current(), before);
        EXPECT_EQ(model->sessionRevision(), revision);
        // The refusal adds no sentence of its own. The item case still shows the text from the
        // blocked widget target, and the group case, which set no such target, shows none.
        EXPECT_EQ(model->draft().editMessage.get(), group ? std::nullopt : std::optional<std::string>("No room here."));
        continue;
      }
      ASSERT_TRUE(id.has_value());
      EXPECT_EQ(model->sessionRevision(), revision + 1);
      EXPECT_EQ(model->draft().editMessage.get(), std::nullopt);
      if (group) {
        ASSERT_TRUE(model->draft().groupPickup.get().has_value());
        // The session now starts from the layout with the new page. Had it kept the old one, the
        // next insertion would find the carry stale.
        EXPECT_EQ(model->draft().groupPickup.get()->original(), current());
        EXPECT_EQ(model->draft().groupPickup.get()->items(),
                  (std::vector<Item>{Item::app("sample-notes"), Item::app("sample-music")}));
        EXPECT_EQ(model->draft().groupPickup.get()->source(), editor::ItemGroupSource::page("sample-home-one"));
        // The targets were chosen on the layout before the insertion, so they are dropped and not
        // carried over.
        EXPECT_EQ(model->draft().groupTarget.get(), std::nullopt);
        EXPECT_EQ(model->draft().cachedGroupMoveTarget, std::nullopt);
      } else {
        ASSERT_TRUE(model->draft().itemPickup.get().has_value());
        EXPECT_EQ(model->draft().itemPickup.get()->item(), Item::app("sample-notes"));
        EXPECT_EQ(model->draft().itemPickup.get()->original(), current());
        EXPECT_EQ(model->draft().itemTarget.get(), std::nullopt);
        EXPECT_EQ(model->draft().blockedWidgetTarget.get(), std::nullopt);
      }
    }
  }
}

TEST_F(PageEditsTest, TheSameWidgetFeedbackTwicePublishesOnce) {
  const WidgetTargetFeedback feedback{model::MoveDestination::page("sample-home-one", 2, 2),
                                      model::CellRect{2, 2, 2, 2}, "No room here."};
  Assignments shown(model->draft().blockedWidgetTarget);
  model->draft().setBlockedWidgetTarget(feedback);
  model->draft().setBlockedWidgetTarget(feedback);
  // The second call brings equal feedback and is not published again. The message is set along
  // with the first.
  EXPECT_EQ(shown.count, 1);
  EXPECT_EQ(model->draft().editMessage.get(), "No room here.");
}

// ---- Renaming ---------------------------------------------------------------------------

TEST_F(PageEditsTest, RenamingThroughTheNameField) {
  // One character over the limit of 64.
  const std::string longName(65, 'x');
  struct Case {
    const char* page;
    std::optional<std::string> typed;  // none: commit the starting text unchanged
    // What the field shows on opening: the page's own name, or "Page" and its position counted
    // from 1.
    std::string startingText;
    std::optional<std::string> nameAfter;
    std::optional<std::string> message;
    bool fieldOpenAfter;
    // Not the same as a changed name: committing "Games" unchanged on "p1" still publishes one
    // edit.
    bool edited;  // the editor was published
  };
  // Committing "Page 3" untouched on the third page leaves it nameless, but typing "Page 2" there
  // is kept as a real name, since it is not that page's own default text. Surrounding white space
  // is trimmed, so "  Work \n" becomes "Work", and empty text removes a name. The last row passes
  // its length of 6 because the text contains a zero byte: P, the zero, the line feed and three
  // UTF-8 bytes for U+202E, the right-to-left override.
  const std::vector<Case> cases = {
      {"p3", std::nullopt, "Page 3", std::nullopt, std::nullopt, false, false},
      {"p1", std::nullopt, "Games", "Games", std::nullopt, false, true},
      {"p2", "  Work \n", "Page 2", "Work", std::nullopt, false, true},
      {"p1", "", "Games", std::nullopt, std::nullopt, false, true},
      {"p3", "Page 2", "Page 3", "Page 2", std::nullopt, false, true},
      {"p2", longName, "Page 2", std::nullopt, "Page names can be at most 64 characters.", true, false},
      {"p2", std::string("P\0\n\u202e", 6), "Page 2", std::nullopt,
       "Page names can\u2019t contain control characters or text-direction controls.", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.page << " " << c.typed.value_or("(unchanged)"));
    model = makeModel(namedPageRead());
    // Opening the name field is expected to clear this message.
    model->draft().editMessage.set("Earlier.");
    model->draft().beginPageRename(c.page);
    EXPECT_EQ(model->draft().pageRenameID().get(), c.page);
    EXPECT_EQ(model->draft().pageRenameDraft().get(), c.startingText);
    EXPECT_EQ(model->draft().editMessage.get(), std::nullopt);

    if (c.typed) model->draft().setPageRenameDraft(*c.typed);
    // Taken after the field was opened and filled, so that only the steps of the commit are
    // counted.
    const uint64_t revision = model->sessionRevision();
    Assignments editors(model->draft().editor());
    model->draft().commitPageRename();

    const model::Layout& layout = current();
    const auto page =
        std::find_if(layout.pages->begin(), layout.pages->end(), [&](const model::Page& p) { return p.id == c.page; });
    ASSERT_NE(page, layout.pages->end());
    EXPECT_EQ(page->customName, c.nameAfter);
    EXPECT_EQ(model->draft().editMessage.get(), c.message);
    EXPECT_EQ(editors.count, c.edited ? 1 : 0);
    // A rejected name leaves the field open with the typed text as it was, so the user can correct
    // it. Both rows that end here have a typed value, which makes the dereference valid.
    if (c.fieldOpenAfter) {
      EXPECT_EQ(model->draft().pageRenameID().get(), c.page);
      EXPECT_EQ(model->draft().pageRenameDraft().get(), *c.typed);
      EXPECT_EQ(model->sessionRevision(), revision);
    } else {
      EXPECT_EQ(model->draft().pageRenameID().get(), std::nullopt);
      EXPECT_EQ(model->draft().pageRenameDraft().get(), "");
      // One advance for the edit, when there is one, and one for closing the field.
      EXPECT_EQ(model->sessionRevision(), revision + (c.edited ? 2 : 1));
    }
  }
}

TEST_F(PageEditsTest, ARenameOfAPageThatWentAwayClosesTheField) {
  model = makeModel(namedPageRead());
  model->draft().beginPageRename("p2");
  model->draft().setPageRenameDraft("Work");
  // The page is removed through a copy of the editor, because the draft's own deletePage refuses
  // while a name field is open.
  editor::LayoutEditor without = *model->draft().editor().get();
  without.deletePage("p2");
  model->draft().setEditor(without);

  model->draft().commitPageRename();
  EXPECT_EQ(model->draft().editMessage.get(), "This page could not be renamed.");
  // The failed rename must not publish an editor that differs from the one just set.
  EXPECT_EQ(model->draft().editor().get(), without);
  EXPECT_EQ(model->draft().pageRenameID().get(), std::nullopt);
  EXPECT_EQ(model->draft().pageRenameDraft().get(), "");

  // With no field open a commit only makes sure it is closed.
  const uint64_t revision = model->sessionRevision();
  model->draft().commitPageRename();
  EXPECT_EQ(model->sessionRevision(), revision);
  EXPECT_EQ(model->draft().editMessage.get(), "This page could not be renamed.");
}

TEST_F(PageEditsTest, PracticeReportsTheAddedPageAndItsRename) {
  struct Case {
    const char* name;
    bool deleteAnotherPageFirst;
    bool renameTheInsertedPage;
    std::string typed;
    bool reported;
  };
  // Only a rename that gives the inserted page a name is reported. Empty text on a page without a
  // name reports nothing, and neither does naming some other page. Deleting any page first also
  // ends the tracking, even though the inserted page is still there.
  const std::vector<Case> cases = {
      {"named", false, true, "Travel", true},
      {"left nameless", false, true, "", false},
      {"another page", false, false, "Travel", false},
      {"after a deletion", true, true, "Travel", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = makeModel(sampleLayout(), true);
    const std::optional<std::string> inserted = model->draft().insertPage(2);
    ASSERT_TRUE(inserted.has_value());
    EXPECT_EQ(practiceAction(), WorkspacePracticeAction{WorkspacePracticeAction::Simple::addedPage});
    // This clears lastInsertedPageID although another page is the one deleted.
    if (c.deleteAnotherPageFirst) model->draft().deletePage("sample-home-five");
    // Removes the report of the insertion, so that whatever is found at the end came from the
    // rename.
    model->practice().successfulPracticeAction.set(std::nullopt);

    model->draft().beginPageRename(c.renameTheInsertedPage ? *inserted : "sample-home-three");
    model->draft().setPageRenameDraft(c.typed);
    model->draft().commitPageRename();
    EXPECT_EQ(practiceAction(),
              c.reported ? std::optional(WorkspacePracticeAction{WorkspacePracticeAction::Simple::renamedAddedPage})
                         : std::nullopt);
  }
}

// ---- The page reorder drag ------------------------------------------------------------------

// The strip over the sample's five pages: pages 1 to 3 visible, 80 wide with 20 between,
// centred in 300 points, so page k's picture starts at x = 100 k - 90.
const editor::PageReorderGeometry kStrip(5, 3, 1, 300, 80, 20);
// Covers the full width of the strip, so in most tests the viewport hides none of the three pages.
const std::optional<model::Rect> kVisible = model::Rect{0, 0, 300, 120};

TEST_F(PageEditsTest, TheGripStaysWhereThePageWasPressed) {
  struct Case {
    double pressX, pageMinX, pickupWidth;
    // The share of the page's width that lies left of the press: (50 - 10) / 80 = 0.5, and (-30 +
    // 90) / 80 = 0.75 for the page left of the viewport. With a width of 0.5 the divisor is 1,
    // which gives 0.25.
    double grip;
    double pointerX, drawnWidth;
    // The pointer less the grip's share of the drawn width. Pointer 190 with grip 0.5 gives 150 at
    // width 80 but 130 at width 120, so the same spot on the page stays under the pointer when it
    // is drawn larger.
    double carriedX;
  };
  const std::vector<Case> cases = {
      {10, 10, 80, 0, 150, 80, 150},        // pressed at the left edge
      {50, 10, 80, 0.5, 190, 80, 150},      // pressed in the middle
      {10.25, 10, 0.5, 0.25, 100, 40, 90},  // a frame under 1 point counts as 1 wide
      {50, 10, 80, 0.5, 190, 120, 130},     // drawn wider than it was picked up
      {-30, -90, 80, 0.75, 200, 80, 140},   // a page left of the viewport
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pressX << " on " << c.pageMinX << " wide " << c.pickupWidth);
    model = makeModel(sampleLayout());
    model->draft().pickUpPage("sample-home-two", c.pressX, c.pageMinX, c.pickupWidth);
    ASSERT_TRUE(model->draft().pagePickup.get().has_value());
    EXPECT_EQ(model->draft().pickupGripFraction, c.grip);
    // Until the pointer moves, the carried page sits at its own left edge, and its insertion index
    // is its own position.
    EXPECT_EQ(model->draft().carriedPageX.get(), c.pageMinX);
    EXPECT_EQ(model->draft().pagePickup.get()->insertionIndex(), 1);

    model->draft().movePageReorderInsertion(kStrip, kVisible, c.pointerX, c.drawnWidth);
    EXPECT_EQ(model->draft().carriedPageX.get(), c.carriedX);
    // Checks that the grip is not worked out again on a move: 7 points of pointer travel are 7
    // points of page travel.
    model->draft().movePageReorderInsertion(kStrip, kVisible, c.pointerX + 7, c.drawnWidth);
    EXPECT_EQ(model->draft().carriedPageX.get(), c.carriedX + 7);
  }
}

TEST_F(PageEditsTest, PointerMovesPublishOnlyWhatChanged) {
  model->draft().pickUpPage("sample-home-two", 50, 10, 80);  // grip 0.5
  // Position and insertion point are counted apart, since the position changes with almost any
  // movement and the insertion point seldom does.
  Assignments xs(model->draft().carriedPageX);
  Assignments drags(model->draft().pagePickup);
  struct Step {
    double pointerX;
    int64_t insertion;
    int xPublications, dragPublications;  // running totals
  };
  // With grip 0.5 and width 80, the carried x is the pointer less 40. The pickup left x at 10 and
  // the insertion at 1, so the first step changes both. At pointer 500, x becomes 460 and is
  // published, while the insertion stays at 3.
  const std::vector<Step> steps = {
      {190, 2, 1, 1},  // x 150: between pages 2 and 3
      {190, 2, 1, 1},  // no movement: nothing
      {191, 2, 2, 1},  // x moves, the insertion point stays
      {260, 3, 3, 2},  // x 220
      {500, 3, 4, 2},  // past the strip: no index, the point stays
      {40, 1, 5, 3},   // x 0: clamped to the first visible page
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.pointerX);
    model->draft().movePageReorderInsertion(kStrip, kVisible, s.pointerX, 80);
    EXPECT_EQ(model->draft().pagePickup.get()->insertionIndex(), s.insertion);
    EXPECT_EQ(xs.count, s.xPublications);
    EXPECT_EQ(drags.count, s.dragPublications);
  }
}

TEST_F(PageEditsTest, EdgePagingMovesTheInsertionPoint) {
  struct Case {
    // 1 pages forward, -1 pages back, and 0 means that no paging is under way.
    int direction;
    double carriedX;
    int64_t insertion;  // the held first page starts at 0
  };
  const std::vector<Case> cases = {
      {0, 400, 0}, {0, 150, 0},   // no paging: nothing, even with the page outside the strip
      {1, 400, 3}, {-1, 400, 1},  // outside the strip: the visible edge page
      {1, 150, 2}, {-1, 150, 2},  // over the strip: the carried page's own position
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.direction << " at " << c.carriedX);
    model = makeModel(sampleLayout());
    // Press and page edge are the same, so the grip is 0 and the carried page starts exactly at
    // carriedX. The strip's last picture ends at 290, which puts 400 outside and 150 over it.
    model->draft().pickUpPage("sample-home-one", c.carriedX, c.carriedX, 80);
    Assignments drags(model->draft().pagePickup);
    model->draft().updatePageReorderInsertion(c.direction, kStrip, kVisible);
    EXPECT_EQ(model->draft().pagePickup.get()->insertionIndex(), c.insertion);
    // An insertion still at 0 means nothing was published. The other rows publish the drag once.
    EXPECT_EQ(drags.count, c.insertion == 0 ? 0 : 1);
  }
  // Nothing visible: no edge, no change.
  model->draft().updatePageReorderInsertion(1, kStrip, model::Rect{1000, 0, 50, 50});
  // Continues with the model of the last row, whose insertion point was 2.
  EXPECT_EQ(model->draft().pagePickup.get()->insertionIndex(), 2);
}

TEST_F(PageEditsTest, CommittingTheDragReordersThePages) {
  struct Case {
    const char* held;
    // The index the page has after the move, counted with the page already taken out. Moving
    // "sample-home-two" from 1 to 3 therefore puts it behind "sample-home-four", not in front of
    // it.
    int64_t insertion;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {"sample-home-two",
       3,
       {"sample-home-one", "sample-home-three", "sample-home-four", "sample-home-two", "sample-home-five"}},
      {"sample-home-five",
       0,
       {"sample-home-five", "sample-home-one", "sample-home-two", "sample-home-three", "sample-home-four"}},
      // Dropped where it was: still one published edit.
      {"sample-home-three", 2, pageOrder(sampleLayout())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    model = makeModel(sampleLayout());
    model->draft().pickUpPage(c.held, 0, 0, 80);
    // The insertion point is set on a copy of the session and published back, which keeps the
    // strip's geometry out of this test.
    editor::PageReorderSession moved = *model->draft().pagePickup.get();
    moved.moveInsertion(c.insertion);
    model->draft().pagePickup.set(moved);
    const uint64_t revision = model->sessionRevision();
    Assignments editors(model->draft().editor());

    model->draft().commitPageReorder();
    EXPECT_EQ(pageOrder(current()), c.order);
    EXPECT_EQ(editors.count, 1);
    EXPECT_EQ(model->sessionRevision(), revision + 1);
    // A release ends the drag in the same step that publishes the new order, with one advance of
    // the revision for both.
    EXPECT_EQ(model->draft().pagePickup.get(), std::nullopt);
    EXPECT_EQ(model->draft().editMessage.get(), std::nullopt);
  }
}

// A drag remembers the page order it started with. When the draft's pages no longer match, it
// cannot be applied, and how it ends depends on what comes next: a pointer movement, a release, or
// a release without an editor.
TEST_F(PageEditsTest, PagesChangedUnderTheDragEndIt) {
  // The next pointer movement ends the drag without a word.
  model->draft().pickUpPage("sample-home-two", 50, 10, 80);
  editor::LayoutEditor changed = *model->draft().editor().get();
  // Made on a copy of the editor and then set, because the draft's own insertPage refuses during a
  // page drag.
  changed.insertPage(0);
  model->draft().setEditor(changed);
  model->draft().movePageReorderInsertion(kStrip, kVisible, 190, 80);
  EXPECT_EQ(model->draft().pagePickup.get(), std::nullopt);
  EXPECT_EQ(model->draft().editMessage.get(), std::nullopt);
  EXPECT_EQ(model->draft().editor().get(), changed);

  // A release before any movement is refused with a sentence.
  model->draft().pickUpPage("sample-home-two", 50, 10, 80);
  // The copy still contains the page added above, so the only difference from the order at this
  // second pickup is the deletion.
  changed.deletePage("sample-home-five");
  model->draft().setEditor(changed);
  const uint64_t revision = model->sessionRevision();
  model->draft().commitPageReorder();
  EXPECT_EQ(model->draft().editMessage.get(), "This page order could not be changed.");
  EXPECT_EQ(model->draft().editor().get(), changed);
  EXPECT_EQ(model->sessionRevision(), revision);
  EXPECT_EQ(model->draft().pagePickup.get(), std::nullopt);

  // Without an editor the release only ends the drag.
  model->draft().setEditor(std::nullopt);
  // With no editor the page ids come from the Read, so the pickup still succeeds.
  model->draft().pickUpPage("sample-home-one", 0, 0, 80);
  ASSERT_TRUE(model->draft().pagePickup.get().has_value());
  model->draft().commitPageReorder();
  EXPECT_EQ(model->draft().pagePickup.get(), std::nullopt);
}

TEST_F(PageEditsTest, APageDragNeedsAPageOfTheWorkingLayout) {
  // An unknown id starts no drag, so the next pickup is not blocked by it.
  model->draft().pickUpPage("no-such-page", 0, 0, 80);
  EXPECT_EQ(model->draft().pagePickup.get(), std::nullopt);
  model->draft().pickUpPage("sample-home-one", 0, 0, 80);
  ASSERT_TRUE(model->draft().pagePickup.get().has_value());
  model->draft().pickUpPage("sample-home-two", 0, 0, 80);  // one drag at a time
  EXPECT_EQ(model->draft().pagePickup.get()->pageID(), "sample-home-one");
}

TEST_F(PageEditsTest, PracticeReportsWhereTheAddedPageLands) {
  // The page inserted at gap 2 of the sample, dragged or pushed by another page's drag.
  struct Case {
    const char* name;
    // When true, the page to hold is known only at run time and held stays null.
    bool holdInserted;
    const char* held;
    int64_t insertion;
    // The index of the inserted page after the drop, or none when no report is expected.
    std::optional<int> toIndex;
  };
  // After the insertion the order is one, two, inserted, three, four, five. Moving
  // "sample-home-one" to 2 gives two, inserted, one, so the inserted page goes from 2 to 1 and is
  // reported. Moving "sample-home-five" to 3 leaves it at 2 and reports nothing. Holding the
  // inserted page itself is reported even when it is dropped at 2 again.
  const std::vector<Case> cases = {
      {"dropped where it was", true, nullptr, 2, 2},
      {"dragged to the front", true, nullptr, 0, 0},
      {"pushed forward by another page", false, "sample-home-one", 2, 1},
      {"left in place by another page", false, "sample-home-five", 3, std::nullopt},
  };
  // The same drags run outside practice too, where the model must report nothing.
  for (const bool practice : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << (practice ? " in practice" : ""));
      model = makeModel(sampleLayout(), practice);
      const std::optional<std::string> inserted = model->draft().insertPage(2);
      ASSERT_TRUE(inserted.has_value());
      // Clears the report of the insertion, which would otherwise be taken for a result of the
      // drop.
      model->practice().successfulPracticeAction.set(std::nullopt);
      model->draft().pickUpPage(c.holdInserted ? *inserted : c.held, 0, 0, 80);
      editor::PageReorderSession moved = *model->draft().pagePickup.get();
      moved.moveInsertion(c.insertion);
      model->draft().pagePickup.set(moved);

      model->draft().commitPageReorder();
      const std::optional<WorkspacePracticeAction> action = practiceAction();
      if (!practice || !c.toIndex) {
        EXPECT_EQ(action, std::nullopt);
        continue;
      }
      ASSERT_TRUE(action.has_value());
      // The action is a variant that also holds the simple kinds, so the type is checked before
      // its indices are read.
      const auto* reordered = std::get_if<WorkspacePracticeAction::ReorderedAddedPage>(&action->value);
      ASSERT_NE(reordered, nullptr);
      EXPECT_EQ(reordered->toIndex, *c.toIndex);
      EXPECT_EQ(reordered->fromIndex, 2);
      EXPECT_EQ(pageOrder(current())[static_cast<size_t>(*c.toIndex)], *inserted);
    }
  }
}

}  // namespace
}  // namespace tessaloom::workspace
