/*
 * Checks the validators of structural pins by comparing the exact error text, or "(accepted)",
 * that a call ends with. A Scene drives the pin validator directly: a test changes one or two
 * details of a valid layout and reads outcome(), which assembles the arguments and makes the call.
 * A Candidate does the same one level up, where the projection from baseline to expected state
 * runs before the payload and its pins are judged. Several tests break two rules at once to fix
 * the order of the checks. The last test sends fixture data through the folder location and
 * binding steps first.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/gridcommit/authored/source_folder_bindings.h"
#include "DeviceBridge/gridcommit/authored/structural_candidate.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/targets/folder_locations.h"
#include "DeviceBridge/gridcommit/targets/modern_form.h"
#include "test-support/AuthoredTargetFixtures.h"

namespace tessaloom::gridcommit {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;
using tests::errorOf;

// What outcome() yields when the validator raises no error, so accepted and refused cases can
// share one string comparison.
constexpr const char* ACCEPTED = "(accepted)";
// These texts are compared in full, so rewording a message in the validator breaks the matching
// tests here. They also tell apart checks that refuse the same layout for different reasons.
constexpr const char* WIDGET_SIZE = "A structural trial contains an unsupported widget size.";
constexpr const char* COLLISION = "A structural widget identity collides with a Home app identity.";
constexpr const char* FOLDERS_AMBIGUOUS = "Structural folder pins are ambiguous.";
constexpr const char* PAGE_PINS = "Every structural target app, known widget, and bound folder must have one pin.";
constexpr const char* GRID = "Structural target pins differ from the reported grid metrics.";
constexpr const char* INVALID = "Structural target pins are invalid or ambiguous.";
constexpr const char* WIDGET_GRID = "Known widget pins require the reported 4-by-6 grid.";
constexpr const char* FOLDER_LOCATION = "A folder pin differs from its explicit target location.";
constexpr const char* OUTSIDE = "A structural target footprint extends outside its page.";
constexpr const char* OVERLAP = "Structural app, widget, and folder footprints overlap.";
constexpr const char* INCOMPLETE = "Structural target pin coverage is incomplete.";
constexpr const char* DETAIL_SHAPE = "Modern fixed-location metadata has an unsupported shape.";

constexpr const char* PAGE_0 = "6f1d2b3c-0000-4000-8000-000000000000";
constexpr const char* PAGE_1 = "6f1d2b3c-0000-4000-8000-000000000001";
constexpr const char* PAGE_2 = "6f1d2b3c-0000-4000-8000-000000000002";

Value app(const std::string& id) { return Value(Dictionary{{"displayIdentifier", Value(id)}}); }

// The size is a Value rather than a string because a size can also be given as a dictionary of
// rows and columns, and some tests need one that matches no known size.
Value widget(const std::string& id, Value size) {
  return Value(Dictionary{{"iconType", Value("custom")}, {"displayIdentifier", Value(id)}, {"gridSize", size}});
}

// All children go into a single inner list. No identifier is written, so a Scene ties its folders
// to pins through the location records alone.
Value folder(const std::string& name, Array children) {
  return Value(Dictionary{
      {"listType", Value("folder")}, {"displayName", Value(name)}, {"iconLists", Value(Array{Value(children)})}});
}

// Page -1 means the Dock. Home pages count from 0, so page 0 is lists[1] in a Scene.
Value location(int64_t page, const std::string& pin_key, int64_t cell) {
  return Value(
      Dictionary{{"pageIndex", Value::integer(page)}, {"pinKey", Value(pin_key)}, {"cellIndex", Value::integer(cell)}});
}

// Cells are counted row by row from 0: on a grid of 4 columns, cell 9 is row 2, column 1.
Value cell(int64_t index) { return Value::integer(index); }

using Pins = std::vector<std::pair<std::string, Value>>;

// Pins come as a vector of pairs so that they enter the dictionary in the order written, which
// lets a test decide whether a widget or the app beneath it is pinned first.
Value detail(const Pins& pins, Value rows = Value::integer(6), Value columns = Value::integer(4)) {
  Dictionary fixed;
  for (const auto& [key, at] : pins) fixed.set(key, at);
  return Value(Dictionary{{"fixedLocations", Value(std::move(fixed))},
                          {"fixedLocationsGridRows", std::move(rows)},
                          {"fixedLocationsGridColumns", std::move(columns)}});
}

// The Dock holds d1 and a folder bound to the Dock; page 0 the apps a1 and a2, the small
// widget S and the folder F1 (child c1); page 1 the app b1, the medium widget M and the
// folder F2. Pinned: a1 0, a2 1, S 2 (cells 2, 3, 6, 7), F1 8; b1 0, M 8 (cells 8 to 15),
// F2 16.
struct Scene {
  // Index 0 is the Dock, so page n sits at lists[n + 1]. The false entry fills a slot without
  // being an item, which puts S at index 3 of its list and F1 at index 4; the tests that replace
  // or erase records rely on these positions.
  std::vector<Array> lists{
      Array{app("d1"), folder("Dock", {app("e1")})},
      Array{app("a1"), app("a2"), Value(false), widget("S", Value("small")), folder("F1", {app("c1")})},
      Array{app("b1"), widget("M", Value("medium")), folder("F2", {app("c2")})},
  };
  // Indexed by Home page, one less than the index in lists. An empty or absent entry means that
  // the page gets no metadata at all.
  std::vector<std::optional<Value>> details{
      detail({{"a1", cell(0)}, {"a2", cell(1)}, {"S", cell(2)}, {"folder:F1", cell(8)}}),
      detail({{"b1", cell(0)}, {"M", cell(8)}, {"folder:F2", cell(16)}}),
  };
  // The cells here must equal the folder pins in details, 8 for F1 and 16 for F2, or the validator
  // reports a folder location mismatch. The Dock folder has a location but no pin.
  Array folder_locations{location(-1, "folder:DOCK", 1), location(0, "folder:F1", 8), location(1, "folder:F2", 16)};
  // The apps the modern payload is said to hold on each Home page, without widgets or folder
  // children. It is kept apart from lists so that a test can make the two disagree.
  std::vector<NameSet> page_apps{{"a1", "a2"}, {"b1"}};
  int64_t rows = 6;
  int64_t columns = 4;

  std::string outcome() const {
    const Value expected = tests::state(lists);
    const std::vector<std::string> ids{PAGE_0, PAGE_1, PAGE_2};
    Array page_ids;
    Dictionary metadata;
    // Starts from the page count in lists, leaving out the Dock, so a page that a test appends
    // gets its identifier without further setup. Three identifiers exist, and at() throws on a
    // fourth page.
    for (size_t page = 0; page + 1 < lists.size(); ++page) {
      page_ids.emplace_back(ids.at(page));
      if (page < details.size() && details[page]) metadata.set(ids.at(page), *details[page]);
    }
    const Value modern(Dictionary{{"listMetadata", Value(metadata)}});
    return errorOf([&] {
      const Value& result = detail::validate_structural_modern_pins(modern, expected, page_ids, metadata, page_apps,
                                                                    folder_locations, rows, columns);
      // Compares addresses, not contents: a validator that returned an equal copy would fail here.
      EXPECT_EQ(&result, &modern) << "the result is the payload given";
    });
  }
};

// Sets one pin of `page` (added at the end when it is new).
void pin(Scene& scene, size_t page, const std::string& key, Value at) {
  // Works on copies and writes them back level by level, since the new pin has to reach the page
  // detail through both dictionaries. The page must already have a detail with a dictionary of
  // pins.
  Dictionary fields = *scene.details.at(page)->asDictionary();
  Dictionary fixed = *fields.find("fixedLocations")->asDictionary();
  fixed.set(key, std::move(at));
  fields.set("fixedLocations", Value(std::move(fixed)));
  scene.details[page] = Value(std::move(fields));
}

// Rebuilds the pins without the given key and keeps the order of the rest. A key that is not
// pinned leaves the page as it was, without a failure.
void unpin(Scene& scene, size_t page, const std::string& key) {
  Dictionary fields = *scene.details.at(page)->asDictionary();
  Dictionary fixed;
  for (const auto& [name, at] : *fields.find("fixedLocations")->asDictionary()) {
    if (name != key) fixed.set(name, at);
  }
  fields.set("fixedLocations", Value(std::move(fixed)));
  scene.details[page] = Value(std::move(fields));
}

// Replaces any field of the page detail, also with a value of the wrong type. Once the pins
// themselves are replaced by something else, pin and unpin can't be used on that page, because
// they read them as a dictionary.
void set_field(Scene& scene, size_t page, const std::string& key, Value value) {
  Dictionary fields = *scene.details.at(page)->asDictionary();
  fields.set(key, std::move(value));
  scene.details[page] = Value(std::move(fields));
}

struct Case {
  const char* what;
  std::function<void(Scene&)> change;
  const char* result;
};

// Each case starts from a new Scene, so changes don't add up and the order of the cases has no
// effect. The text in `what` names the case when it fails.
void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Scene scene;
    c.change(scene);
    EXPECT_EQ(scene.outcome(), c.result) << c.what;
  }
}

// Widget sizes, name collisions and duplicate folder keys are judged before the pins of a page.
// That is why these cases can add or replace a widget without touching its pins and still get the
// earlier message.
TEST(StructuralModernPins, WidgetsAndFolderBindingsComeFirst) {
  run({
      {"the scene as built", [](Scene&) {}, ACCEPTED},
      {"a widget of unknown size", [](Scene& s) { s.lists[2].push_back(widget("Q", Value("huge"))); }, WIDGET_SIZE},
      {"a widget whose rows and columns are no known size",
       [](Scene& s) {
         // 2 rows by 3 columns is well formed but matches neither the small size, 2 by 2, nor the
         // medium one, 2 by 4.
         s.lists[2].push_back(
             widget("Q", Value(Dictionary{{"rows", Value::integer(2)}, {"columns", Value::integer(3)}})));
       },
       WIDGET_SIZE},
      {"a widget named like a folder child", [](Scene& s) { s.lists[1][3] = widget("c1", Value("small")); }, COLLISION},
      {"a widget named like a Dock app", [](Scene& s) { s.lists[2][1] = widget("d1", Value("medium")); }, COLLISION},
      {"the unknown size is reported before the collision",
       [](Scene& s) {
         // Breaks both rules: S becomes a widget named like the Dock app d1, and Q has an unknown
         // size. The size message shows that sizes are checked first, although Q stands on a later
         // page.
         s.lists[1][3] = widget("d1", Value("small"));
         s.lists[2].push_back(widget("Q", Value("huge")));
       },
       WIDGET_SIZE},
      {"two Home folder locations with one pin key",
       [](Scene& s) { s.folder_locations.push_back(location(1, "folder:F1", 20)); }, FOLDERS_AMBIGUOUS},
      {"two Dock folder locations with one pin key take no part",
       [](Scene& s) { s.folder_locations.push_back(location(-1, "folder:DOCK", 0)); }, ACCEPTED},
      {"a Dock folder's key pinned on a page", [](Scene& s) { pin(s, 0, "folder:DOCK", cell(12)); }, PAGE_PINS},
      {"a folder location on no Home page is never pinned",
       [](Scene& s) { s.folder_locations.push_back(location(2, "folder:F9", 0)); }, INCOMPLETE},
  });
}

// The pin keys of a page must equal its apps, widgets and bound folders, with nothing missing and
// nothing extra. A page without metadata counts as having no pins, so it passes when it holds no
// such item.
TEST(StructuralModernPins, EachPagePinsExactlyItsItems) {
  // Appends Home page 2 and its app set but no detail, so the page goes in without metadata. The
  // app set starts empty; a case that puts an app on the page has to add it there too.
  const auto third_page = [](Scene& s, Array records) {
    s.lists.push_back(std::move(records));
    s.page_apps.emplace_back();
  };
  run({
      {"an app without a pin", [](Scene& s) { unpin(s, 0, "a2"); }, PAGE_PINS},
      {"a widget without a pin", [](Scene& s) { unpin(s, 1, "M"); }, PAGE_PINS},
      {"a bound folder without a pin", [](Scene& s) { unpin(s, 0, "folder:F1"); }, PAGE_PINS},
      {"a pin of no item", [](Scene& s) { pin(s, 0, "x9", cell(12)); }, PAGE_PINS},
      {"an app pinned on the other page", [](Scene& s) { pin(s, 1, "a1", cell(20)); }, PAGE_PINS},
      {"a folder pinned on the page it is not bound to",
       [](Scene& s) {
         // The pin moves to page 0 while the location still says page 1, so page 0 has one key too
         // many and page 1 lacks one.
         unpin(s, 1, "folder:F2");
         pin(s, 0, "folder:F2", cell(16));
       },
       PAGE_PINS},
      {"a page without metadata and without items", [&](Scene& s) { third_page(s, {Value(false)}); }, ACCEPTED},
      {"a page without metadata holding an app",
       [&](Scene& s) {
         third_page(s, {app("z1")});
         s.page_apps.back().insert("z1");
       },
       PAGE_PINS},
      {"a page without metadata holding a widget", [&](Scene& s) { third_page(s, {widget("W", Value("small"))}); },
       PAGE_PINS},
      {"a page without metadata bound to a folder",
       [&](Scene& s) {
         // The location is added along with the folder record, because it is the location that
         // makes the page owe a pin for F3.
         third_page(s, {folder("F3", {app("c3")})});
         s.folder_locations.push_back(location(2, "folder:F3", 0));
       },
       PAGE_PINS},
      {"a folder child is never a pin of the page", [](Scene& s) { pin(s, 0, "c1", cell(12)); }, PAGE_PINS},
  });
}

// Rows and columns must be integers equal to the reported ones. A float 6.0 is refused although
// its value matches, and so is true. Missing or wrongly typed parts of the detail give the shape
// message instead.
TEST(StructuralModernPins, PageGridMustBeTheReportedOne) {
  run({
      {"rows of true", [](Scene& s) { set_field(s, 0, "fixedLocationsGridRows", Value(true)); }, GRID},
      {"columns as text", [](Scene& s) { set_field(s, 1, "fixedLocationsGridColumns", Value("4")); }, GRID},
      {"rows as a whole float", [](Scene& s) { set_field(s, 0, "fixedLocationsGridRows", Value::real(6.0)); }, GRID},
      {"other rows", [](Scene& s) { set_field(s, 0, "fixedLocationsGridRows", Value::integer(5)); }, GRID},
      {"other columns", [](Scene& s) { set_field(s, 1, "fixedLocationsGridColumns", Value::integer(6)); }, GRID},
      {"the key set is tested before the grid",
       [](Scene& s) {
         // The row count is wrong and a pin is missing; the answer names the missing pin.
         set_field(s, 0, "fixedLocationsGridRows", Value(true));
         unpin(s, 0, "a1");
       },
       PAGE_PINS},
      {"a widget on a reported grid other than 6 by 4, the page grid agreeing",
       [](Scene& s) {
         // The reported grid and both page grids change together to 5 by 4, so the pages agree
         // with the report and the widgets are what makes the grid unacceptable.
         s.rows = 5;
         for (size_t page = 0; page < 2; ++page) set_field(s, page, "fixedLocationsGridRows", Value::integer(5));
       },
       WIDGET_GRID},
      {"apps and folders on another reported grid",
       [](Scene& s) {
         // Both widgets must go, from the lists here and from the pins below, because known
         // widgets require the 4-by-6 grid.
         s.lists[1].erase(s.lists[1].begin() + 3);
         s.lists[2].erase(s.lists[2].begin() + 1);
         unpin(s, 0, "S");
         unpin(s, 1, "M");
         // A 3-by-3 grid has cells 0 to 8, so F2 can't stay at 16. Its pin and its location move
         // to 4 together to keep them equal; F1 at 8 already stands on the last cell.
         pin(s, 1, "folder:F2", cell(4));
         s.folder_locations[2] = location(1, "folder:F2", 4);
         s.rows = 3;
         s.columns = 3;
         for (size_t page = 0; page < 2; ++page) {
           set_field(s, page, "fixedLocationsGridRows", Value::integer(3));
           set_field(s, page, "fixedLocationsGridColumns", Value::integer(3));
         }
       },
       ACCEPTED},
      {"a page detail that is not a dictionary", [](Scene& s) { s.details[0] = Value(Array{}); }, DETAIL_SHAPE},
      {"a page detail without its pins",
       [](Scene& s) {
         s.details[1] = Value(Dictionary{{"fixedLocationsGridRows", Value::integer(6)},
                                         {"fixedLocationsGridColumns", Value::integer(4)}});
       },
       DETAIL_SHAPE},
      {"a page detail without its columns",
       [](Scene& s) {
         // The empty pins would also fail to match b1, M and F2, but the missing column count is
         // reported first.
         s.details[1] =
             Value(Dictionary{{"fixedLocations", Value(Dictionary{})}, {"fixedLocationsGridRows", Value::integer(6)}});
       },
       DETAIL_SHAPE},
      {"pins that are not a dictionary", [](Scene& s) { set_field(s, 0, "fixedLocations", Value(Array{})); },
       DETAIL_SHAPE},
  });
}

// On 6 rows of 4 columns the valid cells are 0 to 23. The value must be an integer, so true and
// 1.0 are refused even though they could be read as cell 1.
TEST(StructuralModernPins, EveryPinIsOneCellOfTheGrid) {
  run({
      {"the last cell", [](Scene& s) { pin(s, 0, "a2", cell(23)); }, ACCEPTED},
      {"the cell after the last", [](Scene& s) { pin(s, 0, "a2", cell(24)); }, INVALID},
      {"a negative cell", [](Scene& s) { pin(s, 0, "a2", cell(-1)); }, INVALID},
      {"a cell of true", [](Scene& s) { pin(s, 0, "a2", Value(true)); }, INVALID},
      {"a cell of false", [](Scene& s) { pin(s, 0, "a2", Value(false)); }, INVALID},
      {"a cell as a whole float", [](Scene& s) { pin(s, 0, "a2", Value::real(1.0)); }, INVALID},
      {"a cell above the signed range", [](Scene& s) { pin(s, 0, "a2", Value::unsignedInteger(UINT64_MAX)); }, INVALID},
      {"the same app on two pages, each page's keys matching",
       [](Scene& s) {
         // The second a1 goes into the list, the app set and the pins of page 1. Each page is then
         // consistent by itself, and what remains wrong is one name pinned twice across pages.
         s.lists[2].push_back(app("a1"));
         s.page_apps[1].insert("a1");
         pin(s, 1, "a1", cell(20));
       },
       INVALID},
      {"equal cells on different pages never overlap", [](Scene& s) { pin(s, 1, "b1", cell(1)); }, ACCEPTED},
      {"a folder on a cell other than its location's", [](Scene& s) { pin(s, 1, "folder:F2", cell(17)); },
       FOLDER_LOCATION},
      {"a folder location moved instead of the pin",
       [](Scene& s) { s.folder_locations[2] = location(1, "folder:F2", 20); }, FOLDER_LOCATION},
  });
}

TEST(StructuralModernPins, FootprintsStayInsideThePageAndApart) {
  // Returns a change that pins M at the given cell. The cell is captured by value because the
  // returned function runs after medium_at has ended.
  const auto medium_at = [](int64_t at) { return [at](Scene& s) { pin(s, 1, "M", cell(at)); }; };
  // A medium widget covers 4 columns and 2 rows. At cell 1 it would need columns 1 to 4, and at
  // cell 20, in row 5, it would need row 6; the grid ends at column 3 and row 5.
  run({
      {"a medium widget at cell 1 crosses the right edge", medium_at(1), OUTSIDE},
      {"a medium widget at cell 20 crosses the bottom edge", medium_at(20), OUTSIDE},
      {"a medium widget at cell 16 fits",
       [](Scene& s) {
         // M at 16 fills cells 16 to 23, where F2 stands, so the folder moves to cell 1 first, in
         // its pin and in its location. Without this the case would end in an overlap.
         pin(s, 1, "folder:F2", cell(1));
         s.folder_locations[2] = location(1, "folder:F2", 1);
         pin(s, 1, "M", cell(16));
       },
       ACCEPTED},
      {"a small widget at cell 2 fits in columns 2 and 3", [](Scene& s) { pin(s, 0, "S", cell(2)); }, ACCEPTED},
      {"a small widget at cell 3 crosses the right edge", [](Scene& s) { pin(s, 0, "S", cell(3)); }, OUTSIDE},
      {"a small widget at cell 20 crosses the bottom edge", [](Scene& s) { pin(s, 0, "S", cell(20)); }, OUTSIDE},
      {"an app under a small widget, the widget pinned later",
       [](Scene& s) {
         // S at cell 0 covers cells 0, 1, 4 and 5, so a1 at 5 lies under it. The next case has the
         // same cells with a1 pinned last, so the overlap must be found in either order.
         s.details[0] = detail({{"a1", cell(5)}, {"S", cell(0)}, {"a2", cell(2)}, {"folder:F1", cell(8)}});
       },
       OVERLAP},
      {"an app under a small widget, the app pinned later",
       [](Scene& s) {
         s.details[0] = detail({{"S", cell(0)}, {"a2", cell(2)}, {"folder:F1", cell(8)}, {"a1", cell(5)}});
       },
       OVERLAP},
      {"a folder under a medium widget",
       [](Scene& s) {
         // M covers cells 8 to 15, so cell 12 is in its second row. The location moves with the
         // pin, or the mismatch between them would be reported in place of the overlap.
         pin(s, 1, "folder:F2", cell(12));
         s.folder_locations[2] = location(1, "folder:F2", 12);
       },
       OVERLAP},
      {"two apps on one cell", [](Scene& s) { pin(s, 0, "a2", cell(0)); }, OVERLAP},
  });
}

// The pins still match the expected lists page by page here; just the app sets of the modern pages
// change. The result comes from the comparison over all pages together, and an app inside a folder
// doesn't count as an app of the page.
TEST(StructuralModernPins, AllPinsTogetherAreExactlyTheExpectedOnes) {
  run({
      {"an app of a modern page that the expected pages do not hold", [](Scene& s) { s.page_apps[0].insert("ghost"); },
       INCOMPLETE},
      {"a modern page app that stands in a folder of the expected state", [](Scene& s) { s.page_apps[1].insert("c2"); },
       INCOMPLETE},
      {"a pinned app missing from its modern page", [](Scene& s) { s.page_apps[0].erase("a2"); }, INCOMPLETE},
  });
}

TEST(StructuralModernPins, HugeReportedGridsAreReadWithoutOverflow) {
  // No widget: every pin is one cell, whatever the grid.
  Scene scene;
  // Removes S and M from the lists and the pins, since a widget would tie the scene to the 4-by-6
  // grid.
  scene.lists[1].erase(scene.lists[1].begin() + 3);
  scene.lists[2].erase(scene.lists[2].begin() + 1);
  unpin(scene, 0, "S");
  unpin(scene, 1, "M");
  // The number of cells, rows times columns, doesn't fit in 64 bits, so the bounds check can't
  // rely on that product.
  scene.rows = INT64_MAX;
  scene.columns = INT64_MAX;
  for (size_t page = 0; page < 2; ++page) {
    set_field(scene, page, "fixedLocationsGridRows", Value::integer(INT64_MAX));
    set_field(scene, page, "fixedLocationsGridColumns", Value::integer(INT64_MAX));
  }
  // With INT64_MAX columns this cell is row 1, column 0, well inside the grid.
  pin(scene, 0, "a2", cell(INT64_MAX));
  EXPECT_EQ(scene.outcome(), ACCEPTED);
  // The grid now has INT64_MAX cells, the last of them INT64_MAX - 1. The pin set above would be
  // one past the end, so a2 is pinned again below.
  scene.columns = 1;
  for (size_t page = 0; page < 2; ++page) set_field(scene, page, "fixedLocationsGridColumns", Value::integer(1));
  pin(scene, 0, "a2", cell(INT64_MAX - 1));
  EXPECT_EQ(scene.outcome(), ACCEPTED) << "the last row of a one-column grid";
}

// A baseline kept as it is under the grant "widgetPlacement": the Dock d1; page 0 the apps
// a1 and a2, the small widget S and the folder F (child c1, UUID FOLDER_UUID); page 1 the
// app b1 and the medium widget M. The payload pins a1 0, a2 1, S 2, the folder 8 on page 0
// and b1 0, M 8 on page 1, with the folder located at record 3 of page 0, cell 8.
constexpr const char* FOLDER_UUID = "0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d";
// The pin key is the prefix followed by the folder's UUID, and the same string has to appear in
// the page metadata and in the folder location.
const std::string FOLDER_KEY = std::string("folder:") + FOLDER_UUID;

struct Candidate {
  Value home = tests::state({
      Array{app("d1")},
      Array{app("a1"), app("a2"), widget("S", Value("small")),
            Value(Dictionary{{"listType", Value("folder")},
                             {"displayName", Value("F")},
                             {"uniqueIdentifier", Value(FOLDER_UUID)},
                             {"iconLists", Value(Array{Value(Array{app("c1")})})}})},
      Array{app("b1"), widget("M", Value("medium"))},
  });
  // Baseline and expected start as copies of home, which must therefore be declared before them. A
  // test that wants a change between the two edits expected alone.
  Value baseline = home;
  Value expected = home;
  Dictionary metadata{{PAGE_0, detail({{"a1", cell(0)}, {"a2", cell(1)}, {"S", cell(2)}, {FOLDER_KEY, cell(8)}})},
                      {PAGE_1, detail({{"b1", cell(0)}, {"M", cell(8)}})}};
  // When set, the payload gets an extra "ignored" entry; when empty, the key is left out
  // altogether.
  std::optional<Value> ignored;
  Value page_ids = Value(Array{Value(PAGE_0), Value(PAGE_1)});
  Value operations = Value(Array{Value("widgetPlacement")});
  Array folder_locations{Value(Dictionary{{"pageIndex", Value::integer(0)},
                                          {"recordIndex", Value::integer(3)},
                                          {"uniqueIdentifier", Value(FOLDER_UUID)},
                                          {"pinKey", Value(FOLDER_KEY)},
                                          {"cellIndex", Value::integer(8)}})};
  // The locations pointer stays null here and is filled in at the call, so that a copied Candidate
  // doesn't point into the one it was copied from.
  detail::StructuralCandidateOptions options{.structural_trial = true,
                                             .folder_locations = nullptr,
                                             .grid_rows = Value::integer(6),
                                             .grid_columns = Value::integer(4)};

  // Builds the payload from expected on every call, so edits to expected, page_ids or metadata
  // show up in it without further work.
  Value modern() const {
    Dictionary payload = detail::modernize_expected_state(expected);
    payload.set("listUniqueIdentifiers", page_ids);
    payload.set("listMetadata", Value(metadata));
    if (ignored) payload.set("ignored", *ignored);
    return Value(std::move(payload));
  }

  std::string outcome() const { return outcome_of(modern()); }

  // Takes the payload separately so that a test can pass one of the wrong shape while the rest of
  // the context stays valid.
  std::string outcome_of(const Value& payload) const {
    detail::StructuralCandidateOptions given = options;
    // Points at this object's own list, and just for a structural trial; otherwise the pointer is
    // passed as the test left it.
    if (given.structural_trial && given.folder_locations == nullptr) given.folder_locations = &folder_locations;
    return errorOf([&] {
      // The same page identifiers serve as those of the baseline and of the target, since no page
      // is added, removed or reordered in these tests.
      const Value& result =
          detail::validate_structural_candidate(baseline, expected, payload, page_ids, page_ids, operations, given);
      EXPECT_EQ(&result, &payload) << "the result is the payload given";
    });
  }
};

TEST(StructuralCandidate, ChecksTheProjectionThenThePayload) {
  EXPECT_EQ(Candidate().outcome(), ACCEPTED);

  Candidate unknown_grant;
  unknown_grant.operations = Value(Array{Value("widgetPlacement"), Value("noSuchGrant")});
  EXPECT_EQ(unknown_grant.outcome_of(Value(Array{})), "The structural operation context is invalid.")
      << "the projection runs before the payload is read";

  Candidate moved_widget;
  Array pages = *moved_widget.expected.asArray();
  Array page_0 = *pages[1].asArray();
  Array page_1 = *pages[2].asArray();
  // Copies S to the end of page 1 before erasing it from page 0. In pages, index 0 is the Dock, so
  // the two Home pages are at 1 and 2.
  page_1.push_back(page_0[2]);
  page_0.erase(page_0.begin() + 2);
  pages[1] = Value(page_0);
  pages[2] = Value(page_1);
  moved_widget.expected = Value(pages);
  // Replaces the widgetPlacement grant, without which S may not change pages. The pins still place
  // S on page 0, but the projection fails before they matter.
  moved_widget.operations = Value(Array{Value("dockOrder")});
  EXPECT_EQ(moved_widget.outcome(), "Cross-page widget movement requires its explicit trial placement grant.");

  Candidate bad_payload;
  EXPECT_EQ(bad_payload.outcome_of(Value(Array{})), "The modern payload has an unsupported archive shape.");
}

TEST(StructuralCandidate, StructuralTrialPinsEveryItemOnTheReportedGrid) {
  struct GridCase {
    const char* what;
    std::optional<Value> rows;
    std::optional<Value> columns;
  };
  // A missing value, a boolean, zero and a negative number all give one message. Both metrics must
  // be positive integers.
  for (const GridCase& c : std::vector<GridCase>{{"no rows", std::nullopt, Value::integer(4)},
                                                 {"rows of true", Value(true), Value::integer(4)},
                                                 {"no columns", Value::integer(6), std::nullopt},
                                                 {"columns of 0", Value::integer(6), Value::integer(0)},
                                                 {"negative rows", Value::integer(-6), Value::integer(4)}}) {
    Candidate candidate;
    candidate.options.grid_rows = c.rows;
    candidate.options.grid_columns = c.columns;
    EXPECT_EQ(candidate.outcome(), "Structural target grid metrics are invalid.") << c.what;
  }

  Candidate medium_unpinned;
  medium_unpinned.metadata.set(PAGE_1, detail({{"b1", cell(0)}}));
  EXPECT_EQ(medium_unpinned.outcome(), PAGE_PINS) << "every known widget is pinned, medium ones too";

  Candidate folder_misplaced;
  // Cell 9 is free and inside the page, so the one thing wrong is that the folder's location says
  // 8.
  folder_misplaced.metadata.set(PAGE_0,
                                detail({{"a1", cell(0)}, {"a2", cell(1)}, {"S", cell(2)}, {FOLDER_KEY, cell(9)}}));
  EXPECT_EQ(folder_misplaced.outcome(), FOLDER_LOCATION);
}

TEST(StructuralCandidate, NoFolderLocationsCountAsAnEmptyList) {
  // Without locations the folder is bound to no pin: its pin is one too many, and the
  // payload without it passes.
  Candidate none;
  none.folder_locations.clear();
  EXPECT_EQ(none.outcome(), PAGE_PINS);
  none.metadata.set(PAGE_0, detail({{"a1", cell(0)}, {"a2", cell(1)}, {"S", cell(2)}}));
  EXPECT_EQ(none.outcome(), ACCEPTED);
}

TEST(StructuralCandidate, IgnoredListOnlyWithLibraryPreservation) {
  Candidate candidate;
  // Even an empty list is refused without the option: the presence of the key counts, not its
  // contents.
  candidate.ignored = Value(Array{});
  EXPECT_EQ(candidate.outcome(), "The modern payload has an unsupported archive shape.");
  candidate.options.library_preservation = true;
  EXPECT_EQ(candidate.outcome(), ACCEPTED);
}

TEST(StructuralCandidate, WithoutTrialSmallWidgetCoverageDecides) {
  // Outside a structural trial the pins are the host-widget pins (apps and small widgets
  // of their page) and must cover each page's apps and small widgets; the medium widget
  // and the folder take no pin.
  Candidate candidate;
  candidate.options.structural_trial = false;
  candidate.metadata = Dictionary{{PAGE_0, detail({{"a1", cell(0)}, {"a2", cell(1)}, {"S", cell(2)}})},
                                  {PAGE_1, detail({{"b1", cell(0)}})}};
  EXPECT_EQ(candidate.outcome(), ACCEPTED);

  // Copied from the accepted candidate, so the folder pin is the single difference. The copies
  // below work the same way, each leaving out one thing.
  Candidate folder_pinned = candidate;
  folder_pinned.metadata.set(PAGE_0, detail({{"a1", cell(0)}, {"a2", cell(1)}, {"S", cell(2)}, {FOLDER_KEY, cell(8)}}));
  EXPECT_EQ(folder_pinned.outcome(), "A fixed location does not name an app or supported widget.")
      << "the host-widget pin check, never the structural one";

  Candidate page_unpinned = candidate;
  // Page 1 loses its metadata altogether, which leaves b1 without a pin. The widget M on that page
  // would not have needed one.
  page_unpinned.metadata = Dictionary{{PAGE_0, detail({{"a1", cell(0)}, {"a2", cell(1)}, {"S", cell(2)}})}};
  EXPECT_EQ(page_unpinned.outcome(), "Every structural target app and small widget must have one explicit pin.");

  Candidate widget_unpinned = candidate;
  widget_unpinned.metadata.set(PAGE_0, detail({{"a1", cell(0)}, {"a2", cell(1)}}));
  EXPECT_EQ(widget_unpinned.outcome(), "Every structural target app and small widget must have one explicit pin.");

  Candidate no_grid = candidate;
  no_grid.options.grid_rows.reset();
  EXPECT_EQ(no_grid.outcome(), ACCEPTED) << "the grid is read only in a structural trial";
}

// The canonical authored target, with its folder locations and bindings derived as the
// authored-target path derives them, passes as the path calls the check.
TEST(StructuralCandidate, AdmitsTheCanonicalAuthoredTarget) {
  const tessaloom::testing::ApplyRequestParts parts = tessaloom::testing::authoredTargetParts();
  const Dictionary profile = tessaloom::testing::authoredTargetProfile();
  const Value& page_ids = *profile.find("draftPageIDs");
  const Value& operations = *profile.find("operations");
  // The folder binding step takes the operation names as a set, while the candidate check takes
  // the array itself.
  NameSet names;
  for (const Value& name : *operations.asArray()) names.insert(*name.asString());
  // The locations come first because the binding step below needs them, and the options then use
  // the results of both.
  const Array locations = detail::validate_structural_folder_locations(
      profile.find("fixedFolderLocations"), parts.expected, page_ids, Value::integer(6), Value::integer(4));
  const detail::AuthoredFolderBindings bindings = detail::validate_authored_target_source_folder_bindings(
      *profile.find("sourceFolderRecordBindings"), parts.baseline, parts.expected, *profile.find("baselinePageIDs"),
      page_ids, locations, names, *profile.find("capturedSourceFolderRecordBindings"));
  // The options hold the addresses of locations and of a member of bindings, so both must outlive
  // the calls made through check.
  const detail::StructuralCandidateOptions options{
      .structural_trial = true,
      .folder_locations = &locations,
      .grid_rows = Value::integer(6),
      .grid_columns = Value::integer(4),
      .explicit_folder_matches = bindings.explicit_matches,
      .restored_captured_folder_records = &bindings.restored_captured_folder_records,
      .allow_trailing_false_normalization = true,
      .library_preservation = true};
  const auto check = [&](const Value& modern) {
    return errorOf([&] {
      detail::validate_structural_candidate(parts.baseline, parts.expected, modern, *profile.find("baselinePageIDs"),
                                            page_ids, operations, options);
    });
  };
  EXPECT_EQ(check(parts.modern), ACCEPTED);

  // The medium widget's pin one cell to the right crosses the page's edge.
  Dictionary moved = *parts.modern.asDictionary();
  Dictionary metadata = *moved.find("listMetadata")->asDictionary();
  const std::string first_page = *moved.find("listUniqueIdentifiers")->asArray()->front().asString();
  Dictionary page = *metadata.find(first_page)->asDictionary();
  Dictionary fixed = *page.find("fixedLocations")->asDictionary();
  // Setting a key that isn't there would add a pin instead of moving one, so the test stops here
  // if the widget isn't pinned on the first page.
  ASSERT_NE(fixed.find(tessaloom::testing::AUTHORED_WIDGET_ID), nullptr);
  // On 4 columns, cell 9 is row 2, column 1, so a medium widget would need columns 1 to 4 and the
  // last column is 3.
  fixed.set(tessaloom::testing::AUTHORED_WIDGET_ID, Value::integer(9));
  page.set("fixedLocations", Value(fixed));
  metadata.set(first_page, Value(page));
  moved.set("listMetadata", Value(metadata));
  EXPECT_EQ(check(Value(moved)), OUTSIDE);
}

}  // namespace
}  // namespace tessaloom::gridcommit
