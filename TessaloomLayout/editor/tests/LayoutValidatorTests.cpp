/*
 * Feeds small hand-built layouts to LayoutValidator::validateStructure and compares the issues it
 * returns with a written-out list, so a surplus issue fails a case just as a lacking one does.
 * Most tests pass a table of rows to expectCases; the well-formed layout and the rectangle table
 * make their own comparison. Every row builds its own layout, so rows share no state and can be
 * reordered or added freely. Expected lists follow the order in which the validator runs its
 * checks, which the last test pins down with several faults at once.
 */
#include "TessaloomLayout/editor/LayoutValidator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "test-support/LayoutBuilder.h"
#include "test-support/ValidatorFixtures.h"

namespace tessaloom::editor {

using namespace model;

namespace {

namespace tt = tessaloom::testing;
using tt::at;
using tt::describe;
using tt::LayoutBuilder;
using Issue = LayoutIssue;
using Stage = ValidationStage;

// An id alone does not identify an item: app("x") and folder("x") are two different items. The
// cases on shared ids and on items of the wrong kind depend on this.
Item app(const std::string& id) { return Item::app(id); }
Item folder(const std::string& id) { return Item::folder(id); }
Item widget(const std::string& id) { return Item::widget(id); }
Item unknown(const std::string& id) { return Item::unknown(id); }

// One row of a test table. The expected list is complete: an issue that a layout causes as a side
// effect, such as a count of 0 for an item left unplaced, has to be listed too, and an empty list
// means the layout is valid.
struct Case {
  const char* name;
  // Rows write a LayoutBuilder chain here, which converts to a Layout when the row is initialised.
  Layout layout;
  // An issue reported twice is listed twice, as for an undefined item that occurs in two places.
  std::vector<Issue> expected;
  // Last, with a default, so that rows can leave it out. Under editing a filled App Bank is
  // accepted; a row that sets completeProposal and banks anything must also expect bankNotEmpty.
  Stage stage = Stage::editing;
};

// EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the name tells
// which row failed.
void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(describe(LayoutValidator::validateStructure(c.layout, c.stage)), describe(c.expected)) << c.name;
  }
}

// Every kind of member in every kind of container, all well placed.
LayoutBuilder wellFormed() {
  // The grid is given as columns, then rows, and the last argument is the Dock capacity: 4
  // columns, 6 rows, 4 Dock places.
  LayoutBuilder b({4, 6}, 4);
  // Each defined item occurs exactly once: a on the page, b in the Dock, c in the App Bank, d and
  // e in the folder's slots, u in the unresolved strip. Widget w covers columns 0 to 1 and rows 2
  // to 3, clear of a and f in row 0. The remembered cells of v, columns 0 to 3 and rows 4 to 5,
  // end exactly at the grid's edges. Adding an item here without placing it would break the test
  // that expects no issues.
  b.apps({"a", "b", "c", "d", "e"})
      .folder("f", "Folder", {{"d", std::nullopt, "e"}})
      .widget("w", "small")
      .widget("v", "medium")
      .unknown("u")
      .page("p1", {at(app("a"), 0, 0), at(folder("f"), 1, 0), at(widget("w"), 0, 2, 2, 2)}, {unknown("u")})
      .dock({app("b")})
      .bank({app("c"), widget("v")})
      .bankedWidget("v", at(widget("v"), 0, 4, 4, 2));
  return b;
}

// The same layout is validated at both stages, so the stage alone accounts for the difference in
// the result.
TEST(LayoutValidatorStructureTest, WellFormedLayoutIsCleanWhileEditingAndNeedsAnEmptyBankWhenComplete) {
  const Layout layout = wellFormed();
  EXPECT_EQ(describe(LayoutValidator::validateStructure(layout, Stage::editing)), describe(LayoutIssues{}));
  // The bank holds two items, c and v, yet one issue is expected: it is reported for the bank as a
  // whole, not per item.
  EXPECT_EQ(describe(LayoutValidator::validateStructure(layout, Stage::completeProposal)),
            describe(LayoutIssues{Issue::of(Issue::Code::bankNotEmpty)}));
}

