/*
 * Checks the comparison of a baseline with a requested home state in which only small widgets,
 * direct apps and padding within a page may change place. An accepted pair yields a projection:
 * which small widgets moved, which pages that affects, which widget keys are supported, and the
 * page of every custom widget before and after. Any other change is refused with the sentence of
 * the first rule it breaks. The tests start from one fixed home and replace single pages of it, so
 * a case shows only the pages that differ.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/targets/host_widget_moves.h"

namespace tessaloom::gridcommit {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;
using tests::ACCEPTED;
using tests::errorOf;

Value app(const char* id) { return Value(Dictionary{{"displayIdentifier", Value(id)}}); }
// Takes the size as a value and not as text, so that a test can also write it as a dictionary of
// rows and columns.
Value widget(const char* id, Value size) {
  return Value(Dictionary{{"iconType", Value("custom")}, {"displayIdentifier", Value(id)}, {"gridSize", size}});
}
Value small(const char* id) { return widget(id, Value("small")); }
Value folder(Array children, const char* name = "F") {
  return Value(Dictionary{{"listType", Value("folder")},
                          {"displayName", Value(name)},
                          {"iconLists", Value(Array{Value(std::move(children))})}});
}

// The baseline's pages: page 0 holds the small widget S1 and the large widget L among
// apps and padding; page 1 a folder, the medium widget M and the small widget S2; page 2
// the small widgets S3 and S4.
Array page0() { return {app("a1"), small("S1"), app("a2"), widget("L", Value("large")), Value(false)}; }
Array page1() { return {app("b1"), folder({app("c1")}), widget("M", Value("medium")), small("S2")}; }
Array page2() { return {app("e1"), small("S3"), small("S4")}; }
Array dock() { return {app("d1")}; }

// The Dock is the last parameter because few cases change it, yet it goes first into the state,
// where element 0 is the Dock.
Value home(Array p0 = page0(), Array p1 = page1(), Array p2 = page2(), Array d = dock()) {
  return tests::state({std::move(d), std::move(p0), std::move(p1), std::move(p2)});
}

std::string names(const NameSet& set) {
  std::string out;
  for (const std::string& name : set) out += name + " ";
  return out;
}
std::string pages(const std::set<int64_t>& set) {
  std::string out;
  for (const int64_t page : set) out += std::to_string(page) + " ";
  return out;
}
// Writes each widget with its page, so "L@0" means that L is on home page 0. As the entries are
// printed in map order, the comparison also fixes that order.
std::string locations(const detail::WidgetLocations& map) {
  std::string out;
  for (const auto& entry : map) out += entry.identity + "@" + std::to_string(entry.value) + " ";
  return out;
}

// Identical states give empty move results but still fill in the locations. Only the small widgets
// are supported keys, while the locations include L and M as well.
TEST(HostWidgetProjection, EqualStatesMoveNothing) {
  const detail::WidgetMoveProjection projection = detail::validate_host_widget_projection(home(), home());
  EXPECT_EQ(names(projection.moved_widgets), "");
  EXPECT_EQ(pages(projection.affected_pages), "");
  EXPECT_EQ(names(projection.supported_widget_keys), "S1 S2 S3 S4 ");
  EXPECT_EQ(locations(projection.before_widget_locations), "S1@0 L@0 M@1 S2@1 S3@2 S4@2 ");
  EXPECT_EQ(locations(projection.after_widget_locations), locations(projection.before_widget_locations));
}

// A small widget counts as moved when its page changes or when its position among the custom
// widgets of its page changes. Apps, folders and padding do not count towards that position. On
// page 1 the custom widgets are M, S2; trading them gives S2, M, so S2 goes from position 1 to 0
// and is reported, while M never is because it is not small. Moving L past an app leaves S1, L as
// it was, so nothing moved.
TEST(HostWidgetProjection, SmallWidgetsMoveByPageOrByPlaceAmongCustomWidgets) {
  struct Case {
    const char* what;
    Value expected;
    std::string moved;
    std::string affected;
  };
  // In the first case S1 is put behind S3 and S4, so those two keep positions 0 and 1 and only S1
  // is reported. Both the page it left and the page it joined are affected. In the last case an
  // app changes page, which is allowed and affects no page, because the affected pages follow
  // widgets only.
  const Case cases[] = {
      {"page 0 to page 2",
       home({app("a1"), app("a2"), widget("L", Value("large")), Value(false)}, page1(),
            {app("e1"), small("S3"), small("S4"), small("S1")}),
       "S1 ", "0 2 "},
      {"two small widgets swap on one page", home(page0(), page1(), {app("e1"), small("S4"), small("S3")}), "S3 S4 ",
       "2 "},
      {"apps reordered around a small widget that keeps its place",
       home({app("a2"), Value(false), small("S1"), app("a1"), widget("L", Value("large"))}), "", ""},
      {"a large widget moved among apps only",
       home({app("a1"), small("S1"), widget("L", Value("large")), app("a2"), Value(false)}), "", ""},
      {"a medium widget traded with a small widget",
       home(page0(), {app("b1"), folder({app("c1")}), small("S2"), widget("M", Value("medium"))}), "S2 ", "1 "},
      {"a direct app moved to another page",
       home({small("S1"), app("a2"), widget("L", Value("large")), Value(false)}, page1(),
            {app("e1"), small("S3"), small("S4"), app("a1")}),
       "", ""},
  };
  for (const Case& c : cases) {
    detail::WidgetMoveProjection projection;
    const std::string error =
        errorOf([&] { projection = detail::validate_host_widget_projection(home(), c.expected); });
    // Stops the test here on a refusal, since the projection would then still be empty and the
    // checks below would compare nothing useful.
    ASSERT_EQ(error, ACCEPTED) << c.what;
    EXPECT_EQ(names(projection.moved_widgets), c.moved) << c.what;
    EXPECT_EQ(pages(projection.affected_pages), c.affected) << c.what;
  }

  // A medium widget named like a folder child and a large one named like a Dock app pass.
  const Value sharing = home({app("a1"), small("S1"), app("a2"), widget("d1", Value("large")), Value(false)},
                             {app("b1"), folder({app("c1")}), widget("c1", Value("medium")), small("S2")});
  // The same state on both sides leaves no change to refuse, so only the identity rule is tested.
  // A small widget sharing such a name is refused in the next test.
  EXPECT_EQ(errorOf([&] { (void)detail::validate_host_widget_projection(sharing, sharing); }), ACCEPTED);
}

// Several rows break more than one rule and so fix the order. An extra page together with another
// Dock reports the topology. Putting a1 into a folder also changes that folder, but the app
// membership is reported; the row that removes an app drops S1 too, and the apps still come first.
// Adding S4 to the requested folder gives the collision and not the changed folder. When both
// states repeat an app, the baseline is named.
TEST(HostWidgetProjection, RefusesEveryOtherChangeInRuleOrder) {
  const char* const TOPOLOGY = "The widget proposal changed page topology.";
  const char* const DOCK = "The widget proposal changed the Dock.";
  const char* const APPS = "The direct Home-page app membership changed.";
  const char* const APP_RECORD = "A retained direct app record changed.";
  const char* const WIDGETS = "The custom widget membership changed.";
  const char* const WIDGET_RECORD = "A retained custom widget record changed.";
  const char* const COLLISION = "A small widget identity collides with a Home app identity.";
  // The opaque sequence of a page covers folders, medium and large widgets and unknown records,
  // but not apps or small widgets. Swapping M with S2 is therefore fine, while swapping M with the
  // folder is not. False padding is counted for each page: taking it from page 0 and adding it to
  // page 2 keeps the total but changes both counts.
  const char* const OPAQUE = "A page's opaque record sequence or false-padding count changed.";

  // Keeps the identity a1 and adds a display name, so the membership is unchanged and the
  // difference is found in the record.
  Value renamedA1 = app("a1");
  renamedA1.asDictionary()->set("displayName", Value("A one"));
  // Still a small widget with the same identity, but records are compared as written, so a size
  // given by rows and columns does not equal the word "small".
  const Value explicitS1 = widget("S1", Value(Dictionary{{"rows", Value::integer(2)}, {"columns", Value::integer(2)}}));
  // The row puts this folder in both states, so it is refused for its structure although nothing
  // about it changed.
  const Value badFolder(Dictionary{{"listType", Value("folder")}, {"iconLists", Value(Dictionary{})}});

  struct Case {
    const char* what;
    Value baseline;
    Value expected;
    const char* sentence;
  };
  // Widget names are checked against the children of folders and the Dock in addition to the
  // pages, which is why c1 and S3 collide in the rows that reuse them. The integer 0 in the last
  // row takes the place of the padding: it lowers the count of false values and adds an opaque
  // record.
  const Case cases[] = {
      {"a page more, and another Dock", home(), tests::state({{}, page0(), page1(), page2(), {}}), TOPOLOGY},
      {"the Dock only", home(), tests::state({dock()}), TOPOLOGY},
      {"a page that is not a list", home(), Value(Array{Value(dock()), Value(page0()), Value(page1()), Value("p2")}),
       TOPOLOGY},
      {"not a list", Value(Dictionary{}), home(), TOPOLOGY},
      {"a Dock app added", home(), home(page0(), page1(), page2(), {app("d1"), Value(false)}), DOCK},
      {"the baseline repeats an app", home(page0(), page1(), {app("e1"), small("S3"), small("S4"), app("a1")}),
       home(page0(), page1(), {app("e1"), small("S3"), small("S4"), app("a1")}),
       "The baseline has an ambiguous direct app placement."},
      {"the requested state repeats an app", home(),
       home({app("a1"), small("S1"), app("a2"), widget("L", Value("large")), Value(false), app("a1")}),
       "The requested state has an ambiguous direct app placement."},
      {"an app moved into a folder", home(),
       home({small("S1"), app("a2"), widget("L", Value("large")), Value(false)},
            {app("b1"), folder({app("c1"), app("a1")}), widget("M", Value("medium")), small("S2")}),
       APPS},
      {"an app removed", home(), home({app("a2"), widget("L", Value("large")), Value(false)}), APPS},
      {"an app record changed", home(),
       home({renamedA1, small("S1"), app("a2"), widget("L", Value("large")), Value(false)}), APP_RECORD},
      {"an unresolved widget identity", home(),
       home({app("a1"), small(""), app("a2"), widget("L", Value("large")), Value(false)}),
       "A custom widget identity or type is unresolved or ambiguous."},
      {"a small widget removed", home(), home(page0(), page1(), {app("e1"), small("S3")}), WIDGETS},
      {"a small widget renamed", home(), home(page0(), page1(), {app("e1"), small("S3"), small("S5")}), WIDGETS},
      {"a small widget written with an explicit size", home(),
       home({app("a1"), explicitS1, app("a2"), widget("L", Value("large")), Value(false)}), WIDGET_RECORD},
      {"a folder whose pages are not a list of lists",
       home(page0(), page1(), {app("e1"), small("S3"), small("S4"), badFolder}),
       home(page0(), page1(), {app("e1"), small("S3"), small("S4"), badFolder}),
       "A retained folder has an invalid page tree."},
      {"a small widget named like a folder child",
       home({app("a1"), small("c1"), app("a2"), widget("L", Value("large")), Value(false)}),
       home({app("a1"), small("c1"), app("a2"), widget("L", Value("large")), Value(false)}), COLLISION},
      {"a small widget named like a Dock app", home(page0(), page1(), page2(), {app("S3")}),
       home(page0(), page1(), page2(), {app("S3")}), COLLISION},
      {"a small widget named like a child only the requested folder has", home(),
       home(page0(), {app("b1"), folder({app("c1"), app("S4")}), widget("M", Value("medium")), small("S2")}),
       COLLISION},
      {"a folder changed", home(),
       home(page0(), {app("b1"), folder({app("c1")}, "G"), widget("M", Value("medium")), small("S2")}), OPAQUE},
      {"a folder moved to another page", home(),
       home(page0(), {app("b1"), widget("M", Value("medium")), small("S2")},
            {app("e1"), small("S3"), small("S4"), folder({app("c1")})}),
       OPAQUE},
      {"a medium widget traded with a folder", home(),
       home(page0(), {app("b1"), widget("M", Value("medium")), folder({app("c1")}), small("S2")}), OPAQUE},
      {"padding moved from page 0 to page 2", home(),
       home({app("a1"), small("S1"), app("a2"), widget("L", Value("large"))}, page1(),
            {app("e1"), small("S3"), small("S4"), Value(false)}),
       OPAQUE},
      {"the integer 0 is an opaque record, not padding", home(),
       home({app("a1"), small("S1"), app("a2"), widget("L", Value("large")), Value::integer(0)}), OPAQUE},
  };
  for (const Case& c : cases) {
    // The projection is thrown away because only the refusal matters here. A pair that was
    // accepted by mistake would give ACCEPTED and fail against the sentence.
    EXPECT_EQ(errorOf([&] { (void)detail::validate_host_widget_projection(c.baseline, c.expected); }), c.sentence)
        << c.what;
  }
}

}  // namespace
}  // namespace tessaloom::gridcommit
