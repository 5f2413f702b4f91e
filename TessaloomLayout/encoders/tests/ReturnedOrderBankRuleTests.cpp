// The bank exemption rules: with the App Bank holding exactly the Read's installed apps,
// untouched, one narrow kind of change may still be encoded.
#include <gtest/gtest.h>

#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::encoders {
namespace {

using model::Item;
using model::Layout;
using model::MoveDestination;
using reading::ReturnedOrderDraftEncoderError;
using ErrorCase = reading::ReturnedOrderDraftEncoderErrorCase;
namespace Encoder = ReturnedOrderDraftEncoder;
namespace sb = testing::springboard;

using Rule = void (*)(const Layout&, const Layout&, const Layout&, const Encoder::SourceState&);

// The small Home Screen with a full Dock of four apps.
plist::Value fullDockIconState() {
  // List 0 of the icon state is the Dock and the lists after it are the pages, so replacing list 0
  // leaves every page as it is in the small Home Screen.
  plist::Array lists = *testing::smallIconState().asArray();
  lists[0] = plist::Value(plist::Array{plist::Value(sb::app("app.dock.a")), plist::Value(sb::app("app.dock.b")),
                                       plist::Value(sb::app("app.dock.c")), plist::Value(sb::app("app.dock.d"))});
  return plist::Value(lists);
}

// Holds two captures that differ in the Dock: `home` has three Dock apps and an empty slot,
// `fullDock` has four apps. Each gets two installed apps, com.example.installed0 and
// com.example.installed1, waiting in the Bank. The Dock rules depend on whether the Dock is full,
// so a test has to pick the matching capture.
struct BankRules : ::testing::Test {
  testing::CapturedHomeScreen home =
      testing::withInstalledApps(testing::captureHomeScreen(testing::smallIconState()), 2);
  testing::CapturedHomeScreen fullDock = testing::withInstalledApps(testing::captureHomeScreen(fullDockIconState()), 2);

  // The common case: the Read is its own baseline, and the source state is built from the same
  // capture, so whatever the rule refuses must come from the draft.
  static bool holds(Rule rule, const testing::CapturedHomeScreen& h, const Layout& draft) {
    return holds(rule, h.read, h.read, draft, Encoder::makeSourceState(h.state, h.read, false));
  }
  // Turns a rule's throw into a yes or no. A rule accepts by returning and refuses with
  // bankNotEmpty. Any other error case still returns false, but records a test failure first, so
  // an EXPECT_FALSE cannot pass for the wrong refusal.
  static bool holds(Rule rule, const Layout& read, const Layout& baseline, const Layout& draft,
                    const Encoder::SourceState& source) {
    const auto error =
        testing::thrownErrorCase<ReturnedOrderDraftEncoderError>([&] { rule(read, baseline, draft, source); });
    if (error && *error != ErrorCase::bankNotEmpty) ADD_FAILURE() << "another refusal";
    return !error;
  }
  // Runs the edit on an editor opened from `layout` and returns its result. The input is const and
  // stays as it was, so one layout can be the start of several drafts, as `reordered` is below.
  static Layout edited(const Layout& layout, const std::function<void(editor::LayoutEditor&)>& edit) {
    editor::LayoutEditor editor(layout);
    edit(editor);
    return editor.current();
  }
  // Searches the folders of `home`, not those of `fullDock` or of a draft, so a rename in a draft
  // does not affect the lookup. An unknown name gives an empty id rather than a failure here.
  std::string folderID(const std::string& name) const {
    for (const model::Folder& f : home.read.folders) {
      if (f.displayName == name) return f.id;
    }
    return {};
  }
};

// The rules that share the Bank preconditions. A new rule has to be added here to be run against
// the broken Bank states in the next test.
const std::vector<std::pair<const char*, Rule>> kRules = {
    {"page topology", Encoder::pageTopologyBankRule},   {"page order", Encoder::pageOrderBankRule},
    {"folder name", Encoder::folderNameBankRule},       {"folder membership", Encoder::folderMembershipBankRule},
    {"folder removal", Encoder::folderRemovalBankRule}, {"dock order", Encoder::dockOrderBankRule},
    {"dock exchange", Encoder::dockExchangeBankRule},   {"dock transfer", Encoder::dockTransferBankRule},
};

// Each state below breaks the Bank condition in its own way: the recorded ids, the inventory data,
// the Bank's order, or an installed app already placed on a page. Where the Bank or the source is
// at fault, Read, baseline and draft are the same layout, so no edit is involved.
TEST_F(BankRules, EveryRuleNeedsTheInventoryAppsUntouchedInTheBank) {
  const Encoder::SourceState source = Encoder::makeSourceState(home.state, home.read, false);
  // Two ids are listed and the Bank holds two apps, so the counts agree, but installed0 appears
  // twice and installed1 is absent. A comparison by count alone would let this through.
  Encoder::SourceState repeated = source;
  repeated.provenance.inventoryAppIDs = std::vector<std::string>{"com.example.installed0", "com.example.installed0"};
  // The inventory ids stay and the inventory itself goes, so the ids have nothing behind them.
  Encoder::SourceState withoutData = source;
  withoutData.provenance.installedAppInventory.reset();
  // The same two apps in the opposite order. All three layouts get this Bank, so comparing them
  // with each other shows no difference; the mismatch is with the order recorded in the source.
  Layout reordered = home.read;
  std::reverse(reordered.bank.edit().begin(), reordered.bank.edit().end());
  // Here installed0 is in the Bank and also on page 2 at column 3, row 3. Just the Read is given
  // this layout; baseline and draft keep the plain one.
  Layout onHome = home.read;
  onHome.pages.edit()[2].placements.edit().push_back(
      {Item::app("com.example.installed0"), {3, 3, 1, 1}, model::PlacementOrigin::manualDraft});
  for (const auto& [name, rule] : kRules) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(holds(rule, home.read, home.read, home.read, repeated));
    EXPECT_FALSE(holds(rule, home.read, home.read, home.read, withoutData));
    EXPECT_FALSE(holds(rule, reordered, reordered, reordered, source));
    // The topology rule is left out of this check, so the test says nothing about how that rule
    // treats a Read with an installed app on a page.
    if (rule != Encoder::pageTopologyBankRule) {
      EXPECT_FALSE(holds(rule, onHome, home.read, home.read, source));
    }
  }
}

