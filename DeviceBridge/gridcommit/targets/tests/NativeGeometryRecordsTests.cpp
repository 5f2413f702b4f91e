/*
 * Tests how detail::native_geometry_records sorts a state tree into Dock apps, apps by page and
 * widgets, and which trees it refuses. The first test builds a tree with the shared builders and
 * compares the result by identity, page, footprint and record address. The second runs a table of
 * trees through the function and compares the sentence of the error thrown, if there is one. Each
 * tree is a list whose item 0 is the Dock and whose later items are the Home pages.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/targets/native_geometry_records.h"
#include "DeviceBridge/gridcommit/targets/tests/NativeGeometryTestSupport.h"

namespace tessaloom::gridcommit {
namespace {

using namespace tests;

// Keeps the iteration order of the map, so a comparison with an expected list checks the order of
// the entries as well as their presence.
std::vector<std::string> identities(const auto& map) {
  std::vector<std::string> out;
  for (const auto& entry : map) out.push_back(entry.identity);
  return out;
}

TEST(NativeGeometryRecords, ListsDockAppsPageAppsAndWidgetsWithTheirPages) {
  // The false entries hold a place in the list without being a record, so D2 stands at Dock index
  // 2 although it is the second app listed.
  const Value value = state({{app("D1"), Value(false), app("D2"), Value(false)},
                             {app("A1"), widget("W1", "medium"), Value(false)},
                             {},
                             {widget("W2", "large"), app("A1"), app("D1")}});
  const detail::NativeGeometryRecords records = detail::native_geometry_records(value, "baseline");
  EXPECT_EQ(identities(records.dock_apps), (std::vector<std::string>{"D1", "D2"}));
  // Compares addresses, not contents: the records point into the tree they were made from, so that
  // tree has to outlive them.
  EXPECT_EQ(*records.dock_apps.find("D2"), &(*value.asArray())[0].asArray()->at(2));
  ASSERT_EQ(records.page_apps.size(), 3U);
  EXPECT_EQ(identities(records.page_apps[0]), std::vector<std::string>{"A1"});
  // A page without apps keeps its entry. Otherwise the apps of the last page would move from index
  // 1 to another page's number.
  EXPECT_TRUE(records.page_apps[1].empty());
  // The same app on two pages, and a Dock app on a page, are listed wherever they stand.
  EXPECT_EQ(identities(records.page_apps[2]), (std::vector<std::string>{"A1", "D1"}));
  EXPECT_EQ(identities(records.widgets), (std::vector<std::string>{"W1", "W2"}));
  EXPECT_EQ(records.widgets.find("W1")->page, 0);
  EXPECT_EQ(records.widgets.find("W1")->footprint, (detail::Footprint{4, 2}));
  // Pages are counted from 0 without the Dock, so W2 in item 3 of the tree is on page 2, while its
  // record is still reached through item 3.
  EXPECT_EQ(records.widgets.find("W2")->page, 2);
  EXPECT_EQ(records.widgets.find("W2")->record, &(*value.asArray())[3].asArray()->at(0));

  // A Dock and one page, both empty, form a valid tree: the result has one empty page entry, not
  // none.
  const detail::NativeGeometryRecords empty = detail::native_geometry_records(state({{}, {}}), "draft");
  EXPECT_TRUE(empty.dock_apps.empty());
  EXPECT_TRUE(empty.widgets.empty());
  ASSERT_EQ(empty.page_apps.size(), 1U);
  EXPECT_TRUE(empty.page_apps[0].empty());
}

TEST(NativeGeometryRecords, RefusesAmbiguousOrUnsupportedStates) {
  // 255 bytes is the longest widget identity accepted; the case below that adds one more "w" makes
  // 256 and is refused.
  const std::string long_id(255, 'w');
  const struct {
    const char* what;
    Value state;
    std::string sentence;  // empty: accepted
  } cases[] = {
      {"not a Home tree", state({{}}), detail::NATIVE_STATE_INVALID_MESSAGE},
      {"a page that is no list", Value(Array{Value(Array{}), Value("page")}), detail::NATIVE_STATE_INVALID_MESSAGE},
      {"an app twice in the Dock", state({{app("D1"), app("D1")}, {}}), detail::NATIVE_DOCK_DUPLICATE_APP_MESSAGE},
      {"a folder in the Dock", state({{folder("F", {"C1"})}, {}}), detail::NATIVE_DOCK_UNSUPPORTED_MESSAGE},
      {"a bare string in the Dock", state({{Value("D1")}, {}}), detail::NATIVE_DOCK_UNSUPPORTED_MESSAGE},
      {"the integer 0 in the Dock", state({{Value::integer(0)}, {}}), detail::NATIVE_DOCK_UNSUPPORTED_MESSAGE},
      {"an app twice on a page", state({{}, {app("A1"), app("A1")}}), detail::NATIVE_PAGE_DUPLICATE_APP_MESSAGE},
      {"a folder on a page", state({{}, {folder("F", {"C1"})}}), detail::NATIVE_UNKNOWN_WIDGET_MESSAGE},
      {"a widget of no known size", state({{}, {widget("W1", "huge")}}), detail::NATIVE_UNKNOWN_WIDGET_MESSAGE},
      {"a 255-byte widget identity", state({{}, {widget(long_id)}}), ""},
      {"a 256-byte widget identity", state({{}, {widget(long_id + "w")}}), detail::NATIVE_AMBIGUOUS_WIDGET_MESSAGE},
      {"an encoded surrogate", state({{}, {widget("\xED\xA0\x80")}}), detail::NATIVE_AMBIGUOUS_WIDGET_MESSAGE},
      {"an empty widget identity", state({{}, {widget("")}}), detail::NATIVE_AMBIGUOUS_WIDGET_MESSAGE},
      {"a widget twice on a page", state({{}, {widget("W1"), widget("W1")}}), detail::NATIVE_AMBIGUOUS_WIDGET_MESSAGE},
      {"a widget on two pages", state({{}, {widget("W1")}, {widget("W1")}}), detail::NATIVE_AMBIGUOUS_WIDGET_MESSAGE},
      {"a widget named as a Dock app", state({{app("X")}, {widget("X")}}), detail::NATIVE_WIDGET_COLLIDES_MESSAGE},
      {"a widget named as an app of another page", state({{}, {widget("X")}, {app("X")}}),
       detail::NATIVE_WIDGET_COLLIDES_MESSAGE},
      {"an app record without identity", state({{}, {Value(Dictionary{{"iconType", Value("app")}})}}),
       "A direct app record has an invalid identifier."},
  };
  for (const auto& c : cases) {
    // The label must not change the verdict or the sentence, so each tree is tried under both.
    for (const char* label : {"baseline", "draft"}) {
      EXPECT_EQ(errorOf([&] { detail::native_geometry_records(c.state, label); }),
                c.sentence.empty() ? ACCEPTED : c.sentence)
          << c.what << " (" << label << ")";
    }
  }
}

}  // namespace
}  // namespace tessaloom::gridcommit
