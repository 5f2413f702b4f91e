/*
 * Tests the rules that tie small-widget moves to explicit page pins, first through the coverage
 * check alone and then through validate_widget_candidate. A baseline of four Home pages is
 * compared with proposals that move S1 or S2, and the resulting projection is checked together
 * with a setter dictionary holding page identifiers and pins. The candidate tests then show that
 * the projection, the payload check and the coverage check run in that order, and that an accepted
 * dictionary comes back as the same object. Refusals are compared by their full sentence, so
 * rewording one in the validators breaks these tables.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/targets/host_widget_moves.h"
#include "DeviceBridge/gridcommit/targets/modern_form.h"
#include "DeviceBridge/gridcommit/targets/widget_candidate.h"

namespace tessaloom::gridcommit {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;
using tests::ACCEPTED;
using tests::errorOf;

constexpr const char* P0 = "5f1c2b3a-0d4e-4f6a-8b7c-000000000000";
constexpr const char* P1 = "5f1c2b3a-0d4e-4f6a-8b7c-000000000001";
constexpr const char* P2 = "5f1c2b3a-0d4e-4f6a-8b7c-000000000002";
constexpr const char* P3 = "5f1c2b3a-0d4e-4f6a-8b7c-000000000003";

constexpr const char* NOTHING_MOVED = "The offline candidate contains no moved or pinned small widget.";
constexpr const char* WRONG_PAGE = "A widget pin is on the wrong page.";
constexpr const char* MOVED_UNPINNED = "Every moved small widget requires an explicit target pin.";
constexpr const char* UNRELATED_EMPTY = "An unrelated modern page contains an empty pin set.";
constexpr const char* UNSUPPORTED_RECORD = "A widget origin, target, or pinned page contains an unsupported record.";
// The grid is four columns by six rows, the defaults of meta(), which gives cells 0 to 23 counted
// along the rows. Swapping the two numbers is refused even though the cell count stays 24.
constexpr const char* GRID = "Every affected widget page requires a 4-by-6 pin grid.";
constexpr const char* PINNED_ONCE = "Every app and supported widget on an affected page must be pinned exactly once.";

Value app(const char* id) { return Value(Dictionary{{"displayIdentifier", Value(id)}}); }
Value widget(const char* id, const char* size) {
  return Value(Dictionary{{"iconType", Value("custom")}, {"displayIdentifier", Value(id)}, {"gridSize", Value(size)}});
}
Value small(const char* id) { return widget(id, "small"); }

// The baseline: page 0 holds the apps a1 and a2 and the small widget S1 (pinned at 0, 1
// and 4); page 1 the small widget S2 and padding; page 2 eight apps in cells 0 to 7 and
// the medium widget M, which covers cells 8 to 15; page 3 an app and a folder.
Array page0() { return {app("a1"), app("a2"), small("S1")}; }
Array page1() { return {small("S2"), Value(false)}; }
// Extra records go after the medium widget, so the existing records keep their positions and a
// moved widget is the sole difference from the baseline page.
Array page2(Array extra = {}) {
  Array page{
      app("m1"), app("m2"), app("m3"), app("m4"), app("m5"), app("m6"), app("m7"), app("m8"), widget("M", "medium")};
  for (Value& item : extra) page.push_back(std::move(item));
  return page;
}
Array page3() {
  return {app("e1"), Value(Dictionary{{"listType", Value("folder")},
                                      {"displayName", Value("F")},
                                      {"iconLists", Value(Array{Value(Array{app("c1")})})}})};
}

// The Dock with d1 is the first list and page 3 never varies, so a proposal differs from the
// baseline just in the pages passed here.
Value home(Array p0 = page0(), Array p1 = page1(), Array p2 = page2()) {
  return tests::state({{app("d1")}, std::move(p0), std::move(p1), std::move(p2), page3()});
}

// The proposals: S1 moved to page 1, S2 moved to page 0, S1 moved to the medium widget's
// page.
Value s1ToPage1() { return home({app("a1"), app("a2")}, {small("S2"), small("S1"), Value(false)}); }
// Page 1 keeps nothing but padding after this move. That makes it an origin page with no identity
// left to pin, which several cases below rely on.
Value s2ToPage0() { return home({app("a1"), app("a2"), small("S1"), small("S2")}, {Value(false)}); }
Value s1ToPage2() { return home({app("a1"), app("a2")}, page1(), page2({small("S1")})); }

using Pins = std::initializer_list<std::pair<const char*, int64_t>>;

// Rows and columns are taken as Values rather than integers so that a case can pass a real or a
// string and test the type as well as the number.
Value meta(Pins pins, Value rows = Value::integer(6), Value columns = Value::integer(4)) {
  Dictionary locations;
  for (const auto& [identity, cell] : pins) locations.set(identity, Value::integer(cell));
  return Value(Dictionary{{"fixedLocations", Value(std::move(locations))},
                          {"fixedLocationsGridRows", std::move(rows)},
                          {"fixedLocationsGridColumns", std::move(columns)}});
}

// With four columns, S1 at cell 4 starts the second row and covers cells 4, 5, 8 and 9, clear of
// a1 at 0 and a2 at 1. The initializer_list merely refers to its elements; they live as long as
// this constant, so copies handed to meta() stay valid.
const Pins PAGE0_PINS = {{"a1", 0}, {"a2", 1}, {"S1", 4}};
const Pins PAGE2_PINS = {{"m1", 0}, {"m2", 1}, {"m3", 2}, {"m4", 3}, {"m5", 4}, {"m6", 5}, {"m7", 6}, {"m8", 7}};

// The modern setter dictionary of `expected` with these page pins.
Value modernOf(const Value& expected, Dictionary metadata) {
  // The app lists are derived from the given state, so they agree with it by construction. To get
  // lists that disagree, a case passes a different state here than it passes as the proposal.
  Dictionary modern = detail::modernize_expected_state(expected);
  modern.set("listUniqueIdentifiers", Value(Array{Value(P0), Value(P1), Value(P2), Value(P3)}));
  modern.set("listMetadata", Value(std::move(metadata)));
  return Value(std::move(modern));
}

std::string coverage(const Value& expected, Dictionary metadata) {
  const Value baseline = home();
  // The projection has to come first because the coverage check takes it as input. Both calls run
  // inside errorOf, so a refused projection would also show up as the row's result.
  return errorOf([&] {
    const detail::WidgetMoveProjection projection = detail::validate_host_widget_projection(baseline, expected);
    detail::validate_host_widget_pin_coverage(projection, modernOf(expected, std::move(metadata)), expected, baseline);
  });
}

TEST(HostWidgetPinCoverage, TiesThePinsToTheMoves) {
  struct Case {
    const char* what;
    Value expected;
    Dictionary metadata;
    const char* sentence;
  };
  // A page is relevant when it is the origin or target of a move or when it pins a small widget;
  // page 2's odd pins and string row count pass because it is none of these. A relevant page left
  // empty still needs metadata: for S2's move, page 1 passes with an empty pin map but gives GRID
  // with no entry at all. On unrelated page 3 the same empty map is refused. Accepted cells do not
  // overlap: S2 at 0 covers 0, 1, 4 and 5, and S1 at 2 covers 2, 3, 6 and 7.
  const Case cases[] = {
      {"nothing moved and no small widget pinned", home(), {{P0, meta({{"a1", 0}, {"a2", 1}})}}, NOTHING_MOVED},
      {"nothing moved, a small widget pinned on its own page", home(), {{P0, meta(PAGE0_PINS)}}, ACCEPTED},
      {"pins of pages that are not relevant are not examined",
       home(),
       {{P0, meta(PAGE0_PINS)}, {P2, meta({{"M", 8}, {"a1", 0}, {"zz", 1}}, Value("rows"))}},
       ACCEPTED},
      {"a small widget pinned on another page", home(), {{P1, meta({{"S2", 0}, {"S1", 2}})}}, WRONG_PAGE},
      {"a small widget pinned on two pages", home(), {{P0, meta(PAGE0_PINS)}, {P1, meta({{"S1", 2}})}}, WRONG_PAGE},
      {"the moved widget's target page leaves it unpinned",
       s1ToPage1(),
       {{P0, meta({{"a1", 0}, {"a2", 1}})}, {P1, meta({{"S2", 0}})}},
       MOVED_UNPINNED},
      {"a move pinned on its target page",
       s1ToPage1(),
       {{P0, meta({{"a1", 0}, {"a2", 1}})}, {P1, meta({{"S2", 0}, {"S1", 2}})}},
       ACCEPTED},
      {"the origin page misses a pin for an app",
       s1ToPage1(),
       {{P0, meta({{"a1", 0}})}, {P1, meta({{"S2", 0}, {"S1", 2}})}},
       PINNED_ONCE},
      {"the target page pins an app of another page",
       s1ToPage1(),
       {{P0, meta({{"a1", 0}, {"a2", 1}})}, {P1, meta({{"S2", 0}, {"S1", 2}, {"a1", 8}})}},
       PINNED_ONCE},
      {"an origin page left empty pins nothing",
       s2ToPage0(),
       {{P0, meta({{"a1", 0}, {"a2", 1}, {"S1", 4}, {"S2", 6}})}, {P1, meta({})}},
       ACCEPTED},
      {"an origin page left empty pins an app",
       s2ToPage0(),
       {{P0, meta({{"a1", 0}, {"a2", 1}, {"S1", 4}, {"S2", 6}})}, {P1, meta({{"a1", 0}})}},
       PINNED_ONCE},
      {"an origin page without metadata",
       s2ToPage0(),
       {{P0, meta({{"a1", 0}, {"a2", 1}, {"S1", 4}, {"S2", 6}})}},
       GRID},
      {"an empty pin set on an unrelated page", home(), {{P0, meta(PAGE0_PINS)}, {P3, meta({})}}, UNRELATED_EMPTY},
      {"a relevant page of rows 6.0",
       s1ToPage1(),
       {{P0, meta({{"a1", 0}, {"a2", 1}})}, {P1, meta({{"S2", 0}, {"S1", 2}}, Value::real(6))}},
       GRID},
      {"a relevant page of columns 4.0",
       s1ToPage1(),
       {{P0, meta({{"a1", 0}, {"a2", 1}})}, {P1, meta({{"S2", 0}, {"S1", 2}}, Value::integer(6), Value::real(4))}},
       GRID},
      {"a relevant page of 4 rows by 6 columns",
       s1ToPage1(),
       {{P0, meta({{"a1", 0}, {"a2", 1}}, Value::integer(4), Value::integer(6))}, {P1, meta({{"S2", 0}, {"S1", 2}})}},
       GRID},
      {"a move onto the page whose medium widget covers cells 8 to 15",
       s1ToPage2(),
       {{P0, meta({{"a1", 0}, {"a2", 1}})}, {P2, meta({{"S1", 16}})}},
       UNSUPPORTED_RECORD},
      // Relevant pages are examined in ascending page index, all rules of one page first.
      {"page 0's grid before page 1's pins",
       s2ToPage0(),
       {{P1, meta({{"a1", 0}})}, {P0, meta({{"a1", 0}, {"a2", 1}, {"S1", 4}, {"S2", 6}}, Value::integer(5))}},
       GRID},
      {"page 0's pins before page 1's grid", s2ToPage0(), {{P0, meta({{"a1", 0}, {"S1", 4}, {"S2", 6}})}}, PINNED_ONCE},
  };
  // The metadata is copied into the call, which moves from its own copy, so the table's rows stay
  // intact.
  for (const Case& c : cases) EXPECT_EQ(coverage(c.expected, c.metadata), c.sentence) << c.what;
}

TEST(HostWidgetPinCoverage, RefusesADictionaryThePayloadCheckWouldRefuse) {
  const Value baseline = home();
  // Comparing the baseline with itself gives a projection without moves. With PAGE0_PINS that
  // combination is accepted in the table above, so the refusals below come from the shape of the
  // dictionary.
  const detail::WidgetMoveProjection projection = detail::validate_host_widget_projection(baseline, baseline);
  const Value pins = meta(PAGE0_PINS);
  const Array fourPages{Value(P0), Value(P1), Value(P2), Value(P3)};
  struct Case {
    const char* what;
    Value modern;
    const char* sentence;
  };
  // These dictionaries leave out the app lists, and the coverage check still reports the page
  // metadata. The baseline has four Home pages, so three identifiers are too few even though the
  // metadata names just the first page.
  const Case cases[] = {
      {"no page identifiers", Value(Dictionary{{"listMetadata", Value(Dictionary{{P0, pins}})}}),
       "The modern page identity metadata is invalid."},
      {"no metadata", Value(Dictionary{{"listUniqueIdentifiers", Value(fourPages)}}),
       "The modern page identity metadata is invalid."},
      {"fewer identifiers than Home pages",
       Value(Dictionary{{"listUniqueIdentifiers", Value(Array{Value(P0), Value(P1), Value(P2)})},
                        {"listMetadata", Value(Dictionary{{P0, pins}})}}),
       "The modern page identity metadata is invalid."},
      {"metadata of an unlisted page",
       Value(Dictionary{{"listUniqueIdentifiers", Value(fourPages)},
                        {"listMetadata", Value(Dictionary{{P0, pins}, {"elsewhere", pins}})}}),
       "Modern page metadata names an unknown page."},
      {"a detail without fixedLocations",
       Value(Dictionary{{"listUniqueIdentifiers", Value(fourPages)},
                        {"listMetadata", Value(Dictionary{{P0, pins}, {P1, Value(Dictionary{})}})}}),
       "Modern fixed-location metadata has an unsupported shape."},
      {"fixedLocations a list",
       Value(Dictionary{{"listUniqueIdentifiers", Value(fourPages)},
                        {"listMetadata",
                         Value(Dictionary{{P0, pins}, {P1, Value(Dictionary{{"fixedLocations", Value(Array{})}})}})}}),
       "Modern fixed-location metadata has an unsupported shape."},
      {"a detail that is a list",
       Value(Dictionary{{"listUniqueIdentifiers", Value(fourPages)},
                        {"listMetadata", Value(Dictionary{{P0, pins}, {P1, Value(Array{})}})}}),
       "Modern fixed-location metadata has an unsupported shape."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { detail::validate_host_widget_pin_coverage(projection, c.modern, baseline, baseline); }),
              c.sentence)
        << c.what;
  }
}

TEST(WidgetCandidate, ReturnsTheModernDictionaryItWasGiven) {
  struct Case {
    const char* what;
    Value expected;
    Dictionary metadata;
  };
  // Page 2's apps are pinned at cells 0 to 7, and M, covering 8 to 15, stays unpinned because a
  // pin on a medium widget is refused, as the next test shows. In the second row S1 at 4 and S2 at
  // 6 sit side by side: S2 covers 6, 7, 10 and 11.
  const Case cases[] = {
      {"S1 moved to page 1",
       s1ToPage1(),
       {{P0, meta({{"a1", 0}, {"a2", 1}})}, {P1, meta({{"S2", 0}, {"S1", 2}})}, {P2, meta(PAGE2_PINS)}}},
      {"S2 moved to page 0, leaving it empty",
       s2ToPage0(),
       {{P0, meta({{"a1", 0}, {"a2", 1}, {"S1", 4}, {"S2", 6}})}, {P1, meta({})}, {P2, meta(PAGE2_PINS)}}},
  };
  for (const Case& c : cases) {
    const Value baseline = home();
    // The dictionary needs a name because the validator returns a reference to it; a temporary
    // would be gone before the address is compared.
    const Value modern = modernOf(c.expected, c.metadata);
    const Value modernBefore = modern;
    // Starting from null makes the address comparison fail when the call throws, instead of
    // reading an unset pointer.
    const Value* result = nullptr;
    EXPECT_EQ(errorOf([&] { result = &validate_widget_candidate(baseline, c.expected, modern); }), ACCEPTED) << c.what;
    // Equal addresses prove that the caller gets its own dictionary back and not an equal copy, so
    // the result lives as long as the argument does.
    EXPECT_EQ(result, &modern) << c.what;
    // The address alone would not reveal a change made in place, so the contents are compared with
    // a copy taken before the call.
    EXPECT_EQ(modern, modernBefore) << c.what;
    EXPECT_EQ(baseline, home()) << c.what;
  }
}

TEST(WidgetCandidate, RunsTheProjectionThenThePayloadCheckThenTheCoverage) {
  // These pins are complete for S1's move to page 1. Rows that reuse them therefore fail for their
  // one deliberate difference.
  const Dictionary s1Pins{{P0, meta({{"a1", 0}, {"a2", 1}})}, {P1, meta({{"S2", 0}, {"S1", 2}})}};
  // Pinned first on its own page, then again on another one.
  const Dictionary pinnedTwice{{P1, meta({{"S2", 0}, {"S1", 2}})}, {P0, meta({{"a1", 0}, {"a2", 1}, {"S1", 4}})}};
  // Cell 8 is where M really starts, so the refusal comes from the widget's type and not from a
  // misplaced pin.
  Dictionary mediumPinned = s1Pins;
  mediumPinned.set(P2, meta({{"M", 8}}));

  // The Dock loses d1 while the Home pages keep their baseline content, so the projection has the
  // Dock alone to object to.
  const Value changedDock = tests::state({{}, page0(), page1(), page2(), page3()});
  struct Case {
    const char* what;
    Value expected;
    Value modern;
    const char* sentence;
  };
  // Rows with two possible faults reveal the order. A string as the dictionary still yields the
  // Dock sentence, so the projection comes first. Pinning S1 on two pages would be WRONG_PAGE in
  // the coverage check, but the payload check's sentence arrives, so that check comes second. The
  // last three rows give coverage sentences, which means the two earlier stages accepted them.
  const Case cases[] = {
      {"the projection before the dictionary is read", changedDock, Value("not a dictionary"),
       "The widget proposal changed the Dock."},
      {"app lists of another state", s1ToPage1(), modernOf(home(), s1Pins),
       "The modern app lists differ from the checked returned-order projection."},
      {"a small widget pinned on two pages", s1ToPage1(), modernOf(s1ToPage1(), pinnedTwice),
       "Modern fixed locations are invalid or ambiguous."},
      {"the medium widget pinned at cell 8", s1ToPage1(), modernOf(s1ToPage1(), mediumPinned),
       "A fixed location names an unsupported widget type."},
      {"nothing moved or pinned", home(), modernOf(home(), {{P0, meta({{"a1", 0}})}}), NOTHING_MOVED},
      {"a move onto the medium widget's page", s1ToPage2(),
       modernOf(s1ToPage2(), {{P0, meta({{"a1", 0}, {"a2", 1}})}, {P2, meta({{"S1", 16}})}}), UNSUPPORTED_RECORD},
      {"an origin page of 4 rows by 6 columns", s1ToPage1(),
       modernOf(s1ToPage1(), {{P0, meta({{"a1", 0}, {"a2", 1}}, Value::integer(4), Value::integer(6))},
                              {P1, meta({{"S2", 0}, {"S1", 2}})}}),
       GRID},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { (void)validate_widget_candidate(home(), c.expected, c.modern); }), c.sentence) << c.what;
  }
}

}  // namespace
}  // namespace tessaloom::gridcommit
