/*
 * Checks how a phone's Home Screen state becomes a map from app identifier to page ID and grid
 * cell. The first test drives the cell search alone, with the cursor, occupied set, footprint and
 * grid size given directly. The others build whole states through the record helpers and run the
 * pin builder over them, comparing either the resulting map or the error text. List 0 of a state
 * is the Dock and later lists are pages, so page IDs are matched to the lists after the first.
 * Packing state starts afresh on each page, while an app may be pinned once across all pages.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/authored/source_control_pins.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/state/structural_identities.h"

namespace tessaloom::gridcommit {
namespace {

using detail::PackedCell;
using detail::SourcePin;
using detail::SourcePins;
using tests::errorOf;
using tests::state;

using plist::Array;
using plist::Dictionary;
using plist::Value;

// The extremes are used as row counts and cursors, to check that rows times columns is tested for
// overflow before any cell is computed.
constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
constexpr int64_t MIN = std::numeric_limits<int64_t>::min();

// An app record as the phone returns it.
Value app(const std::string& id) {
  return Value(Dictionary{{"displayIdentifier", Value(id)},
                          {"bundleIdentifier", Value(id)},
                          {"displayName", Value(id)},
                          {"bundleVersion", Value("1.0")}});
}

// The size is a Value rather than a string so that tests can also pass a dictionary or an unknown
// name.
Value widget(Value size) {
  return Value(Dictionary{{"iconType", Value("custom")}, {"displayIdentifier", Value("widget")}, {"gridSize", size}});
}

// The single inner list is empty: a folder takes one cell whatever it holds, and the apps inside
// it get no pin.
Value folder() {
  return Value(Dictionary{
      {"listType", Value("folder")}, {"displayName", Value("Tools")}, {"iconLists", Value(Array{Value(Array{})})}});
}

Value record(Dictionary fields) { return Value(std::move(fields)); }

// Page IDs count from zero, so the first list after the Dock is "page-0".
Array pageIDs(size_t count) {
  Array ids;
  for (size_t page = 0; page < count; ++page) ids.push_back(Value("page-" + std::to_string(page)));
  return ids;
}

// The state must hold at least the Dock list. The Dock has no page ID, so three lists give two
// IDs; an empty state would make the unsigned subtraction wrap.
SourcePins pinsOf(const Value& expected, int64_t rows = 6, int64_t columns = 4) {
  return detail::normalized_source_control_pins(expected, pageIDs(expected.asArray()->size() - 1), rows, columns);
}

// Identifiers run from prefix plus 0, so apps("x.", 24) fills a 6 x 4 grid exactly with x.0 to
// x.23.
Array apps(const std::string& prefix, int count) {
  Array page;
  for (int at = 0; at < count; ++at) page.push_back(app(prefix + std::to_string(at)));
  return page;
}

TEST(FirstFreePackedCell, PlacesTheFootprintAtTheFirstCellThatFits) {
  struct Case {
    const char* name;
    // Cells are numbered row by row from 0, so on a grid of 4 columns cell 5 is row 1, column 1.
    int64_t cursor;
    std::set<int64_t> occupied;
    int64_t width, height, rows, columns;
    // Holds the cell found, or no value, followed by the cursor for the next search. After a hit
    // that cursor is one past the top-left cell, even for a wide footprint: a 2x2 at cell 4 gives
    // 5, not 6.
    PackedCell result;
    std::set<int64_t> after;
  };
  // With cell 5 taken, a 2x2 fails at 0 (0, 1, 4, 5) and at 1 (1, 2, 5, 6) and lands on 2 (2, 3,
  // 6, 7). A failed search moves the cursor to the cell count, 24 here, unless it was already
  // there or beyond. When rows times columns overflows there is no usable count, so the cursor
  // comes back as it was. The MAX by MAX footprint must be refused by its size, since trying the
  // cells of that grid one by one would not finish.
  const std::vector<Case> cases{
      {"empty grid", 0, {}, 1, 1, 6, 4, {0, 1}, {0}},
      {"cursor past occupied cells", 1, {0, 1, 4, 5}, 1, 1, 6, 4, {2, 3}, {0, 1, 2, 4, 5}},
      {"a free cell behind the cursor stays free", 8, {}, 1, 1, 6, 4, {8, 9}, {8}},
      {"2x2 in the last column moves to the next row", 3, {}, 2, 2, 6, 4, {4, 5}, {4, 5, 8, 9}},
      {"2x2 clear of a lower occupied cell", 0, {5}, 2, 2, 6, 4, {2, 3}, {2, 3, 5, 6, 7}},
      {"4x4 in the last rows that fit",
       8,
       {},
       4,
       4,
       6,
       4,
       {8, 9},
       {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
      {"cursor at the cell count", 24, {}, 1, 1, 6, 4, {std::nullopt, 24}, {}},
      {"cursor beyond the cell count", 30, {3}, 1, 1, 6, 4, {std::nullopt, 30}, {3}},
      {"wider than the grid", 0, {}, 5, 1, 6, 4, {std::nullopt, 24}, {}},
      {"taller than the grid", 0, {}, 1, 7, 6, 4, {std::nullopt, 24}, {}},
      {"2x2 with no room left in the last row", 20, {}, 2, 2, 6, 4, {std::nullopt, 24}, {}},
      {"every cell occupied", 0, {0, 1, 2, 3}, 1, 1, 1, 4, {std::nullopt, 4}, {0, 1, 2, 3}},
      {"negative cursor searches from cell 0", -5, {}, 1, 1, 6, 4, {0, 1}, {0}},
      {"no columns", 0, {}, 1, 1, 6, 0, {std::nullopt, 0}, {}},
      {"negative grid", -3, {}, 1, 1, -6, 4, {std::nullopt, -3}, {}},
      {"cell count overflows", 5, {}, 1, 1, MAX, 2, {std::nullopt, 5}, {}},
      {"negative cell count overflows", 5, {}, 1, 1, MIN, 2, {std::nullopt, 5}, {}},
      {"last cell of the largest grid", MAX - 1, {}, 1, 1, MAX, 1, {MAX - 1, MAX}, {MAX - 1}},
      {"huge footprint on the largest grid", 0, {}, MAX, MAX, MAX, 1, {std::nullopt, MAX}, {}},
  };
  for (const Case& c : cases) {
    // The search adds the placed footprint to this set, so the test works on a copy of the table's
    // set.
    std::set<int64_t> occupied = c.occupied;
    EXPECT_EQ(detail::first_free_packed_cell(c.cursor, occupied, c.width, c.height, c.rows, c.columns), c.result)
        << c.name;
    // Where no cell is found, the set must come back unchanged, or a refused item would block
    // cells for later ones.
    EXPECT_EQ(occupied, c.after) << c.name;
  }
}

// A small widget, apps A and B, padding, app C, a medium widget and app D on a 6 x 4 grid.
TEST(NormalizedSourceControlPins, PacksAfterEachPlacedCellNotAfterTheFootprint) {
  // The small widget at cell 0 takes 0, 1, 4 and 5 and leaves the cursor at 1. A and B go to 2 and
  // 3, the padding is skipped, and C passes 4 and 5 to reach 6. The medium widget cannot start at
  // 7 in the last column, so it takes 8 to 15, and D lands on 16. Cell 7 stays empty because the
  // cursor does not go back.
  const Value expected = state({{app("D.dock")},
                                {widget(Value("small")), app("A.app"), app("B.app"), Value(false), app("C.app"),
                                 widget(Value("medium")), app("D.app")}});
  const SourcePins expectedPins{
      {"A.app", {"page-0", 2}}, {"B.app", {"page-0", 3}}, {"C.app", {"page-0", 6}}, {"D.app", {"page-0", 16}}};
  EXPECT_EQ(pinsOf(expected), expectedPins);
}

TEST(NormalizedSourceControlPins, PinsOnlyDirectAppsAndSkipsWhatTakesNoCell) {
  const Value unknownIcon = record({{"iconType", Value("bookmark")}, {"displayIdentifier", Value("web.clip")}});
  // A record with no icon type counts as an app when it carries a further app field, as the
  // modification date in bareApp does. An identifier alone is not enough, so this one takes no
  // cell.
  const Value bareWithoutAppField = record({{"displayIdentifier", Value("bare.record")}});
  const Value bareApp = record({{"displayIdentifier", Value("bare.app")}, {"iconModDate", Value::date(0)}});
  const Value noSize = record({{"iconType", Value("custom")}, {"displayIdentifier", Value("w")}});
  const Value otherList = record({{"listType", Value("stack")}});
  struct Case {
    const char* name;
    std::vector<Array> lists;
    SourcePins pins;
  };
  // A following x.a shows whether the item before it took a cell: pin 0 means it did not, pin 1
  // means it did. In the Dock case the list holds a true value that would be refused on a page,
  // and an app that is also on page-0, yet neither causes an error.
  const std::vector<Case> cases{
      {"no Home pages", {{app("x.dock")}}, {}},
      {"pages without apps", {{}, {folder(), widget(Value("small"))}, {Value(false)}}, {}},
      {"padding only", {{}, {Value(false), Value(false), Value(false)}}, {}},
      {"padding moves nothing",
       {{}, {app("x.a"), Value(false), Value(false), app("x.b")}},
       {{"x.a", {"page-0", 0}}, {"x.b", {"page-0", 1}}}},
      {"unknown widget size", {{}, {widget(Value("huge")), app("x.a")}}, {{"x.a", {"page-0", 0}}}},
      {"widget without a size", {{}, {noSize, app("x.a")}}, {{"x.a", {"page-0", 0}}}},
      {"folder takes a cell without a pin", {{}, {folder(), app("x.a")}}, {{"x.a", {"page-0", 1}}}},
      {"other records take no cell", {{}, {unknownIcon, otherList, app("x.a")}}, {{"x.a", {"page-0", 0}}}},
      {"bare record without an app field", {{}, {bareWithoutAppField, app("x.a")}}, {{"x.a", {"page-0", 0}}}},
      {"bare record with an app field",
       {{}, {bareApp, app("x.a")}},
       {{"bare.app", {"page-0", 0}}, {"x.a", {"page-0", 1}}}},
      {"explicit app type",
       {{}, {record({{"iconType", Value("app")}, {"displayIdentifier", Value("x.t")}})}},
       {{"x.t", {"page-0", 0}}}},
      {"each page starts empty",
       {{}, {widget(Value("small")), app("x.a")}, {app("x.b")}},
       {{"x.a", {"page-0", 2}}, {"x.b", {"page-1", 0}}}},
      {"the Dock is not read", {{app("x.a"), Value(true)}, {app("x.a")}}, {{"x.a", {"page-0", 0}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(pinsOf(state(c.lists)), c.pins) << c.name;
}

// Many of these inputs break one rule, and the rest break two to fix which error comes first.
TEST(NormalizedSourceControlPins, RefusesRecordsItCannotPack) {
  auto typed = [](Value listType, Value iconType) {
    return record({{"listType", std::move(listType)}, {"iconType", std::move(iconType)}});
  };
  const Value folderApp = typed(Value("folder"), Value("app"));
  const Value folderWidget = typed(Value("folder"), Value("custom"));
  const Value listedWidget = typed(Value("stack"), Value("custom"));
  // Both a non-text list type and a list type next to a widget's icon type. The malformed type has
  // to be reported ahead of the ambiguity.
  const Value numberedWidget = typed(Value::integer(1), Value("custom"));
  const Value numberedIcon = record({{"iconType", Value::integer(1)}, {"displayIdentifier", Value("x.a")}});
  const Value gridDictionary = widget(Value(Dictionary{{"rows", Value::integer(2)}, {"columns", Value::integer(2)}}));
  const Value listedApp =
      record({{"iconType", Value("app")}, {"listType", Value("stack")}, {"displayIdentifier", Value("x.a")}});
  const Value numberedApp = record({{"iconType", Value("app")}, {"displayIdentifier", Value::integer(7)}});
  // The 24 apps fill the page, so the repeated x.0 has no cell. The grid error is expected, which
  // means a cell is sought before the identifier is checked for repeats.
  Array fullPageWithRepeat = apps("x.", 24);
  fullPageWithRepeat.push_back(app("x.0"));
  struct Case {
    const char* name;
    std::vector<Array> lists;
    std::string message;
  };
  const std::vector<Case> cases{
      {"true", {{}, {Value(true)}}, detail::SOURCE_PIN_LEAF_MESSAGE},
      {"text", {{}, {app("x.a"), Value("x.b")}}, detail::SOURCE_PIN_LEAF_MESSAGE},
      {"numeric list type before ambiguity", {{}, {numberedWidget}}, detail::SOURCE_RECORD_MALFORMED_MESSAGE},
      {"numeric icon type", {{}, {numberedIcon}}, detail::SOURCE_RECORD_MALFORMED_MESSAGE},
      {"folder typed as an app", {{}, {folderApp}}, detail::SOURCE_RECORD_AMBIGUOUS_MESSAGE},
      {"folder typed as a widget", {{}, {folderWidget}}, detail::SOURCE_RECORD_AMBIGUOUS_MESSAGE},
      {"widget with a list type", {{}, {listedWidget}}, detail::SOURCE_RECORD_AMBIGUOUS_MESSAGE},
      {"grid size as rows and columns", {{}, {gridDictionary}}, detail::SOURCE_WIDGET_FOOTPRINT_MESSAGE},
      {"app with a list type", {{}, {listedApp}}, detail::SOURCE_APP_PIN_INVALID_MESSAGE},
      {"app identifier refused as it stands", {{}, {numberedApp}}, detail::DIRECT_APP_INVALID_IDENTIFIER_MESSAGE},
      {"25 apps", {{}, apps("x.", 25)}, detail::SOURCE_PAGE_GRID_MESSAGE},
      {"two large widgets", {{}, {widget(Value("large")), widget(Value("large"))}}, detail::SOURCE_PAGE_GRID_MESSAGE},
      {"folder past the last cell",
       {{},
        [] {
          Array page = apps("x.", 24);
          page.push_back(folder());
          return page;
        }()},
       detail::SOURCE_PAGE_GRID_MESSAGE},
      {"repeat that no longer fits", {{}, fullPageWithRepeat}, detail::SOURCE_PAGE_GRID_MESSAGE},
      {"repeat on one page", {{}, {app("x.a"), app("x.a")}}, detail::SOURCE_APP_PIN_AMBIGUOUS_MESSAGE},
      {"repeat on two pages", {{}, {app("x.a")}, {app("x.a")}}, detail::SOURCE_APP_PIN_AMBIGUOUS_MESSAGE},
  };
  // The pins are discarded; the comparison is on the error text alone, so a case that is accepted
  // by mistake also fails here.
  for (const Case& c : cases) EXPECT_EQ(errorOf([&] { pinsOf(state(c.lists)); }), c.message) << c.name;
}

TEST(NormalizedSourceControlPins, LeavesItsArgumentsUnchanged) {
  const Value expected = state({{app("x.dock")}, {widget(Value("small")), app("x.a"), folder(), Value(false)}});
  // Copies taken before the call serve as the reference, and the typed comparison afterwards also
  // notices a value whose type has changed.
  const Value before = expected;
  const Array ids = pageIDs(1);
  const Value idsBefore(ids);
  // One pin is expected from four items: the widget, the folder and the padding give none, and the
  // Dock app is not read.
  EXPECT_EQ(detail::normalized_source_control_pins(expected, ids, 6, 4).size(), 1U);
  EXPECT_TRUE(common::typed_equal(expected, before));
  EXPECT_TRUE(common::typed_equal(Value(ids), idsBefore));
}

}  // namespace
}  // namespace tessaloom::gridcommit
