/*
 * Checks how installing a lesson preset rebuilds the state of a workspace model, and that a model
 * which is not practising is left alone by it. A typical case takes the sample preset, changes a
 * few fields, passes it to installPracticePreset and reads the outcome back from the model's read
 * session, draft, analysis and practice parts. Tests on the shared fixture often install twice or
 * dirty the model by hand first, so that leftovers from an earlier lesson would show. The
 * PracticeOnly tests build their own models, since they choose between an owner and a practising
 * model, and they also drive the draft directly to see which learner steps are reported.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspacePracticePreset.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/editor/EditError.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePracticeFixtures.h"

namespace tessaloom::workspace {
namespace {

namespace tt = tessaloom::testing;
using model::Item;
using NewFolderStage = WorkspacePracticePreset::NewFolderStage;
using Guidance = WorkspaceButtonGuidance;

// The first sample folder made in a lesson: the sample layout holds one folder already.
constexpr const char* kNewFolderID = "sample-new-folder-1";

// No organizing is run here: the layout is the untouched sample layout, so results made for two
// modes differ in their mode alone. That is enough for the tests that compare whole result maps.
WorkspacePracticeModeResult resultFor(editor::OrganizationMode mode) {
  WorkspacePracticeModeResult result;
  result.mode = mode;
  result.proposedLayout = makeWalkthroughSampleLayout();
  result.searchWasComplete = true;
  return result;
}

// The apps in the filled slots of page `index` of `folder`, in slot order.
std::vector<std::string> folderPageApps(const model::Folder& folder, size_t index) {
  std::vector<std::string> apps;
  // A page the folder does not have yields the same empty list as a page with no filled slots, so
  // an empty result does not prove that the page exists.
  if (index >= folder.pages.size()) return apps;
  for (const std::optional<std::string>& slot : folder.pages[index]) {
    if (slot) apps.push_back(*slot);
  }
  return apps;
}

// GoogleTest builds a new fixture for each test, so state carries over between installations
// inside one test but not between tests.
class PracticePresetTest : public ::testing::Test {
 protected:
  tt::WorkspaceHarness harness;
  // This must stay below the harness: members are initialised in declaration order, and the model
  // is built from the harness. Leaving out the last argument gives a practising model; the
  // PracticeOnly tests pass false to get an owner's.
  std::shared_ptr<WorkspaceModel> model = tt::makeSamplePhoneModel(harness);
};

TEST_F(PracticePresetTest, ALessonPresetReplacesTheSessionState) {
  // Leftovers of the previous lesson.
  WorkspacePracticePreset earlier = tt::sampleLessonPreset();
  earlier.heldItem = Item::app("sample-notes");
  model->practice().installPracticePreset(earlier, false);
  // Guards the check further down that nothing is held: without a pickup here, that check would
  // pass even if the second installation reset nothing.
  ASSERT_TRUE(model->draft().itemPickup.get());
  model->readSession().artwork.set({{"sample-notes", nullptr}});
  // Both values are taken after the leftovers are in place, so a later difference comes from the
  // second installation alone.
  const uint64_t revision = model->sessionRevision();
  const crypto::Uuid artworkGeneration = model->readSession().artworkGeneration();

  WorkspacePracticePreset preset = tt::sampleLessonPreset();
  preset.addedPageID = "sample-added-page";
  preset.mode = editor::OrganizationMode::preserveMyOrganization;
  model->practice().installPracticePreset(preset, false);

  EXPECT_GT(model->sessionRevision(), revision);
  // The revision is a counter and must grow, while the generation is a UUID, which has no useful
  // order, so it only has to differ.
  EXPECT_NE(model->readSession().artworkGeneration(), artworkGeneration);
  EXPECT_FALSE(model->readSession().preparingArtwork.get());
  ASSERT_TRUE(model->readSession().capture.get());
  EXPECT_EQ(model->readSession().capture.get()->layout, walkthroughSampleCustomization().layout);
  ASSERT_TRUE(model->draft().editor().get());
  EXPECT_EQ(model->draft().editor().get()->current(), *preset.layout);
  // The preset's layout is the starting point of a new editing history, so a learner cannot undo
  // back into the previous lesson.
  EXPECT_FALSE(model->draft().editor().get()->canUndo());
  EXPECT_TRUE(model->readSession().artwork.get().empty());
  EXPECT_EQ(model->readSession().widgetLabels.get().size(), 2u);
  EXPECT_EQ(model->draft().lastInsertedPageID.get(), "sample-added-page");
  EXPECT_EQ(model->analysis().organizationMode().get(), editor::OrganizationMode::preserveMyOrganization);
  EXPECT_FALSE(model->draft().itemPickup.get());
  EXPECT_FALSE(model->draft().carriedItem());
  EXPECT_FALSE(model->practice().practiceCarrySeatRequest.get());
  EXPECT_FALSE(model->practice().successfulPracticeAction.get());
}

// A refused preset has to leave the model as it was, which requires the layout to be validated
// before any other part of the preset is applied.
TEST_F(PracticePresetTest, ALayoutTheEditorRefusesIsThrownBeforeAnythingChanges) {
  // A good installation comes first, so there is an editor, a revision and an artwork generation
  // that the failed one could damage.
  model->practice().installPracticePreset(tt::sampleLessonPreset(), false);
  const uint64_t revision = model->sessionRevision();
  const crypto::Uuid artworkGeneration = model->readSession().artworkGeneration();

  WorkspacePracticePreset preset = tt::sampleLessonPreset();
  preset.layout->grid = model::Grid{2, 2};  // the sample pages no longer fit
  // The activity, the held item and the comparison flag passed below would each leave a visible
  // trace if they were applied before the layout was refused.
  preset.hasActivity = true;
  preset.heldItem = Item::app("sample-notes");
  EXPECT_THROW(model->practice().installPracticePreset(preset, true), editor::LayoutValidationError);

  EXPECT_EQ(model->sessionRevision(), revision);
  EXPECT_EQ(model->readSession().artworkGeneration(), artworkGeneration);
  ASSERT_TRUE(model->draft().editor().get());
  // The draft still has the layout of the first installation, not the one with the 2 by 2 grid.
  EXPECT_EQ(model->draft().editor().get()->current(), makeWalkthroughSampleLayout());
  EXPECT_FALSE(model->analysis().analysisActivity.get());
  EXPECT_FALSE(model->draft().itemPickup.get());
  EXPECT_FALSE(model->practice().practiceModeComparisonActive.get());
}

TEST_F(PracticePresetTest, TheNextButtonIsSuggestedForWhatThePresetStillLacks) {
  struct Case {
    const char* name;
    bool hasLayout;
    bool hasActivity;
    std::optional<Guidance::Action> nextAction;
    // True only in the row where the installation leaves the guidance as it found it. In the other
    // rows the next action is worked out again and the prompt token is dropped.
    bool keepsPromptToken;
  };
  const std::vector<Case> cases = {
      {"before the Read", false, false, Guidance::Action::read, false},
      {"read, no activity", true, false, Guidance::Action::sync, false},
      {"read and synced", true, true, Guidance::Action::apply, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspacePracticePreset preset = tt::sampleLessonPreset();
    if (!c.hasLayout) preset.layout.reset();
    preset.hasActivity = c.hasActivity;
    // Loaded by a first installation, so that the second one keeps the activity and its
    // suggestion.
    model->practice().installPracticePreset(preset, false);
    // The guidance starts at apply with a fresh random token. In the first two rows the expected
    // action differs from apply, so guidance left untouched would fail there; in the last row the
    // token shows that it was kept.
    const Guidance before{Guidance::Action::apply, true, crypto::Uuid::random()};
    model->buttonGuidance.set(before);
    model->practice().installPracticePreset(preset, false);
    const Guidance& after = model->buttonGuidance.get();
    EXPECT_EQ(after.nextAction, c.nextAction);
    // The highlight set above survives in all three rows, even where the next action and the token
    // change.
    EXPECT_TRUE(after.highlightsOptimize);
    EXPECT_EQ(after.initialReadPromptToken,
              c.keepsPromptToken ? before.initialReadPromptToken : std::optional<crypto::Uuid>());
  }
}

TEST_F(PracticePresetTest, APresetWithoutALayoutLeavesNoRead) {
  model->practice().installPracticePreset(tt::sampleLessonPreset(), false);
  // Makes sure there are labels to lose, so that finding none after the blank preset means they
  // were cleared.
  ASSERT_FALSE(model->readSession().widgetLabels.get().empty());
  model->readSession().artwork.set({{"sample-notes", nullptr}});

  WorkspacePracticePreset blank = tt::sampleLessonPreset();
  blank.layout.reset();
  // With no layout there is nothing to pick up from and no folder to open. These two requests are
  // expected to be ignored without an error.
  blank.heldItem = Item::app("sample-notes");
  blank.toolsOpen = true;
  model->practice().installPracticePreset(blank, false);

  EXPECT_FALSE(model->readSession().capture.get());
  EXPECT_FALSE(model->draft().editor().get());
  EXPECT_TRUE(model->readSession().artwork.get().empty());
  EXPECT_TRUE(model->readSession().widgetLabels.get().empty());
  EXPECT_FALSE(model->draft().itemPickup.get());
  EXPECT_FALSE(model->draft().openFolder.get());
  EXPECT_FALSE(model->practice().practiceCarrySeatRequest.get());
}

TEST_F(PracticePresetTest, TheSampleActivityIsLoadedOnceAndReportsNoStep) {
  WorkspacePracticePreset preset = tt::sampleLessonPreset();
  preset.hasActivity = true;
  model->practice().installPracticePreset(preset, false);
  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::loaded);
  EXPECT_EQ(model->analysis().selectedActivitySourceID.get(), std::string(kWalkthroughSampleActivitySourceID));
  EXPECT_TRUE(model->analysis().activityIsSyncedSource.get());
  ASSERT_TRUE(model->analysis().analysisActivity.get());
  ASSERT_TRUE(model->analysis().phoneActivitySnapshot.get());
  // The snapshot is stamped with the harness's clock, which is why the clock can be moved below
  // without waiting.
  EXPECT_EQ(model->analysis().phoneActivitySnapshot.get()->importedAt, harness.now);

  // The second installation keeps what is loaded instead of loading it again.
  harness.now += 3600;
  // Starting at -1 lets the immediate report bring the count to 0, so a single write during the
  // second installation would make it 1 and fail the check.
  int snapshotWrites = -1;  // the subscription reports the current value at once
  auto subscription = model->analysis().phoneActivitySnapshot.subscribe([&](const auto&) { ++snapshotWrites; });
  model->practice().installPracticePreset(preset, false);
  EXPECT_EQ(snapshotWrites, 0);
  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::loaded);
  EXPECT_TRUE(model->analysis().analysisActivity.get());
  // Activity that arrives with a preset is part of the lesson's setup and must not count as
  // something the learner did.
  EXPECT_FALSE(model->practice().successfulPracticeAction.get());

  // A lesson without activity drops it.
  model->practice().installPracticePreset(tt::sampleLessonPreset(), false);
  EXPECT_FALSE(model->analysis().analysisActivity.get());
  EXPECT_FALSE(model->analysis().phoneActivitySnapshot.get());
}

TEST_F(PracticePresetTest, TheModeComparisonStartsEmptyAndThenShowsThePresetsResults) {
  // The stale entry uses a mode that no preset in this test supplies, so it cannot be mistaken for
  // a fresh result.
  const std::map<editor::OrganizationMode, WorkspacePracticeModeResult> stale{
      {editor::OrganizationMode::preserveMyOrganization, resultFor(editor::OrganizationMode::preserveMyOrganization)}};
  for (const bool comparisonActive : {false, true}) {
    for (const bool presetHasResults : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "comparison " << comparisonActive << ", results " << presetHasResults);
      // The flag and the map are dirtied again for each of the four combinations, because they all
      // share one model and the previous round has just overwritten both.
      model->practice().practiceModeComparisonActive.set(true);
      model->practice().practiceModeResults.set(stale);
      WorkspacePracticePreset preset = tt::sampleLessonPreset();
      if (presetHasResults)
        preset.results = {
            {editor::OrganizationMode::totalEfficiency, resultFor(editor::OrganizationMode::totalEfficiency)}};
      model->practice().installPracticePreset(preset, comparisonActive);
      EXPECT_EQ(model->practice().practiceModeComparisonActive.get(), comparisonActive);
      // The map must match the preset's own whatever the comparison flag says. With
      // comparisonActive false and results present, the totalEfficiency entry is still expected,
      // and the stale one must be gone.
      EXPECT_EQ(model->practice().practiceModeResults.get(), preset.results);
    }
  }
}

// Runs each listed stage on its own model and compares the new folder, its naming state, what is
// in hand and the reported step with one row of the table.
TEST_F(PracticePresetTest, EveryNewFolderStageIsReachedThroughTheCanvasGestures) {
  struct Case {
    NewFolderStage stage;
    std::optional<Item> heldItem;
    bool folderOpen;
    bool naming;
    std::vector<std::string> apps;           // page 0 of the new folder
    // Left empty while naming is still under way, in which case the folder's display name is not
    // checked.
    std::optional<std::string> name;         // the committed name
    std::optional<std::string> reportedApp;  // the step reported to the walkthrough
  };
  const Item reminders = WorkspacePracticePreset::folderGestureApps().front();
  // The menu rows end with one app and the preset's name, while the double-click rows end with two
  // apps. A carried double-click folder is called "Folder" although the preset asks for "Errands".
  // Only the rows that collect an app from the menu expect a reported step.
  const std::vector<Case> cases = {
      {NewFolderStage::menuOpen, std::nullopt, true, true, {}, std::nullopt, std::nullopt},
      {NewFolderStage::menuCollected, std::nullopt, true, false, {"sample-mail"}, "Errands", "sample-mail"},
      {NewFolderStage::menuCarried, std::nullopt, false, false, {"sample-mail"}, "Errands", "sample-mail"},
      {NewFolderStage::doubleClickOpen,
       reminders,
       true,
       true,
       {"sample-reminders", "sample-podcasts"},
       std::nullopt,
       std::nullopt},
      {NewFolderStage::doubleClickCarried,
       reminders,
       false,
       false,
       {"sample-reminders", "sample-podcasts"},
       "Folder",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.stage));
    // A fresh harness and model for each stage keep one stage's folder from affecting the next,
    // and let every new folder have the same first ID.
    tt::WorkspaceHarness h;
    auto practice = tt::makeSamplePhoneModel(h);
    WorkspacePracticePreset preset = tt::sampleLessonPreset();
    preset.newFolderStage = c.stage;
    preset.newFolderName = "Errands";
    preset.heldItem = c.heldItem;
    practice->practice().installPracticePreset(preset, false);

    const std::optional<editor::FolderCreationSession>& creation = practice->draft().folderCreation().get();
    ASSERT_TRUE(creation);
    EXPECT_EQ(creation->folder().id, kNewFolderID);
    EXPECT_EQ(folderPageApps(creation->folder(), 0), c.apps);
    EXPECT_EQ(practice->draft().openFolder.get().has_value(), c.folderOpen);
    EXPECT_EQ(practice->draft().folderNaming().get(), c.naming);
    if (c.naming && c.stage == NewFolderStage::menuOpen) {
      EXPECT_EQ(practice->draft().folderNameDraft().get(), "Errands");
    }
    if (c.name) {
      EXPECT_EQ(creation->folder().displayName, c.name);
    }
    // Holds for the carried stages too: a new folder in hand is reported by carriedItem but is not
    // an item pickup. For the double-click rows it also shows that the held app has gone into the
    // folder.
    EXPECT_FALSE(practice->draft().itemPickup.get());
    // In this table a folder that is not open is in hand. For menuCarried, folderOpen is false, so
    // held is true and both the carried folder and a seat request are expected.
    const bool held = !c.folderOpen;
    EXPECT_EQ(practice->draft().carriedItem(), held ? std::optional(Item::folder(kNewFolderID)) : std::nullopt);
    EXPECT_EQ(practice->practice().practiceCarrySeatRequest.get().has_value(), held);
    if (held) {
      // With the pointer at the new folder's anchor and the grip at one half in both directions,
      // the folder is held by its centre at that anchor.
      EXPECT_EQ(practice->draft().carriedPointerMotion.point().get(), practice->draft().newFolderAnchor);
      EXPECT_EQ(practice->draft().itemGripFraction, (model::Point{0.5, 0.5}));
    }

    const std::optional<WorkspacePracticeActionEvent>& event = practice->practice().successfulPracticeAction.get();
    if (c.reportedApp) {
      ASSERT_TRUE(event);
      EXPECT_EQ(event->action, (WorkspacePracticeAction{WorkspacePracticeAction::AddedAppToFolder{
                                   Item::app(*c.reportedApp), kNewFolderID}}));
    } else {
      EXPECT_FALSE(event);
    }
  }
}

TEST_F(PracticePresetTest, AMenuStageWhoseAppCannotBeCollectedStopsAtTheEmptyFolder) {
  // "sample-mail" sits inside Tools, where a new folder cannot take it from: the collecting
  // pickup refuses, and installation goes on with what the earlier steps made.
  WorkspacePracticePreset preset = tt::sampleLessonPreset();
  editor::LayoutEditor mailInTools(*preset.layout);
  // The move session is made from the same editor's current layout that it is then applied to, so
  // it describes where the app is now.
  const std::optional<editor::ItemMoveSession> mail =
      editor::ItemMoveSession::make(Item::app("sample-mail"), mailInTools.current());
  ASSERT_TRUE(mail);
  mailInTools.moveItemIntoFolder(*mail, "sample-tools", 0, 2);
  preset.layout = mailInTools.current();
  // This stage normally goes on to fill, name and carry the folder, so stopping after the empty
  // folder is easy to tell from completing it.
  preset.newFolderStage = NewFolderStage::menuCarried;
  preset.newFolderName = "Errands";
  model->practice().installPracticePreset(preset, false);

  ASSERT_TRUE(model->draft().folderCreation().get());
  EXPECT_TRUE(folderPageApps(model->draft().folderCreation().get()->folder(), 0).empty());
  EXPECT_FALSE(model->draft().itemPickup.get());
  EXPECT_FALSE(model->practice().successfulPracticeAction.get());
}

TEST_F(PracticePresetTest, AHeldItemIsHeldAtItsCentreAndAsksToBeSeatedUnderThePointer) {
  WorkspacePracticePreset onPage = tt::sampleLessonPreset();
  onPage.heldItem = Item::app("sample-notes");
  // Copied while Notes is already the held item, so both presets hold the same app and differ only
  // in where the layout keeps it.
  WorkspacePracticePreset inBank = onPage;
  editor::LayoutEditor banked(*inBank.layout);
  banked.moveItem(Item::app("sample-notes"), model::MoveDestination::bank());
  inBank.layout = banked.current();
  WorkspacePracticePreset widget = tt::sampleLessonPreset();
  widget.heldItem = Item::widget("sample-calendar-widget");

  struct Case {
    const char* name;
    WorkspacePracticePreset preset;
    bool inBank;
  };
  for (const Case& c : std::vector<Case>{{"an app on a page", onPage, false},
                                         {"an app in the App Bank", inBank, true},
                                         {"a widget", widget, false}}) {
    SCOPED_TRACE(c.name);
    // A pointer position is already known before the item is handed over, and the request to seat
    // the item is still expected afterwards.
    model->draft().carriedPointerMotion.setPoint({200, 150});
    model->practice().installPracticePreset(c.preset, false);
    ASSERT_TRUE(model->draft().itemPickup.get());
    // One model serves all three cases, so this also shows that each installation replaces the
    // item held by the one before.
    EXPECT_EQ(model->draft().carriedItem(), c.preset.heldItem);
    EXPECT_EQ(model->draft().carriedItemInBank.get(), c.inBank);
    EXPECT_EQ(model->draft().itemGripFraction, (model::Point{0.5, 0.5}));
    EXPECT_FALSE(model->draft().carriedAppFrameSize.get());
    EXPECT_TRUE(model->practice().practiceCarrySeatRequest.get());
  }
}

TEST_F(PracticePresetTest, AHeldGroupIsPickedUpAsIfByAMarquee) {
  const std::vector<Item> bankApps{Item::app("sample-stocks"), Item::app("sample-tips"), Item::app("sample-measure"),
                                   Item::app("sample-find-my")};
  WorkspacePracticePreset preset = tt::sampleLessonPreset();
  // The group's source is given as a home page, not the App Bank, and the test expects
  // carriedItemInBank to be false accordingly.
  preset.heldGroup = WorkspacePracticePreset::HeldGroup{bankApps, editor::ItemGroupSource::page("sample-home-three")};
  model->practice().installPracticePreset(preset, false);
  ASSERT_TRUE(model->draft().groupPickup.get());
  EXPECT_EQ(model->draft().groupPickup.get()->items(), bankApps);
  // The group is handed over as a finished pickup, so no selection rectangle may be left active
  // beside it.
  EXPECT_FALSE(model->draft().marqueeSelection.get());
  EXPECT_FALSE(model->draft().carriedItemInBank.get());
  // A held group does not show up as a carried item, so code that asks whether anything is in hand
  // has to look at groupPickup as well.
  EXPECT_FALSE(model->draft().carriedItem());
  EXPECT_TRUE(model->practice().practiceCarrySeatRequest.get());
}

TEST_F(PracticePresetTest, TheToolsFolderOpensAndTurnsExactlyOnePageForward) {
  struct Case {
    const char* name;
    int folderPage;
    int64_t shownPage;
  };
  // A folderPage above zero does not act as an index: asking for 2 shows page 1, a single turn
  // from page 0, while asking for 0 leaves the folder on its first page.
  for (const Case& c : std::vector<Case>{{"first page", 0, 0}, {"a later page", 2, 1}}) {
    SCOPED_TRACE(c.name);
    WorkspacePracticePreset preset = tt::sampleLessonPreset();
    preset.toolsOpen = true;
    preset.heldItem = Item::app("sample-contacts");  // held, so an intake page can be shown
    preset.folderPage = c.folderPage;
    model->practice().installPracticePreset(preset, false);
    ASSERT_TRUE(model->draft().openFolder.get());
    EXPECT_EQ(model->draft().openFolder.get()->folderID(), "sample-tools");
    EXPECT_EQ(model->draft().openFolder.get()->pageIndex(), c.shownPage);
    EXPECT_EQ(model->draft().carriedItem(), Item::app("sample-contacts"));
  }
}

// The preset fills in fields for activity, held item, folders, mode and results, so whichever part
// got through to an owner's model would trip one of the checks below.
TEST(PracticeOnly, APresetNeverReachesAModelThatIsNotPractising) {
  tt::WorkspaceHarness harness;
  auto owner = tt::makeSamplePhoneModel(harness, false);
  const uint64_t revision = owner->sessionRevision();
  WorkspacePracticePreset preset = tt::sampleLessonPreset();
  preset.hasActivity = true;
  preset.heldItem = Item::app("sample-notes");
  preset.toolsOpen = true;
  preset.newFolderStage = NewFolderStage::menuCollected;
  preset.mode = editor::OrganizationMode::preserveMyOrganization;
  preset.results = {{editor::OrganizationMode::totalEfficiency, resultFor(editor::OrganizationMode::totalEfficiency)}};

  owner->practice().installPracticePreset(preset, true);
  // Starting the comparison directly is tried as well, since it is a separate entry point that has
  // to refuse an owner's model by itself.
  owner->practice().beginPracticeModeComparison();

  EXPECT_EQ(owner->sessionRevision(), revision);
  EXPECT_FALSE(owner->readSession().capture.get());
  EXPECT_FALSE(owner->draft().editor().get());
  EXPECT_FALSE(owner->analysis().analysisActivity.get());
  EXPECT_FALSE(owner->draft().itemPickup.get());
  EXPECT_FALSE(owner->draft().folderCreation().get());
  // The preset asks for preserveMyOrganization, so finding totalEfficiency shows that the owner's
  // mode was not overwritten.
  EXPECT_EQ(owner->analysis().organizationMode().get(), editor::OrganizationMode::totalEfficiency);
  EXPECT_FALSE(owner->practice().practiceModeComparisonActive.get());
  EXPECT_TRUE(owner->practice().practiceModeResults.get().empty());
  EXPECT_FALSE(owner->practice().practiceCarrySeatRequest.get());
  EXPECT_FALSE(owner->practice().successfulPracticeAction.get());
}

TEST(PracticeOnly, LearnerStepsAreReportedOnlyWhilePractising) {
  struct Step {
    const char* name;
    // Takes the model as a parameter so that the very same gesture runs once as the owner and once
    // in practice.
    std::function<void(WorkspaceModel&)> run;
    WorkspacePracticeAction action;
  };
  const std::vector<Step> steps = {
      {"a page added", [](WorkspaceModel& m) { m.draft().insertPage(1); },
       WorkspacePracticeAction{WorkspacePracticeAction::Simple::addedPage}},
      {"an app put into a new folder",
       [](WorkspaceModel& m) {
         // The order matters: the folder must exist before an app can be placed in it, and the app
         // must be in hand before it is placed. The expected action relies on this being the first
         // folder made in the model, hence kNewFolderID.
         m.draft().createFolderAtPoint("sample-home-one", {0, 0});
         m.draft().pickUpItem(Item::app("sample-mail"), false, {0, 0}, {0, 0, 64, 64});
         m.draft().placeCarriedItemInFolderSlot(0, 0);
       },
       WorkspacePracticeAction{WorkspacePracticeAction::AddedAppToFolder{Item::app("sample-mail"), kNewFolderID}}},
  };
  for (const bool practice : {false, true}) {
    for (const Step& step : steps) {
      SCOPED_TRACE(::testing::Message() << step.name << (practice ? " in practice" : " by the owner"));
      tt::WorkspaceHarness harness;
      auto model = tt::makeSamplePhoneModel(harness, practice);
      // The capture and the editor are set by hand rather than through a preset, which an owner's
      // model would ignore. Both kinds of model then start from the same draft.
      model->readSession().capture.set(walkthroughSampleCustomization());
      model->draft().setEditor(editor::LayoutEditor(makeWalkthroughSampleLayout()));
      step.run(*model);
      const std::optional<WorkspacePracticeActionEvent>& event = model->practice().successfulPracticeAction.get();
      if (practice) {
        // Stops here when nothing was reported, because the next line reads through the optional.
        ASSERT_TRUE(event);
        EXPECT_EQ(event->action, step.action);
      } else {
        EXPECT_FALSE(event);
      }
    }
  }
}

// Starting a comparison takes both a practising model and a draft. It clears earlier results only
// when it really switches the comparison on.
TEST(PracticeOnly, TheModeComparisonNeedsAPracticeDraft) {
  struct Case {
    const char* name;
    bool practice;
    bool hasDraft;
    bool wasActive;
    bool active;
    bool resultsKept;
  };
  // The last two rows differ only in wasActive: a first start empties the results, while a
  // repeated start leaves the running comparison and its results alone.
  const std::vector<Case> cases = {
      {"owner", false, true, false, false, true},
      {"practice before the Read", true, false, false, false, true},
      {"practice, starting", true, true, false, true, false},
      {"practice, already comparing", true, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tt::WorkspaceHarness harness;
    auto model = tt::makeSamplePhoneModel(harness, c.practice);
    if (c.hasDraft) model->draft().setEditor(editor::LayoutEditor(makeWalkthroughSampleLayout()));
    model->practice().practiceModeComparisonActive.set(c.wasActive);
    const std::map<editor::OrganizationMode, WorkspacePracticeModeResult> results{
        {editor::OrganizationMode::totalEfficiency, resultFor(editor::OrganizationMode::totalEfficiency)}};
    // The map is filled in every case, so finding it empty afterwards can only mean that the call
    // below cleared it.
    model->practice().practiceModeResults.set(results);
    model->practice().beginPracticeModeComparison();
    EXPECT_EQ(model->practice().practiceModeComparisonActive.get(), c.active);
    // For "practice, starting" the one entry must be gone, so empty() has to be true and
    // resultsKept is false. In the three other rows the entry must survive.
    EXPECT_EQ(model->practice().practiceModeResults.get().empty(), !c.resultsKept);
  }
}

}  // namespace
}  // namespace tessaloom::workspace
