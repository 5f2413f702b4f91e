/*
 * Checks the presets that lessons start from and the helpers that find places in a layout. The
 * first test follows the chain that Next produces, where each preset is built from the one before
 * with no learner input. The next one supplies a learner's layout and checks which parts of it
 * survive and when the standard result is used instead. The rest cover absent data, lessons that
 * must throw, and the search for locations and free cells. The chain is built once and only read,
 * so tests that need a damaged preset change a copy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/walkthrough/WorkspacePracticePresetBuilder.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomLayout/editor/EditError.h"
#include "TessaloomLayout/editor/FolderCreationSession.h"
#include "TessaloomLayout/editor/LayoutEditor.h"

namespace tessaloom::ui::walkthrough::builder_tests {
namespace {

using C = WorkspaceWalkthroughCue;
using model::Item;
using model::MoveDestination;
using workspace::WorkspacePracticePreset;
using Stage = WorkspacePracticePreset::NewFolderStage;

// Must equal the page ID the builder picks when it is given none, since the addPage row expects to
// find it in a preset built without one.
constexpr const char* kAddedPage = "sample-added-page";

// Where the item's first page placement is: page id and cells.
struct Spot {
  std::string pageID;
  model::CellRect cells;
  // Compares page and cells together, which lets the checks compare a found spot with an expected
  // one in a single step.
  bool operator==(const Spot&) const = default;
};
// Looks at pages only. An item in the Dock, in the App Bank or inside a folder gives no value, and
// the checks use that to prove an app has left its page.
std::optional<Spot> spotOf(const model::Layout& layout, const Item& item) {
  for (const model::Page& page : *layout.pages) {
    for (const model::Placement& placement : *page.placements) {
      if (placement.item == item) return Spot{page.id, placement.cells};
    }
  }
  return std::nullopt;
}

// Searches by ID, not by the name shown. The pointer leads into the layout passed in, so it is
// good only while that layout lives, and it is null when there is no such folder.
const model::Folder* folderNamed(const model::Layout& layout, const std::string& id) {
  for (const model::Folder& folder : layout.folders) {
    if (folder.id == id) return &folder;
  }
  return nullptr;
}

std::vector<std::string> pageIDs(const model::Layout& layout) {
  std::vector<std::string> ids;
  for (const model::Page& page : *layout.pages) ids.push_back(page.id);
  return ids;
}

model::Layout sampleAfter(const std::function<void(editor::LayoutEditor&)>& edit) {
  editor::LayoutEditor editor(workspace::makeWalkthroughSampleLayout());
  edit(editor);
  return editor.current();
}

// Every preset Next reaches from the blank one, by instruction index.
const std::vector<WorkspacePracticePreset>& presetsByNext() {
  // Built on first use and then shared by all tests here, so no test depends on another having
  // run.
  static const std::vector<WorkspacePracticePreset> presets = [] {
    std::vector<WorkspacePracticePreset> built{blankPracticePreset()};
    // The last cue is left out because nothing follows it. With 37 cues the loop runs 36 times,
    // and together with the blank preset that gives 37 entries.
    for (int index = 0; index + 1 < kWorkspaceWalkthroughCueCount; ++index) {
      // Each preset grows out of the one before it, so an error early in the chain shows in later
      // rows too. The two empty arguments mean that there is no learner layout and no learner
      // page, which makes the result the standard one.
      built.push_back(afterCompleting(built.back(), walkthroughSequence()[index], std::nullopt, std::nullopt));
    }
    return built;
  }();
  return presets;
}

// The preset Next gives after completing `cue`.
const WorkspacePracticePreset& afterNext(C cue) { return presetsByNext()[walkthroughSequenceIndex(cue) + 1]; }
// The preset the lesson of `cue` starts from, when reached by Next.
const WorkspacePracticePreset& startOf(C cue) { return presetsByNext()[walkthroughSequenceIndex(cue)]; }

TEST(WorkspacePracticePresetBuilder, NextBuildsEveryLessonsCanonicalStartingState) {
  const WorkspacePracticePreset& blank = presetsByNext().front();
  // There is no layout until the read lesson supplies one.
  EXPECT_FALSE(blank.layout);
  EXPECT_EQ(blank.newFolderName, "Folder");
  EXPECT_EQ(blank.mode, editor::OrganizationMode::totalEfficiency);
  // The helpers index the list without checking, so its length is confirmed before they are used.
  ASSERT_EQ(presetsByNext().size(), 37u);

  struct Case {
    C cue;
    std::function<void(const WorkspacePracticePreset&)> check;
  };
  // Each row looks only at what its own cue changes. Cues without a row, such as explainSwipeBars
  // and pickUpSwapApp, still run while the chain is built, and the rows after them rest on their
  // result.
  const std::vector<Case> cases = {
      {C::read,
       [](const WorkspacePracticePreset& p) { EXPECT_EQ(p.layout, workspace::makeWalkthroughSampleLayout()); }},
      {C::syncSampleActivity, [](const WorkspacePracticePreset& p) { EXPECT_TRUE(p.hasActivity); }},
      {C::pickUpApp, [](const WorkspacePracticePreset& p) { EXPECT_EQ(p.heldItem, Item::app("sample-notes")); }},
      {C::placeApp,
       [](const WorkspacePracticePreset& p) {
         EXPECT_FALSE(p.heldItem);
         // Cells read as column, row, width and height: Notes lands in column 2, row 1, the first
         // free cell while it still takes up its own.
         EXPECT_EQ(spotOf(*p.layout, Item::app("sample-notes")), (Spot{"sample-home-one", {2, 1, 1, 1}}));
       }},
      {C::swapApp,
       [](const WorkspacePracticePreset& p) {
         EXPECT_FALSE(p.heldItem);
         // The two apps have traded cells, with Messages now at (1, 1) and Music at (1, 0).
         EXPECT_EQ(spotOf(*p.layout, Item::app("sample-messages")), (Spot{"sample-home-one", {1, 1, 1, 1}}));
         EXPECT_EQ(spotOf(*p.layout, Item::app("sample-music")), (Spot{"sample-home-one", {1, 0, 1, 1}}));
       }},
      {C::pickUpWidget,
       [](const WorkspacePracticePreset& p) { EXPECT_EQ(p.heldItem, Item::widget("sample-calendar-widget")); }},
      {C::placeWidget,
       [](const WorkspacePracticePreset& p) {
         // A 2 x 2 widget starts on an even column and an even row, which leads to (0, 4).
         EXPECT_EQ(spotOf(*p.layout, Item::widget("sample-calendar-widget")), (Spot{"sample-home-one", {0, 4, 2, 2}}));
       }},
      {C::openFolder, [](const WorkspacePracticePreset& p) { EXPECT_TRUE(p.toolsOpen); }},
      {C::holdAtFolderEdge, [](const WorkspacePracticePreset& p) { EXPECT_EQ(p.folderPage, 1); }},
      {C::placeFolderApp,
       [](const WorkspacePracticePreset& p) {
         EXPECT_FALSE(p.heldItem);
         EXPECT_EQ(p.folderPage, 1);
         const model::Folder* tools = folderNamed(*p.layout, "sample-tools");
         // A fatal check leaves only this lambda, which is enough to keep the lines below from
         // using a null pointer.
         ASSERT_TRUE(tools);
         ASSERT_EQ(tools->pages.size(), 2u);
         EXPECT_EQ(tools->pages[1].front(), std::optional<std::string>("sample-contacts"));
         // Contacts must be gone from the pages, or it would exist twice, once on a page and once
         // in Tools.
         EXPECT_FALSE(spotOf(*p.layout, Item::app("sample-contacts")));
       }},
      {C::closeFolder, [](const WorkspacePracticePreset& p) { EXPECT_FALSE(p.toolsOpen); }},
      {C::createFolderFromMenu, [](const WorkspacePracticePreset& p) { EXPECT_EQ(p.newFolderStage, Stage::menuOpen); }},
      {C::addAppToNewFolder,
       [](const WorkspacePracticePreset& p) {
         EXPECT_EQ(p.newFolderStage, Stage::menuCollected);
         EXPECT_FALSE(p.heldItem);
       }},
      {C::closeNewFolder, [](const WorkspacePracticePreset& p) { EXPECT_EQ(p.newFolderStage, Stage::menuCarried); }},
      {C::placeMenuFolder,
       [](const WorkspacePracticePreset& p) {
         EXPECT_FALSE(p.newFolderStage);
         const model::Folder* folder = folderNamed(*p.layout, "sample-new-folder-1");
         ASSERT_TRUE(folder);
         // With no name from the learner, the folder keeps the default from the blank preset.
         EXPECT_EQ(folder->displayName, "Folder");
         EXPECT_EQ(folder->pages.front().front(), std::optional<std::string>("sample-mail"));
         // The first free cell of the first page: where Notes stood before it moved.
         EXPECT_EQ(spotOf(*p.layout, Item::folder("sample-new-folder-1")), (Spot{"sample-home-one", {0, 0, 1, 1}}));
       }},
      {C::pickUpNewFolderApp,
       [](const WorkspacePracticePreset& p) { EXPECT_EQ(p.heldItem, Item::app("sample-reminders")); }},
      {C::closeDoubleClickFolder,
       [](const WorkspacePracticePreset& p) { EXPECT_EQ(p.newFolderStage, Stage::doubleClickCarried); }},
      {C::placeNewFolder,
       [](const WorkspacePracticePreset& p) {
         EXPECT_FALSE(p.heldItem);
         EXPECT_FALSE(p.newFolderStage);
         const model::Folder* folder = folderNamed(*p.layout, "sample-new-folder-2");
         ASSERT_TRUE(folder);
         // The app held comes first and the app double-clicked second.
         EXPECT_EQ(folder->pages.front()[0], std::optional<std::string>("sample-reminders"));
         EXPECT_EQ(folder->pages.front()[1], std::optional<std::string>("sample-podcasts"));
         EXPECT_TRUE(spotOf(*p.layout, Item::folder("sample-new-folder-2")));
       }},
      {C::selectPageGroup,
       [](const WorkspacePracticePreset& p) {
         ASSERT_TRUE(p.heldGroup);
         EXPECT_EQ(p.heldGroup->items, walkthroughSampleBankItems());
         EXPECT_EQ(p.heldGroup->source, editor::ItemGroupSource::page("sample-home-three"));
       }},
      {C::placeGroupInBank,
       [](const WorkspacePracticePreset& p) {
         EXPECT_FALSE(p.heldGroup);
         // Equality with the whole list also shows that nothing else was in the Bank and that the
         // group kept its order.
         EXPECT_EQ(*p.layout->bank, walkthroughSampleBankItems());
       }},
      {C::addPage,
       [](const WorkspacePracticePreset& p) {
         EXPECT_EQ(p.addedPageID, kAddedPage);
         // The page goes in behind the first one. The reorder lesson later brings it to index 0.
         EXPECT_EQ(pageIndex(kAddedPage, p.layout), 1);
       }},
      {C::renameAddedPage,
       [](const WorkspacePracticePreset& p) {
         // The name used when the learner has not given one.
         EXPECT_EQ((*p.layout->pages)[1].customName, std::optional<std::string>("Practice"));
       }},
      {C::reorderAddedPage, [](const WorkspacePracticePreset& p) { EXPECT_EQ(pageIndex(kAddedPage, p.layout), 0); }},
      {C::selectBankGroup,
       [](const WorkspacePracticePreset& p) {
         ASSERT_TRUE(p.heldGroup);
         EXPECT_EQ(p.heldGroup->source, editor::ItemGroupSource::bank());
       }},
      {C::placeBankGroupOnNewPage,
       [](const WorkspacePracticePreset& p) {
         EXPECT_FALSE(p.heldGroup);
         // The group has left the Bank and did not merely get copied to the page.
         EXPECT_TRUE(p.layout->bank->empty());
         for (const Item& item : walkthroughSampleBankItems()) {
           const std::optional<Spot> spot = spotOf(*p.layout, item);
           // Checked before the spot is read. The ID in the message tells which of the four apps
           // is missing.
           ASSERT_TRUE(spot) << item.id;
           EXPECT_EQ(spot->pageID, kAddedPage);
         }
         EXPECT_EQ(spotOf(*p.layout, walkthroughSampleBankItems().front())->cells, (model::CellRect{0, 0, 1, 1}));
       }},
      {C::choosePreserveMode,
       [](const WorkspacePracticePreset& p) { EXPECT_EQ(p.mode, editor::OrganizationMode::preserveMyOrganization); }},
      {C::chooseTotalEfficiency,
       [](const WorkspacePracticePreset& p) { EXPECT_EQ(p.mode, editor::OrganizationMode::totalEfficiency); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rawValue(c.cue));
    c.check(afterNext(c.cue));
  }
}

TEST(WorkspacePracticePresetBuilder, TheLearnersOwnResultIsKeptWhereItCanBe) {
  // Notes put on the second page, or into the App Bank.
  const model::Layout notesOnPageTwo = sampleAfter([](editor::LayoutEditor& e) {
    // Column 3, row 5 of the second page is far from the standard spot, so a fallback could not be
    // mistaken for the learner's choice.
    e.moveItem(Item::app("sample-notes"), MoveDestination::page("sample-home-two", 3, 5));
  });
  const model::Layout notesInBank =
      sampleAfter([](editor::LayoutEditor& e) { e.moveItem(Item::app("sample-notes"), MoveDestination::bank()); });
  // Contacts on the first Tools page, after Maps and Weather.
  const model::Layout contactsOnFirstToolsPage = sampleAfter([](editor::LayoutEditor& e) {
    const auto session = editor::ItemMoveSession::make(Item::app("sample-contacts"), e.current());
    // Page 0, slot 2, while the standard result puts Contacts at the start of folder page 1.
    e.moveItemIntoFolder(*session, "sample-tools", 0, 2);
  });
  // A folder of Mail named "Errands", made and placed by the learner.
  const model::Layout errandsFolder = sampleAfter([](editor::LayoutEditor& e) {
    // The learner's folder has the ID the lesson itself would use, and the check below looks it up
    // by that ID.
    editor::FolderCreationSession session(e.current(), "sample-new-folder-1");
    session.collect(Item::app("sample-mail"), 0, 0);
    session.rename("Errands");
    // Contents and name have to be in the session by now, because the folder is created from it.
    e.createFolder(session, MoveDestination::page("sample-home-four", 3, 5));
  });
  // The learner's page, added last, named and moved to the front.
  const model::Layout learnersPage = sampleAfter([](editor::LayoutEditor& e) {
    // The sample has five pages, at indexes 0 to 4, so index 5 adds the new one at the end.
    e.insertPage(5, "learner-page");
    e.renamePage("learner-page", "Games");
  });
  const model::Layout learnersPageFirst = sampleAfter([](editor::LayoutEditor& e) {
    e.insertPage(5, "learner-page");
    // The first two sample pages are exchanged as well, so the check can tell the learner's whole
    // order from a plain move of the new page to the front.
    e.reorderPages({"learner-page", "sample-home-two", "sample-home-one", "sample-home-three", "sample-home-four",
                    "sample-home-five"});
  });

  // Built ahead of the table because the rename and reorder rows start from it. Both need a preset
  // that already knows the learner's page.
  WorkspacePracticePreset withLearnersPage =
      afterCompleting(startOf(C::addPage), C::addPage, learnersPage, "learner-page");
  EXPECT_EQ(withLearnersPage.addedPageID, "learner-page");
  // The page stays at the learner's index 5 and is not moved to the standard index 1.
  EXPECT_EQ(pageIndex("learner-page", withLearnersPage.layout), 5);

  struct Case {
    const char* name;
    C cue;
    // Points into the shared list or at withLearnersPage, both of which outlive the loop.
    const WorkspacePracticePreset* from;
    std::optional<model::Layout> draft;
    std::function<void(const WorkspacePracticePreset&)> check;
  };
  // A learner's result is taken over only when it fits the lesson. Notes in the Bank or left in
  // place counts as not placed, so the standard cell is used. A page order is kept only if the
  // added page comes first.
  const std::vector<Case> cases = {
      {"notes on another page", C::placeApp, &startOf(C::placeApp), notesOnPageTwo,
       [](const WorkspacePracticePreset& p) {
         EXPECT_EQ(spotOf(*p.layout, Item::app("sample-notes")), (Spot{"sample-home-two", {3, 5, 1, 1}}));
       }},
      {"notes in the App Bank counts as no placement", C::placeApp, &startOf(C::placeApp), notesInBank,
       [](const WorkspacePracticePreset& p) {
         EXPECT_EQ(spotOf(*p.layout, Item::app("sample-notes")), (Spot{"sample-home-one", {2, 1, 1, 1}}));
         // The learner's Bank is not carried over either; Notes is on the page and nowhere else.
         EXPECT_TRUE(p.layout->bank->empty());
       }},
      {"notes left where they were", C::placeApp, &startOf(C::placeApp), workspace::makeWalkthroughSampleLayout(),
       [](const WorkspacePracticePreset& p) {
         EXPECT_EQ(spotOf(*p.layout, Item::app("sample-notes")), (Spot{"sample-home-one", {2, 1, 1, 1}}));
       }},
      {"contacts where the learner put them in Tools", C::placeFolderApp, &startOf(C::placeFolderApp),
       contactsOnFirstToolsPage,
       [](const WorkspacePracticePreset& p) {
         // The open folder page follows Contacts to page 0, although the lesson started with page
         // 1 showing.
         EXPECT_EQ(p.folderPage, 0);
         EXPECT_EQ(folderNamed(*p.layout, "sample-tools")->pages[0][2], std::optional<std::string>("sample-contacts"));
       }},
      {"the learner's folder, its name and its place", C::placeMenuFolder, &startOf(C::placeMenuFolder), errandsFolder,
       [](const WorkspacePracticePreset& p) {
         const model::Folder* folder = folderNamed(*p.layout, "sample-new-folder-1");
         ASSERT_TRUE(folder);
         EXPECT_EQ(folder->displayName, "Errands");
         EXPECT_EQ(spotOf(*p.layout, Item::folder("sample-new-folder-1")), (Spot{"sample-home-four", {3, 5, 1, 1}}));
       }},
      {"the learner's page name", C::renameAddedPage, &withLearnersPage, learnersPage,
       [](const WorkspacePracticePreset& p) {
         EXPECT_EQ((*p.layout->pages)[5].customName, std::optional<std::string>("Games"));
       }},
      {"the learner's page order", C::reorderAddedPage, &withLearnersPage, learnersPageFirst,
       [](const WorkspacePracticePreset& p) {
         EXPECT_EQ(pageIDs(*p.layout),
                   (std::vector<std::string>{"learner-page", "sample-home-two", "sample-home-one", "sample-home-three",
                                             "sample-home-four", "sample-home-five"}));
       }},
      {"an order that does not start with the added page", C::reorderAddedPage, &withLearnersPage, learnersPage,
       [](const WorkspacePracticePreset& p) {
         // The draft had the new page last, so the standard move applies: it goes to the front and
         // the sample pages keep their order.
         EXPECT_EQ(pageIDs(*p.layout),
                   (std::vector<std::string>{"learner-page", "sample-home-one", "sample-home-two", "sample-home-three",
                                             "sample-home-four", "sample-home-five"}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No page ID is passed here, so the rename and reorder rows must take it from the preset they
    // start from.
    c.check(afterCompleting(*c.from, c.cue, c.draft, std::nullopt));
  }
}

TEST(WorkspacePracticePresetBuilder, WithoutALayoutOrAnAddedPageOnlyTheFieldsChange) {
  WorkspacePracticePreset noLayout = blankPracticePreset();
  for (const C cue : walkthroughSequence()) {
    // The read lesson is the one that brings in the layout, so it is the exception.
    if (cue == C::read) continue;
    SCOPED_TRACE(rawValue(cue));
    // A learner layout is offered at each cue and still must not be adopted when the preset has
    // none of its own.
    EXPECT_FALSE(afterCompleting(noLayout, cue, workspace::makeWalkthroughSampleLayout(), kAddedPage).layout);
  }
  // The state just before the page is added, so it has a layout but no added page.
  WorkspacePracticePreset noAddedPage = startOf(C::addPage);
  for (const C cue : {C::renameAddedPage, C::reorderAddedPage}) {
    // The whole preset is compared, so any field that changed would show.
    EXPECT_EQ(afterCompleting(noAddedPage, cue, std::nullopt, std::nullopt), noAddedPage) << rawValue(cue);
  }
}

TEST(WorkspacePracticePresetBuilder, RefusedLessonsThrowTheEditorsError) {
  WorkspacePracticePreset withoutMusic = startOf(C::swapApp);
  // With Music in the Bank, the first page offers no cell to swap Messages into.
  withoutMusic.layout =
      sampleAfter([](editor::LayoutEditor& e) { e.moveItem(Item::app("sample-music"), MoveDestination::bank()); });
  WorkspacePracticePreset nothingHeld = startOf(C::placeGroupInBank);
  nothingHeld.heldGroup.reset();
  WorkspacePracticePreset groupElsewhere = startOf(C::placeGroupInBank);
  // The four apps are still on the third page, so the source and the items no longer agree.
  groupElsewhere.heldGroup->source = editor::ItemGroupSource::page("sample-home-one");
  WorkspacePracticePreset noAddedPage = startOf(C::placeBankGroupOnNewPage);
  noAddedPage.addedPageID.reset();
  WorkspacePracticePreset invalid = startOf(C::placeApp);
  // The sample uses cells beyond column 1 and row 1, such as the widget's at row 4, so its
  // placements no longer fit a 2 x 2 grid.
  invalid.layout->grid = model::Grid{2, 2};

  struct Case {
    const char* name;
    const WorkspacePracticePreset* preset;
    C cue;
  };
  for (const Case& c : std::vector<Case>{{"no music to swap with", &withoutMusic, C::swapApp},
                                         {"no group held", &nothingHeld, C::placeGroupInBank},
                                         {"a group that is not on its page", &groupElsewhere, C::placeGroupInBank},
                                         {"no page added", &noAddedPage, C::placeBankGroupOnNewPage}}) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW((void)afterCompleting(*c.preset, c.cue, std::nullopt, std::nullopt), editor::EditError);
  }
  // Kept out of the table because a layout that breaks its own rules gives a different error from
  // a refused edit.
  EXPECT_THROW((void)afterCompleting(invalid, C::placeApp, std::nullopt, std::nullopt), editor::LayoutValidationError);
}

TEST(WorkspacePracticePresetBuilder, LocationsAndFreeCells) {
  const model::Layout sample = workspace::makeWalkthroughSampleLayout();
  const model::Layout notesBanked =
      sampleAfter([](editor::LayoutEditor& e) { e.moveItem(Item::app("sample-notes"), MoveDestination::bank()); });

  // The sample has no such folder yet, so numbering starts at 1. The folder made later in the
  // chain gets 2.
  EXPECT_EQ(sampleFolderID(sample), "sample-new-folder-1");
  EXPECT_EQ(pageIndex("sample-home-three", sample), 2);
  // An unknown page and an absent layout both give no value, not an error.
  EXPECT_EQ(pageIndex("sample-home-six", sample), std::nullopt);
  EXPECT_EQ(pageIndex("sample-home-one", std::nullopt), std::nullopt);
  EXPECT_EQ(locationOfSampleMusic((*sample.pages)[0]), MoveDestination::page("sample-home-one", 1, 1));
  // Music is on the first page, so any other page gives no location.
  EXPECT_EQ(locationOfSampleMusic((*sample.pages)[1]), std::nullopt);

  struct LocationCase {
    const char* name;
    Item item;
    const model::Layout* layout;
    std::optional<MoveDestination> location;
  };
  // Page, Dock and Bank each have their own kind of destination, and Dock positions count from
  // zero. An app inside a folder has none and gives no value.
  for (const LocationCase& c : std::vector<LocationCase>{
           {"on a page", Item::app("sample-contacts"), &sample, MoveDestination::page("sample-home-two", 3, 3)},
           {"in the Dock", Item::app("sample-settings"), &sample, MoveDestination::dock(2)},
           {"in the App Bank", Item::app("sample-notes"), &notesBanked, MoveDestination::bank()},
           {"inside a folder", Item::app("sample-maps"), &sample, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(itemLocation(c.item, *c.layout), c.location);
  }

  // The calendar widget taken off its page.
  model::Layout crowded = sample;
  {
    // Works on the copy, because `sample` has to keep its widget for the other rows of the table.
    auto& pages = crowded.pages.edit();
    std::vector<model::Placement> placements = *pages[0].placements;
    // remove_if only shifts the kept placements forward; erase then cuts off what is left over at
    // the end.
    placements.erase(
        std::remove_if(placements.begin(), placements.end(),
                       [](const model::Placement& p) { return p.item == Item::widget("sample-calendar-widget"); }),
        placements.end());
    pages[0].placements = placements;
  }
  struct FreeCase {
    const char* name;
    Item item;
    const model::Layout* layout;
    std::string preferred;
    MoveDestination destination;
  };
  // The preferred page is tried first, and an unknown one falls back to the first page. An item's
  // size is taken from its placement, so one that is on no page counts as 1 x 1. Even at that size
  // the widget goes to (0, 4), while a 1 x 1 folder takes (2, 1) on the same page.
  for (const FreeCase& c : std::vector<FreeCase>{
           {"an app on the preferred page", Item::app("sample-notes"), &sample, "sample-home-one",
            MoveDestination::page("sample-home-one", 2, 1)},
           {"an app on another preferred page", Item::app("sample-notes"), &sample, "sample-home-two",
            MoveDestination::page("sample-home-two", 0, 1)},
           {"a page that does not exist is skipped", Item::app("sample-notes"), &sample, "nowhere",
            MoveDestination::page("sample-home-one", 2, 1)},
           {"a 2 x 2 widget: even row and column", Item::widget("sample-calendar-widget"), &sample, "sample-home-one",
            MoveDestination::page("sample-home-one", 0, 4)},
           {"a 2 x 2 widget on another page", Item::widget("sample-weather-widget"), &sample, "sample-home-two",
            MoveDestination::page("sample-home-two", 0, 4)},
           {"a widget on no page counts as 1 x 1 and starts in column 0", Item::widget("sample-calendar-widget"),
            &crowded, "sample-home-one", MoveDestination::page("sample-home-one", 0, 4)},
           {"a folder that is on no page is 1 x 1", Item::folder("sample-new-folder-1"), &sample, "sample-home-one",
            MoveDestination::page("sample-home-one", 2, 1)},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(firstFreeDestination(c.item, *c.layout, c.preferred), c.destination);
  }

  model::Layout tiny = sample;
  tiny.grid = model::Grid{1, 1};
  // A 2 x 2 widget cannot fit a 1 x 1 grid on any page, so the search throws and gives no
  // destination.
  EXPECT_THROW((void)firstFreeDestination(Item::widget("sample-calendar-widget"), tiny, "sample-home-one"),
               editor::EditError);
  // One page, whose only cell Notes takes.
  tiny.pages.edit().resize(1);
  EXPECT_THROW((void)firstFreeDestination(Item::app("sample-photos"), tiny, "sample-home-one"), editor::EditError);
}

}  // namespace
}  // namespace tessaloom::ui::walkthrough::builder_tests
