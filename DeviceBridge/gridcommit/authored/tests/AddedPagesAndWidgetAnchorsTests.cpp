/*
 * Runs two validators on small hand-built layouts and compares the sentence each raises with the
 * expected one. The first validator looks at pages that the draft names but the baseline does not;
 * the second looks at the pins of widgets, which it reaches through the page identifiers in the
 * modern payload. Both read an expected state whose first list is the Dock, so draft page n is
 * found at position n + 1. The cases share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/gridcommit/authored/added_pages_and_widget_anchors.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/state/app_identities.h"

namespace tessaloom::gridcommit {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;
using tests::errorOf;
using tests::state;

// What errorOf returns when the call raises nothing, so accepted and refused cases can share one
// outcome column.
constexpr const char* ACCEPTED = "(accepted)";

Value app(const char* id) { return Value(Dictionary{{"displayIdentifier", Value(id)}}); }

// The size is a Value rather than a string because gridSize may also be a dictionary of rows and
// columns.
Value widget(const char* id, Value size) {
  return Value(Dictionary{{"iconType", Value("custom")}, {"displayIdentifier", Value(id)}, {"gridSize", size}});
}

Value ids(std::vector<const char*> names) {
  Array out;
  for (const char* name : names) out.emplace_back(name);
  return Value(std::move(out));
}

// Added pages: the baseline had pages "p0" and "p1"; the draft keeps "p0" and adds "new"
// as its second page, whose contents each case gives.
TEST(OrdinaryAuthoredAddedPages, AnAddedPageMustHoldAnAppAFolderOrAKnownWidget) {
  const Value folder(Dictionary{{"listType", Value("folder")}, {"iconLists", Value(Array{})}});
  // The display identifier alone would make this an app. The integer bundle identifier must raise
  // its own sentence instead of letting the record count as content or be skipped as unknown.
  const Value badBundle(Dictionary{{"displayIdentifier", Value("a.b")}, {"bundleIdentifier", Value::integer(1)}});
  struct Case {
    const char* name;
    Array page;
    std::string outcome;
  };
  // One app, folder or widget of known size is enough, even beside false padding, and a folder
  // counts although it has no child pages. Padding, plain strings, records of another icon type
  // and widgets of unknown size add nothing, so a page holding only those is reported as empty.
  const std::vector<Case> cases = {
      {"an app", {Value(false), app("a.b")}, ACCEPTED},
      {"an empty folder", {folder}, ACCEPTED},
      {"a small widget", {widget("w", Value("small"))}, ACCEPTED},
      {"a large widget", {widget("w", Value("large"))}, ACCEPTED},
      {"nothing", {}, detail::EMPTY_ADDED_PAGE_MESSAGE},
      {"only padding", {Value(false), Value(false)}, detail::EMPTY_ADDED_PAGE_MESSAGE},
      {"a widget of unknown size", {widget("w", Value("huge"))}, detail::EMPTY_ADDED_PAGE_MESSAGE},
      {"an opaque record",
       {Value("opaque"), Value(Dictionary{{"iconType", Value("web")}})},
       detail::EMPTY_ADDED_PAGE_MESSAGE},
      {"an app with a bad bundle identifier", {badBundle}, detail::INVALID_DIRECT_APP_BUNDLE_IDENTIFIER_MESSAGE},
  };
  for (const Case& c : cases) {
    // The empty list is the Dock and "kept" fills "p0". The page under test is therefore the third
    // list, which matches "new", the second draft ID.
    const Value expected = state({{}, {app("kept")}, c.page});
    EXPECT_EQ(errorOf([&] {
                detail::validate_ordinary_authored_added_pages(Value(Array{}), expected, ids({"p0", "p1"}),
                                                               ids({"p0", "new"}));
              }),
              c.outcome)
        << c.name;
  }
}

TEST(OrdinaryAuthoredAddedPages, KnownPagesAreNotReadAndMissingPagesAreEmpty) {
  // Every draft page is a baseline page: an empty page passes unread.
  const Value emptyPages = state({{}, {}, {}});
  // The draft lists the same IDs in reverse order, so this also shows that membership in the
  // baseline decides what is added, not position.
  EXPECT_EQ(errorOf([&] {
              detail::validate_ordinary_authored_added_pages(Value(Array{}), emptyPages, ids({"p0", "p1"}),
                                                             ids({"p1", "p0"}));
            }),
            ACCEPTED);
  // A draft naming more pages than the target has: the added one has nothing on it.
  const Value onePage = state({{}, {app("a.b")}});
  // "new" is draft page 1 and would be list 2 of the state, but the state has only lists 0 and 1.
  // The lookup must treat that as an empty page and not read past the end.
  EXPECT_EQ(errorOf([&] {
              detail::validate_ordinary_authored_added_pages(Value(Array{}), onePage, ids({"p0"}), ids({"p0", "new"}));
            }),
            detail::EMPTY_ADDED_PAGE_MESSAGE);
  // Baseline page IDs that cannot be read as a set of page IDs are refused, never a crash:
  // the request's profile is outside input, checked in full only later.
  for (const Value& badBaseline :
       {Value(Array{Value("p0"), Value(Array{})}), Value(Array{Value(Dictionary{}), Value("p0")}), Value(false),
        Value::integer(3), Value("p0"), Value(Dictionary{{"p0", Value("p0")}})}) {
    // The draft adds no page, so the refusal can come only from reading the baseline. Two of the
    // values hold a valid "p0" next to a bad entry: finding the draft's ID is not enough, the
    // whole list has to be readable.
    EXPECT_EQ(errorOf([&] {
                detail::validate_ordinary_authored_added_pages(Value(Array{}), onePage, badBaseline, ids({"p0"}));
              }),
              "The baseline page identities are invalid.");
  }
}

// Widget anchors on the 6-by-4 grid: one widget of the given size on the first page,
// pinned at `cell`.
std::string anchorOutcome(const char* size, Value cell) {
  const Value expected = state({{}, {app("a.b"), widget("w", Value(size))}, {app("c.d")}});
  // Only "U0" has a page detail. The second page holds just an app and needs none, so the outcome
  // depends on the pin of "w" alone.
  const Value modern(Dictionary{
      {"listUniqueIdentifiers", ids({"U0", "U1"})},
      {"listMetadata",
       Value(Dictionary{{"U0", Value(Dictionary{{"fixedLocations", Value(Dictionary{{"w", std::move(cell)}})}})}})},
  });
  return errorOf([&] { detail::validate_ordinary_authored_widget_anchors(expected, modern, ids({"p0", "p1"}), 6, 4); });
}

// A cell number is row * 4 + column. The row must be even; a small widget may start in column 0 or
// 2, a medium or large one only in column 0. Cell 10 is row 2, column 2, which suits a small
// widget, while cell 12 is row 3, column 0 and fails on its row.
TEST(OrdinaryAuthoredWidgetAnchors, AnchorsSitOnEvenRowsAndAlignedColumns) {
  struct Case {
    const char* size;
    Value cell;
    std::string outcome;
  };
  // Two sentences are kept apart. A pin that is not an integer from 0 to 23 is invalid, even when
  // it is false or 0.0 and would convert to cell 0; an integer inside the grid but on a wrong row
  // or column is misaligned.
  const std::vector<Case> cases = {
      {"small", Value::integer(0), ACCEPTED},
      {"small", Value::integer(2), ACCEPTED},
      {"small", Value::integer(8), ACCEPTED},
      {"small", Value::integer(10), ACCEPTED},
      {"small", Value::integer(16), ACCEPTED},
      {"small", Value::integer(22), detail::WIDGET_ANCHOR_ALIGNMENT_MESSAGE},  // row 5
      {"small", Value::integer(1), detail::WIDGET_ANCHOR_ALIGNMENT_MESSAGE},
      {"small", Value::integer(4), detail::WIDGET_ANCHOR_ALIGNMENT_MESSAGE},
      {"small", Value::integer(5), detail::WIDGET_ANCHOR_ALIGNMENT_MESSAGE},  // the row fails first
      {"medium", Value::integer(0), ACCEPTED},
      {"medium", Value::integer(8), ACCEPTED},
      {"medium", Value::integer(16), ACCEPTED},
      {"medium", Value::integer(2), detail::WIDGET_ANCHOR_ALIGNMENT_MESSAGE},
      {"large", Value::integer(16), ACCEPTED},  // too low for its height: refused by a later check
      {"large", Value::integer(2), detail::WIDGET_ANCHOR_ALIGNMENT_MESSAGE},
      {"large", Value::integer(12), detail::WIDGET_ANCHOR_ALIGNMENT_MESSAGE},
      {"small", Value::integer(24), detail::WIDGET_INVALID_ANCHOR_MESSAGE},
      {"small", Value::integer(-1), detail::WIDGET_INVALID_ANCHOR_MESSAGE},
      {"small", Value(true), detail::WIDGET_INVALID_ANCHOR_MESSAGE},
      {"small", Value(false), detail::WIDGET_INVALID_ANCHOR_MESSAGE},
      {"small", Value::real(0.0), detail::WIDGET_INVALID_ANCHOR_MESSAGE},
      {"small", Value("0"), detail::WIDGET_INVALID_ANCHOR_MESSAGE},
      {"small", Value::unsignedInteger(UINT64_MAX), detail::WIDGET_INVALID_ANCHOR_MESSAGE},
  };
  for (size_t n = 0; n < cases.size(); ++n) {
    EXPECT_EQ(anchorOutcome(cases[n].size, cases[n].cell), cases[n].outcome) << "case " << n;
  }
}

TEST(OrdinaryAuthoredWidgetAnchors, PagesWithWidgetsNeedTheirOwnPinMap) {
  const Value w = widget("w", Value("medium"));
  const Value rowsAndColumns(Dictionary{{"rows", Value::integer(2)}, {"columns", Value::integer(4)}});
  const Value byDimensions = widget("w", rowsAndColumns);
  const Value unknown = widget("w", Value("huge"));
  // Takes any Value, so a case can also put something other than a dictionary under
  // fixedLocations.
  const auto detailWith = [](Value pins) { return Value(Dictionary{{"fixedLocations", std::move(pins)}}); };
  // Cell 8 is row 2, column 0, a valid place for a widget four columns wide, so the alignment rule
  // stays out of these cases.
  const Value pinned = detailWith(Value(Dictionary{{"w", Value::integer(8)}}));
  struct Case {
    const char* name;
    Array page;
    Dictionary metadata;
    std::string outcome;
  };
  // The page under test is the second one, so its detail must be under "U1"; a pin for "w" under
  // "U0" does not help it. Without a usable pin map the page has no anchors, whereas a map that
  // lacks the widget gives the invalid anchor sentence. A widget of unknown size asks for no pin.
  const std::vector<Case> cases = {
      {"no widgets, no metadata", {app("a.b")}, {}, ACCEPTED},
      {"only a widget of unknown size", {unknown}, {}, ACCEPTED},
      {"pinned", {w}, {{"U1", pinned}}, ACCEPTED},
      {"pinned, the size given by rows and columns", {byDimensions}, {{"U1", pinned}}, ACCEPTED},
      {"no page detail", {w}, {{"U0", pinned}}, detail::WIDGET_NO_ANCHOR_MESSAGE},
      {"a detail that is not a dictionary", {w}, {{"U1", Value(Array{})}}, detail::WIDGET_NO_ANCHOR_MESSAGE},
      {"no fixedLocations", {w}, {{"U1", Value(Dictionary{})}}, detail::WIDGET_NO_ANCHOR_MESSAGE},
      {"fixedLocations not a dictionary", {w}, {{"U1", detailWith(Value(Array{}))}}, detail::WIDGET_NO_ANCHOR_MESSAGE},
      {"the widget missing from the pins",
       {w},
       {{"U1", detailWith(Value(Dictionary{{"x", Value::integer(0)}}))}},
       detail::WIDGET_INVALID_ANCHOR_MESSAGE},
  };
  for (const Case& c : cases) {
    const Value expected = state({{}, {app("first")}, c.page});
    const Value modern(Dictionary{{"listUniqueIdentifiers", ids({"U0", "U1"})}, {"listMetadata", Value(c.metadata)}});
    EXPECT_EQ(errorOf([&] {
                detail::validate_ordinary_authored_widget_anchors(expected, modern, ids({"p0", "p1"}), 6, 4);
              }),
              c.outcome)
        << c.name;
  }
}

// Neither page holds a widget, so these refusals cannot come from a pin. The bindings and the grid
// size have to be checked even when there is nothing to anchor.
TEST(OrdinaryAuthoredWidgetAnchors, RequiresTheReviewedGridAndPageBindings) {
  const Value expected = state({{}, {app("a.b")}, {app("c.d")}});
  struct Case {
    const char* name;
    Dictionary modern;
    Value draft;
    int64_t rows;
    int64_t columns;
  };
  const Value metadata{Dictionary{}};
  // Page identifiers, draft IDs and the pages of the state must agree in number. In the case that
  // is one identifier short, the identifiers and the draft agree at one each, but the state has
  // two pages, so comparing the two lists with each other would not be enough.
  const std::vector<Case> cases = {
      {"no page identifiers", {{"listMetadata", metadata}}, ids({"p0", "p1"}), 6, 4},
      {"page identifiers not a list",
       {{"listUniqueIdentifiers", Value("U0")}, {"listMetadata", metadata}},
       ids({"p0", "p1"}),
       6,
       4},
      {"one page identifier short",
       {{"listUniqueIdentifiers", ids({"U0"})}, {"listMetadata", metadata}},
       ids({"p0"}),
       6,
       4},
      {"metadata not a dictionary",
       {{"listUniqueIdentifiers", ids({"U0", "U1"})}, {"listMetadata", Value(Array{})}},
       ids({"p0", "p1"}),
       6,
       4},
      {"no metadata", {{"listUniqueIdentifiers", ids({"U0", "U1"})}}, ids({"p0", "p1"}), 6, 4},
      {"draft page count differs",
       {{"listUniqueIdentifiers", ids({"U0", "U1"})}, {"listMetadata", metadata}},
       ids({"p0"}),
       6,
       4},
      {"five rows",
       {{"listUniqueIdentifiers", ids({"U0", "U1"})}, {"listMetadata", metadata}},
       ids({"p0", "p1"}),
       5,
       4},
      {"three columns",
       {{"listUniqueIdentifiers", ids({"U0", "U1"})}, {"listMetadata", metadata}},
       ids({"p0", "p1"}),
       6,
       3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] {
                detail::validate_ordinary_authored_widget_anchors(expected, Value(c.modern), c.draft, c.rows,
                                                                  c.columns);
              }),
              detail::WIDGET_GRID_BINDINGS_MESSAGE)
        << c.name;
  }
}

}  // namespace
}  // namespace tessaloom::gridcommit