// Dock overflow compares the number of items with the capacity, even a negative one: an empty Dock
// at capacity -1 overflows because 0 is more than -1. Two apps overflow a capacity of 1, with one
// issue for the Dock, and exactly fill a capacity of 2.
TEST(LayoutValidatorStructureTest, GridAndDock) {
  expectCases({
      {"zero columns: every placement is out of the grid and nothing overlaps",
       LayoutBuilder({0, 6}).apps({"a", "b"}).page("p", {at(app("a"), 0, 0), at(app("b"), 0, 0)}),
       {Issue::of(Issue::Code::invalidGrid), Issue::invalidGeometry("p", app("a")),
        Issue::invalidGeometry("p", app("b"))}},
      {"zero rows",
       LayoutBuilder({4, 0}).apps({"a"}).page("p", {at(app("a"), 0, 0)}),
       {Issue::of(Issue::Code::invalidGrid), Issue::invalidGeometry("p", app("a"))}},
      {"negative Dock capacity with an empty Dock",
       LayoutBuilder({4, 6}, -1),
       {Issue::of(Issue::Code::invalidDockCapacity), Issue::of(Issue::Code::dockOverflow)}},
      {"Dock over capacity",
       LayoutBuilder({4, 6}, 1).apps({"a", "b"}).dock({app("a"), app("b")}),
       {Issue::of(Issue::Code::dockOverflow)}},
      {"Dock exactly full", LayoutBuilder({4, 6}, 2).apps({"a", "b"}).dock({app("a"), app("b")}), {}},
  });
}

// An id is blank when trimming leaves nothing, but trimming serves that test alone: " a " stays a
// valid id with its spaces. Duplicates are looked for within one collection, and the issue carries
// the later spelling, so the second of the two accented ids is the one named. The two pages called
// p are found although q stands between them.
TEST(LayoutValidatorStructureTest, Identifiers) {
  // Counts are checked per definition but looked up by id. Two apps with the same blank id and one
  // placement both see a count of 1 and pass; with no placement both see 0, which gives two count
  // issues.
  expectCases({
      {"an app id of two spaces",
       LayoutBuilder().apps({"  "}).page("p", {at(app("  "), 0, 0)}),
       {Issue::invalidIdentifier("app", "  ")}},
      {"two apps with a blank id, placed once",
       LayoutBuilder().apps({"  ", "  "}).page("p", {at(app("  "), 0, 0)}),
       {Issue::invalidIdentifier("app", "  "), Issue::invalidIdentifier("app", "  "),
        Issue::duplicateIdentifier("app", "  ")}},
      {"two apps with a blank id, never placed: one count per definition",
       LayoutBuilder().apps({"  ", "  "}),
       {Issue::invalidIdentifier("app", "  "), Issue::invalidIdentifier("app", "  "),
        Issue::duplicateIdentifier("app", "  "), Issue::occurrenceCount(app("  "), 0),
        Issue::occurrenceCount(app("  "), 0)}},
      {"blank ids of every collection, trimmed of tabs, newlines and wide spaces",
       LayoutBuilder()
           .apps({"\t\n"})
           .folder(" ", "Folder", {})
           .widget("\u2003")
           .unknown("")
           .page("\r\n", {at(app("\t\n"), 0, 0), at(folder(" "), 1, 0), at(widget("\u2003"), 0, 2, 2, 2)},
                 {unknown("")}),
       {Issue::invalidIdentifier("app", "\t\n"), Issue::invalidIdentifier("folder", " "),
        Issue::invalidIdentifier("widget", "\u2003"), Issue::invalidIdentifier("unknown", ""),
        Issue::invalidIdentifier("page", "\r\n")}},
      {"spaces around a real id are fine", LayoutBuilder().apps({" a "}).page("p", {at(app(" a "), 0, 0)}), {}},
      {"canonically equivalent ids are duplicates",
       LayoutBuilder().apps({"caf\u00e9", "cafe\u0301"}).page("p", {at(app("caf\u00e9"), 0, 0)}),
       {Issue::duplicateIdentifier("app", "cafe\u0301")}},
      {"an app and a folder may share an id",
       LayoutBuilder()
           .apps({"x", "y"})
           .folder("x", "X", {{"y"}})
           .page("p", {at(app("x"), 0, 0), at(folder("x"), 1, 0)}),
       {}},
      {"duplicate page ids",
       LayoutBuilder().page("p", {}).page("q", {}).page("p", {}),
       {Issue::duplicateIdentifier("page", "p")}},
      {"duplicate widget ids, placed once",
       LayoutBuilder().widget("w").widget("w").page("p", {at(widget("w"), 0, 0, 2, 2)}),
       {Issue::duplicateIdentifier("widget", "w")}},
  });
}

