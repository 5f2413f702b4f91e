/*
 * Tests the reading of a grid by detail::native_grid and the check of pinned cells by
 * detail::validate_native_fixed_locations. Pins are judged against records that
 * detail::native_geometry_records derives from a Home state, so the records are built first. One
 * pin map stands for each page and none for the Dock. One test looks at the page and cell returned
 * for each identity; the large table compares refusal sentences only.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/targets/native_fixed_locations.h"
#include "DeviceBridge/gridcommit/targets/native_geometry_records.h"
#include "DeviceBridge/gridcommit/targets/tests/NativeGeometryTestSupport.h"

namespace tessaloom::gridcommit {
namespace {

using namespace tests;

// Rows come first, then columns, which gives the cells 0 to 23.
constexpr detail::NativeGrid GRID{6, 4};

// The records are built inside errorOf too, so a home that is itself refused shows up as a
// sentence instead of ending the test.
std::string pinError(const Value& home, const Value& fixed, detail::NativeGrid grid = GRID) {
  return errorOf([&] {
    const detail::NativeGeometryRecords records = detail::native_geometry_records(home, "baseline");
    detail::validate_native_fixed_locations(&fixed, records, grid);
  });
}

TEST(NativeGrid, ExactWholeNumbersOfAtMost256Cells) {
  // A side may be 20 but not 21, even though 21 by 4 is just 84 cells. With both sides allowed the
  // product still counts: 16 by 16 makes 256 and passes, 16 by 17 makes 272 and does not.
  const struct {
    Value rows;
    Value columns;
    bool valid;
  } cases[] = {
      {Value::integer(6), Value::integer(4), true},
      {Value::integer(20), Value::integer(12), true},
      {Value::integer(16), Value::integer(16), true},
      {Value::integer(16), Value::integer(17), false},
      {Value::integer(0), Value::integer(4), false},
      {Value::integer(21), Value::integer(4), false},
      {Value(true), Value::integer(4), false},
      {Value::real(6.0), Value::integer(4), false},
      {Value::unsignedInteger(1ULL << 63), Value::integer(1), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::native_grid(&c.rows, &c.columns).has_value(), c.valid);
  }
  const Value six = Value::integer(6);
  // A missing side is passed as a null pointer and gives no grid.
  EXPECT_FALSE(detail::native_grid(&six, nullptr));
}

TEST(NativeFixedLocations, ReturnsEveryPinInReadingOrder) {
  // A1 is on both pages and so has two pins. W1 at 0 covers cells 0, 1, 4 and 5, which leaves cell
  // 8 free for A1.
  const Value home = state({{app("D1")}, {widget("W1"), app("A1")}, {app("A2"), app("A1")}});
  const Value fixed{Array{pins({{"A1", 8}, {"W1", 0}}), pins({{"A1", 3}, {"A2", 0}})}};
  const detail::NativeGeometryRecords records = detail::native_geometry_records(home, "baseline");
  const detail::PinLocations locations = detail::validate_native_fixed_locations(&fixed, records, GRID);
  // An app of two pages keeps its first position and the later page's pin.
  std::vector<std::string> order;
  for (const auto& entry : locations) order.push_back(entry.identity);
  // On page 0 the order follows the pin map, where A1 precedes W1, and not the page's own list,
  // where W1 comes first.
  EXPECT_EQ(order, (std::vector<std::string>{"A1", "W1", "A2"}));
  // Page first, then cell: the pin at 8 on page 0 has given way to cell 3 on page 1.
  EXPECT_EQ(*locations.find("A1"), (detail::PinLocation{1, 3}));
  EXPECT_EQ(*locations.find("W1"), (detail::PinLocation{0, 0}));
  EXPECT_EQ(*locations.find("A2"), (detail::PinLocation{1, 0}));
}

TEST(NativeFixedLocations, RefusesPinsThatDoNotMatchThePage) {
  // The trailing empty page still needs a pin map of its own, which is why the accepted rows for
  // this state pass two.
  const Value apps = state({{}, {app("A1"), app("A2")}, {}});
  // A medium widget is 4 columns wide and 2 rows high: at 0 it covers 0 to 7, so 8 is the first
  // free cell, and at 20 its second row falls off the grid.
  const Value medium = state({{}, {widget("W1", "medium"), app("A1")}});
  // A large widget takes 4 rows of 4 cells: from 8 it ends at 23, the last cell, whereas from 12
  // it would run to 27.
  const Value large = state({{}, {widget("W1", "large")}});
  const Value small = state({{}, {widget("W1"), app("A1")}});
  const auto two = [](Value first, Value second) { return Value(Array{std::move(first), std::move(second)}); };
  const auto one = [](Value first) { return Value(Array{std::move(first)}); };
  // Type and range are told apart: 2 to the power of 63 is a whole number and is reported as
  // outside the grid, while true and the real 0 are refused for their type. A grid of 5 by 4 suits
  // apps alone, with 19 as its last cell, but is refused once a small widget is pinned.
  const struct {
    const char* what;
    const Value& home;
    Value fixed;
    detail::NativeGrid grid;
    std::string sentence;  // empty: accepted
  } cases[] = {
      {"no pin pages", apps, Value(Array{}), GRID, detail::NATIVE_PIN_PAGES_INCOMPLETE_MESSAGE},
      {"a dictionary for the pages", apps, Value(Dictionary{}), GRID, detail::NATIVE_PIN_PAGES_INCOMPLETE_MESSAGE},
      {"one page short", apps, one(pins({{"A1", 0}, {"A2", 1}})), GRID, detail::NATIVE_PIN_PAGES_INCOMPLETE_MESSAGE},
      {"a list for a pin map", apps, two(Value(Array{}), pins({})), GRID, detail::NATIVE_PIN_MAP_INVALID_MESSAGE},
      {"an empty page pins nothing", apps, two(pins({{"A1", 0}, {"A2", 1}}), pins({})), GRID, ""},
      {"an app left unpinned", apps, two(pins({{"A1", 0}}), pins({})), GRID, detail::NATIVE_PINS_NOT_EXACT_MESSAGE},
      {"an app pinned on another page", apps, two(pins({{"A1", 0}}), pins({{"A2", 0}})), GRID,
       detail::NATIVE_PINS_NOT_EXACT_MESSAGE},
      {"a pin of nothing", apps, two(pins({{"A1", 0}, {"A2", 1}}), pins({{"X", 0}})), GRID,
       detail::NATIVE_PINS_NOT_EXACT_MESSAGE},
      {"a boolean cell", apps, two(Value(Dictionary{{"A1", Value(true)}, {"A2", Value::integer(1)}}), pins({})), GRID,
       detail::NATIVE_PIN_TYPE_MESSAGE},
      {"a real cell", apps, two(Value(Dictionary{{"A1", Value::real(0)}, {"A2", Value::integer(1)}}), pins({})), GRID,
       detail::NATIVE_PIN_TYPE_MESSAGE},
      {"cell 24 of 6 by 4", apps, two(pins({{"A1", 24}, {"A2", 1}}), pins({})), GRID,
       detail::NATIVE_PIN_OUTSIDE_MESSAGE},
      {"cell -1", apps, two(pins({{"A1", -1}, {"A2", 1}}), pins({})), GRID, detail::NATIVE_PIN_OUTSIDE_MESSAGE},
      {"a cell above 64 bits", apps,
       two(Value(Dictionary{{"A1", Value::unsignedInteger(1ULL << 63)}, {"A2", Value::integer(1)}}), pins({})), GRID,
       detail::NATIVE_PIN_OUTSIDE_MESSAGE},
      {"apps only on 5 by 4", apps, two(pins({{"A1", 19}, {"A2", 0}}), pins({})), {5, 4}, ""},
      {"two apps on one cell", apps, two(pins({{"A1", 3}, {"A2", 3}}), pins({})), GRID,
       detail::NATIVE_FOOTPRINTS_OVERLAP_MESSAGE},
      {"a small widget on 5 by 4",
       small,
       one(pins({{"W1", 0}, {"A1", 19}})),
       {5, 4},
       detail::NATIVE_WIDGET_GRID_MESSAGE},
      {"an app at 5 after a small widget at 0", small, one(pins({{"W1", 0}, {"A1", 5}})), GRID,
       detail::NATIVE_FOOTPRINTS_OVERLAP_MESSAGE},
      {"an app at 5 before a small widget at 0", small, one(pins({{"A1", 5}, {"W1", 0}})), GRID,
       detail::NATIVE_FOOTPRINTS_OVERLAP_MESSAGE},
      {"an app at 6 beside a small widget at 0", small, one(pins({{"W1", 0}, {"A1", 6}})), GRID, ""},
      {"a medium widget at 0 covers 7", medium, one(pins({{"W1", 0}, {"A1", 7}})), GRID,
       detail::NATIVE_FOOTPRINTS_OVERLAP_MESSAGE},
      {"a medium widget at 0 leaves 8", medium, one(pins({{"W1", 0}, {"A1", 8}})), GRID, ""},
      {"a medium widget at 1", medium, one(pins({{"W1", 1}, {"A1", 23}})), GRID,
       detail::NATIVE_FOOTPRINT_OUTSIDE_MESSAGE},
      {"a medium widget at 20", medium, one(pins({{"W1", 20}, {"A1", 0}})), GRID,
       detail::NATIVE_FOOTPRINT_OUTSIDE_MESSAGE},
      {"a large widget at 8", large, one(pins({{"W1", 8}})), GRID, ""},
      {"a large widget at 12", large, one(pins({{"W1", 12}})), GRID, detail::NATIVE_FOOTPRINT_OUTSIDE_MESSAGE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pinError(c.home, c.fixed, c.grid), c.sentence.empty() ? ACCEPTED : c.sentence) << c.what;
  }
  const detail::NativeGeometryRecords records = detail::native_geometry_records(apps, "baseline");
  // Called directly because pinError takes a reference. A null pointer gets the same sentence as
  // an incomplete list of pages.
  EXPECT_EQ(errorOf([&] { detail::validate_native_fixed_locations(nullptr, records, GRID); }),
            detail::NATIVE_PIN_PAGES_INCOMPLETE_MESSAGE);
}

}  // namespace
}  // namespace tessaloom::gridcommit
