/*
 * Checks how LayoutValidator compares a candidate layout with a baseline, and which differences it
 * accepts for manual and automatic operations. Most tests copy one valid baseline, change the copy
 * and compare the issues as text, so a missing, extra or reordered issue fails. The tables mostly
 * go through check(), which picks the stages from the operation; tests about the arguments
 * themselves call the validator directly. The rows use the cells, page order and list order of
 * baseline() literally, so a change there affects many of them at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/editor/LayoutValidator.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/ValidatorFixtures.h"

namespace tessaloom::editor {

using namespace model;

namespace {

namespace tt = tessaloom::testing;
using tt::at;
using tt::describe;
using Issue = LayoutIssue;
using Code = LayoutIssue::Code;
using Stage = ValidationStage;
using Change = std::function<void(Layout&)>;

// Ids differ by case in this fixture: f is an app in the Dock, F is the folder.
Item app(const std::string& id) { return Item::app(id); }
Item folder(const std::string& id) { return Item::folder(id); }
Item widget(const std::string& id) { return Item::widget(id); }
Item unknown(const std::string& id) { return Item::unknown(id); }

const LayoutOperation kManual = LayoutOperation::manual();
const LayoutOperation kTotal = LayoutOperation::automatic(OrganizationMode::totalEfficiency);
// The stricter automatic mode in these tests: besides the rules shared with kTotal, apps must keep
// their page groups and widgets must stay where they are.
const LayoutOperation kPreserve = LayoutOperation::automatic(OrganizationMode::preserveMyOrganization);
// Marks a placement made by an edit. Apps and folders that leave their captured place need it,
// while widgets must not take it on.
constexpr PlacementOrigin kHand = PlacementOrigin::manualDraft;
constexpr PlacementOrigin kSupplied = PlacementOrigin::supplied;

// Reads the mode only for automatic operations. The result goes into failure messages, where it
// tells apart rows that share a name.
const char* nameOf(const LayoutOperation& operation) {
  return operation.isAutomatic() ? rawValue(operation.mode) : "manual";
}

// A captured 4 x 6 layout, valid at every stage:
//   p1: a b F / medium widget W across rows 2-3 / small widget S at rows 4-5
//   p2: c d / unknown item U at (2, 2)
//   p3 (hidden): e
//   p4: i
//   Dock: f h; folder F holds g.
Layout baseline() {
  // The apps occur once each: f and h only in the Dock, g only inside F. The top row of p1 has one
  // free cell, (3, 0), and p4 holds only i, so the changes below have room to move things without
  // causing an overlap.
  return tt::LayoutBuilder({4, 6}, 4)
      .apps({"a", "b", "c", "d", "e", "f", "g", "h", "i"})
      .folder("F", "Folder", {{"g"}})
      .widget("W", "medium")
      .widget("S", "small")
      .unknown("U")
      .page("p1", {at(app("a"), 0, 0), at(app("b"), 1, 0), at(folder("F"), 2, 0), at(widget("W"), 0, 2, 4, 2),
                   at(widget("S"), 0, 4, 2, 2)})
      .page("p2", {at(app("c"), 0, 0), at(app("d"), 1, 0), at(unknown("U"), 2, 2)})
      .page("p3", {at(app("e"), 0, 0)}, {}, PageVisibility::hidden)
      .page("p4", {at(app("i"), 0, 0)})
      .dock({app("f"), app("h")})
      .captured();
}

// Moves the first page placement of `item` to the end of page `page` at `cells`, with
// `origin` when given and its own origin otherwise.
void moveTo(Layout& layout, const Item& item, const std::string& page, CellRect cells,
            std::optional<PlacementOrigin> origin = std::nullopt) {
  // The item must stand on a page, since its old placement is what gets edited. Replacing all of
  // cells sets the size as well as the position, so rows also use this to resize a widget.
  Placement placement = tt::removePlacement(layout, item);
  placement.cells = cells;
  if (origin) placement.origin = *origin;
  tt::editPage(layout, page).placements.edit().push_back(placement);
}

// The old placement is thrown away. For a widget the row must also fill bankedWidgetPlacements, or
// it is reported as a changed placement.
void toBank(Layout& layout, const Item& item) {
  tt::removePlacement(layout, item);
  layout.bank.edit().push_back(item);
}

void reverseDock(Layout& layout) {
  auto& dock = layout.dock.edit();
  std::reverse(dock.begin(), dock.end());
}

// Page p3 deleted, its app e moved by hand to p4.
void deleteHiddenPage(Layout& layout) {
  // App e leaves first, because erasing the page while it still holds e would drop the app from
  // the layout. Cell (1, 0) on p4 is free next to i.
  moveTo(layout, app("e"), "p4", {1, 0, 1, 1}, kHand);
  auto& pages = layout.pages.edit();
  // Index 2 is p3 only while the pages are in their baseline order.
  pages.erase(pages.begin() + 2);
}

// Apps a (page p1) and i (page p4) trade pages, by hand.
void swapAcrossPages(Layout& layout) {
  // App a goes beside i on p4, and i then takes the cell that a left on p1, so neither page ends
  // with an overlap.
  moveTo(layout, app("a"), "p4", {1, 0, 1, 1}, kHand);
  moveTo(layout, app("i"), "p1", {0, 0, 1, 1}, kHand);
}

// The arguments of the editor's commit (manual, folders fixed) and of the optimiser
// (automatic).
LayoutIssues check(const Layout& candidate, const Layout& base, const LayoutOperation& operation,
                   const std::set<std::string>& removable = {}) {
  // Automatic results are checked as complete proposals on both sides, so an item in the App Bank
  // is an issue. Manual edits are checked at the editing stage, where it is allowed. Folder
  // definitions are fixed in both calls.
  if (operation.isAutomatic())
    return LayoutValidator::validate(candidate, base, operation, Stage::completeProposal, Stage::completeProposal,
                                     false, removable);
  return LayoutValidator::validate(candidate, base, operation, Stage::editing, Stage::editing, false, removable);
}

struct Case {
  // Names may repeat across rows that differ in their operation, which the failure message adds.
  const char* name;
  LayoutOperation operation;
  Change change;  // turns a copy of the baseline into the candidate
  std::vector<Issue> expected;
  // Ids of pages that the operation may drop even if they would otherwise have to be preserved.
  std::set<std::string> removable = {};
  Change changeBaseline = nullptr;  // applied to the baseline first
};

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Layout base = baseline();
    // Must run before the copy is made, so that both layouts contain it and only c.change counts
    // as a difference.
    if (c.changeBaseline) c.changeBaseline(base);
    Layout candidate = base;
    c.change(candidate);
    // Comparing the described lists checks the order of the issues too and gives readable
    // failures.
    EXPECT_EQ(describe(check(candidate, base, c.operation, c.removable)), describe(c.expected))
        << c.name << " (" << nameOf(c.operation) << ")";
  }
}

TEST(BaselineValidationTest, UnchangedLayoutIsAcceptedByEveryOperation) {
  const Layout base = baseline();
  // Stops the test if the fixture itself is not a complete proposal, since the comparisons after
  // it would then fail for that reason.
  ASSERT_EQ(describe(LayoutValidator::validateStructure(base, Stage::completeProposal)), describe(LayoutIssues{}));
  for (const LayoutOperation& operation : {kManual, kTotal, kPreserve}) {
    EXPECT_EQ(describe(check(base, base, operation)), describe(LayoutIssues{})) << nameOf(operation);
  }
}

TEST(BaselineValidationTest, StructuralGate) {
  const Layout base = baseline();
  Layout duplicateApps = base;
  // A second app with the id a makes the layout invalid at any stage, which is what a bad baseline
  // needs here.
  duplicateApps.apps.edit().push_back(App{"a", std::nullopt, std::nullopt, {}});
  Layout overlapping = base;
  // Puts b on the cell of a, so p1 has one overlap.
  tt::editPlacement(overlapping, app("b")).cells = {0, 0, 1, 1};
  Layout overlappingAndRenamed = overlapping;
  // The rename would be reported as a changed app definition if the two layouts were compared. Its
  // absence from the expected issues shows that the comparison is skipped.
  overlappingAndRenamed.apps.edit()[0].displayName = "Renamed";
  // Valid while editing but not as a complete proposal, so the baseline's stage alone decides
  // whether it is accepted.
  Layout banked = base;
  toBank(banked, app("i"));

  struct Row {
    const char* name;
    // References to the layouts declared above, which must outlive the table.
    const Layout& candidate;
    const Layout& baseline;
    Stage baselineStage;
    std::vector<Issue> expected;
  };
  // The candidate's structural issues come first, then a single invalidBaseline whatever is wrong
  // with the baseline. The two are compared only when both pass: the first row's app lists differ,
  // yet no changed definition is reported.
  const std::vector<Row> rows = {
      {"invalid baseline, clean candidate", base, duplicateApps, Stage::editing, {Issue::of(Code::invalidBaseline)}},
      {"candidate issues come before the invalid baseline",
       overlapping,
       banked,
       Stage::completeProposal,
       {Issue::overlap("p1", app("a"), app("b")), Issue::of(Code::invalidBaseline)}},
      {"the same baseline is valid while editing",
       overlapping,
       banked,
       Stage::editing,
       {Issue::overlap("p1", app("a"), app("b"))}},
      {"an invalid candidate is not compared",
       overlappingAndRenamed,
       base,
       Stage::editing,
       {Issue::overlap("p1", app("a"), app("b"))}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(describe(LayoutValidator::validate(row.candidate, row.baseline, kManual, Stage::editing,
                                                 row.baselineStage, false, {})),
              describe(row.expected))
        << row.name;
  }
}

// What each caller's arguments let through, on candidates that tell them apart.
TEST(BaselineValidationTest, CallerArguments) {
  using Call = std::function<LayoutIssues(const Layout&, const Layout&)>;
  // Both stages are editing, so an app in the App Bank passes on either side and the folder flag
  // is all that varies.
  const auto editorCommit = [](bool allowsFolderDefinitionChanges) -> Call {
    return [=](const Layout& c, const Layout& b) {
      return LayoutValidator::validate(c, b, kManual, Stage::editing, Stage::editing, allowsFolderDefinitionChanges,
                                       {});
    };
  };
  // The draft restore and the recent-read restore pass the same arguments.
  const Call restore = editorCommit(true);
  // The candidate must be complete, while the baseline may still have items in the App Bank.
  // Folder changes are accepted.
  const Call applyEncoders = [](const Layout& c, const Layout& b) {
    return LayoutValidator::validate(c, b, kManual, Stage::completeProposal, Stage::editing, true, {});
  };
  const auto optimiser = [](std::set<std::string> removable) -> Call {
    // Captures by value, because the returned function is called after the factory's parameter is
    // gone.
    return [=](const Layout& c, const Layout& b) {
      return LayoutValidator::validate(c, b, kTotal, Stage::completeProposal, Stage::completeProposal, false,
                                       removable);
    };
  };
  // validateProposal takes no baseline stage, folder flag or removable pages. The rows below show
  // what it applies instead: a complete baseline, fixed folders and no removable page.
  const auto agent = [](LayoutOperation operation, Stage stage) -> Call {
    return [=](const Layout& c, const Layout& b) { return LayoutValidator::validateProposal(c, b, operation, stage); };
  };

  const Layout base = baseline();
  Layout renamedFolder = base;
  renamedFolder.folders.edit()[0].displayName = "Renamed";
  // The reversed Dock goes into the same candidate because it separates the operations: the manual
  // callers let it pass and the optimiser reports it.
  reverseDock(renamedFolder);
  Layout bankedApp = base;
  toBank(bankedApp, app("b"));
  Layout withoutHiddenPage = base;
  deleteHiddenPage(withoutHiddenPage);

  struct Row {
    const char* name;
    Call call;
    const Layout& candidate;
    const Layout& baseline;
    std::vector<Issue> expected;
  };
  // Dropping p3 breaks two separate rules: the page is gone, and so are its hidden contents, since
  // e now stands on p4. Naming p3 as removable lifts only the first. Without that, the optimiser
  // and the agent report both.
  const std::vector<Row> rows = {
      {"editor commit, folders fixed: renamed folder",
       editorCommit(false),
       renamedFolder,
       base,
       {Issue::of(Code::folderDefinitionsChanged)}},
      {"editor commit of a folder edit: renamed folder", editorCommit(true), renamedFolder, base, {}},
      {"draft restore: renamed folder", restore, renamedFolder, base, {}},
      {"apply encoders: renamed folder", applyEncoders, renamedFolder, base, {}},
      {"optimiser: renamed folder, reordered Dock",
       optimiser({}),
       renamedFolder,
       base,
       {Issue::of(Code::folderDefinitionsChanged), Issue::of(Code::dockChanged)}},
      {"agent, manual: renamed folder",
       agent(kManual, Stage::editing),
       renamedFolder,
       base,
       {Issue::of(Code::folderDefinitionsChanged)}},

      {"editor commit: app in the App Bank", editorCommit(false), bankedApp, base, {}},
      {"apply encoders: app in the App Bank", applyEncoders, bankedApp, base, {Issue::of(Code::bankNotEmpty)}},
      {"optimiser: app in the App Bank", optimiser({}), bankedApp, base, {Issue::of(Code::bankNotEmpty)}},
      {"agent while editing: app in the App Bank", agent(kManual, Stage::editing), bankedApp, base, {}},
      {"agent, complete: app in the App Bank",
       agent(kManual, Stage::completeProposal),
       bankedApp,
       base,
       {Issue::of(Code::bankNotEmpty)}},

      {"editor commit on a baseline with a banked app", editorCommit(false), bankedApp, bankedApp, {}},
      {"apply encoders on a baseline with a banked app",
       applyEncoders,
       bankedApp,
       bankedApp,
       {Issue::of(Code::bankNotEmpty)}},
      {"agent on a baseline with a banked app: the baseline must be complete",
       agent(kManual, Stage::editing),
       bankedApp,
       bankedApp,
       {Issue::of(Code::invalidBaseline)}},

      {"optimiser dropping the hidden page",
       optimiser({}),
       withoutHiddenPage,
       base,
       {Issue::preservedPageRemoved("p3"), Issue::hiddenPageContentsChanged("p3")}},
      {"optimiser dropping the hidden page it may remove",
       optimiser({"p3"}),
       withoutHiddenPage,
       base,
       {Issue::hiddenPageContentsChanged("p3")}},
      {"agent dropping the hidden page: no page is removable",
       agent(kTotal, Stage::completeProposal),
       withoutHiddenPage,
       base,
       {Issue::preservedPageRemoved("p3"), Issue::hiddenPageContentsChanged("p3")}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(describe(row.call(row.candidate, row.baseline)), describe(row.expected)) << row.name;
  }
}

TEST(BaselineValidationTest, FolderPageLimit) {
  // Folder F of `folderPages` pages (one empty slot each) and, when `newFolderPages` is
  // positive, a folder G of that many pages; metrics with `reported` as the limit.
  const auto folderLayout = [](size_t folderPages, std::optional<int64_t> reported, size_t newFolderPages) {
    tt::LayoutBuilder b;
    // The slots are empty, so the number of pages can vary without any app definitions to keep in
    // step.
    b.folder("F", "F", std::vector<std::vector<std::optional<std::string>>>(folderPages, {std::nullopt}));
    std::vector<Placement> placements = {at(folder("F"), 0, 0)};
    if (newFolderPages > 0) {
      b.folder("G", "G", std::vector<std::vector<std::optional<std::string>>>(newFolderPages, {std::nullopt}));
      // The baseline has no G, so its placement is marked as made by hand; a captured origin would
      // claim a place that the baseline never had.
      placements.push_back(at(folder("G"), 1, 0, 1, 1, kHand));
    }
    b.page("p", placements);
    // Without a reported number the rows below expect a limit of 15.
    if (reported) {
      b.captured(tt::metricsWithFolderPageLimit(plist::Value::integer(*reported)));
    } else {
      b.captured();
    }
    return b.build();
  };

  struct Row {
    const char* name;
    std::optional<int64_t> reported;
    size_t baselinePages;
    size_t candidatePages;
    size_t newFolderPages;
    std::vector<Issue> expected;
  };
  // A folder is reported only if it has more pages than the limit and more than it had in the
  // baseline. So 17 to 16 passes and 16 to 17 fails at a limit of 15. A new folder has no earlier
  // count to fall back on. A reported number can lower the limit, as 3 does, but 40 does not raise
  // it and 0 is ignored.
  const std::vector<Row> rows = {
      {"16 pages kept from the baseline", std::nullopt, 16, 16, 0, {}},
      {"grown from 16 to 17", std::nullopt, 16, 17, 0, {Issue::folderPageLimitExceeded("F", 15)}},
      {"shrunk from 17 to 16", std::nullopt, 17, 16, 0, {}},
      {"exactly at the limit", std::nullopt, 14, 15, 0, {}},
      {"grown from 15 to 16", std::nullopt, 15, 16, 0, {Issue::folderPageLimitExceeded("F", 15)}},
      {"reported 3, new folder of 4", 3, 1, 1, 4, {Issue::folderPageLimitExceeded("G", 3)}},
      {"reported 3, new folder of 3", 3, 1, 1, 3, {}},
      {"reported 3, grown from 3 to 4", 3, 3, 4, 0, {Issue::folderPageLimitExceeded("F", 3)}},
      {"reported 40 counts as 15", 40, 15, 16, 0, {Issue::folderPageLimitExceeded("F", 15)}},
      {"reported 0 counts as none", 0, 1, 1, 15, {}},
      {"two folders over the limit, in folder order",
       std::nullopt,
       16,
       17,
       16,
       {Issue::folderPageLimitExceeded("F", 15), Issue::folderPageLimitExceeded("G", 15)}},
  };
  for (const Row& row : rows) {
    // The baseline is built without G, which makes G a new folder wherever the candidate has one.
    const Layout base = folderLayout(row.baselinePages, row.reported, 0);
    const Layout candidate = folderLayout(row.candidatePages, row.reported, row.newFolderPages);
    // Folder changes are allowed here; otherwise rows with differing page counts would also report
    // changed folder definitions.
    EXPECT_EQ(describe(LayoutValidator::validate(candidate, base, kManual, Stage::editing, Stage::editing, true, {})),
              describe(row.expected))
        << row.name;
  }
}

TEST(BaselineValidationTest, DefinitionsAndLayoutState) {
  expectCases({
      {"app bundle identifier",
       kManual,
       [](Layout& l) { l.apps.edit()[0].bundleIdentifier = "com.other"; },
       {Issue::of(Code::appDefinitionsChanged)}},
      {"apps reordered",
       kManual,
       [](Layout& l) { std::swap(l.apps.edit()[0], l.apps.edit()[1]); },
       {Issue::of(Code::appDefinitionsChanged)}},
      {"app opaque state",
       kManual,
       [](Layout& l) { l.apps.edit()[0].opaqueState = Bytes::fromString("x"); },
       {Issue::of(Code::appDefinitionsChanged)}},
      {"folder renamed",
       kManual,
       [](Layout& l) { l.folders.edit()[0].displayName = "Renamed"; },
       {Issue::of(Code::folderDefinitionsChanged)}},
      {"folder slot moved",
       kManual,
       [](Layout& l) {
         // App g moves from the first slot to the second. The folder holds the same app, but the
         // slot is part of its definition.
         l.folders.edit()[0].pages = {{std::nullopt, "g"}};
       },
       {Issue::of(Code::folderDefinitionsChanged)}},
      {"widget reported size",
       kManual,
       [](Layout& l) { l.widgets.edit()[1].reportedSize = "medium"; },
       {Issue::of(Code::widgetDefinitionsChanged)}},
      {"unknown item opaque state",
       kManual,
       [](Layout& l) { l.unknownItems.edit()[0].opaqueState = Bytes::fromString("x"); },
       {Issue::of(Code::unknownDefinitionsChanged)}},
      {"provenance dropped", kManual, [](Layout& l) { l.acquisition.reset(); }, {Issue::of(Code::acquisitionChanged)}},
      {"provenance field",
       kManual,
       [](Layout& l) { l.acquisition->osBuild = "22A1"; },
       {Issue::of(Code::acquisitionChanged)}},
      {"grid",
       kManual,
       [](Layout& l) {
         // A fifth column leaves the placements inside the grid and free of overlaps, so the
         // changed grid is the one thing reported.
         l.grid = {5, 6};
       },
       {Issue::of(Code::preservedLayoutStateChanged)}},
      {"Dock capacity", kManual, [](Layout& l) { l.dockCapacity = 5; }, {Issue::of(Code::preservedLayoutStateChanged)}},
      {"layout opaque state",
       kManual,
       [](Layout& l) { l.opaqueState = Bytes::fromString("x"); },
       {Issue::of(Code::preservedLayoutStateChanged)}},
      {"everything at once, by hand",
       kManual,
       [](Layout& l) {
         // Seven changes but six issues, because reordering the Dock by hand is allowed.
         l.apps.edit()[0].displayName = "A";
         l.folders.edit()[0].displayName = "Renamed";
         l.widgets.edit()[1].reportedSize = "medium";
         l.unknownItems.edit()[0].opaqueState = Bytes::fromString("x");
         reverseDock(l);
         l.acquisition->osBuild = "22A1";
         l.dockCapacity = 5;
       },
       {Issue::of(Code::appDefinitionsChanged), Issue::of(Code::folderDefinitionsChanged),
        Issue::of(Code::widgetDefinitionsChanged), Issue::of(Code::unknownDefinitionsChanged),
        Issue::of(Code::acquisitionChanged), Issue::of(Code::preservedLayoutStateChanged)}},
      {"everything at once, automatically",
       kTotal,
       [](Layout& l) {
         // The same seven changes made automatically give seven issues. The Dock's comes between
         // the definitions and the provenance, which fixes its place in the order.
         l.apps.edit()[0].displayName = "A";
         l.folders.edit()[0].displayName = "Renamed";
         l.widgets.edit()[1].reportedSize = "medium";
         l.unknownItems.edit()[0].opaqueState = Bytes::fromString("x");
         reverseDock(l);
         l.acquisition->osBuild = "22A1";
         l.dockCapacity = 5;
       },
       {Issue::of(Code::appDefinitionsChanged), Issue::of(Code::folderDefinitionsChanged),
        Issue::of(Code::widgetDefinitionsChanged), Issue::of(Code::unknownDefinitionsChanged),
        Issue::of(Code::dockChanged), Issue::of(Code::acquisitionChanged),
        Issue::of(Code::preservedLayoutStateChanged)}},
  });
}

TEST(BaselineValidationTest, Dock) {
  // The reversed Dock holds the same apps, so it is the order alone that automatic operations must
  // keep.
  expectCases({
      {"reordered", kManual, reverseDock, {}},
      {"reordered", kTotal, reverseDock, {Issue::of(Code::dockChanged)}},
      {"reordered", kPreserve, reverseDock, {Issue::of(Code::dockChanged)}},
      {"app taken out to a page by hand",
       kManual,
       [](Layout& l) {
         // App f is first in the Dock. It is taken out before it is placed on p4, so it still
         // occurs once.
         l.dock.edit().erase(l.dock.edit().begin());
         tt::editPage(l, "p4").placements.edit().push_back(at(app("f"), 1, 0, 1, 1, kHand));
       },
       {}},
  });
}

TEST(BaselineValidationTest, KeptPages) {
  // A page's custom name and its position may change, while its visibility and opaque state may
  // not. The reordered rows have no issues because pages are matched by id and not by index.
  expectCases({
      {"custom name", kManual, [](Layout& l) { tt::editPage(l, "p1").customName = "Work"; }, {}},
      {"custom name", kPreserve, [](Layout& l) { tt::editPage(l, "p1").customName = "Work"; }, {}},
      {"visible page hidden",
       kManual,
       [](Layout& l) { tt::editPage(l, "p1").setHidden(true); },
       {Issue::preservedPageStateChanged("p1")}},
      {"hidden page shown",
       kManual,
       [](Layout& l) { tt::editPage(l, "p3").setHidden(false); },
       {Issue::preservedPageStateChanged("p3")}},
      {"page opaque state",
       kManual,
       [](Layout& l) { tt::editPage(l, "p2").opaqueState = Bytes::fromString("x"); },
       {Issue::preservedPageStateChanged("p2")}},
      {"pages reordered", kManual, [](Layout& l) { std::swap(l.pages.edit()[0], l.pages.edit()[1]); }, {}},
      {"pages reordered", kTotal, [](Layout& l) { std::swap(l.pages.edit()[0], l.pages.edit()[1]); }, {}},
      {"pages reordered", kPreserve, [](Layout& l) { std::swap(l.pages.edit()[0], l.pages.edit()[1]); }, {}},
  });
}

TEST(BaselineValidationTest, RemovedPages) {
  const Change deleteVisiblePage = [](Layout& l) {
    // App i is the only item on p4, so the page is empty when it goes. Cell (3, 0) is the free one
    // in the top row of p1.
    moveTo(l, app("i"), "p1", {3, 0, 1, 1}, kHand);
    // Relies on p4 being the last page.
    l.pages.edit().pop_back();
  };
  // Applied to the baseline. Opaque state turns p4 from a page that an automatic operation may
  // drop into one that it must preserve.
  const Change withPageState = [](Layout& l) { tt::editPage(l, "p4").opaqueState = Bytes::fromString("x"); };
  // By hand these pages may be deleted. Automatically, a hidden page or one with opaque state must
  // be named as removable. That does not cover hidden contents or page groups, which is why the
  // removable p3 still brings issues in both modes.
  expectCases({
      {"hidden page", kManual, deleteHiddenPage, {}},
      {"hidden page",
       kTotal,
       deleteHiddenPage,
       {Issue::preservedPageRemoved("p3"), Issue::hiddenPageContentsChanged("p3")}},
      {"removable hidden page", kTotal, deleteHiddenPage, {Issue::hiddenPageContentsChanged("p3")}, {"p3"}},
      {"removable hidden page",
       kPreserve,
       deleteHiddenPage,
       {Issue::preservedPageRemoved("p3"), Issue::hiddenPageContentsChanged("p3"), Issue::of(Code::pageGroupsChanged)},
       {"p3"}},
      {"visible page without state", kTotal, deleteVisiblePage, {}},
      {"visible page without state", kPreserve, deleteVisiblePage, {Issue::of(Code::pageGroupsChanged)}},
      {"visible page with state", kManual, deleteVisiblePage, {}, {}, withPageState},
      {"visible page with state", kTotal, deleteVisiblePage, {Issue::preservedPageRemoved("p4")}, {}, withPageState},
      {"removable visible page with state", kTotal, deleteVisiblePage, {}, {"p4"}, withPageState},
  });
}

TEST(BaselineValidationTest, NewPages) {
  expectCases({
      {"new visible page",
       kManual,
       [](Layout& l) { l.pages.edit().push_back(Page("n", PageVisibility::visible, {}, {})); },
       {}},
      {"new hidden page",
       kManual,
       [](Layout& l) { l.pages.edit().push_back(Page("n", PageVisibility::hidden, {}, {})); },
       {Issue::newHiddenPage("n")}},
      {"new page with an unresolved strip",
       kManual,
       [](Layout& l) {
         // U leaves its cell on p2 before it enters the strip, so it still occurs once. The row
         // then shows two issues: a new page with a strip, and the lost placement of U.
         tt::removePlacement(l, unknown("U"));
         l.pages.edit().push_back(Page("n", PageVisibility::visible, {}, {unknown("U")}, {}));
       },
       {Issue::unresolvedPageChanged("n"), Issue::preservedPlacementChanged(unknown("U"))}},
      {"kept page given an unresolved strip",
       kManual,
       [](Layout& l) {
         // In the baseline the strip of p1 is empty, and a kept page may not gain unresolved items
         // any more than a new one.
         tt::removePlacement(l, unknown("U"));
         tt::editPage(l, "p1").unresolvedItems = {unknown("U")};
       },
       {Issue::unresolvedPageChanged("p1"), Issue::preservedPlacementChanged(unknown("U"))}},
  });
}

TEST(BaselineValidationTest, UnresolvedStripsOfBaselinePages) {
  // On p2, the unknown item waits in the unresolved strip instead of standing at (2, 2).
  const Change unresolvedOnP2 = [](Layout& l) {
    tt::removePlacement(l, unknown("U"));
    tt::editPage(l, "p2").unresolvedItems = {unknown("U")};
  };
  const Change deleteP2 = [](Layout& l) {
    // Apps c and d are saved to p4 before the page goes. U sits in the strip and disappears with
    // the page, so the rows that use this must put it somewhere else.
    moveTo(l, app("c"), "p4", {1, 0, 1, 1}, kHand);
    moveTo(l, app("d"), "p4", {2, 0, 1, 1}, kHand);
    auto& pages = l.pages.edit();
    pages.erase(pages.begin() + 1);
  };
  // Swaps p1 and p2, so the page with the strip changes its position while its contents stay the
  // same.
  const Change reorder = [](Layout& l) { std::swap(l.pages.edit()[0], l.pages.edit()[1]); };
  // Expected in both automatic rows below, although their changes differ, because the cause is the
  // strip in the baseline.
  const Issue insufficient = Issue::of(Code::acquisitionInsufficientForAutomaticLayout);
  expectCases({
      {"unchanged", kManual, [](Layout&) {}, {}, {}, unresolvedOnP2},
      {"placement on the page moved",
       kManual,
       [](Layout& l) {
         // Moving c by hand is otherwise fine. It is refused here because a page with an
         // unresolved strip must keep its placements as they were.
         moveTo(l, app("c"), "p2", {3, 3, 1, 1}, kHand);
       },
       {Issue::unresolvedPageChanged("p2")},
       {},
       unresolvedOnP2},
      {"strip emptied into the App Bank",
       kManual,
       [](Layout& l) {
         // U is moved and not lost, yet the strip must stay as it was for as long as its page is
         // kept.
         tt::editPage(l, "p2").unresolvedItems.clear();
         l.bank.edit().push_back(unknown("U"));
       },
       {Issue::unresolvedPageChanged("p2")},
       {},
       unresolvedOnP2},
      {"page deleted by hand, its item to the App Bank",
       kManual,
       [&](Layout& l) {
         // Once the page itself is deleted by hand, the App Bank is an accepted place for its
         // unresolved item.
         deleteP2(l);
         l.bank.edit().push_back(unknown("U"));
       },
       {},
       {},
       unresolvedOnP2},
      {"pages reordered", kManual, reorder, {}, {}, unresolvedOnP2},
      {"pages reordered", kTotal, reorder, {Issue::unresolvedPageChanged("p2"), insufficient}, {}, unresolvedOnP2},
      {"page deleted",
       kTotal,
       [&](Layout& l) {
         deleteP2(l);
         // Cell (3, 5) is the last one of the 4 x 6 grid and free on p4. The baseline gave U no
         // cell at all, so placing it counts as a changed placement on top of the lost strip.
         tt::editPage(l, "p4").placements.edit().push_back(at(unknown("U"), 3, 5));
       },
       {Issue::unresolvedPageChanged("p2"), Issue::preservedPlacementChanged(unknown("U")), insufficient},
       {},
       unresolvedOnP2},
  });
}

TEST(BaselineValidationTest, DraftOrigins) {
  expectCases({
      {"captured app moved, origin kept",
       kManual,
       [](Layout& l) {
         // No origin is passed, so a keeps the captured one. That would claim the phone had it at
         // (3, 1), when the baseline has it at (0, 0).
         moveTo(l, app("a"), "p1", {3, 1, 1, 1});
       },
       {Issue::invalidDraftOrigin(app("a"))}},
      {"captured app moved by hand",
       kManual,
       [](Layout& l) {
         // The same move as above, accepted because the origin now says that it was made by hand.
         moveTo(l, app("a"), "p1", {3, 1, 1, 1}, kHand);
       },
       {}},
      {"captured folder moved, origin kept",
       kManual,
       [](Layout& l) {
         moveTo(l, folder("F"), "p1", {3, 0, 1, 1});
       },
       {Issue::invalidDraftOrigin(folder("F"))}},
      {"captured apps trading pages at the same cells",
       kManual,
       [](Layout& l) {
         // Both apps stand at (0, 0) on their pages, so their cells do not change when they trade.
         // The issues show that the page is part of the captured place. App c is reported first
         // because it now stands on p1.
         tt::removePlacement(l, app("a"));
         tt::removePlacement(l, app("c"));
         tt::editPage(l, "p1").placements.edit().push_back(at(app("c"), 0, 0));
         tt::editPage(l, "p2").placements.edit().push_back(at(app("a"), 0, 0));
       },
       {Issue::invalidDraftOrigin(app("c")), Issue::invalidDraftOrigin(app("a"))}},
      {"origin changed in place",
       kManual,
       [](Layout& l) { tt::editPage(l, "p1").placements.edit()[0].origin = PlacementOrigin::orderBasedDraft; },
       {Issue::invalidDraftOrigin(app("a"))}},
      {"Dock app placed with a captured origin",
       kManual,
       [](Layout& l) {
         // App f was in the Dock and on no page, so there is no captured place that its supplied
         // origin could stand for.
         l.dock.edit().erase(l.dock.edit().begin());
         tt::editPage(l, "p4").placements.edit().push_back(at(app("f"), 1, 0, 1, 1, kSupplied));
       },
       {Issue::invalidDraftOrigin(app("f"))}},
      {"captured app moved, origin kept",
       kTotal,
       [](Layout& l) {
         moveTo(l, app("a"), "p1", {3, 1, 1, 1});
       },
       {Issue::invalidDraftOrigin(app("a"))}},
      {"baseline without provenance",
       kManual,
       [](Layout& l) {
         // The same move as in the first row. The baseline's provenance is removed before the
         // copy, so the candidate lacks it too and no changed provenance is reported.
         moveTo(l, app("a"), "p1", {3, 1, 1, 1});
       },
       {},
       {},
       [](Layout& l) { l.acquisition.reset(); }},
  });
}

TEST(BaselineValidationTest, WidgetsAndUnknownItemsByHand) {
  const Change bankW = [](Layout& l) {
    toBank(l, widget("W"));
    // A banked widget needs its remembered placement along with the entry in the App Bank. The row
    // about placing it again uses this as its baseline.
    l.bankedWidgetPlacements.edit()["W"] = at(widget("W"), 0, 2, 4, 2);
  };
  expectCases({
      {"medium widget to another page, size and origin kept",
       kManual,
       [](Layout& l) {
         // No origin is passed on purpose: a widget keeps its captured origin when it is moved by
         // hand, unlike an app or a folder.
         moveTo(l, widget("W"), "p4", {0, 2, 4, 2});
       },
       {}},
      {"medium widget resized to 2 x 2",
       kManual,
       [](Layout& l) {
         // The position is free to change but the size is not: the width goes from 4 to 2.
         moveTo(l, widget("W"), "p4", {0, 2, 2, 2});
       },
       {Issue::preservedPlacementChanged(widget("W"))}},
      {"widget origin changed",
       kManual,
       [](Layout& l) {
         // The move itself is the accepted one from the first row. The manual origin alone makes
         // it an issue.
         moveTo(l, widget("W"), "p4", {0, 2, 4, 2}, kHand);
       },
       {Issue::preservedPlacementChanged(widget("W"))}},
      {"widget to the App Bank with its placement",
       kManual,
       [](Layout& l) {
         toBank(l, widget("W"));
         // The remembered cell is (0, 0) although W stood at (0, 2). Size and origin must match
         // the baseline, and the position does not matter.
         l.bankedWidgetPlacements.edit()["W"] = at(widget("W"), 0, 0, 4, 2);
       },
       {}},
      {"widget to the App Bank without a placement",
       kManual,
       [](Layout& l) { toBank(l, widget("W")); },
       {Issue::preservedPlacementChanged(widget("W"))}},
      {"widget to the App Bank with another size",
       kManual,
       [](Layout& l) {
         toBank(l, widget("W"));
         // A remembered size of 2 x 2 instead of 4 x 2 would bring the widget back smaller, so it
         // counts as a changed placement.
         l.bankedWidgetPlacements.edit()["W"] = at(widget("W"), 0, 0, 2, 2);
       },
       {Issue::preservedPlacementChanged(widget("W"))}},
      {"banked widget placed on a page",
       kManual,
       [](Layout& l) {
         // The App Bank and the remembered placements are emptied together, and W returns in its
         // remembered 4 x 2 size. The new row, 4, is free to differ from the old one.
         l.bank.edit().clear();
         l.bankedWidgetPlacements.edit().clear();
         tt::editPage(l, "p4").placements.edit().push_back(at(widget("W"), 0, 4, 4, 2));
       },
       {},
       {},
       bankW},
      {"unknown item moved on its page",
       kManual,
       [](Layout& l) {
         moveTo(l, unknown("U"), "p2", {3, 3, 1, 1});
       },
       {Issue::preservedPlacementChanged(unknown("U"))}},
      {"unknown item to the App Bank when its page is deleted",
       kManual,
       [](Layout& l) {
         // U may go to the App Bank only because p2 is deleted in the same edit. The next row
         // makes the same move but keeps the page, and is refused.
         toBank(l, unknown("U"));
         moveTo(l, app("c"), "p4", {1, 0, 1, 1}, kHand);
         moveTo(l, app("d"), "p4", {2, 0, 1, 1}, kHand);
         auto& pages = l.pages.edit();
         // Index 1 is p2, emptied by the three moves before.
         pages.erase(pages.begin() + 1);
       },
       {}},
      {"unknown item to the App Bank, its page kept",
       kManual,
       [](Layout& l) { toBank(l, unknown("U")); },
       {Issue::preservedPlacementChanged(unknown("U"))}},
      {"unknown item to another page when its page is deleted",
       kManual,
       [](Layout& l) {
         // Deleting p2 frees U for the App Bank but not for a cell on another page.
         moveTo(l, unknown("U"), "p4", {3, 3, 1, 1});
         moveTo(l, app("c"), "p4", {1, 0, 1, 1}, kHand);
         moveTo(l, app("d"), "p4", {2, 0, 1, 1}, kHand);
         auto& pages = l.pages.edit();
         pages.erase(pages.begin() + 1);
       },
       {Issue::preservedPlacementChanged(unknown("U"))}},
  });
}

TEST(BaselineValidationTest, WidgetsAndUnknownItemsAutomatically) {
  // Index 0 is W, the first widget that baseline() defines.
  const Change noReportedSize = [](Layout& l) { l.widgets.edit()[0].reportedSize.reset(); };
  // Five columns still hold the placements of the baseline, so it stays valid and only the rule
  // for moving widgets changes.
  const Change grid5x6 = [](Layout& l) { l.grid = {5, 6}; };
  const Change moveSmallOffAnchor = [](Layout& l) { moveTo(l, widget("S"), "p4", {1, 2, 2, 2}); };
  // From (0, 4) to (2, 4), the free right half of the bottom two rows of p1.
  const Change moveSmallWithinPage = [](Layout& l) { moveTo(l, widget("S"), "p1", {2, 4, 2, 2}); };
  // On the 4 x 6 grid the small widget is accepted at (2, 2) and (2, 4) but refused at (1, 2). The
  // medium one is accepted at (0, 2) and refused at (0, 1). In these rows an odd column or row is
  // what makes the anchor invalid.
  expectCases({
      {"small widget to a refused anchor", kTotal, moveSmallOffAnchor, {Issue::invalidWidgetAnchor("p4", widget("S"))}},
      {"small widget to an anchor on another page",
       kTotal,
       [](Layout& l) {
         moveTo(l, widget("S"), "p4", {2, 2, 2, 2});
       },
       {}},
      {"small widget to an anchor on its page", kTotal, moveSmallWithinPage, {}},
      {"medium widget to an odd row",
       kTotal,
       [](Layout& l) {
         // Rows 1 and 2 of p4 are free, since i stands in row 0. The anchor is thus the only thing
         // wrong.
         moveTo(l, widget("W"), "p4", {0, 1, 4, 2});
       },
       {Issue::invalidWidgetAnchor("p4", widget("W"))}},
      {"medium widget to an anchor",
       kTotal,
       [](Layout& l) {
         moveTo(l, widget("W"), "p4", {0, 2, 4, 2});
       },
       {}},
      {"widget without a reported size moved",
       kTotal,
       [](Layout& l) {
         // These are the cells accepted for W in the row above. Without a reported size the widget
         // may not be moved automatically at all.
         moveTo(l, widget("W"), "p4", {0, 2, 4, 2});
       },
       {Issue::preservedPlacementChanged(widget("W"))},
       {},
       noReportedSize},
      {"widget moved on a grid other than 4 x 6",
       kTotal,
       moveSmallWithinPage,
       {Issue::preservedPlacementChanged(widget("S"))},
       {},
       grid5x6},
      {"small widget resized in place",
       kTotal,
       [](Layout& l) { tt::editPlacement(l, widget("S")).cells.width = 4; },
       {Issue::preservedPlacementChanged(widget("S"))}},
      {"widget origin changed in place",
       kTotal,
       [](Layout& l) { tt::editPlacement(l, widget("S")).origin = kHand; },
       {Issue::preservedPlacementChanged(widget("S"))}},
      {"small widget moved", kPreserve, moveSmallWithinPage, {Issue::preservedPlacementChanged(widget("S"))}},
      {"unknown item moved",
       kTotal,
       [](Layout& l) {
         // Unknown items stay in their cell in both automatic modes, even when they would remain
         // on the same page.
         moveTo(l, unknown("U"), "p2", {3, 3, 1, 1});
       },
       {Issue::preservedPlacementChanged(unknown("U"))}},
      {"unknown item moved",
       kPreserve,
       [](Layout& l) {
         moveTo(l, unknown("U"), "p2", {3, 3, 1, 1});
       },
       {Issue::preservedPlacementChanged(unknown("U"))}},
  });
}

TEST(BaselineValidationTest, AutomaticOnlyRules) {
  // Applied to the baseline, so the candidate shares it. It blocks the automatic operations and
  // leaves the manual one alone.
  const Change unknownVisibility = [](Layout& l) { tt::editPage(l, "p4").visibility = PageVisibility::unknown; };
  // An order-based origin on b means that its baseline cell was not read as such, which an
  // automatic layout cannot build on.
  const Change orderBased = [](Layout& l) { tt::editPlacement(l, app("b")).origin = PlacementOrigin::orderBasedDraft; };
  // App e stays on the hidden page and only changes its cell, which is enough to count as changed
  // contents in an automatic run.
  const Change hiddenPageEdited = [](Layout& l) { moveTo(l, app("e"), "p3", {1, 0, 1, 1}, kHand); };
  // Both apps stay on p1, so the page groups are the same and even kPreserve accepts the new
  // cells. App a goes to (3, 0) and b takes the cell it left.
  const Change swapWithinPage = [](Layout& l) {
    moveTo(l, app("a"), "p1", {3, 0, 1, 1}, kHand);
    moveTo(l, app("b"), "p1", {0, 0, 1, 1}, kHand);
  };
  // The page is empty, so no app changes its group, yet kPreserve still reports the additional
  // page.
  const Change newVisiblePage = [](Layout& l) { l.pages.edit().push_back(Page("n", PageVisibility::visible, {}, {})); };
  const Issue insufficient = Issue::of(Code::acquisitionInsufficientForAutomaticLayout);
  const Issue groups = Issue::of(Code::pageGroupsChanged);
  // The candidate equals the baseline in these rows, which shows that the issue comes from the
  // baseline and needs no edit.
  const auto none = [](Layout&) {};
  expectCases({
      {"baseline page of unknown visibility", kManual, none, {}, {}, unknownVisibility},
      {"baseline page of unknown visibility", kTotal, none, {insufficient}, {}, unknownVisibility},
      {"baseline page of unknown visibility", kPreserve, none, {insufficient}, {}, unknownVisibility},
      {"baseline placement derived from the captured order", kManual, none, {}, {}, orderBased},
      {"baseline placement derived from the captured order", kTotal, none, {insufficient}, {}, orderBased},
      {"hidden page contents changed", kManual, hiddenPageEdited, {}},
      {"hidden page contents changed", kTotal, hiddenPageEdited, {Issue::hiddenPageContentsChanged("p3")}},
      {"apps trade pages", kManual, swapAcrossPages, {}},
      {"apps trade pages", kTotal, swapAcrossPages, {}},
      {"apps trade pages", kPreserve, swapAcrossPages, {groups}},
      {"apps trade places on one page", kPreserve, swapWithinPage, {}},
      {"a new page", kTotal, newVisiblePage, {}},
      {"a new page", kPreserve, newVisiblePage, {groups}},
      {"page groups are checked last",
       kPreserve,
       [&](Layout& l) {
         // Three independent changes in one candidate fix the order of their issues: Dock, hidden
         // contents, page groups. The calls touch different apps, so they do not disturb one
         // another.
         reverseDock(l);
         hiddenPageEdited(l);
         swapAcrossPages(l);
       },
       {Issue::of(Code::dockChanged), Issue::hiddenPageContentsChanged("p3"), groups}},
  });
}

// Banked widgets only reach an automatic check through a caller that validates the
// candidate while editing.
TEST(BaselineValidationTest, AutomaticProposalKeepsBankedWidgetPlacements) {
  const Layout base = baseline();
  Layout candidate = base;
  toBank(candidate, widget("W"));
  // The remembered placement has the size and origin of the baseline, so the candidate is correct
  // for a manual edit and the operation makes the difference.
  candidate.bankedWidgetPlacements.edit()["W"] = at(widget("W"), 0, 2, 4, 2);
  // The editing stage lets the banked widget through the structural checks, so the automatic rules
  // themselves have to report it. The manual check of the same candidate below finds nothing.
  EXPECT_EQ(describe(LayoutValidator::validateProposal(candidate, base, kTotal, Stage::editing)),
            describe(LayoutIssues{Issue::preservedPlacementChanged(widget("W")),
                                  Issue::of(Code::widgetDefinitionsChanged), Issue::of(Code::bankNotEmpty)}));
  EXPECT_EQ(describe(LayoutValidator::validateProposal(candidate, base, kManual, Stage::editing)),
            describe(LayoutIssues{}));
}

}  // namespace
}  // namespace tessaloom::editor