// Two checks meet here. From the definitions, each item must occur exactly once over pages, folder
// slots, Dock, App Bank and unresolved strips together, so 0 and 2 are both faults. From the
// occurrences, each item must have a definition; one without gets a missing-definition issue
// wherever it occurs, and no count.
TEST(LayoutValidatorStructureTest, Occurrences) {
  // Placing folder x when app x is what exists fails both ways: the folder has no definition and
  // the app has no occurrence, hence two issues from one placement.
  expectCases({
      {"an app placed on two pages",
       LayoutBuilder().apps({"a"}).page("p", {at(app("a"), 0, 0)}).page("q", {at(app("a"), 0, 0)}),
       {Issue::occurrenceCount(app("a"), 2)}},
      {"an app in a folder and in the Dock",
       LayoutBuilder().apps({"a"}).folder("f", "F", {{"a"}}).page("p", {at(folder("f"), 0, 0)}).dock({app("a")}),
       {Issue::occurrenceCount(app("a"), 2)}},
      {"an app in the Dock and in the App Bank",
       LayoutBuilder().apps({"a"}).dock({app("a")}).bank({app("a")}),
       {Issue::occurrenceCount(app("a"), 2)}},
      {"an app never placed", LayoutBuilder().apps({"a"}), {Issue::occurrenceCount(app("a"), 0)}},
      {"a folder, a widget and an unknown item never placed",
       LayoutBuilder().folder("f", "F", {}).widget("w").unknown("u"),
       {Issue::occurrenceCount(folder("f"), 0), Issue::occurrenceCount(widget("w"), 0),
        Issue::occurrenceCount(unknown("u"), 0)}},
      {"a placement naming an undefined app: no count for it",
       LayoutBuilder().page("p", {at(app("ghost"), 0, 0)}),
       {Issue::missingDefinition(app("ghost"))}},
      {"an undefined item is reported at each occurrence",
       LayoutBuilder().page("p", {at(widget("ghost"), 0, 0)}).bank({widget("ghost")}),
       {Issue::missingDefinition(widget("ghost")), Issue::missingDefinition(widget("ghost"))}},
      {"an item of the wrong kind is not its namesake",
       LayoutBuilder().apps({"x"}).page("p", {at(folder("x"), 0, 0)}),
       {Issue::missingDefinition(folder("x")), Issue::occurrenceCount(app("x"), 0)}},
      {"an item named in canonically equivalent text counts for its definition",
       LayoutBuilder().apps({"caf\u00e9"}).page("p", {at(app("cafe\u0301"), 0, 0)}),
       {}},
  });
}

// A slot stores a bare id without a kind, and the validator reads it as an app id. A folder or
// widget with that id does not satisfy it.
TEST(LayoutValidatorStructureTest, FolderSlotsAlwaysNameApps) {
  // In the last row the slot "x" counts for app x and the page placement for folder x, one
  // occurrence each. If the slot were taken for the folder, the folder would count 2 and the app
  // 0.
  expectCases({
      {"empty slots are skipped",
       LayoutBuilder()
           .apps({"a"})
           .folder("f", "F", {{std::nullopt, "a", std::nullopt}, {}})
           .page("p", {at(folder("f"), 0, 0)}),
       {}},
      {"a folder id in a slot is a missing app",
       LayoutBuilder()
           .apps({"a"})
           .folder("f", "F", {{"a"}})
           .folder("g", "G", {{"f"}})
           .page("p", {at(folder("f"), 0, 0), at(folder("g"), 1, 0)}),
       {Issue::missingDefinition(app("f"))}},
      {"a widget id in a slot is a missing app",
       LayoutBuilder()
           .widget("w")
           .folder("g", "G", {{"w"}})
           .page("p", {at(folder("g"), 0, 0), at(widget("w"), 0, 2, 2, 2)}),
       {Issue::missingDefinition(app("w"))}},
      {"a slot naming an app that shares a folder's id is that app",
       LayoutBuilder()
           .apps({"x", "a"})
           .folder("x", "X", {{"a"}})
           .folder("g", "G", {{"x"}})
           .page("p", {at(folder("x"), 0, 0), at(folder("g"), 1, 0)}),
       {}},
  });
}

