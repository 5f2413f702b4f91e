/*
 * Checks the rules that decide whether what a learner just did completes the current instruction.
 * The rules are called as plain functions on hand-built values, so no model, coordinator or
 * executor takes part. Each test is a table whose rows give a cue, the state or action at that
 * moment and the expected answer, with near misses beside the accepted cases. Layouts come from
 * running the layout editor on the sample layout, which keeps them to states real edits can
 * produce. The trace in each loop names the row that failed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/walkthrough/WorkspaceLessonCompletion.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomLayout/editor/LayoutEditor.h"

namespace tessaloom::ui::walkthrough::completion_tests {
namespace {

using C = WorkspaceWalkthroughCue;
using model::Item;
using Action = workspace::WorkspacePracticeAction;
using Mode = editor::OrganizationMode;
using workspace::WorkspacePracticePreset;

// Stands for the page the learner adds. The preset's addedPageID and the page inserted into the
// layouts must both use it, or the rule for the new page could not match them.
constexpr const char* kAddedPage = "sample-added-page";

Item app(const char* id) { return Item::app(id); }

// The sample layout after `edit` ran on an editor over it.
model::Layout sampleAfter(const std::function<void(editor::LayoutEditor&)>& edit) {
  // A new editor over a newly made sample layout on each call, so edits for one case cannot leak
  // into another.
  editor::LayoutEditor editor(workspace::makeWalkthroughSampleLayout());
  edit(editor);
  return editor.current();
}

// The sample layout with the contacts app put into Tools at that page and slot.
model::Layout contactsInTools(int64_t page, int64_t slot) {
  return sampleAfter([&](editor::LayoutEditor& editor) {
    // The session is made from the same layout the editor is about to change. It is dereferenced
    // unchecked, which relies on Contacts being movable in the sample. Page and slot count from
    // zero, so (1, 0) is the first slot of the second page and (0, 2) the third slot of the first.
    const auto session = editor::ItemMoveSession::make(app("sample-contacts"), editor.current());
    editor.moveItemIntoFolder(*session, "sample-tools", page, slot);
  });
}

// The sample layout with a page added after the first and `apps` moved onto its first row.
model::Layout onAddedPage(const std::vector<Item>& apps) {
  return sampleAfter([&](editor::LayoutEditor& editor) {
    // Index 1 puts the new page second, right behind the first sample page.
    editor.insertPage(1, kAddedPage);
    int64_t column = 0;
    // The column grows with each app, so the four apps of the group take columns 0 to 3 of row 0.
    for (const Item& item : apps) editor.moveItem(item, model::MoveDestination::page(kAddedPage, column++, 0));
  });
}

// The preset holds the layout as it was before the learner acted, which is what a swap is compared
// with. It has no added page; tests that need one set the ID on their own copy.
WorkspacePracticePreset lessonPreset() {
  WorkspacePracticePreset preset;
  preset.layout = workspace::makeWalkthroughSampleLayout();
  preset.newFolderName = "Folder";
  return preset;
}

// Wraps an item drop as the practice workspace would report it. The third field of PlacedItem
// stays false in all rows built here.
Action placed(Item item, bool inBank) { return Action{Action::PlacedItem{std::move(item), inBank, false}}; }
Action simple(Action::Simple value) { return Action{value}; }

const std::vector<Item>& bankGroup() { return walkthroughSampleBankItems(); }
// Gives a new vector in the opposite order, used to show that the order of a group does not count.
std::vector<Item> reversed(std::vector<Item> items) { return {items.rbegin(), items.rend()}; }

TEST(WorkspaceLessonCompletion, ARead) {
  struct Case {
    C cue;
    bool practice, capture, completes;
  };
  // The first row meets all three conditions, and each later row breaks exactly one of them: not
  // in practice, no capture, another cue.
  for (const Case& c : std::vector<Case>{{C::read, true, true, true},
                                         {C::read, false, true, false},
                                         {C::read, true, false, false},
                                         {C::syncSampleActivity, true, true, false}}) {
    // The flags are part of the trace because three of the rows share the cue `read`.
    SCOPED_TRACE(::testing::Message() << rawValue(c.cue) << c.practice << c.capture);
    EXPECT_EQ(readAcceptanceCompletes(c.cue, c.practice, c.capture), c.completes);
  }
}

TEST(WorkspaceLessonCompletion, PickingUpTheExpectedItemOrGroup) {
  struct ItemCase {
    C cue;
    // An empty value means that the learner holds nothing.
    std::optional<Item> carried;
    bool completes;
  };
  // Kind and ID both count: an app with the widget's ID does not pass for the widget. The last two
  // rows pair a sensible item with a cue that asks for no pickup, and those must not complete
  // either.
  for (const ItemCase& c : std::vector<ItemCase>{
           {C::pickUpApp, app("sample-notes"), true},
           {C::pickUpApp, app("sample-messages"), false},
           {C::pickUpApp, std::nullopt, false},
           {C::pickUpSwapApp, app("sample-messages"), true},
           {C::pickUpWidget, Item::widget("sample-calendar-widget"), true},
           {C::pickUpWidget, app("sample-calendar-widget"), false},
           {C::pickUpFolderApp, app("sample-contacts"), true},
           {C::nameFolderAndPickUpApp, app("sample-mail"), true},
           {C::pickUpNewFolderApp, app("sample-reminders"), true},
           {C::placeApp, app("sample-notes"), false},
           {C::openFolder, Item::folder("sample-tools"), false},
       }) {
    SCOPED_TRACE(rawValue(c.cue));
    EXPECT_EQ(itemPickupCompletes(c.cue, c.carried), c.completes);
  }

  // A copy, so that the shared group stays at four items while this one grows to five.
  std::vector<Item> withFifth = bankGroup();
  withFifth.push_back(app("sample-shortcuts"));
  // Takes the first three of the four. Both iterators must point into the same vector, which is
  // why bankGroup() returns a reference and not a copy.
  const std::vector<Item> three(bankGroup().begin(), bankGroup().begin() + 3);
  struct GroupCase {
    const char* name;
    C cue;
    // No value means no group in hand, which is not the same as an empty group.
    std::optional<std::vector<Item>> carried;
    bool completes;
  };
  // A group has to match exactly, in whatever order: the reversed four pass, while five with the
  // right four among them fail, and so do three of the four.
  for (const GroupCase& c : std::vector<GroupCase>{
           {"the four apps from the page", C::selectPageGroup, bankGroup(), true},
           {"the four apps from the Bank, in another order", C::selectBankGroup, reversed(bankGroup()), true},
           {"a fifth app with them", C::selectPageGroup, withFifth, false},
           {"three of them", C::selectBankGroup, three, false},
           {"nothing", C::selectPageGroup, std::nullopt, false},
           {"at a cue that selects nothing", C::placeGroupInBank, bankGroup(), false},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(groupPickupCompletes(c.cue, c.carried), c.completes);
  }
}

TEST(WorkspaceLessonCompletion, PracticeActions) {
  const model::Layout sample = workspace::makeWalkthroughSampleLayout();
  // Messages dropped on an empty cell, and Messages swapped with Music.
  const model::Layout messagesAlone = sampleAfter([](editor::LayoutEditor& e) {
    // Column 2, row 1 is free in the sample, so Messages simply moves there and Music stays where
    // it is.
    e.moveItem(app("sample-messages"), model::MoveDestination::page("sample-home-one", 2, 1));
  });
  const model::Layout swappedLayout = sampleAfter([](editor::LayoutEditor& e) {
    // Column 1, row 1 is Music's own cell, so the same kind of move exchanges the two apps.
    e.moveItem(app("sample-messages"), model::MoveDestination::page("sample-home-one", 1, 1));
  });
  // Here Music leaves the page without Messages moving, so there is no second app on the page to
  // have been swapped.
  const model::Layout withoutMusic =
      sampleAfter([](editor::LayoutEditor& e) { e.moveItem(app("sample-music"), model::MoveDestination::bank()); });
  // The swap row and the empty-cell row expect opposite answers from the same action. Were the two
  // layouts equal, the rows would contradict each other, so the test stops here first.
  ASSERT_NE(swappedLayout, messagesAlone);

  WorkspacePracticePreset withAddedPage = lessonPreset();
  // The rule learns from the preset which page the learner added. The row "no page was added" uses
  // the same layout without this ID and must fail.
  withAddedPage.addedPageID = kAddedPage;
  const model::Layout groupOnPage = onAddedPage(bankGroup());
  // The same as groupOnPage but for Notes, which ends up in the App Bank. The one difference shows
  // that the Bank has to be empty as well.
  const model::Layout groupAndBankedApp = sampleAfter([&](editor::LayoutEditor& e) {
    e.insertPage(1, kAddedPage);
    int64_t column = 0;
    for (const Item& item : bankGroup()) e.moveItem(item, model::MoveDestination::page(kAddedPage, column++, 0));
    e.moveItem(app("sample-notes"), model::MoveDestination::bank());
  });
  const std::vector<Item> three(bankGroup().begin(), bankGroup().begin() + 3);
  // Three apps in the layout while the action still reports all four, so the row using it shows
  // that the resulting page is checked and not just the report.
  const model::Layout threeOnPage = onAddedPage(three);

  // Nothing is collected into this session, and the row for Mail still completes with it. What has
  // to agree is the folder ID in the action and the one the session was made with.
  const editor::FolderCreationSession creation(sample, "sample-new-folder-1");

  struct Case {
    const char* name;
    C cue;
    Action action;
    // The preset, layout and creation are context that only some cues need. Rows that leave all
    // three empty and still complete show that the action alone decides there.
    std::optional<WorkspacePracticePreset> preset;
    std::optional<model::Layout> layout;
    std::optional<editor::FolderCreationSession> creation;
    bool completes;
  };
  // Where several rows share a cue, they usually change one input at a time. Contacts dropped into
  // Tools is the same action in two rows, and only the layout tells the second folder page, which
  // completes, from the first, which does not. A page move from index 1 completes at index 0 but
  // not at 3. Both new-folder cues accept the same placedNewFolder action, so the cue is what
  // tells them apart.
  const std::vector<Case> cases = {
      {"activity loaded", C::syncSampleActivity, simple(Action::Simple::loadedSampleActivity), {}, {}, {}, true},
      {"a page added instead of the activity",
       C::syncSampleActivity,
       simple(Action::Simple::addedPage),
       {},
       {},
       {},
       false},
      {"explained only by Next", C::explainSwipeBars, simple(Action::Simple::loadedSampleActivity), {}, {}, {}, false},
      {"notes placed on a page", C::placeApp, placed(app("sample-notes"), false), {}, sample, {}, true},
      {"notes placed into the App Bank", C::placeApp, placed(app("sample-notes"), true), {}, sample, {}, false},
      {"another app placed", C::placeApp, placed(app("sample-photos"), false), {}, sample, {}, false},
      {"messages swapped with music",
       C::swapApp,
       placed(app("sample-messages"), false),
       lessonPreset(),
       swappedLayout,
       {},
       true},
      {"messages dropped on an empty cell",
       C::swapApp,
       placed(app("sample-messages"), false),
       lessonPreset(),
       messagesAlone,
       {},
       false},
      {"music no longer on a page",
       C::swapApp,
       placed(app("sample-messages"), false),
       lessonPreset(),
       withoutMusic,
       {},
       false},
      {"a swap without a stored preset",
       C::swapApp,
       placed(app("sample-messages"), false),
       {},
       swappedLayout,
       {},
       false},
      {"widget placed", C::placeWidget, placed(Item::widget("sample-calendar-widget"), false), {}, sample, {}, true},
      {"contacts on the second Tools page",
       C::placeFolderApp,
       Action{Action::AddedAppToFolder{app("sample-contacts"), "sample-tools"}},
       {},
       contactsInTools(1, 0),
       {},
       true},
      {"contacts on the first Tools page",
       C::placeFolderApp,
       Action{Action::AddedAppToFolder{app("sample-contacts"), "sample-tools"}},
       {},
       contactsInTools(0, 2),
       {},
       false},
      {"contacts into a folder that is gone",
       C::placeFolderApp,
       Action{Action::AddedAppToFolder{app("sample-contacts"), "sample-other"}},
       {},
       contactsInTools(1, 0),
       {},
       false},
      {"folder closed", C::closeFolder, simple(Action::Simple::closedFolder), {}, {}, {}, true},
      {"mail into the new folder",
       C::addAppToNewFolder,
       Action{Action::AddedAppToFolder{app("sample-mail"), "sample-new-folder-1"}},
       {},
       sample,
       creation,
       true},
      {"mail into an existing folder",
       C::addAppToNewFolder,
       Action{Action::AddedAppToFolder{app("sample-mail"), "sample-tools"}},
       {},
       sample,
       creation,
       false},
      {"mail with no folder being made",
       C::addAppToNewFolder,
       Action{Action::AddedAppToFolder{app("sample-mail"), "sample-new-folder-1"}},
       {},
       sample,
       {},
       false},
      {"menu folder placed", C::placeMenuFolder, simple(Action::Simple::placedNewFolder), {}, {}, {}, true},
      {"double-click folder placed", C::placeNewFolder, simple(Action::Simple::placedNewFolder), {}, {}, {}, true},
      {"the four apps into the App Bank",
       C::placeGroupInBank,
       Action{Action::PlacedGroup{reversed(bankGroup()), true}},
       {},
       {},
       {},
       true},
      {"three apps into the App Bank",
       C::placeGroupInBank,
       Action{Action::PlacedGroup{three, true}},
       {},
       {},
       {},
       false},
      {"the four apps onto a page",
       C::placeGroupInBank,
       Action{Action::PlacedGroup{bankGroup(), false}},
       {},
       {},
       {},
       false},
      {"page added", C::addPage, simple(Action::Simple::addedPage), {}, {}, {}, true},
      {"page renamed", C::renameAddedPage, simple(Action::Simple::renamedAddedPage), {}, {}, {}, true},
      {"page added again instead of renamed", C::renameAddedPage, simple(Action::Simple::addedPage), {}, {}, {}, false},
      {"added page moved to the front",
       C::reorderAddedPage,
       Action{Action::ReorderedAddedPage{1, 0}},
       {},
       {},
       {},
       true},
      {"added page moved elsewhere", C::reorderAddedPage, Action{Action::ReorderedAddedPage{1, 3}}, {}, {}, {}, false},
      {"the group on the added page",
       C::placeBankGroupOnNewPage,
       Action{Action::PlacedGroup{bankGroup(), false}},
       withAddedPage,
       groupOnPage,
       {},
       true},
      {"the group there while an app stays in the App Bank",
       C::placeBankGroupOnNewPage,
       Action{Action::PlacedGroup{bankGroup(), false}},
       withAddedPage,
       groupAndBankedApp,
       {},
       false},
      {"three of the four there",
       C::placeBankGroupOnNewPage,
       Action{Action::PlacedGroup{bankGroup(), false}},
       withAddedPage,
       threeOnPage,
       {},
       false},
      {"no page was added",
       C::placeBankGroupOnNewPage,
       Action{Action::PlacedGroup{bankGroup(), false}},
       lessonPreset(),
       groupOnPage,
       {},
       false},
      {"no layout",
       C::placeBankGroupOnNewPage,
       Action{Action::PlacedGroup{bankGroup(), false}},
       withAddedPage,
       {},
       {},
       false},
      {"the group into the App Bank",
       C::placeBankGroupOnNewPage,
       Action{Action::PlacedGroup{bankGroup(), true}},
       withAddedPage,
       groupOnPage,
       {},
       false},
      {"the closing cue", C::complete, simple(Action::Simple::placedNewFolder), {}, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The preset goes in as a pointer, null when the row has none. It points into the table, which
    // outlives the call.
    EXPECT_EQ(actionCompletes(c.cue, c.action, c.preset ? &*c.preset : nullptr, c.layout, c.creation), c.completes);
  }
}

// These cues are judged by what is on screen, not by a reported action: the folder being viewed,
// the folder being made and the item in hand.
TEST(WorkspaceLessonCompletion, FolderViews) {
  const model::Layout sample = workspace::makeWalkthroughSampleLayout();
  // Opens Tools and turns forward the given number of pages, so tools(0) shows the first page and
  // tools(1) the second.
  const auto tools = [&](int turns) {
    // Takes the first folder of the sample to be Tools. The "Tools opened" row depends on that.
    const model::Folder& folder = *sample.folders.begin();
    std::optional<editor::FolderViewingSession> session =
        editor::FolderViewingSession::open(folder, editor::FolderViewingAnchor::homePage("sample-home-one"));
    for (int i = 0; i < turns; ++i) session->turnPage(1, folder, true, std::nullopt);
    return session;
  };
  const std::optional<editor::FolderViewingSession> toolsFirst = tools(0);
  const std::optional<editor::FolderViewingSession> toolsSecond = tools(1);
  // If the turn had not worked, the row with nothing in hand would still expect false and pass for
  // the wrong reason, so the page is confirmed before the table is used.
  ASSERT_EQ(toolsSecond->pageIndex(), 1);

  editor::FolderCreationSession empty(sample, "sample-new-folder-1");
  // Copied before anything is collected, so `empty` stays empty, and all three sessions keep the
  // same folder ID.
  editor::FolderCreationSession pair = empty;
  // Podcasts and Reminders take slots 0 and 1 of the first folder page.
  pair.collect(app("sample-podcasts"), 0, 0);
  pair.collect(app("sample-reminders"), 0, 1);
  // Only one of the two apps, for the states in which the double-click folder is not complete yet.
  editor::FolderCreationSession single = empty;
  single.collect(app("sample-reminders"), 0, 0);
  // The view is opened on the folder with both apps but is also paired with the empty and the
  // single session. Those rows show that the contents are read from the creation session, while
  // the view only tells which folder is open.
  const std::optional<editor::FolderViewingSession> newFolder =
      editor::FolderViewingSession::open(pair.folder(), editor::FolderViewingAnchor::homePage("sample-home-one"));

  using Viewer = std::optional<editor::FolderViewingSession>;
  using Creation = std::optional<editor::FolderCreationSession>;
  struct Case {
    const char* name;
    C cue;
    // An empty viewer means that no folder is open, which the closing cues require.
    Viewer open;
    Creation creation;
    std::optional<Item> carried;
    bool completes;
  };
  // Closing a new folder takes two things at once: no open view and a creation that is still under
  // way. With the view still open, or with no creation at all, the cue does not complete. The
  // double-click folder is the reverse, since it must be open and hold both apps. Turning to the
  // second Tools page counts only with Contacts in hand.
  const std::vector<Case> cases = {
      {"Tools opened", C::openFolder, toolsFirst, {}, {}, true},
      {"nothing opened", C::openFolder, {}, {}, {}, false},
      {"another folder opened", C::openFolder, newFolder, {}, {}, false},
      {"second Tools page with contacts in hand", C::holdAtFolderEdge, toolsSecond, {}, app("sample-contacts"), true},
      {"second Tools page with nothing in hand", C::holdAtFolderEdge, toolsSecond, {}, {}, false},
      {"first Tools page with contacts in hand", C::holdAtFolderEdge, toolsFirst, {}, app("sample-contacts"), false},
      {"new empty folder open", C::createFolderFromMenu, newFolder, empty, {}, true},
      {"new folder that already holds an app", C::createFolderFromMenu, newFolder, single, {}, false},
      {"Tools open without a new folder", C::createFolderFromMenu, toolsFirst, {}, {}, false},
      {"new folder closed and held", C::closeNewFolder, {}, single, {}, true},
      {"new folder still open", C::closeNewFolder, newFolder, single, {}, false},
      {"closed with no folder being made", C::closeNewFolder, {}, {}, {}, false},
      {"double-click folder closed", C::closeDoubleClickFolder, {}, pair, {}, true},
      {"both apps in the new folder", C::doubleClickToCreateFolder, newFolder, pair, {}, true},
      {"one app in the new folder", C::doubleClickToCreateFolder, newFolder, single, {}, false},
      {"open with no folder being made", C::doubleClickToCreateFolder, toolsFirst, {}, {}, false},
      {"both collected but closed", C::doubleClickToCreateFolder, {}, pair, {}, false},
      {"a cue no folder completes", C::pickUpFolderApp, toolsFirst, {}, app("sample-contacts"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(openFolderCompletes(c.cue, c.open, c.creation, c.carried), c.completes);
  }
}

TEST(WorkspaceLessonCompletion, ModesAndTheirResults) {
  struct ModeCase {
    C cue;
    Mode mode;
    bool completes;
  };
  // Each choosing cue accepts only its own mode. The last row has the right mode at an optimise
  // cue, where picking a mode is not enough.
  for (const ModeCase& c : std::vector<ModeCase>{{C::choosePreserveMode, Mode::preserveMyOrganization, true},
                                                 {C::choosePreserveMode, Mode::totalEfficiency, false},
                                                 {C::chooseTotalEfficiency, Mode::totalEfficiency, true},
                                                 {C::chooseTotalEfficiency, Mode::preserveMyOrganization, false},
                                                 {C::optimizePreserveMode, Mode::preserveMyOrganization, false}}) {
    SCOPED_TRACE(rawValue(c.cue));
    EXPECT_EQ(organizationModeCompletes(c.cue, c.mode), c.completes);
  }

  // Builds a result map with one entry, stored under the same mode the result itself carries.
  const auto result = [](Mode mode, bool skipped) {
    workspace::WorkspacePracticeModeResult value;
    value.mode = mode;
    // Marks a result that was prepared because the lesson was skipped, which must not count as the
    // learner's own run.
    value.wasPreparedForSkippedLesson = skipped;
    return std::map<Mode, workspace::WorkspacePracticeModeResult>{{mode, value}};
  };
  using Results = std::map<Mode, workspace::WorkspacePracticeModeResult>;
  struct ResultCase {
    const char* name;
    C cue;
    Results results;
    Mode current;
    bool completes;
  };
  // An optimise cue completes when three things hold: there is a result for its mode, that mode is
  // the current one, and the result was not prepared for a skipped lesson. The failing rows for
  // the two optimise cues each drop one of these, and the last row shows that a good result does
  // nothing at a cue that asks for no optimising.
  for (const ResultCase& c : std::vector<ResultCase>{
           {"fresh preserve result", C::optimizePreserveMode, result(Mode::preserveMyOrganization, false),
            Mode::preserveMyOrganization, true},
           {"preserve result made for a skipped lesson", C::optimizePreserveMode,
            result(Mode::preserveMyOrganization, true), Mode::preserveMyOrganization, false},
           {"preserve result while in the other mode", C::optimizePreserveMode,
            result(Mode::preserveMyOrganization, false), Mode::totalEfficiency, false},
           {"only the other mode's result", C::optimizeTotalEfficiency, result(Mode::preserveMyOrganization, false),
            Mode::totalEfficiency, false},
           {"fresh total efficiency result", C::optimizeTotalEfficiency, result(Mode::totalEfficiency, false),
            Mode::totalEfficiency, true},
           {"no results", C::optimizeTotalEfficiency, {}, Mode::totalEfficiency, false},
           {"a cue that optimises nothing", C::compareModeResults, result(Mode::totalEfficiency, false),
            Mode::totalEfficiency, false},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(practiceModeResultsComplete(c.cue, c.results, c.current), c.completes);
  }
}

}  // namespace
}  // namespace tessaloom::ui::walkthrough::completion_tests
