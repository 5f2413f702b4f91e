/*
 * Checks which cells a widget may start from on a 4 by 6 grid, and the refusals given when it
 * starts elsewhere. The helpers build two-page layouts in which "w1" and "w2" are known widgets
 * tied to the Weather app. The tests then go from the bare rule, to the rule plus a captured
 * position, to one placement, a whole layout and finally a move. Where a reference layout and a
 * judged layout are both passed, the reference comes first, so swapping them changes what is
 * tested.
 */
#include "TessaloomLayout/model/QualifiedWidgetAnchors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/plist/PlistCodec.h"
#include "test-support/ThrownError.h"

namespace tessaloom::model {
namespace {

using plist::Dictionary;
using plist::Value;
namespace QWA = QualifiedWidgetAnchors;

// Used both in the widget record and as the banked app's bundle identifier. That match is what
// puts "Weather" in a message; "w7", which has no record, is called plain "Widget".
constexpr const char* kWeather = "com.example.weather";

// A widget whose record names the weather app as its container.
PreservedItem weatherWidget(const std::string& id) {
  const Dictionary record{
      {"iconType", Value("custom")}, {"elementType", Value("widget")}, {"containerBundleIdentifier", Value(kWeather)}};
  // The stored size stays "small" for both widgets, yet w1 placed 4 wide and 2 high is described
  // as "4 × 2". The texts therefore take the span from the placement's cells and not from this
  // field.
  return PreservedItem{id, "small", Bytes(plist::writeBinary(Value(record)))};
}

// Cells are column, row, width, height, counted from zero: {0, 3, 4, 2} starts in the fourth row
// and covers the full width. The default origin is manual, which keeps the note about generated
// positions out of the expected messages.
Placement widgetAt(const std::string& id, CellRect cells, PlacementOrigin origin = PlacementOrigin::manualDraft) {
  return Placement{Item::widget(id), cells, origin};
}

// Two pages, "page-a" and "page-b"; the weather app is banked so that the widget's
// label resolves to "Weather".
Layout layoutWith(std::vector<Placement> pageA, std::vector<Placement> pageB, Grid grid = {4, 6}) {
  // Both records exist in each layout, whether or not the widget is placed, so a test can pass a
  // placement that no page holds.
  std::vector<PreservedItem> widgets = {weatherWidget("w1"), weatherWidget("w2")};
  // The display name is padded with blanks while the expected messages say "Weather on Home page",
  // so the label has to be trimmed on the way.
  std::vector<App> apps = {App{"weather", kWeather, " Weather\n", {}}};
  // Page index 0 shows up as "Home page 1" in the user's message and as "page-a" in the agent's
  // message; index 1 as "Home page 2" and "page-b".
  std::vector<Page> pages = {Page("page-a", PageVisibility::visible, std::move(pageA), {}),
                             Page("page-b", PageVisibility::visible, std::move(pageB), {})};
  return Layout(grid, 4, std::move(apps), {}, std::move(widgets), {}, std::move(pages), {}, {Item::app("weather")}, {},
                std::nullopt);
}

// --- The rule ---------------------------------------------------------------------

TEST(QualifiedWidgetAnchorsTest, RuleTable) {
  struct Case {
    CellRect cells;
    bool anchor;
  };
  // Accepted rows are even. Column 0 is accepted for each span listed on an even row, but column 2
  // only for 2 by 2: {2, 4, 2, 2} passes while {2, 2, 2, 4} and even the single cell {2, 0, 1, 1}
  // fail. The rule receives no grid, so it says nothing about fitting the page.
  const std::vector<Case> cases = {
      {{0, 0, 2, 2}, true},  {{2, 0, 2, 2}, true},  {{2, 4, 2, 2}, true},  {{1, 0, 2, 2}, false},
      {{0, 1, 2, 2}, false}, {{3, 2, 2, 2}, false}, {{0, 0, 4, 2}, true},  {{0, 2, 4, 2}, true},
      {{0, 4, 4, 2}, true},  {{0, 3, 4, 2}, false}, {{2, 0, 4, 2}, false}, {{0, 0, 4, 4}, true},
      {{0, 1, 4, 4}, false}, {{2, 0, 1, 1}, false}, {{0, 2, 1, 1}, true},  {{2, 2, 2, 4}, false},
  };
  for (const auto& c : cases) {
    const auto [col, row, w, h] = c.cells;
    EXPECT_EQ(QWA::isRuleAnchor(col, row, w, h), c.anchor) << col << "," << row << " " << w << "x" << h;
  }
}

TEST(QualifiedWidgetAnchorsTest, SupportedAnchorAllowsTheCapturedPosition) {
  // Both captured positions break the rule, w1 by an odd column and row and w2 by row 3, so only
  // the baseline can make them acceptable.
  const Layout baseline = layoutWith({widgetAt("w1", {1, 1, 2, 2})}, {widgetAt("w2", {0, 3, 4, 2})});
  // Column 2, row 0 satisfies the rule for a 2 by 2 span, so the unknown widget, the unknown page
  // and the null baseline do not matter.
  EXPECT_TRUE(QWA::isSupportedAnchor(2, 0, 2, 2, "w9", "nowhere", nullptr));
  EXPECT_FALSE(QWA::isSupportedAnchor(1, 1, 2, 2, "w1", "page-a", nullptr));
  EXPECT_TRUE(QWA::isSupportedAnchor(1, 1, 2, 2, "w1", "page-a", &baseline));
  EXPECT_TRUE(QWA::isSupportedAnchor(0, 3, 4, 2, "w2", "page-b", &baseline));
  // Another page, widget, span or position is not the captured one.
  EXPECT_FALSE(QWA::isSupportedAnchor(1, 1, 2, 2, "w1", "page-b", &baseline));
  EXPECT_FALSE(QWA::isSupportedAnchor(1, 1, 2, 2, "w2", "page-a", &baseline));
  EXPECT_FALSE(QWA::isSupportedAnchor(1, 1, 1, 1, "w1", "page-a", &baseline));
  EXPECT_FALSE(QWA::isSupportedAnchor(1, 3, 2, 2, "w1", "page-a", &baseline));
}

// --- Refusals ---------------------------------------------------------------------

TEST(QualifiedWidgetAnchorsTest, PlacementRefusalTable) {
  struct Case {
    const char* name;
    Grid grid;
    Placement placement;
    int64_t pageIndex;
    // No value covers accepted positions as well as inputs that are not judged here: apps, other
    // grids, spans that leave the grid and page indexes out of range.
    std::optional<WidgetAnchorRefusal> refusal;
  };
  // User texts count from 1 and agent texts from 0, so row 3 reads "row 4" in the first. The
  // listed rows are the even ones where the span still fits six rows: height 2 gives 0, 2, 4;
  // height 4 gives 0, 2, because 4 + 4 passes 6; height 6 gives only 0. In the huge case, adding 1
  // to INT64_MAX would overflow, and the answer must still be no refusal.
  const std::vector<Case> cases = {
      {"medium widget at row 3",
       {4, 6},
       widgetAt("w1", {0, 3, 4, 2}),
       0,
       WidgetAnchorRefusal(
           "Weather on Home page 1, row 4, column 1 starts at a position where Tessaloom can\u2019t place a widget. "
           "This 4 \u00D7 2 widget must start in row 1, 3, 5, column 1. Move it to a free supported position or use "
           "Undo.",
           "Widget w1 cannot start at zero-based row 3, column 0 on page page-a. A 4x2 widget must start at row 0, 2, "
           "4, column 0; it may also stay at its captured position (the draft accepts that, but Apply refuses an "
           "off-anchor widget) or go to the App Bank.")},
      {"large widget at row 1",
       {4, 6},
       widgetAt("w2", {0, 1, 4, 4}),
       1,
       WidgetAnchorRefusal(
           "Weather on Home page 2, row 2, column 1 starts at a position where Tessaloom can\u2019t place a widget. "
           "This 4 \u00D7 4 widget must start in row 1, 3, column 1. Move it to a free supported position or use "
           "Undo.",
           "Widget w2 cannot start at zero-based row 1, column 0 on page page-b. A 4x4 widget must start at row 0, 2, "
           "column 0; it may also stay at its captured position (the draft accepts that, but Apply refuses an "
           "off-anchor widget) or go to the App Bank.")},
      {"small widget at column 1",
       {4, 6},
       widgetAt("w1", {1, 1, 2, 2}),
       1,
       WidgetAnchorRefusal(
           "Weather on Home page 2, row 2, column 2 starts at a position where Tessaloom can\u2019t place a widget. "
           "This 2 \u00D7 2 widget must start in row 1, 3, 5, column 1 or 3. Move it to a free supported position "
           "or use Undo.",
           "Widget w1 cannot start at zero-based row 1, column 1 on page page-b. A 2x2 widget must start at row 0, 2, "
           "4, column 0 or 2; it may also stay at its captured position (the draft accepts that, but Apply refuses an "
           "off-anchor widget) or go to the App Bank.")},
      {"unlabelled widget",
       {4, 6},
       widgetAt("w7", {2, 0, 2, 6}),
       0,
       WidgetAnchorRefusal(
           "Widget on Home page 1, row 1, column 3 starts at a position where Tessaloom can\u2019t place a widget. "
           "This 2 \u00D7 6 widget must start in row 1, column 1. Move it to a free supported position or use Undo.",
           "Widget w7 cannot start at zero-based row 0, column 2 on page page-a. A 2x6 widget must start at row 0, "
           "column 0; it may also stay at its captured position (the draft accepts that, but Apply refuses an "
           "off-anchor widget) or go to the App Bank.")},
      {"small widget at column 1, row 0 refused", {4, 6}, widgetAt("w1", {1, 0, 2, 2}), 0, WidgetAnchorRefusal()},
      {"small widget at column 0, row 1 refused", {4, 6}, widgetAt("w1", {0, 1, 2, 2}), 0, WidgetAnchorRefusal()},
      {"small widget at column 2, row 4", {4, 6}, widgetAt("w1", {2, 4, 2, 2}), 0, std::nullopt},
      {"medium widget at row 4", {4, 6}, widgetAt("w1", {0, 4, 4, 2}), 0, std::nullopt},
      {"large widget at row 3 does not fit", {4, 6}, widgetAt("w1", {0, 3, 4, 4}), 0, std::nullopt},
      {"small widget past the right edge", {4, 6}, widgetAt("w1", {3, 0, 2, 2}), 0, std::nullopt},
      {"huge span", {4, 6}, widgetAt("w1", {1, 1, INT64_MAX, INT64_MAX}), 0, std::nullopt},
      {"5 x 6 grid", {5, 6}, widgetAt("w1", {1, 1, 2, 2}), 0, std::nullopt},
      {"4 x 5 grid", {4, 5}, widgetAt("w1", {1, 1, 2, 2}), 0, std::nullopt},
      {"app placement",
       {4, 6},
       Placement{Item::app("weather"), {1, 1, 1, 1}, PlacementOrigin::manualDraft},
       0,
       std::nullopt},
      {"page index past the end", {4, 6}, widgetAt("w1", {1, 1, 2, 2}), 2, std::nullopt},
      {"negative page index", {4, 6}, widgetAt("w1", {1, 1, 2, 2}), -1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pages stay empty because the placement is handed over separately. The layout supplies
    // the grid, the page's id and number, and the records behind the label.
    const Layout layout = layoutWith({}, {}, c.grid);
    const auto refusal = QWA::placementRefusal(layout, layout, c.pageIndex, c.placement);
    // Stops the test on a mismatch, so that below a present refusal implies a present expectation
    // and both can be dereferenced.
    ASSERT_EQ(refusal.has_value(), c.refusal.has_value());
    // A default-made expected refusal only asks that one is given.
    if (refusal && !c.refusal->message.empty()) {
      EXPECT_EQ(*refusal, *c.refusal);
      // The exception text is the user's message, not the agent's.
      EXPECT_STREQ(refusal->what(), c.refusal->message.c_str());
    }
  }
}

TEST(QualifiedWidgetAnchorsTest, NoteForPositionsDerivedFromOrder) {
  // Row 3 is odd, so the placement is refused; the note can only be seen on a refusal.
  const Placement derived = widgetAt("w1", {0, 3, 4, 2}, PlacementOrigin::orderBasedDraft);
  const Layout reference = layoutWith({derived}, {});
  const std::string note = " The position is generated from returned order, not measured on the iPhone.";
  // True only if the note directly follows "use Undo." at the very end; a missing refusal counts
  // as false.
  const auto endsWithNote = [&](const std::optional<WidgetAnchorRefusal>& r) {
    return r && r->message.size() > note.size() && r->message.ends_with(note) &&
           r->message.ends_with("use Undo." + note);
  };
  EXPECT_TRUE(endsWithNote(QWA::placementRefusal(reference, reference, 0, derived)));
  // A manual position, another reference position or another page id: no note.
  const Placement manual = widgetAt("w1", {0, 3, 4, 2}, PlacementOrigin::manualDraft);
  // The reference still holds the derived placement at the same cells. Only the origin of the
  // judged placement differs, and that alone drops the note.
  const auto manualRefusal = QWA::placementRefusal(reference, layoutWith({manual}, {}), 0, manual);
  ASSERT_TRUE(manualRefusal);
  EXPECT_TRUE(manualRefusal->message.ends_with("use Undo."));
  // As the reference, this has w1 on the same page but at row 1, while the judged placement is at
  // row 3.
  const Layout elsewhere = layoutWith({widgetAt("w1", {0, 1, 4, 2}, PlacementOrigin::orderBasedDraft)}, {});
  EXPECT_FALSE(endsWithNote(QWA::placementRefusal(elsewhere, reference, 0, derived)));
  // Index 0 is looked up in the judged layout and gives page-a, whereas this reference has w1 on
  // page-b.
  const Layout otherPage = layoutWith({}, {derived});
  EXPECT_FALSE(endsWithNote(QWA::placementRefusal(otherPage, reference, 0, derived)));
  // The agent message never carries the note.
  EXPECT_TRUE(QWA::placementRefusal(reference, reference, 0, derived)->agentMessage.ends_with("go to the App Bank."));
}

TEST(QualifiedWidgetAnchorsTest, ValidateAnchorsThrowsTheFirstRefusal) {
  // On page-a, w1 meets the rule and the app on odd row 1 is not a widget, so both pass. On
  // page-b, w2 on row 1 comes first and w1 in column 1 second, so the error must be about w2.
  const Layout layout = layoutWith({widgetAt("w1", {2, 0, 2, 2}), Placement{Item::app("x"), {0, 1, 1, 1}, {}}},
                                   {widgetAt("w2", {0, 1, 4, 2}), widgetAt("w1", {1, 0, 2, 2})});
  // The captured position is not exempt: the layout is its own reference here.
  const auto refusal = testing::thrownError<WidgetAnchorRefusal>([&] { QWA::validateAnchors(layout, layout); });
  ASSERT_TRUE(refusal) << "no refusal";
  EXPECT_EQ(*refusal, *QWA::placementRefusal(layout, layout, 1, layout.pages[1].placements[0]));
  // The reference contains off-rule widgets, but only the second layout is judged, and its widget
  // at column 2, row 4 is fine.
  EXPECT_NO_THROW(QWA::validateAnchors(layout, layoutWith({widgetAt("w1", {2, 4, 2, 2})}, {})));
  // The position is odd both ways, yet a 5 by 6 grid is outside the rule.
  EXPECT_NO_THROW(QWA::validateAnchors(layout, layoutWith({widgetAt("w1", {1, 1, 2, 2})}, {}, {5, 6})));
}

// --- Moves ------------------------------------------------------------------------

TEST(QualifiedWidgetAnchorsTest, RefusalForPlacingTable) {
  // w1 starts on a rule position and w2 on odd row 3, so w2 can show that staying put is allowed
  // even without an original layout.
  const Layout current = layoutWith({widgetAt("w1", {0, 0, 2, 2})}, {widgetAt("w2", {0, 3, 4, 2})});
  const Layout originalWithW1There = layoutWith({}, {widgetAt("w1", {1, 1, 2, 2})});
  const std::string weatherMessage =
      "Weather on Home page 2, row 2, column 2 starts at a position where Tessaloom can\u2019t place a widget. This "
      "2 \u00D7 2 widget must start in row 1, 3, 5, column 1 or 3. Move it to a free supported position or use Undo.";
  struct Case {
    const char* name;
    std::string widget;
    std::string page;
    CellRect cells;
    const Layout* layout;
    // May be null. When present, a widget may also return to the position it had there.
    const Layout* original;
    std::optional<std::string> message;
  };
  // The cases hold pointers to the layouts, so each layout must be a named object that outlives
  // the loop.
  const Layout fiveBySix = layoutWith({widgetAt("w1", {0, 0, 2, 2})}, {}, {5, 6});
  const std::vector<Case> cases = {
      {"move to column 1, row 1 of page 2", "w1", "page-b", {1, 1, 2, 2}, &current, nullptr, weatherMessage},
      {"same move where the original had it",
       "w1",
       "page-b",
       {1, 1, 2, 2},
       &current,
       &originalWithW1There,
       std::nullopt},
      {"staying at its current off-rule position", "w2", "page-b", {0, 3, 4, 2}, &current, nullptr, std::nullopt},
      {"to a rule anchor", "w1", "page-b", {2, 2, 2, 2}, &current, nullptr, std::nullopt},
      {"past the grid edge", "w1", "page-b", {3, 1, 2, 2}, &current, nullptr, std::nullopt},
      {"unknown widget", "w9", "page-b", {1, 1, 2, 2}, &current, nullptr, std::nullopt},
      {"unknown page", "w1", "page-z", {1, 1, 2, 2}, &current, nullptr, std::nullopt},
      {"5 x 6 grid", "w1", "page-b", {1, 1, 2, 2}, &fiveBySix, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [col, row, w, h] = c.cells;
    const auto refusal = QWA::refusalForPlacing(c.widget, c.page, col, row, w, h, *c.layout, c.original);
    ASSERT_EQ(refusal.has_value(), c.message.has_value());
    if (refusal) {
      EXPECT_EQ(refusal->message, *c.message);
    }
  }
}

TEST(QualifiedWidgetAnchorsTest, RefusalForPlacingAWidgetFromTheBank) {
  Layout layout = layoutWith({}, {});
  layout.bank.edit().push_back(Item::widget("w1"));
  // w1 is on no page; its span and last cells are kept beside the bank. Placing it from there at
  // row 1 must be refused just like a move between pages.
  layout.bankedWidgetPlacements.edit()["w1"] = widgetAt("w1", {0, 0, 2, 2}, PlacementOrigin::orderBasedDraft);
  const auto refusal = QWA::refusalForPlacing("w1", "page-a", 0, 1, 2, 2, layout, nullptr);
  ASSERT_TRUE(refusal);
  // Only the opening is compared, which pins the label, the page number and the one-based row and
  // column.
  EXPECT_TRUE(refusal->message.starts_with("Weather on Home page 1, row 2, column 1 "));
  EXPECT_TRUE(
      refusal->agentMessage.starts_with("Widget w1 cannot start at zero-based row 1, column 0 on page page-a."));
}

}  // namespace
}  // namespace tessaloom::model