// The Dock takes apps and folders, an unresolved strip takes widgets and unknown items, and the
// App Bank takes all four kinds. An item in an unsupported container still counts as an
// occurrence, so these rows expect no count of 0 beside the container issue.
TEST(LayoutValidatorStructureTest, Containers) {
  // The last row banks widget w without a remembered placement and expects no issue, so that
  // placement is optional.
  expectCases({
      {"a folder in the Dock", LayoutBuilder().folder("f", "F", {}).dock({folder("f")}), {}},
      {"a widget in the Dock",
       LayoutBuilder().widget("w").dock({widget("w")}),
       {Issue::unsupportedContainer(widget("w"), "dock")}},
      {"an unknown item in the Dock",
       LayoutBuilder().unknown("u").dock({unknown("u")}),
       {Issue::unsupportedContainer(unknown("u"), "dock")}},
      {"an app in an unresolved strip",
       LayoutBuilder().apps({"a"}).page("p", {}, {app("a")}),
       {Issue::unsupportedContainer(app("a"), "unresolved")}},
      {"a folder in an unresolved strip",
       LayoutBuilder().folder("f", "F", {}).page("p", {}, {folder("f")}),
       {Issue::unsupportedContainer(folder("f"), "unresolved")}},
      {"widgets and unknown items may wait in an unresolved strip",
       LayoutBuilder().widget("w").unknown("u").page("p", {}, {widget("w"), unknown("u")}),
       {}},
      {"the App Bank holds any kind while editing",
       LayoutBuilder()
           .apps({"a"})
           .folder("f", "F", {})
           .widget("w")
           .unknown("u")
           .bank({app("a"), folder("f"), widget("w"), unknown("u")}),
       {}},
  });
}

TEST(LayoutValidatorStructureTest, PlacementGeometry) {
  // Column 1 plus a width of kMax exceeds int64_t. A sum that wrapped round would come out
  // negative and look smaller than 4 columns, so these rows expect such rectangles to be refused.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // The opposite hazard: subtracting kMin from the column count overflows as well, so a negative
  // start has to be refused without relying on that difference.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // A rectangle, written as column, row, width and height counted from 0, and whether it lies
  // wholly inside the builder's default grid of 4 columns and 6 rows.
  struct Geometry {
    CellRect cells;
    bool fits;
  };
  // The far edge may touch the grid's end but not pass it: {2, 4, 2, 2} ends at column 4 and row 6
  // and fits, while {3, 0, 2, 1} ends at column 5 and does not. Zero and negative sizes are
  // refused even where the start is inside.
  const std::vector<Geometry> cases = {
      {{0, 0, 4, 6}, true},     {{3, 5, 1, 1}, true},     {{2, 4, 2, 2}, true},        {{-1, 0, 1, 1}, false},
      {{0, -1, 1, 1}, false},   {{4, 0, 1, 1}, false},    {{0, 6, 1, 1}, false},       {{0, 0, 0, 1}, false},
      {{0, 0, 1, 0}, false},    {{3, 0, 2, 1}, false},    {{0, 5, 1, 2}, false},       {{0, 0, -1, 1}, false},
      {{1, 0, kMax, 1}, false}, {{0, 1, 1, kMax}, false}, {{kMax, 0, kMax, 1}, false}, {{kMin, kMin, 1, 1}, false},
  };
  for (const Geometry& g : cases) {
    // A widget, so that only the grid decides.
    const Layout layout = LayoutBuilder().widget("w").page("p", {Placement{widget("w"), g.cells}});
    // One issue per placement, however many of its numbers are wrong: the kMin row is off in both
    // column and row and still expects a single entry.
    const std::vector<Issue> expected =
        g.fits ? std::vector<Issue>{} : std::vector<Issue>{Issue::invalidGeometry("p", widget("w"))};
    // These rows have no name, so a failure prints the rectangle itself, for example 3,0 2x1.
    EXPECT_EQ(describe(LayoutValidator::validateStructure(layout, Stage::editing)), describe(expected))
        << g.cells.column << "," << g.cells.row << " " << g.cells.width << "x" << g.cells.height;
  }
}

