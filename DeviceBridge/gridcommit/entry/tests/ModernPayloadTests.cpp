/*
 * Feeds a Home layout and a matching payload to `detail::validate_modern_payload` and checks
 * whether it accepts or which refusal it gives. One `Layout` produces both the expected returned
 * state and the payload, so they agree until a case edits the payload alone. `run` carries a
 * `Case` through that path in a fixed order: arrange the layout, build both sides, edit the
 * payload, call the validator. `outcome` turns the return or exception into a string, which the
 * tables compare with the exact expected sentence. The tests run these tables under default,
 * library-preserving, host-widget and structural options.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/gridcommit/entry/modern_payload.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"

namespace tessaloom::gridcommit {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

// The slot order matters: `Layout::modern` gives PAGE_0 to the first Home page, PAGE_1 to the
// second and PAGE_2 to the third, and the metadata in the cases is keyed by the same constants.
constexpr const char* PAGE_0 = "6f0a2c1e-7b3d-4a59-8e21-00000000000a";
constexpr const char* PAGE_1 = "6f0a2c1e-7b3d-4a59-8e21-00000000000b";
constexpr const char* PAGE_2 = "6f0a2c1e-7b3d-4a59-8e21-00000000000c";
// The same identifier as PAGE_0 with its letters in upper case. It separates checks that ignore
// letter case from those that compare the exact text.
constexpr const char* PAGE_0_UPPER = "6F0A2C1E-7B3D-4A59-8E21-00000000000A";
// Belongs to no page, so it serves both as a folder's identifier and as a metadata key that must
// be refused.
constexpr const char* FOLDER_UUID = "0d4c3b2a-1908-4f7e-a6d5-c4b3a2918070";

// One entry in both forms: as the expected returned state holds it and as the modern
// payload must carry it.
struct Item {
  Value expected;
  Value modern;
};

// The two forms differ here: the expected state holds a record, while the payload holds the bare
// identifier string. A payload that keeps the record is refused as a list difference.
Item app(const char* id) {
  return {Value(Dictionary{{"displayIdentifier", Value(id)}, {"displayName", Value("App")}}), Value(id)};
}

// A widget has no short form, so the same record stands on both sides, including its size.
Item widget(const char* id, const char* size = "small") {
  const Value record(
      Dictionary{{"iconType", Value("custom")}, {"displayIdentifier", Value(id)}, {"gridSize", Value(size)}});
  return {record, record};
}

// An empty place is a plain `false` on both sides. It still takes up a record index, which matters
// to the structural folder locations.
Item padding() { return {Value(false), Value(false)}; }

// Splits the children into two parallel lists, then wraps each in the same folder fields. The two
// folder records therefore differ only where their children do. Neither has a `uniqueIdentifier`;
// the structural cases add one to the payload with `stamp`.
Item folder(const char* name, std::vector<Item> children) {
  Array expected;
  Array modern;
  for (Item& child : children) {
    expected.push_back(std::move(child.expected));
    modern.push_back(std::move(child.modern));
  }
  // The children go into a single inner page, so `iconLists` is an array holding one array.
  const auto record = [&](Array page) {
    return Value(Dictionary{{"listType", Value("folder")},
                            {"displayName", Value(name)},
                            {"iconLists", Value(Array{Value(std::move(page))})}});
  };
  return {record(std::move(expected)), record(std::move(modern))};
}

struct Layout {
  std::vector<Item> dock;
  std::vector<std::vector<Item>> pages;

  // The Dock comes first and the Home pages follow, all in one outer array.
  Value expected() const { return Value(lists(&Item::expected)); }
  // The payload with the page identifiers PAGE_0, PAGE_1, ... and `metadata`.
  Value modern(Dictionary metadata) const {
    // `lists` puts the Dock at index 0, but the payload keeps it apart under `buttonBar`. It has
    // to be copied out before the erase, which leaves just the Home pages for `iconLists`.
    Array all = lists(&Item::modern);
    Array page_ids;
    // There are three names, so a layout passed here may have at most three pages. Cases add items
    // to existing pages and do not add pages.
    const char* names[] = {PAGE_0, PAGE_1, PAGE_2};
    for (size_t page = 0; page < pages.size(); ++page) page_ids.emplace_back(names[page]);
    Value dock_list = all.front();
    all.erase(all.begin());
    return Value(Dictionary{{"buttonBar", dock_list},
                            {"iconLists", Value(std::move(all))},
                            {"listUniqueIdentifiers", Value(std::move(page_ids))},
                            {"listMetadata", Value(std::move(metadata))}});
  }

 private:
  // The member pointer picks which half of each item to copy. Sharing this walk keeps both forms
  // in the same order and nesting, so a mismatch can only come from the items or from a later
  // edit.
  Array lists(Value Item::*form) const {
    Array out;
    const auto list = [&](const std::vector<Item>& items) {
      Array values;
      for (const Item& item : items) values.push_back(item.*form);
      return Value(std::move(values));
    };
    out.push_back(list(dock));
    for (const std::vector<Item>& page : pages) out.push_back(list(page));
    return out;
  }
};

// Dock d1, d2; page 0: a1, a2, a folder of c1, padding, a3; page 1: b1, the small widget W,
// b2; page 2: e1.
Layout baseLayout() {
  // Cases address these items by position: on page 0 the folder is record 2 and the padding is
  // record 3, and on page 1 the widget is record 1. Reordering them would change what those cases
  // test.
  return Layout{{app("d1"), app("d2")},
                {{app("a1"), app("a2"), folder("F", {app("c1")}), padding(), app("a3")},
                 {app("b1"), widget("W"), app("b2")},
                 {app("e1")}}};
}

using Pins = std::initializer_list<std::pair<const char*, Value>>;

// Builds the metadata of one page. The default grid of 6 rows by 4 columns has 24 cells, so valid
// pins run from 0 to 23. An empty pin list gives an empty map, which is different from a page with
// no metadata entry.
Value meta(Pins pins, int64_t rows = 6, int64_t columns = 4) {
  Dictionary locations;
  for (const auto& [key, cell] : pins) locations.set(key, cell);
  return Value(Dictionary{{"fixedLocations", Value(std::move(locations))},
                          {"fixedLocationsGridRows", Value::integer(rows)},
                          {"fixedLocationsGridColumns", Value::integer(columns)}});
}

// Cells count along each row from the top left, so on four columns cell 20 is row 5, column 0. The
// index is not range-checked here, which lets cases pass -1 or 24.
Value cell(int64_t index) { return Value::integer(index); }

// The payload must still be a dictionary. A case that replaces the whole payload assigns to it
// directly instead.
Dictionary& root(Value& payload) { return *payload.asDictionary(); }

// The array under `key` of the payload, to change in place.
Array& array(Value& payload, const std::string& key) {
  // The key must be present and its value must be an array, because the search stops only at a
  // match. The result refers into the payload, so changes through it reach the validator.
  Dictionary& fields = root(payload);
  size_t position = 0;
  while (fields.entries()[position].first != key) ++position;
  return *fields.valueAt(position).asArray();
}

constexpr const char* ACCEPTED = "accepted";
// Stands for a `std::out_of_range` that leaves the validator, as opposed to a refusal with a
// sentence of its own.
constexpr const char* LOOKUP = "lookup failure";
constexpr const char* INTERNAL = "internal failure";

std::string outcome(const std::function<const Value&()>& call, const Value* payload) {
  try {
    const Value& result = call();
    // Compares addresses, not contents: the validator must hand back the very object it was given,
    // so an equal copy would fail. A mismatch is recorded without ending the function, which still
    // has to return a string.
    EXPECT_EQ(&result, payload) << "the result is the payload given";
    return ACCEPTED;
  } catch (const ApplyBridgeError& error) {
    // `std::out_of_range` derives from `std::logic_error`, so its handler has to stay above that
    // one or lookup failures would be reported as internal. Exception types not listed here leave
    // this function and fail the test.
    return error.what();
  } catch (const std::out_of_range&) {
    return LOOKUP;
  } catch (const std::logic_error&) {
    return INTERNAL;
  }
}

// One table row. An empty `arrange` or `edit` means no change, and `what` labels a failure. `run`
// does not read `result`; the caller compares it.
struct Case {
  const char* what;
  std::function<void(Layout&)> arrange;  // changes the layout both sides are built from
  Dictionary metadata;
  std::function<void(Value&)> edit;  // changes the payload only
  const char* result;
};

std::string run(const Case& c, const detail::ModernPayloadOptions& options) {
  // A fresh layout for each run keeps one case's changes from reaching the next.
  Layout layout = baseLayout();
  if (c.arrange) c.arrange(layout);
  const Value expected = layout.expected();
  // Built from the same arranged layout as `expected`. Only the edit below can make the two
  // disagree, so without one the list comparison passes and the later checks are reached.
  Value payload = layout.modern(c.metadata);
  if (c.edit) c.edit(payload);
  return outcome([&]() -> const Value& { return detail::validate_modern_payload(payload, expected, options); },
                 &payload);
}

// Default options refuse a payload with no pins at all. Cases aimed at other checks use this one
// valid pin so that they fail for their own reason.
const Dictionary A1_PINNED{{PAGE_0, meta({{"a1", cell(0)}})}};
// Page 1 pins both its apps and the small widget W at cell 2 (cells 2, 3, 6 and 7).
const Dictionary WIDGET_PINNED{{PAGE_1, meta({{"b1", cell(0)}, {"b2", cell(1)}, {"W", cell(2)}})}};

// The setters are factories whose lambdas capture by value, because the edit runs long after the
// factory has returned. This one serves both to replace a key such as `buttonBar` and to add a new
// one such as `ignored`.
const auto setKey = [](const char* key, Value value) {
  return [key, value](Value& payload) { root(payload).set(key, value); };
};
const auto setPageId = [](size_t page, const char* id) {
  return [page, id](Value& payload) { array(payload, "listUniqueIdentifiers")[page] = Value(id); };
};
// Changes the layout rather than the payload, so the item appears on both sides. The lists still
// match, and a duplicate or an extra widget is judged by the check meant for it.
const auto addPageItem = [](size_t page, Item item) {
  return [page, item](Layout& layout) { layout.pages[page].push_back(item); };
};

// These sentences are compared word for word with the exception text, so rewording one in the
// validator means changing it here too.
constexpr const char* ARCHIVE = "The modern payload has an unsupported archive shape.";
constexpr const char* LISTS_DIFFER = "The modern app lists differ from the checked returned-order projection.";
constexpr const char* IDENTITY_METADATA = "The modern page identity metadata is invalid.";
constexpr const char* ID_INVALID = "A modern page identifier is invalid.";
constexpr const char* ID_NOT_UNIQUE = "Modern page identifiers must be unique.";
constexpr const char* UNKNOWN_PAGE = "Modern page metadata names an unknown page.";
constexpr const char* GRID_METRICS = "Structural target grid metrics are invalid.";
constexpr const char* APP_MAP = "The direct app position map is ambiguous.";
// Covers the set of keys in a page's metadata, as when a fourth key is present. Bad values under
// the right keys give GRID or PINS_INVALID instead.
constexpr const char* SHAPE = "Modern fixed-location metadata has an unsupported shape.";
constexpr const char* GRID = "Modern fixed-location grid metadata is invalid.";
constexpr const char* PINS_INVALID = "Modern fixed locations are invalid or ambiguous.";
// Wider than its wording: default mode also gives this sentence for a pin that names a folder's
// child or an app of another page.
constexpr const char* WIDGET_SCOPE = "The widget pin is outside the reviewed same-page small-widget scope.";
constexpr const char* OUTSIDE = "A fixed footprint extends outside its page.";
constexpr const char* OVERLAP = "Fixed app and widget footprints overlap.";
constexpr const char* NO_PINS = "The modern payload contains no explicit app placement pins.";
constexpr const char* ONE_WIDGET = "Only one widget pin per captured editing session is reviewed.";

TEST(ModernPayload, CommonChecksRunInOrder) {
  // Several rows fix how checks relate. Identifiers are compared without regard to letter case for
  // uniqueness, yet a metadata key must match its page's identifier exactly: PAGE_0_UPPER is
  // accepted as a key when the page is spelled that way and is unknown when the page is PAGE_0.
  const Case cases[] = {
      {"an app pin", {}, A1_PINNED, {}, ACCEPTED},
      {"not a dictionary", {}, A1_PINNED, [](Value& payload) { payload = Value(Array{}); }, ARCHIVE},
      {"\"ignored\" without library preservation", {}, A1_PINNED, setKey("ignored", Value(true)), ARCHIVE},
      {"no listMetadata",
       {},
       A1_PINNED,
       [](Value& payload) {
         // Rebuilds the dictionary without the one key. The payload is replaced after the loop,
         // since the loop is still reading from it.
         Dictionary trimmed;
         for (const auto& [key, value] : root(payload)) {
           if (key != "listMetadata") trimmed.set(key, value);
         }
         payload = Value(std::move(trimmed));
       },
       ARCHIVE},
      {"Dock apps swapped",
       {},
       A1_PINNED,
       [](Value& payload) { std::swap(array(payload, "buttonBar")[0], array(payload, "buttonBar")[1]); },
       LISTS_DIFFER},
      {"a page app in another place",
       {},
       A1_PINNED,
       [](Value& payload) {
         Array& page = *array(payload, "iconLists")[0].asArray();
         std::swap(page[0], page[1]);
       },
       LISTS_DIFFER},
      {"an app kept as its record",
       {},
       A1_PINNED,
       [](Value& payload) { array(payload, "iconLists")[2] = Value(Array{app("e1").expected}); },
       LISTS_DIFFER},
      {"buttonBar not an array", {}, A1_PINNED, setKey("buttonBar", Value(Dictionary{})), LISTS_DIFFER},
      {"one identifier short",
       {},
       A1_PINNED,
       [](Value& payload) { array(payload, "listUniqueIdentifiers").pop_back(); },
       IDENTITY_METADATA},
      {"identifiers a dictionary",
       {},
       A1_PINNED,
       setKey("listUniqueIdentifiers", Value(Dictionary{})),
       IDENTITY_METADATA},
      {"metadata an array", {}, A1_PINNED, setKey("listMetadata", Value(Array{})), IDENTITY_METADATA},
      {"upper-case identifier", {}, {{PAGE_0_UPPER, meta({{"a1", cell(0)}})}}, setPageId(0, PAGE_0_UPPER), ACCEPTED},
      {"one identifier in two letter cases", {}, A1_PINNED, setPageId(1, PAGE_0_UPPER), ID_NOT_UNIQUE},
      {"an invalid identifier after a repeated one",
       {},
       A1_PINNED,
       [](Value& payload) {
         // Slot 1 repeats slot 0 and slot 2 is malformed. The expected answer is the malformed
         // one, so the form of every identifier must be checked before uniqueness is judged.
         array(payload, "listUniqueIdentifiers")[1] = Value(PAGE_0);
         array(payload, "listUniqueIdentifiers")[2] = Value("not a uuid");
       },
       ID_INVALID},
      {"braces", {}, A1_PINNED, setPageId(2, "{6f0a2c1e-7b3d-4a59-8e21-00000000000c}"), ID_INVALID},
      {"65 characters",
       {},
       A1_PINNED,
       setPageId(2, "6f0a2c1e-7b3d-4a59-8e21-00000000000c00000000000000000000000000000"),
       ID_INVALID},
      {"no hyphens", {}, A1_PINNED, setPageId(2, "6f0a2c1e7b3d4a598e2100000000000c"), ID_INVALID},
      {"URN prefix", {}, A1_PINNED, setPageId(2, "urn:uuid:6f0a2c1e-7b3d-4a59-8e21-00000000000c"), ID_INVALID},
      {"hyphen misplaced", {}, A1_PINNED, setPageId(2, "6f0a2c1e7-b3d-4a59-8e21-00000000000c"), ID_INVALID},
      {"not hexadecimal", {}, A1_PINNED, setPageId(2, "6f0a2c1e-7b3d-4a59-8e21-00000000000g"), ID_INVALID},
      {"non-ASCII digit", {}, A1_PINNED, setPageId(2, "6f0a2c1e-7b3d-4a59-8e21-00000000000\xef\xbc\x90"), ID_INVALID},
      {"an integer",
       {},
       A1_PINNED,
       [](Value& payload) { array(payload, "listUniqueIdentifiers")[2] = Value::integer(1); },
       ID_INVALID},
      {"metadata key in other letter case", {}, {{PAGE_0_UPPER, meta({{"a1", cell(0)}})}}, {}, UNKNOWN_PAGE},
      {"metadata key of no page", {}, {{FOLDER_UUID, meta({{"a1", cell(0)}})}}, {}, UNKNOWN_PAGE},
      {"an app twice on one page",
       addPageItem(2, app("e1")),
       A1_PINNED,
       {},
       "A modern page has an ambiguous app identifier."},
      {"an app on two pages", addPageItem(2, app("a1")), A1_PINNED, {}, APP_MAP},
  };
  // Default options apply, with each optional mode off. The label names the failing row.
  for (const Case& c : cases) EXPECT_EQ(run(c, {}), c.result) << c.what;

  // Library preservation permits the `ignored` key but does not require it, and it does not open
  // the payload to other extra keys.
  detail::ModernPayloadOptions preserving;
  preserving.library_preservation = true;
  EXPECT_EQ(run({"ignored present", {}, A1_PINNED, setKey("ignored", Value(Array{})), ACCEPTED}, preserving), ACCEPTED);
  EXPECT_EQ(run({"ignored absent", {}, A1_PINNED, {}, ACCEPTED}, preserving), ACCEPTED);
  EXPECT_EQ(run({"another extra key", {}, A1_PINNED, setKey("other", Value(true)), ARCHIVE}, preserving), ARCHIVE);
}

TEST(ModernPayload, DefaultPinsPlaceAppsAndOneReviewedSmallWidget) {
  // Keeps the identity W and changes only the size, so the pins in WIDGET_PINNED still name it and
  // the refusal comes from the size.
  const Item medium = widget("W", "medium");
  // The grid rows bound both area and sides: 16 by 16 is accepted with its last cell, 255, while
  // 13 by 20 has 260 cells and is refused. 21 by 1 has just 21 cells, so its refusal comes from
  // the length of a side. A small widget covers two by two cells. On four columns, cell 3 would
  // spill past the right edge and cell 20 past the last row, and a widget at 0 covers 0, 1, 4 and
  // 5, which collides with an app at 5.
  const Case cases[] = {
      {"16 by 16", {}, {{PAGE_0, meta({{"a1", cell(255)}}, 16, 16)}}, {}, ACCEPTED},
      {"13 by 20", {}, {{PAGE_0, meta({{"a1", cell(0)}}, 13, 20)}}, {}, GRID},
      {"21 by 1", {}, {{PAGE_0, meta({{"a1", cell(0)}}, 21, 1)}}, {}, GRID},
      {"empty pin map", {}, {{PAGE_0, meta({})}}, {}, GRID},
      {"rows true",
       {},
       {{PAGE_0, Value(Dictionary{{"fixedLocations", Value(Dictionary{{"a1", cell(0)}})},
                                  {"fixedLocationsGridRows", Value(true)},
                                  {"fixedLocationsGridColumns", cell(4)}})}},
       {},
       GRID},
      {"a fourth key",
       {},
       {{PAGE_0, Value(Dictionary{{"fixedLocations", Value(Dictionary{{"a1", cell(0)}})},
                                  {"fixedLocationsGridRows", cell(6)},
                                  {"fixedLocationsGridColumns", cell(4)},
                                  {"fixedLocationsVersion", cell(1)}})}},
       {},
       SHAPE},
      {"no listMetadata entries", {}, {}, {}, NO_PINS},
      {"pin at rows times columns", {}, {{PAGE_0, meta({{"a1", cell(24)}})}}, {}, PINS_INVALID},
      {"pin at -1", {}, {{PAGE_0, meta({{"a1", cell(-1)}})}}, {}, PINS_INVALID},
      {"pin true", {}, {{PAGE_0, meta({{"a1", Value(true)}})}}, {}, PINS_INVALID},
      {"one app on two pages",
       {},
       {{PAGE_0, meta({{"a1", cell(0)}})}, {PAGE_2, meta({{"a1", cell(0)}})}},
       {},
       PINS_INVALID},
      {"apps on every page",
       {},
       {{PAGE_0, meta({{"a1", cell(0)}, {"a3", cell(23)}})}, {PAGE_2, meta({{"e1", cell(5)}})}},
       {},
       ACCEPTED},
      {"app of another page", {}, {{PAGE_0, meta({{"e1", cell(0)}})}}, {}, WIDGET_SCOPE},
      {"folder child", {}, {{PAGE_0, meta({{"c1", cell(0)}})}}, {}, WIDGET_SCOPE},
      {"small widget with its page's apps", {}, WIDGET_PINNED, {}, ACCEPTED},
      {"small widget at column 3",
       {},
       {{PAGE_1, meta({{"b1", cell(0)}, {"b2", cell(1)}, {"W", cell(3)}})}},
       {},
       OUTSIDE},
      {"small widget at row 5", {}, {{PAGE_1, meta({{"b1", cell(0)}, {"b2", cell(1)}, {"W", cell(20)}})}}, {}, OUTSIDE},
      {"app under the small widget",
       {},
       {{PAGE_1, meta({{"b1", cell(5)}, {"b2", cell(1)}, {"W", cell(0)}})}},
       {},
       OVERLAP},
      {"small widget on a 5 by 4 grid",
       {},
       {{PAGE_1, meta({{"b1", cell(0)}, {"b2", cell(1)}, {"W", cell(2)}}, 5)}},
       {},
       WIDGET_SCOPE},
      {"small widget before an app of its page is pinned",
       {},
       {{PAGE_1, meta({{"b1", cell(0)}, {"W", cell(2)}})}},
       {},
       WIDGET_SCOPE},
      {"small widget on a page with a folder",
       addPageItem(1, folder("G", {app("g1")})),
       WIDGET_PINNED,
       {},
       WIDGET_SCOPE},
      {"small widget on a page with another widget",
       addPageItem(1, widget("V", "medium")),
       WIDGET_PINNED,
       {},
       WIDGET_SCOPE},
      {"medium widget", [&](Layout& layout) { layout.pages[1][1] = medium; }, WIDGET_PINNED, {}, WIDGET_SCOPE},
      {"widget identity on two pages", addPageItem(2, widget("W")), WIDGET_PINNED, {}, WIDGET_SCOPE},
      {"widget identity of an app",
       [](Layout& layout) { layout.dock.push_back(app("W")); },
       WIDGET_PINNED,
       {},
       WIDGET_SCOPE},
      {"small widget pinned on another page", {}, {{PAGE_0, meta({{"W", cell(0)}})}}, {}, WIDGET_SCOPE},
      {"two small widgets on their own pages",
       addPageItem(2, widget("V")),
       {{PAGE_1, meta({{"b1", cell(0)}, {"b2", cell(1)}, {"W", cell(2)}})},
        {PAGE_2, meta({{"V", cell(0)}, {"e1", cell(2)}})}},
       {},
       ONE_WIDGET},
  };
  // In the two-widget row each page is valid alone: V covers 0, 1, 4 and 5 and e1 sits at 2. The
  // refusal therefore comes from counting widgets across pages.
  for (const Case& c : cases) EXPECT_EQ(run(c, {}), c.result) << c.what;
}

TEST(ModernPayload, HostWidgetModeHandsThePinsToTheHostCheck) {
  detail::ModernPayloadOptions host;
  // This mode lifts two default demands: at least one pin, and pins for the other apps on a
  // widget's page. The size limit stays, with a different sentence, and an app on two pages is
  // refused even when nothing is pinned.
  host.allow_host_only_widgets = true;
  const Case cases[] = {
      {"no pins at all", {}, {}, {}, ACCEPTED},
      {"small widget without its page's apps", {}, {{PAGE_1, meta({{"W", cell(2)}})}}, {}, ACCEPTED},
      {"medium widget",
       [](Layout& layout) { layout.pages[1][1] = widget("W", "medium"); },
       {{PAGE_1, meta({{"W", cell(0)}})}},
       {},
       "A fixed location names an unsupported widget type."},
      {"an app on two pages", addPageItem(2, app("a1")), {}, {}, APP_MAP},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c, host), c.result) << c.what;
}

TEST(ModernPayload, StructuralTrialBindsFoldersAndChecksTheGrid) {
  // Records what the validator passes to the pin callback, so a test can check both that it was
  // called and with which values.
  struct Call {
    int count = 0;
    size_t page_ids = 0;
    std::vector<NameSet> page_apps;
    Array folder_locations;
    int64_t rows = 0;
    int64_t columns = 0;
  };
  // Declared before `options` because the callback refers to it; it must outlive each options
  // object made below.
  Call call;
  const auto options = [&](std::optional<Value> rows, std::optional<Value> columns, Array locations) {
    detail::ModernPayloadOptions structural;
    structural.structural_trial = true;
    structural.grid_rows = std::move(rows);
    structural.grid_columns = std::move(columns);
    structural.folder_locations = std::move(locations);
    structural.structural_pins = [&](const Value&, const Value&, const Array& page_ids, const Dictionary&,
                                     const std::vector<NameSet>& page_apps, const Array& folder_locations,
                                     int64_t grid_rows, int64_t grid_columns) {
      // The old count is read before the assignment replaces the record, so the count adds up over
      // calls while the other fields show the latest one. The callback refuses nothing, so any
      // refusal in these cases comes from the validator's own checks.
      call = Call{call.count + 1, page_ids.size(), page_apps, folder_locations, grid_rows, grid_columns};
    };
    return structural;
  };
  // Page -1 means the Dock and 0 is the first Home page. The record index counts every entry in
  // the list, padding and widgets included.
  const auto location = [](int64_t page, int64_t record, const char* uuid) {
    return Value(Dictionary{{"pageIndex", Value::integer(page)},
                            {"recordIndex", Value::integer(record)},
                            {"uniqueIdentifier", Value(uuid)}});
  };
  // The payload's folder at (page, record) carries `uuid`.
  const auto stamp = [](int64_t page, size_t record, const char* uuid) {
    return [page, record, uuid](Value& payload) {
      // Uses the same page numbering as `location`, so one pair of numbers can serve for both the
      // binding and the payload. The record chosen must be a dictionary, which an app's bare
      // string is not.
      Array& container =
          page == -1 ? array(payload, "buttonBar") : *array(payload, "iconLists")[static_cast<size_t>(page)].asArray();
      container[record].asDictionary()->set("uniqueIdentifier", Value(uuid));
    };
  };
  // Appended after d1 and d2, so the Dock folder is record 2.
  const auto dockFolder = [](Layout& layout) { layout.dock.push_back(folder("G", {app("g1")})); };
  const Value six = Value::integer(6);
  const Value four = Value::integer(4);

  struct StructuralCase {
    Case base;
    std::optional<Value> rows;
    Array locations;
  };
  // The index rows sit just outside the limits: page 0 has five records, so 5 is the first one
  // past the end, and with three pages, 3 is the first missing page. A bound folder must carry its
  // identifier in the payload, otherwise the lists differ. An app on two pages, refused in the
  // other modes, passes here.
  const StructuralCase cases[] = {
      {{"no folder locations", {}, {}, {}, ACCEPTED}, six, {}},
      {{"Dock folder bound", dockFolder, {}, stamp(-1, 2, FOLDER_UUID), ACCEPTED}, six, {location(-1, 2, FOLDER_UUID)}},
      {{"page folder bound", {}, {}, stamp(0, 2, FOLDER_UUID), ACCEPTED}, six, {location(0, 2, FOLDER_UUID)}},
      {{"bound folder without its UUID in the payload", {}, {}, {}, LISTS_DIFFER}, six, {location(0, 2, FOLDER_UUID)}},
      {{"record past the page", {}, {}, {}, "A structural folder pin does not bind one target record."},
       six,
       {location(0, 5, FOLDER_UUID)}},
      {{"page past the last", {}, {}, {}, "A structural folder pin does not bind one target record."},
       six,
       {location(3, 0, FOLDER_UUID)}},
      {{"page -2", {}, {}, {}, "A structural folder pin does not bind one target record."},
       six,
       {location(-2, 0, FOLDER_UUID)}},
      {{"an app bound", {}, {}, {}, "A structural folder pin does not bind a modern folder."},
       six,
       {location(0, 0, FOLDER_UUID)}},
      {{"a folder bound to two UUIDs",
        {},
        {},
        stamp(0, 2, FOLDER_UUID),
        "A modern folder UUID differs from its explicit target binding."},
       six,
       {location(0, 2, FOLDER_UUID), location(0, 2, PAGE_0)}},
      {{"location without a UUID", {}, {}, {}, LOOKUP},
       six,
       {Value(Dictionary{{"pageIndex", Value::integer(0)}, {"recordIndex", Value::integer(2)}})}},
      {{"grid rows true", {}, {}, {}, GRID_METRICS}, Value(true), {}},
      {{"grid rows 0", {}, {}, {}, GRID_METRICS}, Value::integer(0), {}},
      {{"grid rows none", {}, {}, {}, GRID_METRICS}, std::nullopt, {}},
      {{"grid rows a real", {}, {}, {}, GRID_METRICS}, Value::real(6), {}},
      {{"a repeated direct app is left to the structural pins", addPageItem(2, app("a1")), {}, {}, ACCEPTED}, six, {}},
  };
  for (const StructuralCase& c : cases) {
    // Clears the count so that each row is judged on its own call.
    call = Call{};
    EXPECT_EQ(run(c.base, options(c.rows, four, c.locations)), c.base.result) << c.base.what;
    // The callback must run exactly once on acceptance and not at all after a refusal or lookup
    // failure, so it comes after the checks tested here. Wrapping one side in `std::string` makes
    // this compare text instead of pointers.
    EXPECT_EQ(call.count, c.base.result == std::string(ACCEPTED) ? 1 : 0) << c.base.what;
  }

  call = Call{};
  EXPECT_EQ(
      run({"accepted", {}, {}, stamp(0, 2, FOLDER_UUID), ACCEPTED}, options(six, four, {location(0, 2, FOLDER_UUID)})),
      ACCEPTED);
  EXPECT_EQ(call.page_ids, 3u);
  // Only apps placed directly on a page are listed. The folder's child c1, the padding, the widget
  // W and the Dock apps are left out.
  EXPECT_EQ(call.page_apps, (std::vector<NameSet>{{"a1", "a2", "a3"}, {"b1", "b2"}, {"e1"}}));
  EXPECT_EQ(call.folder_locations, (Array{location(0, 2, FOLDER_UUID)}));
  EXPECT_EQ(call.rows, 6);
  EXPECT_EQ(call.columns, 4);

  // The table varies the rows and keeps four columns, so the column check needs a run of its own.
  EXPECT_EQ(run({"negative columns", {}, {}, {}, GRID_METRICS}, options(six, Value::integer(-1), {})), GRID_METRICS);
  detail::ModernPayloadOptions unchecked = options(six, four, {});
  // Structural mode requires a callback. The expected result is a `std::logic_error`; calling an
  // empty `std::function` would throw `std::bad_function_call`, which `outcome` does not catch, so
  // the validator has to test for it first.
  unchecked.structural_pins = nullptr;
  EXPECT_EQ(run({"no structural pin check", {}, {}, {}, INTERNAL}, unchecked), INTERNAL);
}

}  // namespace
}  // namespace tessaloom::gridcommit
