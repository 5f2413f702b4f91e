/*
 * Checks detail::validate_host_widget_modern_pins, which tests the pinned cells of each page
 * against the apps and widgets of an expected state. The helper outcome runs one call on a fixed
 * state and gives back "accepted" or the sentence of the ApplyBridgeError, so a case is written as
 * the metadata alone: page identity to pin map and grid. Further tests cover the cells under a
 * small widget, an identity listed both as app and as widget, and a refusal that needs no page
 * metadata.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/targets/modern_page_pins.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridcommit {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

constexpr const char* PAGE_0 = "1c6b5f0e-3a2d-4e8f-9b7a-000000000000";
constexpr const char* PAGE_1 = "1c6b5f0e-3a2d-4e8f-9b7a-000000000001";

Value app(const char* id) { return Value(Dictionary{{"displayIdentifier", Value(id)}}); }

// size is a Value because a grid size may be given as a name or as a dictionary of rows and
// columns.
Value widget(const char* id, Value size) {
  return Value(Dictionary{{"iconType", Value("custom")}, {"displayIdentifier", Value(id)}, {"gridSize", size}});
}

// Page 0 holds the apps a1 and a2, the small widget S, the medium widget M and a widget of
// an unknown size; page 1 holds the app b1 and the small widget T (an explicit 2 by 2).
Value expectedState() {
  // The first list is the Dock, so page 0 is the second element. d1 serves the case that pins a
  // Dock app and is refused.
  return Value(Array{
      Value(Array{app("d1")}),
      Value(Array{app("a1"), app("a2"), widget("S", Value("small")), widget("M", Value("medium")),
                  widget("Q", Value("huge"))}),
      Value(Array{app("b1"),
                  widget("T", Value(Dictionary{{"rows", Value::integer(2)}, {"columns", Value::integer(2)}}))}),
  });
}

using Pins = std::initializer_list<std::pair<const char*, Value>>;

// The default grid of 6 rows and 4 columns has the cells 0 to 23. Rows and columns are plain
// values so that a case can pass a boolean or a real.
Value meta(Pins pins, Value rows = Value::integer(6), Value columns = Value::integer(4)) {
  Dictionary locations;
  for (const auto& [identity, cell] : pins) locations.set(identity, cell);
  return Value(Dictionary{{"fixedLocations", Value(std::move(locations))},
                          {"fixedLocationsGridRows", std::move(rows)},
                          {"fixedLocationsGridColumns", std::move(columns)}});
}

Value cell(int64_t index) { return Value::integer(index); }

// page_apps lists the direct apps page by page. The Dock app and the widgets are left out, so
// their names have to be recognised from the expected state or refused.
std::string outcome(const Dictionary& metadata, const std::vector<NameSet>& page_apps = {{"a1", "a2"}, {"b1"}}) {
  const Value modern(Dictionary{{"listMetadata", Value(metadata)}});
  // Position links an identity to its page: PAGE_0 names the first page after the Dock.
  const Array page_ids{Value(PAGE_0), Value(PAGE_1)};
  const Value expected = expectedState();
  const auto error = testing::thrownError<ApplyBridgeError>([&] {
    const Value& result = detail::validate_host_widget_modern_pins(modern, expected, page_ids, metadata, page_apps);
    // Addresses are compared, so an equal copy would fail.
    EXPECT_EQ(&result, &modern) << "the result is the dictionary given";
  });
  return error ? std::string(error->what()) : "accepted";
}

constexpr const char* ACCEPTED = "accepted";
// The sentences are written out here instead of being taken from shared constants, so a change of
// wording fails these tests.
constexpr const char* SHAPE = "Modern fixed-location metadata has an unsupported shape.";
constexpr const char* GRID = "Modern fixed-location grid metadata is invalid.";
constexpr const char* INVALID = "Modern fixed locations are invalid or ambiguous.";
constexpr const char* WRONG_PAGE = "A widget pin is on the wrong page.";
constexpr const char* NEEDS_GRID = "A small widget pin requires a 4-by-6 grid.";
constexpr const char* UNSUPPORTED = "A fixed location names an unsupported widget type.";
constexpr const char* UNKNOWN = "A fixed location does not name an app or supported widget.";
constexpr const char* OUTSIDE = "A fixed footprint extends outside its page.";
constexpr const char* OVERLAP = "Fixed app and widget footprints overlap.";

// Some rows hold two faults to fix the order of the checks. T belongs to page 1 and the grid has 5
// rows, and the wrong page is reported, not the grid. A bad shape under PAGE_1 is listed ahead of
// a bad grid under PAGE_0, and the shape is reported, so the order of the metadata counts and not
// that of the pages.
TEST(HostWidgetModernPins, ChecksEachPageInOrder) {
  struct Case {
    const char* what;
    Dictionary metadata;
    const char* result;
  };
  // Grids are limited in cells and in sides: 16 by 16 makes 256 cells and passes, 20 by 13 makes
  // 260 and is refused, and 21 by 1 is refused with only 21 cells. A small widget at cell 3 starts
  // in the last column and at cell 20 in the last row, so its second column or second row falls
  // outside.
  const Case cases[] = {
      {"no pages", {}, ACCEPTED},
      {"empty pin map", {{PAGE_0, meta({})}}, ACCEPTED},
      {"empty pin map still needs a valid grid", {{PAGE_0, meta({}, cell(0))}}, GRID},
      {"apps and widgets on their own pages",
       {{PAGE_0, meta({{"a1", cell(0)}, {"S", cell(2)}, {"a2", cell(23)}})},
        {PAGE_1, meta({{"T", cell(0)}, {"b1", cell(2)}})}},
       ACCEPTED},
      {"16 by 16", {{PAGE_0, meta({{"a1", cell(255)}}, cell(16), cell(16))}}, ACCEPTED},
      {"20 rows by 13 columns", {{PAGE_0, meta({}, cell(20), cell(13))}}, GRID},
      {"rows 0", {{PAGE_0, meta({}, cell(0))}}, GRID},
      {"rows 21", {{PAGE_0, meta({}, cell(21), cell(1))}}, GRID},
      {"rows true", {{PAGE_0, meta({}, Value(true))}}, GRID},
      {"columns 0", {{PAGE_0, meta({}, cell(6), cell(0))}}, GRID},
      {"columns 21", {{PAGE_0, meta({}, cell(1), cell(21))}}, GRID},
      {"columns a real", {{PAGE_0, meta({}, cell(6), Value::real(4))}}, GRID},
      {"pin map an array",
       {{PAGE_0, Value(Dictionary{{"fixedLocations", Value(Array{})},
                                  {"fixedLocationsGridRows", cell(6)},
                                  {"fixedLocationsGridColumns", cell(4)}})}},
       GRID},
      {"a fourth key",
       {{PAGE_0, Value(Dictionary{{"fixedLocations", Value(Dictionary{})},
                                  {"fixedLocationsGridRows", cell(6)},
                                  {"fixedLocationsGridColumns", cell(4)},
                                  {"extra", Value(true)}})}},
       SHAPE},
      {"no columns",
       {{PAGE_0, Value(Dictionary{{"fixedLocations", Value(Dictionary{})}, {"fixedLocationsGridRows", cell(6)}})}},
       SHAPE},
      {"metadata an array", {{PAGE_0, Value(Array{})}}, SHAPE},
      {"dictionary order decides between pages", {{PAGE_1, Value(Array{})}, {PAGE_0, meta({}, cell(0))}}, SHAPE},
      {"small widget at cell 3", {{PAGE_0, meta({{"S", cell(3)}})}}, OUTSIDE},
      {"small widget at cell 20", {{PAGE_0, meta({{"S", cell(20)}})}}, OUTSIDE},
      {"app under a small widget", {{PAGE_0, meta({{"S", cell(2)}, {"a1", cell(6)}})}}, OVERLAP},
      {"small widget over an app", {{PAGE_0, meta({{"a1", cell(7)}, {"S", cell(2)}})}}, OVERLAP},
      {"the same cell on another page",
       {{PAGE_0, meta({{"S", cell(2)}})}, {PAGE_1, meta({{"b1", cell(6)}})}},
       ACCEPTED},
      {"one app on two pages", {{PAGE_0, meta({{"a1", cell(0)}})}, {PAGE_1, meta({{"a1", cell(0)}})}}, INVALID},
      {"small widget on a 5 by 4 grid", {{PAGE_0, meta({{"S", cell(0)}}, cell(5))}}, NEEDS_GRID},
      {"small widget of page 1 on page 0", {{PAGE_0, meta({{"T", cell(0)}}, cell(5))}}, WRONG_PAGE},
      {"medium widget", {{PAGE_0, meta({{"M", cell(0)}})}}, UNSUPPORTED},
      {"widget of unknown size", {{PAGE_0, meta({{"Q", cell(0)}})}}, UNSUPPORTED},
      {"app of another page", {{PAGE_0, meta({{"b1", cell(0)}})}}, UNKNOWN},
      {"Dock app", {{PAGE_0, meta({{"d1", cell(0)}})}}, UNKNOWN},
      {"cell -1", {{PAGE_0, meta({{"a1", cell(-1)}})}}, INVALID},
      {"cell rows times columns", {{PAGE_0, meta({{"a1", cell(24)}})}}, INVALID},
      {"cell true", {{PAGE_0, meta({{"a1", Value(true)}})}}, INVALID},
      {"cell a string", {{PAGE_0, meta({{"a1", Value("0")}})}}, INVALID},
      {"cell above 64 bits", {{PAGE_0, meta({{"a1", Value::unsignedInteger(UINT64_MAX)}})}}, INVALID},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.metadata), c.result) << c.what;
}

TEST(HostWidgetModernPins, SmallWidgetCoversTwoByTwoCells) {
  // A small widget at cell 2 of the 4-by-6 grid covers cells 2, 3, 6 and 7, no others.
  for (const int64_t covered : {2, 3, 6, 7}) {
    // Cell 2 is row 0, column 2. The square adds 1 for the cell to the right, and 4 and 5 for the
    // row below.
    EXPECT_EQ(outcome({{PAGE_0, meta({{"S", cell(2)}, {"a1", cell(covered)}})}}), OVERLAP) << covered;
  }
  // Cell 4 follows cell 3 in count but starts the next row, so it stays free; 10 and 11 lie
  // directly below the square.
  for (const int64_t free : {0, 1, 4, 5, 8, 10, 11}) {
    EXPECT_EQ(outcome({{PAGE_0, meta({{"S", cell(2)}, {"a1", cell(free)}})}}), ACCEPTED) << free;
  }
}

// Read as a widget, S at cell 3 is refused for reaching outside the page, as the table above
// shows.
TEST(HostWidgetModernPins, DirectAppOfThePageWinsOverWidget) {
  // S is listed as a direct app of page 0 too: as an app it covers one cell, so cell 3 fits.
  EXPECT_EQ(outcome({{PAGE_0, meta({{"S", cell(3)}})}}, {{"a1", "S"}, {"b1"}}), ACCEPTED);
}

TEST(HostWidgetModernPins, WidgetRecordRefusalComesBeforeAnyPage) {
  // The metadata passed below is empty, so no pin can be the cause; the widget's empty identity is
  // enough for the refusal.
  const Value expected(Array{Value(Array{}), Value(Array{widget("", Value("small"))})});
  const Value modern(Dictionary{});
  const Array page_ids{Value(PAGE_0)};
  const auto error = testing::thrownError<ApplyBridgeError>(
      [&] { (void)detail::validate_host_widget_modern_pins(modern, expected, page_ids, Dictionary{}, {{}}); });
  ASSERT_TRUE(error);
  EXPECT_STREQ(error->what(), "A custom widget identity or type is unresolved or ambiguous.");
}

}  // namespace
}  // namespace tessaloom::gridcommit