TEST_F(BankRules, EachRuleAcceptsItsOneChangeAndRefusesOthers) {
  // Ids are looked up by position in the captured Read, so page(2) names the same page in a draft
  // whose pages have been reordered.
  const auto page = [&](size_t i) { return home.read.pages[i].id; };
  // The first two pages trade places and the third stays, which is a change of order with every
  // page's content intact.
  const Layout reordered = edited(home.read, [&](auto& e) { e.reorderPages({page(1), page(0), page(2)}); });
  // Pages 0 and 1 hold a widget and a folder, so they must stay as they are; page 2 holds
  // apps only.
  const Layout reorderedAndMoved =
      edited(reordered, [&](auto& e) { e.moveItem(Item::app("app.c1"), MoveDestination::page(page(2), 3, 3)); });
  // The app stays on its own page and goes to column 3, row 3, so no page is added, removed or
  // reordered.
  const Layout withinPage =
      edited(home.read, [&](auto& e) { e.moveItem(Item::app("app.a1"), MoveDestination::page(page(0), 3, 3)); });
  const Layout renamed = edited(home.read, [&](auto& e) { e.renameFolder(folderID("Work"), "Office"); });
  // Starts from the reordered draft, so it carries two kinds of change at once and tests that a
  // rule does not overlook the second.
  const Layout reorderedAndRenamed = edited(reordered, [&](auto& e) { e.renameFolder(folderID("Work"), "Office"); });
  // Takes app.w3 out of a folder that stays in place, which separates a membership change from a
  // folder removal.
  const Layout childOut =
      edited(home.read, [&](auto& e) { e.moveItem(Item::app("app.w3"), MoveDestination::page(page(2), 2, 0)); });
  // The folder's children land on its page.
  Layout folderGone = home.read;
  {
    const auto games = std::find_if(folderGone.folders.begin(), folderGone.folders.end(),
                                    [](const model::Folder& f) { return f.displayName == "Games"; });
    const auto index = games - folderGone.folders.begin();
    auto folders = folderGone.folders.edit();
    folders.erase(folders.begin() + index);
  }
  // The first child takes over the cells the folder had. Each folder item on the page would become
  // app.g1, so this relies on page 1 holding a single folder.
  for (model::Placement& p : folderGone.pages.edit()[1].placements.edit()) {
    if (p.item.kind == Item::Kind::folder) p = {Item::app("app.g1"), p.cells, model::PlacementOrigin::manualDraft};
  }
  // The second child needs a cell of its own and gets column 0, row 1.
  folderGone.pages.edit()[1].placements.edit().push_back(
      {Item::app("app.g2"), {0, 1, 1, 1}, model::PlacementOrigin::manualDraft});

  // `draft` is a reference, so the layouts above must outlive the table. A temporary written
  // straight into a row would be left dangling once the table is built.
  struct Case {
    const char* name;
    Rule rule;
    const Layout& draft;
    bool holds;
  };
  // Most rules appear with a draft they accept and one they refuse, and several drafts serve two
  // rules: `reorderedAndMoved` passes for topology but fails for page order, and `childOut` passes
  // for membership but fails for removal.
  const std::vector<Case> cases = {
      {"topology: pages reordered", Encoder::pageTopologyBankRule, reordered, true},
      {"topology: reordered and an app-only page rearranged", Encoder::pageTopologyBankRule, reorderedAndMoved, true},
      {"topology: within-page order alone", Encoder::pageTopologyBankRule, withinPage, false},
      {"topology: a folder renamed as well", Encoder::pageTopologyBankRule, reorderedAndRenamed, false},
      {"order: pages reordered", Encoder::pageOrderBankRule, reordered, true},
      {"order: an app moved as well", Encoder::pageOrderBankRule, reorderedAndMoved, false},
      {"folder name: anything, the encoder gates it", Encoder::folderNameBankRule, reorderedAndMoved, true},
      {"membership: a child taken out", Encoder::folderMembershipBankRule, childOut, true},
      {"membership: a rename", Encoder::folderMembershipBankRule, renamed, false},
      {"removal: a folder removed", Encoder::folderRemovalBankRule, folderGone, true},
      {"removal: a child taken out only", Encoder::folderRemovalBankRule, childOut, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(holds(c.rule, home, c.draft), c.holds);
  }
}

TEST_F(BankRules, DockRulesAcceptOneDockChange) {
  const auto page = [&](size_t i) { return fullDock.read.pages[i].id; };
  // Dropping a Dock app on slot 1 swaps it with the app there: a, b, c, d becomes b, a, c, d.
  const Layout swapped =
      edited(fullDock.read, [](auto& e) { e.moveItem(Item::app("app.dock.a"), MoveDestination::dock(1)); });
  EXPECT_TRUE(holds(Encoder::dockOrderBankRule, fullDock, swapped));
  // The same swap in a Dock of three apps and an empty slot. The Dock order rule refuses it, so a
  // reorder alone is not enough; the Dock must be full.
  const Layout threeSwapped =
      edited(home.read, [](auto& e) { e.moveItem(Item::app("app.dock.a"), MoveDestination::dock(1)); });
  EXPECT_FALSE(holds(Encoder::dockOrderBankRule, home, threeSwapped));

  // A Dock app and a Home app trade places.
  Layout exchanged = fullDock.read;
  // Each app takes the other's exact place: app.c1 gets Dock slot 1, and app.dock.b gets the first
  // placement on page 2 with its cells unchanged. The apps in the Dock change, so the order rule
  // must refuse what the exchange rule accepts.
  exchanged.dock.edit()[1] = Item::app("app.c1");
  exchanged.pages.edit()[2].placements.edit()[0].item = Item::app("app.dock.b");
  exchanged.pages.edit()[2].placements.edit()[0].origin = model::PlacementOrigin::manualDraft;
  EXPECT_TRUE(holds(Encoder::dockExchangeBankRule, fullDock, exchanged));
  EXPECT_FALSE(holds(Encoder::dockOrderBankRule, fullDock, exchanged));
  // The exchange plus a shift of the page's other app to column 3. One extra move on the page is
  // enough for a refusal.
  Layout exchangedAndMoved = exchanged;
  exchangedAndMoved.pages.edit()[2].placements.edit()[1].cells.column = 3;
  EXPECT_FALSE(holds(Encoder::dockExchangeBankRule, fullDock, exchangedAndMoved));

  // A Dock app dropped on a Home page, and a Home app taken into the Dock.
  const auto dockToHome = [&](model::CellRect cells) {
    // Every call starts from the captured layout again, so the three placements tried below do not
    // build on each other. Taking app.dock.c out leaves two apps in the Dock.
    Layout draft = home.read;
    std::erase(draft.dock.edit(), Item::app("app.dock.c"));
    draft.pages.edit()[2].placements.edit().push_back(
        {Item::app("app.dock.c"), cells, model::PlacementOrigin::manualDraft});
    return draft;
  };
  // Page 2 holds app.c1 at (0, 0) and app.c2 at (1, 0), so column 3 of row 0 is free.
  EXPECT_TRUE(holds(Encoder::dockTransferBankRule, home, dockToHome({3, 0, 1, 1})));
  EXPECT_FALSE(holds(Encoder::dockTransferBankRule, home, dockToHome({0, 0, 1, 1})));  // occupied
  EXPECT_FALSE(holds(Encoder::dockTransferBankRule, home, dockToHome({2, 2, 2, 2})));  // not one cell
  // The other direction: app.c2 leaves page 2 and becomes the fourth Dock app. This needs the Dock
  // of three, as the full one has no room.
  Layout homeToDock = home.read;
  std::erase_if(homeToDock.pages.edit()[2].placements.edit(),
                [](const model::Placement& p) { return p.item == Item::app("app.c2"); });
  homeToDock.dock.edit().push_back(Item::app("app.c2"));
  EXPECT_TRUE(holds(Encoder::dockTransferBankRule, home, homeToDock));
  Layout homeToDockAndMoved = homeToDock;
  // With app.c2 gone, placement 0 is app.c1, the app that should have stayed where it was.
  homeToDockAndMoved.pages.edit()[2].placements.edit()[0].cells.column = 3;
  EXPECT_FALSE(holds(Encoder::dockTransferBankRule, home, homeToDockAndMoved));
  (void)page;
}

TEST_F(BankRules, TheEncoderRunsTheSelectedRuleAndGatesTheChangeKinds) {
  const auto page = [&](size_t i) { return home.read.pages[i].id; };
  Encoder::EncodeOptions folderName;
  folderName.appliesFolderNameBankRule = true;
  const Layout renamed = edited(home.read, [&](auto& e) { e.renameFolder(folderID("Work"), "Office"); });
  // `encode` takes the draft before the baseline, while the rules above take the baseline before
  // the draft. Both are layouts, so swapping them would still compile.
  const ReturnedOrderDraftProposal proposal = Encoder::encode(home.state, home.read, renamed, home.read, folderName);
  EXPECT_EQ(proposal.profile.addedInventoryAppIDs,
            (std::vector<std::string>{"com.example.installed0", "com.example.installed1"}));
  // The payload carries the Home Screen only: the renamed folder, every page as drafted,
  // and none of the installed apps left in the Bank.
  const auto& p = *home.read.acquisition;
  const Layout back = model::SpringBoardImporter::importLayout(
      proposal.iconState, home.state.metrics, {p.captureID, p.capturedAt, p.deviceModel, p.osVersion, p.osBuild},
      false);
  // The draft's app list includes the two installed apps in the Bank; the payload leaves them out,
  // so the re-imported layout has two fewer.
  EXPECT_EQ(back.apps.size(), renamed.apps.size() - 2);
  EXPECT_TRUE(std::any_of(back.folders.begin(), back.folders.end(),
                          [](const model::Folder& f) { return f.displayName == "Office"; }));
  // Has to stop the test on a mismatch, because the loop below indexes both page lists with one
  // counter.
  ASSERT_EQ(back.pages.size(), renamed.pages.size());
  for (size_t i = 0; i < back.pages.size(); ++i) {
    EXPECT_EQ(back.pages[i].placements.size(), renamed.pages[i].placements.size());
  }
  // The folder name rule by itself accepts any draft, as the table above shows, so this refusal
  // comes from the encoder's own check that a rename is the one change.
  const Layout renamedAndMoved =
      edited(renamed, [&](auto& e) { e.moveItem(Item::app("app.c1"), MoveDestination::page(page(0), 3, 3)); });
  EXPECT_EQ(testing::thrownErrorCase<ReturnedOrderDraftEncoderError>(
                [&] { Encoder::encode(home.state, home.read, renamedAndMoved, home.read, folderName); }),
            ErrorCase::bankNotEmpty);

  // Without any option the inventory apps in the Bank are refused.
  EXPECT_EQ(testing::thrownErrorCase<ReturnedOrderDraftEncoderError>(
                [&] { Encoder::encode(home.state, home.read, renamed, home.read); }),
            ErrorCase::bankNotEmpty);

  // An installed app taken from the Bank into the Dock has not been validated.
  testing::CapturedHomeScreen one =
      testing::withInstalledApps(testing::captureHomeScreen(testing::smallIconState()), 1);
  // Emptying the Bank rules out bankNotEmpty: the installed app is now the fourth Dock app, and
  // its new place is what must be refused.
  Layout docked = one.read;
  docked.bank = std::vector<Item>{};
  docked.dock.edit().push_back(Item::app("com.example.installed0"));
  const auto error = testing::thrownError<ReturnedOrderDraftEncoderError>(
      [&] { Encoder::encode(one.state, one.read, docked, one.read); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->errorCase(), ErrorCase::inventoryRequiresValidation);
  EXPECT_STREQ(error->what(), "Adding installed apps to the Home Screen has not been validated for this iPhone Apply.");
}

// A single page has no other order, so the draft passed is the Read itself. Choosing the page
// order rule must not become a way past the Bank check when no reorder is possible.
TEST_F(BankRules, APageOrderGateNeverPassesForOnePage) {
  testing::CapturedHomeScreen onePage = testing::withInstalledApps(
      testing::captureHomeScreen(
          sb::iconState(plist::Array{plist::Value(sb::app("app.d"))}, {plist::Array{plist::Value(sb::app("app.p"))}})),
      1);
  Encoder::EncodeOptions pageOrder;
  pageOrder.appliesPageOrderBankRule = true;
  EXPECT_EQ(testing::thrownErrorCase<ReturnedOrderDraftEncoderError>(
                [&] { Encoder::encode(onePage.state, onePage.read, onePage.read, onePage.read, pageOrder); }),
            ErrorCase::bankNotEmpty);
}

}  // namespace
}  // namespace tessaloom::encoders