// Apps and folders must cover exactly one cell, a rule checked apart from the grid fit. An app at
// column 3 with width 2 breaks both, and the grid issue comes first. Here the kind decides, so
// widgets and unknown items are exempt.
TEST(LayoutValidatorStructureTest, UnitGeometry) {
  expectCases({
      {"a 2 x 2 app",
       LayoutBuilder().apps({"a"}).page("p", {at(app("a"), 0, 0, 2, 2)}),
       {Issue::nonUnitGeometry("p", app("a"))}},
      {"a 2 x 1 folder",
       LayoutBuilder().folder("f", "F", {}).page("p", {at(folder("f"), 0, 0, 2, 1)}),
       {Issue::nonUnitGeometry("p", folder("f"))}},
      {"an app both out of the grid and too large",
       LayoutBuilder().apps({"a"}).page("p", {at(app("a"), 3, 0, 2, 1)}),
       {Issue::invalidGeometry("p", app("a")), Issue::nonUnitGeometry("p", app("a"))}},
      {"widgets and unknown items may span cells",
       LayoutBuilder().widget("w").unknown("u").page("p", {at(widget("w"), 0, 0, 2, 2), at(unknown("u"), 0, 2, 4, 2)}),
       {}},
  });
}

// Each overlapping pair on a page gives one issue, named in the order of the placement list and
// not by id or kind: with b listed before a, the pair is b, a. Pages are compared separately.
TEST(LayoutValidatorStructureTest, Overlaps) {
  // Sharing an edge is no overlap: the widget at column 1 covers columns 1 to 2 and rows 0 to 1,
  // and the apps at (0, 0) and (0, 1) only touch it. The widget at column 3 with width 2 would
  // cover the app at (3, 0), but having failed the grid check it takes no part in the overlap
  // check.
  expectCases({
      {"two placements sharing a cell: the earlier one first",
       LayoutBuilder().apps({"a", "b"}).page("p", {at(app("b"), 1, 1), at(app("a"), 1, 1)}),
       {Issue::overlap("p", app("b"), app("a"))}},
      {"a widget overlapped by two apps",
       LayoutBuilder()
           .apps({"a", "b"})
           .widget("w")
           .page("p", {at(widget("w"), 0, 0, 2, 2), at(app("a"), 0, 0), at(app("b"), 1, 1)}),
       {Issue::overlap("p", widget("w"), app("a")), Issue::overlap("p", widget("w"), app("b"))}},
      {"a widget overlapping an earlier app",
       LayoutBuilder().apps({"a"}).widget("w").page("p", {at(app("a"), 1, 1), at(widget("w"), 0, 0, 2, 2)}),
       {Issue::overlap("p", app("a"), widget("w"))}},
      {"adjacent placements",
       LayoutBuilder()
           .apps({"a", "b"})
           .widget("w")
           .page("p", {at(app("a"), 0, 0), at(widget("w"), 1, 0, 2, 2), at(app("b"), 0, 1)}),
       {}},
      {"a placement out of the grid overlaps nothing",
       LayoutBuilder().apps({"a"}).widget("w").page("p", {at(widget("w"), 3, 0, 2, 2), at(app("a"), 3, 0)}),
       {Issue::invalidGeometry("p", widget("w"))}},
      {"the same cells on two pages",
       LayoutBuilder().apps({"a", "b"}).page("p", {at(app("a"), 0, 0)}).page("q", {at(app("b"), 0, 0)}),
       {}},
  });
}

// A remembered placement is valid when its key names a widget in the App Bank, its item is that
// same widget in kind and id, and its cells fit the grid. Breaking any of these gives the same
// issue, which names the key.
TEST(LayoutValidatorStructureTest, BankedWidgetPlacements) {
  // Remembered cells do not count as being placed. A widget that has them but stands neither on a
  // page nor in the App Bank therefore gets two issues: the invalid state and a count of 0.
  expectCases({
      {"a banked widget with its own placement",
       LayoutBuilder().widget("w").bank({widget("w")}).bankedWidget("w", at(widget("w"), 2, 4, 2, 2)),
       {}},
      {"key not in the App Bank",
       LayoutBuilder()
           .widget("w")
           .page("p", {at(widget("w"), 0, 0, 2, 2)})
           .bankedWidget("w", at(widget("w"), 0, 0, 2, 2)),
       {Issue::invalidBankedWidgetState("w")}},
      {"placement of another widget",
       LayoutBuilder()
           .widget("w")
           .widget("v")
           .bank({widget("w"), widget("v")})
           .bankedWidget("w", at(widget("v"), 0, 0, 2, 2)),
       {Issue::invalidBankedWidgetState("w")}},
      {"placement of an unknown item with the widget's id",
       LayoutBuilder().widget("w").bank({widget("w")}).bankedWidget("w", at(unknown("w"), 0, 0, 2, 2)),
       {Issue::invalidBankedWidgetState("w")}},
      {"cells leaving the grid",
       LayoutBuilder().widget("w").bank({widget("w")}).bankedWidget("w", at(widget("w"), 3, 0, 2, 2)),
       {Issue::invalidBankedWidgetState("w")}},
      {"a remembered placement is no occurrence",
       LayoutBuilder().widget("w").bankedWidget("w", at(widget("w"), 0, 0, 2, 2)),
       {Issue::invalidBankedWidgetState("w"), Issue::occurrenceCount(widget("w"), 0)}},
      {"a banked widget named in canonically equivalent text",
       LayoutBuilder()
           .widget("caf\u00e9")
           .bank({widget("caf\u00e9")})
           .bankedWidget("cafe\u0301", at(widget("caf\u00e9"), 0, 0, 2, 2)),
       {}},
  });
}

