/*
 * Runs the Dock-order validator on a canonical profile case and on copies with one change each,
 * and compares the text of the outcome with ACCEPTED or with the refusal sentence that is due. In
 * a state, list 0 is the Dock and the Home pages follow from list 1. A change to the requested
 * state also needs a modern payload that matches it, so tests that edit the Docks by hand build
 * the payload again. The reviewed flag chooses between the strict four-app Dock rules and the
 * plain comparison of order, and several cases are run with both settings to show where they part.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/gridcommit/authored/page_bindings.h"
#include "DeviceBridge/gridcommit/authored/source_control_pins.h"
#include "DeviceBridge/gridcommit/dock/dock_order.h"
#include "DeviceBridge/gridcommit/entry/tests/ProfileCaseTestSupport.h"
#include "test-support/ApplyRequestFixtures.h"
#include "test-support/DockProfileRequestFixtures.h"
#include "test-support/InventoryFixtures.h"

namespace tessaloom::gridcommit::detail {
namespace {

using namespace tests;
using Inputs = ProfileInputs;

// Wraps the validator call in a lambda so that errorOf can turn its outcome into text, which lets
// a test compare acceptance and refusal with one EXPECT_EQ. The inputs are passed on as they are,
// so a test that edits one state must bring the others into line first.
std::string refusalOf(const Inputs& in, bool reviewed) {
  return errorOf([&] {
    validate_dock_order_qualification_candidate(in.baseline, in.expected, in.modern, in.profile, in.metrics, reviewed);
  });
}

Value app(const std::string& name) { return testing::applyAppRecord("com.example." + name, name); }

// The record is taken by value, so the caller's record keeps its old field and the changed copy is
// returned. The dictionary pointer is used without a check, so the record has to be a dictionary.
Value withField(Value record, const std::string& key, Value value) {
  record.asDictionary()->set(key, std::move(value));
  return record;
}

// The smallest folder that serves here: one inner page holding one app. That makes it a proper
// record which is still not a direct app, as the app-only Dock rule needs.
Value folder() {
  return Value(Dictionary{{"listType", Value("folder")},
                          {"displayName", Value("Dock Folder")},
                          {"iconLists", Value(Array{Value(Array{app("dockchild")})})}});
}

// The canonical Dock is phone, mail, messages, browser; the request moves mail first.
void setDocks(Inputs& in, Array before, Array after) {
  // Only the two Docks at list 0 are replaced. The Home pages stay, and so does the modern
  // payload, so a caller that gets as far as the payload checks must rebuild in.modern from the
  // new requested state.
  list(in.baseline, 0) = std::move(before);
  list(in.expected, 0) = std::move(after);
}

// The other tests here compare against the constants, so they would still pass if the wording of a
// constant changed. Spelling each sentence out once makes such a change fail in this test.
TEST(DockOrder, SentencesAreWordForWord) {
  const std::vector<std::pair<const char*, const char*>> sentences = {
      {DOCK_ORDER_SCHEMA_MESSAGE, "The Dock-order qualification has an unsupported schema."},
      {DOCK_ORDER_TOPOLOGY_MESSAGE, "The Dock-order qualification changed Home page topology."},
      {DOCK_ORDER_GRID_METRICS_MESSAGE, "The Dock-order Home grid metrics are invalid."},
      {REVIEWED_DOCK_SHAPE_MESSAGE, "The reviewed Dock profile requires a full four-app Dock and 4x6 Home grid."},
      {DIRECT_HOME_APPS_DIFFER_MESSAGE, "The direct Home apps differ from normalized source controls."},
      {BASELINE_DUPLICATE_DOCK_APP_MESSAGE, "The baseline has a duplicate Dock app."},
      {REQUESTED_DUPLICATE_DOCK_APP_MESSAGE, "The requested state has a duplicate Dock app."},
      {DOCK_ORDER_APP_ONLY_DOCK_MESSAGE, "The Dock-order trial requires a direct-app-only Dock."},
      {DOCK_ORDER_CAPACITY_MESSAGE, "The Dock-order trial exceeds reported Dock capacity."},
      {DOCK_ORDER_MORE_THAN_ORDER_MESSAGE, "The Dock-order trial changed more than direct app order."},
      {REVIEWED_DOCK_APPS_MESSAGE, "The reviewed Dock profile requires four direct apps and no padding."},
      {DOCK_ORDER_HOME_PAGE_MESSAGE, "The Dock-order trial changed a full Home page array."},
  };
  // The constants are C strings, so EXPECT_STREQ is needed to compare their characters; EXPECT_EQ
  // would compare the pointers.
  for (const auto& [constant, text] : sentences) EXPECT_STREQ(constant, text);
}

TEST(DockOrder, AdmitsADockReorderAtEverySize) {
  for (ProfileFixtureSize size :
       {ProfileFixtureSize::Canonical, ProfileFixtureSize::Realistic, ProfileFixtureSize::Large}) {
    // The size is traced as its enum number because all three sizes share the same expectations,
    // and a failure would otherwise not tell which one broke.
    SCOPED_TRACE(static_cast<int>(size));
    const ProfileRequestCase c = testing::dockOrderCase(size);
    const Inputs in = inputsOf(c);
    // A canonical reorder has a full four-app Dock, so it has to pass under the strict rules,
    // under the order-only rules, and again through the request check.
    EXPECT_EQ(refusalOf(in, true), ACCEPTED);
    EXPECT_EQ(refusalOf(in, false), ACCEPTED);
    EXPECT_EQ(requestRefusalOf(c), ACCEPTED);
  }
}

TEST(DockOrder, ChangesNoneOfItsInputs) {
  const Inputs in = inputsOf(testing::dockOrderCase());
  const Inputs copy = in;
  // Asserting acceptance first means the comparison below is made after a run that went through
  // all the checks, not after one that stopped at an early refusal.
  ASSERT_EQ(refusalOf(in, true), ACCEPTED);
  expectInputsUnchanged(in, copy);
}

// The request check always asks for the reviewed Dock: a Dock of three apps is refused
// through it, while the validator on its own compares only the order.
TEST(DockOrder, TheRequestCheckRequiresTheReviewedDock) {
  ProfileRequestCase c = testing::dockOrderCase();
  Inputs in = inputsOf(c);
  // Both Docks lose the browser and mail still moves to the front, so the change remains a pure
  // reorder and only the Dock's length departs from the reviewed shape.
  setDocks(in, Array{app("phone"), app("mail"), app("messages")}, Array{app("mail"), app("phone"), app("messages")});
  c.parts.baseline = in.baseline;
  c.parts.expected = in.expected;
  // The payload is made again from the three-app state with pins at the packed cells. Without this
  // it would still list four Dock apps and could be refused for that instead of for the Dock's
  // shape.
  c.parts.modern = Value(testing::makeModernPayload(in.expected, testing::plainPackedPins(in.expected)));
  in.modern = c.parts.modern;
  EXPECT_EQ(requestRefusalOf(c), REVIEWED_DOCK_SHAPE_MESSAGE);
  EXPECT_EQ(refusalOf(in, false), ACCEPTED);
}

// Without the reviewed Dock, padding counts but its place does not, and the Dock may be
// shorter than its capacity.
TEST(DockOrder, WithoutTheReviewedDockPaddingIsCountedOnly) {
  Inputs in = inputsOf(testing::dockOrderCase());
  // Both Docks have four entries with one false among them, at position 2 before and position 0
  // after. The apps go from phone, mail, messages to mail, phone, messages. The order-only rules
  // accept this; the reviewed rules accept the length of four but refuse the padding.
  setDocks(in, Array{app("phone"), app("mail"), Value(false), app("messages")},
           Array{Value(false), app("mail"), app("phone"), app("messages")});
  in.modern = Value(testing::makeModernPayload(in.expected, testing::plainPackedPins(in.expected)));
  EXPECT_EQ(refusalOf(in, false), ACCEPTED);
  EXPECT_EQ(refusalOf(in, true), REVIEWED_DOCK_APPS_MESSAGE);
}

// Each row changes the canonical case once. Unless a row edits the modern payload itself,
// the payload follows the requested state, pinned where its pages pack.
TEST(DockOrder, RefusesEachSingleFaultWithItsSentence) {
  // One fault with the sentence it must produce. The reviewed flag defaults to true; rows turn it
  // off when the strict shape check would answer before the rule they are aimed at, as with a Dock
  // capacity of 3.
  struct Row {
    const char* name;
    std::function<void(Inputs&)> change;
    std::string sentence;
    bool reviewed = true;
  };
  auto profileKey = [](const std::string& key, Value value) {
    // Key and value are captured by copy because the returned function is stored in the table and
    // runs long after this helper's arguments are gone.
    return [key, value](Inputs& in) { in.profile.asDictionary()->set(key, value); };
  };
  auto metric = [](const std::string& key, Value value) {
    return [key, value](Inputs& in) { in.metrics.set(key, value); };
  };
  // Moves one app's pin on the first Home page. Each nested dictionary is copied, changed and
  // written back from the inside out: pins into the page's detail, detail into the metadata,
  // metadata into the payload. Leaving out one of these steps would lose the new pin.
  auto pinOf = [](const std::string& id, int64_t cell) {
    return [id, cell](Inputs& in) {
      Dictionary& payload = *in.modern.asDictionary();
      Dictionary metadata = *payload.find("listMetadata")->asDictionary();
      Dictionary detail = *metadata.find(testing::applyPageUUID(0))->asDictionary();
      Dictionary pins = *detail.find("fixedLocations")->asDictionary();
      pins.set(id, Value::integer(cell));
      detail.set("fixedLocations", Value(std::move(pins)));
      metadata.set(testing::applyPageUUID(0), Value(std::move(detail)));
      payload.set("listMetadata", Value(std::move(metadata)));
    };
  };
  // An identifier alone, with no display name, bundle identifier or version.
  const Value bare(Dictionary{{"displayIdentifier", Value("com.example.bare")}});
  const std::vector<Row> rows = {
      {"a profile that is a list", [](Inputs& in) { in.profile = Value(Array{in.profile}); },
       DOCK_ORDER_SCHEMA_MESSAGE},
      {"a fifth profile key", profileKey("direction", Value("dockToHome")), DOCK_ORDER_SCHEMA_MESSAGE},
      {"no operations",
       [](Inputs& in) { in.profile = Value(testing::withoutKey(*in.profile.asDictionary(), "operations")); },
       DOCK_ORDER_SCHEMA_MESSAGE},
      {"operations as a string", profileKey("operations", Value("dockOrder")), DOCK_ORDER_SCHEMA_MESSAGE},
      {"a second operation", profileKey("operations", Value(Array{Value("dockOrder"), Value("appPlacement")})),
       DOCK_ORDER_SCHEMA_MESSAGE},
      {"a requested page more", [](Inputs& in) { in.expected.asArray()->push_back(Value(Array{app("extra")})); },
       DOCK_ORDER_TOPOLOGY_MESSAGE},
      {"a baseline that is no state", [](Inputs& in) { in.baseline = Value(Array{Value(Array{})}); },
       DOCK_ORDER_TOPOLOGY_MESSAGE},
      {"page IDs swapped",
       profileKey("baselinePageIDs", Value(Array{Value(testing::profilePageID(1)), Value(testing::profilePageID(0))})),
       PROFILE_PAGE_ORDER_MESSAGE},
      {"a page bound to another UUID",
       profileKey("pageUUIDBindings", Value(Dictionary{{testing::profilePageID(0), Value(testing::applyPageUUID(5))},
                                                       {testing::profilePageID(1), Value(testing::applyPageUUID(1))}})),
       MODERN_PAGE_UUIDS_CHANGED_MESSAGE},
      {"rows true", metric("homeScreenIconRows", Value(true)), DOCK_ORDER_GRID_METRICS_MESSAGE},
      {"rows 6.0", metric("homeScreenIconRows", Value::real(6.0)), DOCK_ORDER_GRID_METRICS_MESSAGE},
      {"no columns", [](Inputs& in) { in.metrics = testing::withoutKey(in.metrics, "homeScreenIconColumns"); },
       DOCK_ORDER_GRID_METRICS_MESSAGE},
      {"rows 0", metric("homeScreenIconRows", Value::integer(0)), DOCK_ORDER_GRID_METRICS_MESSAGE, false},
      {"columns 21", metric("homeScreenIconColumns", Value::integer(21)), DOCK_ORDER_GRID_METRICS_MESSAGE, false},
      {"a 20 x 20 grid",
       [](Inputs& in) {
         // 20 by 20 gives 400 cells and is refused as a grid, while the 256 cells of the 16 by 16
         // row below get past the same check.
         in.metrics.set("homeScreenIconRows", Value::integer(20));
         in.metrics.set("homeScreenIconColumns", Value::integer(20));
       },
       DOCK_ORDER_GRID_METRICS_MESSAGE, false},
      // 16 x 16 passes the grid bounds; the pins were given for the 6 x 4 grid.
      {"a 16 x 16 grid",
       [](Inputs& in) {
         in.metrics.set("homeScreenIconRows", Value::integer(16));
         in.metrics.set("homeScreenIconColumns", Value::integer(16));
       },
       HOME_APP_PIN_DIFFERS_MESSAGE, false},
      {"5 reviewed rows", metric("homeScreenIconRows", Value::integer(5)), REVIEWED_DOCK_SHAPE_MESSAGE},
      {"a Dock capacity of 4.0", metric("homeScreenIconDockMaxCount", Value::real(4.0)), REVIEWED_DOCK_SHAPE_MESSAGE},
      {"no Dock capacity",
       [](Inputs& in) { in.metrics = testing::withoutKey(in.metrics, "homeScreenIconDockMaxCount"); },
       REVIEWED_DOCK_SHAPE_MESSAGE},
      {"a baseline Dock of three", [](Inputs& in) { list(in.baseline, 0).pop_back(); }, REVIEWED_DOCK_SHAPE_MESSAGE},
      // A Home page too small for its records.
      {"a 1 x 3 grid",
       [](Inputs& in) {
         // A single row of three columns, so the page has three cells in all. The reviewed flag is
         // off because the strict 4x6 rule would refuse this grid first.
         in.metrics.set("homeScreenIconRows", Value::integer(1));
         in.metrics.set("homeScreenIconColumns", Value::integer(3));
       },
       SOURCE_PAGE_GRID_MESSAGE, false},
      // A record with an identifier but none of the app keys is no packed app.
      {"a bare app record on a Home page",
       [bare](Inputs& in) {
         // The record goes into both states, so the Home pages still agree with each other. What
         // is left to refuse is the difference between the direct apps and the normalized
         // controls.
         list(in.baseline, 2).push_back(bare);
         list(in.expected, 2).push_back(bare);
       },
       DIRECT_HOME_APPS_DIFFER_MESSAGE},
      {"a Home app pinned off its packed cell", pinOf("com.example.maps", 7), HOME_APP_PIN_DIFFERS_MESSAGE},
      {"an app twice in the baseline Dock",
       [](Inputs& in) {
         // Phone stands twice in both Docks and the baseline's sentence is expected, so the
         // baseline is examined before the requested state. The padding keeps each Dock at four
         // entries, which gets the row past the reviewed shape check.
         setDocks(in, Array{app("phone"), app("phone"), Value(false), app("browser")},
                  Array{app("phone"), Value(false), app("phone"), app("browser")});
       },
       BASELINE_DUPLICATE_DOCK_APP_MESSAGE},
      {"an app twice in the requested Dock", [](Inputs& in) { list(in.expected, 0)[3] = app("mail"); },
       REQUESTED_DUPLICATE_DOCK_APP_MESSAGE},
      {"true in the baseline Dock", [](Inputs& in) { list(in.baseline, 0)[3] = Value(true); },
       DOCK_ORDER_APP_ONLY_DOCK_MESSAGE},
      {"a folder in the requested Dock", [](Inputs& in) { list(in.expected, 0)[3] = folder(); },
       DOCK_ORDER_APP_ONLY_DOCK_MESSAGE},
      {"a Dock capacity of 0", metric("homeScreenIconDockMaxCount", Value::integer(0)), DOCK_ORDER_CAPACITY_MESSAGE,
       false},
      {"a Dock capacity of 3", metric("homeScreenIconDockMaxCount", Value::integer(3)), DOCK_ORDER_CAPACITY_MESSAGE,
       false},
      {"a Dock capacity of \"4\"", metric("homeScreenIconDockMaxCount", Value("4")), DOCK_ORDER_CAPACITY_MESSAGE,
       false},
      {"an unchanged Dock", [](Inputs& in) { in.expected = in.baseline; }, DOCK_ORDER_MORE_THAN_ORDER_MESSAGE},
      {"a Dock app replaced", [](Inputs& in) { list(in.expected, 0)[3] = app("weather"); },
       DOCK_ORDER_MORE_THAN_ORDER_MESSAGE},
      {"a moved Dock app renamed",
       [](Inputs& in) { list(in.expected, 0)[0] = withField(app("mail"), "displayName", Value("Post")); },
       DOCK_ORDER_MORE_THAN_ORDER_MESSAGE},
      {"an unmoved Dock app's version as an integer",
       [](Inputs& in) { list(in.expected, 0)[3] = withField(app("browser"), "bundleVersion", Value::integer(1)); },
       DOCK_ORDER_MORE_THAN_ORDER_MESSAGE},
      {"a padding entry dropped",
       [](Inputs& in) {
         // The apps are the same two in a new order; what differs is the padding, one false before
         // and none after. Neither Dock has four entries, hence the unreviewed run.
         setDocks(in, Array{app("phone"), app("mail"), Value(false)}, Array{app("mail"), app("phone")});
       },
       DOCK_ORDER_MORE_THAN_ORDER_MESSAGE, false},
      {"three apps and padding reordered",
       [](Inputs& in) {
         // The reorder itself is valid and the length is four, so the row gets past the shape and
         // order checks. It is refused because the fourth entry is padding and not an app.
         setDocks(in, Array{app("phone"), app("mail"), app("messages"), Value(false)},
                  Array{app("mail"), app("phone"), app("messages"), Value(false)});
       },
       REVIEWED_DOCK_APPS_MESSAGE},
      {"a Home app renamed",
       [](Inputs& in) { list(in.expected, 1)[1] = withField(app("maps"), "displayName", Value("Atlas")); },
       DOCK_ORDER_HOME_PAGE_MESSAGE},
      {"a Home folder renamed",
       [](Inputs& in) {
         // The reference points into the requested state, so assigning the edited copy back
         // replaces the folder there. The baseline keeps the old name, and the two page arrays
         // differ.
         Value& tools = list(in.expected, 1)[2];
         tools = withField(tools, "displayName", Value("Gear"));
       },
       DOCK_ORDER_HOME_PAGE_MESSAGE},
  };
  // Built once and const: each row gets its own changed set of inputs from it, so no row can carry
  // its fault into the next.
  const Inputs canonical = inputsOf(testing::dockOrderCase());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Inputs in = changedInputs(canonical, row.change);
    EXPECT_EQ(refusalOf(in, row.reviewed), row.sentence);
  }
}

}  // namespace
}  // namespace tessaloom::gridcommit::detail