// With several faults at once, the issues come in the order of the checks: grid, Dock,
// bank, identifiers, pages, folders, Dock and bank membership, banked widgets, counts.
TEST(LayoutValidatorStructureTest, IssueOrderFollowsTheChecks) {
  // In the first row the banked entries are added as z, y but reported as y, z, so their order is
  // that of the keys. App a is defined twice and stands once in the strip, so its count is 1 and
  // only the duplicate is reported. Folder f is unplaced, yet its slot is still checked. In the
  // second row all issues of p1 precede those of p2, and b, placed twice on one cell, overlaps
  // itself and later also gets a count of 2.
  expectCases({
      {"every check fails once",
       LayoutBuilder({0, 6}, -1)
           .apps({"a", " ", "a", "c"})
           .folder("f", "F", {{"ghost"}})
           .widget("w")
           .page("p1", {at(app("missing"), 0, 0)}, {app("a")})
           .page("", {})
           .dock({widget("w")})
           .bank({app("c")})
           .bankedWidget("z", at(widget("z"), 0, 0))
           .bankedWidget("y", at(widget("y"), 0, 0)),
       {Issue::of(Issue::Code::invalidGrid), Issue::of(Issue::Code::invalidDockCapacity),
        Issue::of(Issue::Code::dockOverflow), Issue::of(Issue::Code::bankNotEmpty),
        Issue::invalidIdentifier("app", " "), Issue::duplicateIdentifier("app", "a"),
        Issue::invalidIdentifier("page", ""), Issue::unsupportedContainer(app("a"), "unresolved"),
        Issue::missingDefinition(app("missing")), Issue::invalidGeometry("p1", app("missing")),
        Issue::missingDefinition(app("ghost")), Issue::unsupportedContainer(widget("w"), "dock"),
        Issue::invalidBankedWidgetState("y"), Issue::invalidBankedWidgetState("z"), Issue::occurrenceCount(app(" "), 0),
        Issue::occurrenceCount(folder("f"), 0)},
       Stage::completeProposal},
      {"within a page: unresolved strip, then each placement, then overlaps; pages in order",
       LayoutBuilder({4, 6}, 4)
           .apps({"a", "b", "c"})
           .folder("f", "F", {})
           .widget("w")
           .widget("v")
           .page("p1", {at(app("a"), 0, 0, 2, 1), at(widget("w"), 0, 0, 2, 2), at(app("ghost"), 5, 0)})
           .page("p2", {at(app("b"), 0, 0), at(app("b"), 0, 0)}, {app("c")})
           .dock({folder("f")})
           .bank({widget("v")})
           .bankedWidget("v", at(widget("v"), 0, 0, 2, 2))
           .bankedWidget("w", at(widget("w"), 0, 0, 2, 2)),
       {Issue::nonUnitGeometry("p1", app("a")), Issue::missingDefinition(app("ghost")),
        Issue::invalidGeometry("p1", app("ghost")), Issue::overlap("p1", app("a"), widget("w")),
        Issue::unsupportedContainer(app("c"), "unresolved"), Issue::overlap("p2", app("b"), app("b")),
        Issue::invalidBankedWidgetState("w"), Issue::occurrenceCount(app("b"), 2)}},
  });
}

}  // namespace
}  // namespace tessaloom::editor
