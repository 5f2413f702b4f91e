/*
 * These tests check the validator that admits a swap of one Dock app with one Home app. Fixtures
 * supply a baseline, a requested state, a modern payload, a profile and metrics, and each test
 * compares the resulting refusal sentence with ACCEPTED or a message constant. In both states list
 * 0 is the Dock and list 1 onward are the Home pages, so Home page 0 is list 1. Edits to the
 * requested state need a matching payload, or the payload checks could answer instead of the rule
 * under test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/gridcommit/authored/page_bindings.h"
#include "DeviceBridge/gridcommit/dock/dock_exchange.h"
#include "DeviceBridge/gridcommit/entry/modern_payload.h"
#include "DeviceBridge/gridcommit/entry/tests/ProfileCaseTestSupport.h"
#include "test-support/ApplyRequestFixtures.h"
#include "test-support/DockProfileRequestFixtures.h"
#include "test-support/InventoryFixtures.h"

namespace tessaloom::gridcommit::detail {
namespace {

using namespace tests;
using Inputs = ProfileInputs;

// Runs the validator alone on the five inputs and turns its outcome into a string: the thrown
// sentence, or ACCEPTED when nothing is refused.
std::string refusalOf(const Inputs& in) {
  return errorOf(
      [&] { validate_dock_exchange_candidate(in.baseline, in.expected, in.modern, in.profile, in.metrics); });
}

// The identifier and the display name both derive from `name`, so app("mail") can stand in for the
// fixture's own mail record when a row places it by hand.
Value app(const std::string& name) { return testing::applyAppRecord("com.example." + name, name); }

// Keeps the identifier and alters only the display name, which gives the same app with a different
// complete record. `record` must hold a dictionary.
Value renamed(Value record, const std::string& name) {
  record.asDictionary()->set("displayName", Value(name));
  return record;
}

// A record with an identifier and none of the keys that make a packed app.
Value bare(const std::string& name) { return Value(Dictionary{{"displayIdentifier", Value("com.example." + name)}}); }

// The canonical exchange: Dock slot 1 (mail) and Home page 0, slot 0 (notes) trade
// places. `dock` and `home` take the Dock slot's and the Home slot's place in the
// baseline, and land swapped in the requested state.
void exchangeOf(Inputs& in, const Value& dock, const Value& home) {
  // Both states are written, so each record crosses unchanged and the complete-record check
  // passes. What remains to refuse is membership or a pin.
  list(in.baseline, 0)[1] = dock;
  list(in.baseline, 1)[0] = home;
  list(in.expected, 0)[1] = home;
  list(in.expected, 1)[0] = dock;
}

// The other tests compare against the constants themselves and would still pass if a sentence were
// reworded. This one spells out the text, so a change of wording fails here.
TEST(DockExchange, SentencesAreWordForWord) {
  const std::vector<std::pair<const char*, const char*>> sentences = {
      {DOCK_EXCHANGE_SCHEMA_MESSAGE, "The Dock-exchange profile has an unsupported schema."},
      {DOCK_EXCHANGE_TOPOLOGY_MESSAGE, "The Dock-exchange profile changed Home page topology."},
      {REVIEWED_DOCK_EXCHANGE_SHAPE_MESSAGE,
       "The reviewed Dock-exchange profile requires a full four-app Dock and 4x6 Home grid."},
      {BASELINE_DOCK_APPS_MESSAGE, "The baseline Dock must contain four unique direct apps."},
      {REQUESTED_DOCK_APPS_MESSAGE, "The requested Dock must contain four unique direct apps."},
      {DOCK_EXCHANGE_DOCK_SLOT_MESSAGE, "The Dock-exchange changed more than one Dock slot."},
      {DOCK_EXCHANGE_PAGE_SHAPE_MESSAGE, "The Dock-exchange changed a Home page array shape."},
      {DOCK_EXCHANGE_HOME_SLOT_MESSAGE, "The Dock-exchange changed more than one Home app slot."},
      {DOCK_EXCHANGE_RECORDS_MESSAGE, "The Dock-exchange did not preserve both complete app records."},
      {DOCK_EXCHANGE_MEMBERSHIP_MESSAGE, "The Dock-exchange changed additional app membership or order."},
      {DOCK_EXCHANGE_SOURCE_PIN_MESSAGE, "The Dock-exchange Home source pin is ambiguous."},
      {DOCK_EXCHANGE_INCOMING_PIN_MESSAGE,
       "The incoming Dock app must take the displaced Home app's normalized source pin."},
  };
  for (const auto& [constant, text] : sentences) EXPECT_STREQ(constant, text);
}

// Each fixture size goes through the validator alone and then as a whole request case. A second
// exchange, at other positions, shows that acceptance is not tied to Dock slot 1 and the first
// Home slot.
TEST(DockExchange, AdmitsOneDockAppAndOneHomeAppTradingPlaces) {
  for (ProfileFixtureSize size :
       {ProfileFixtureSize::Canonical, ProfileFixtureSize::Realistic, ProfileFixtureSize::Large}) {
    SCOPED_TRACE(static_cast<int>(size));
    const ProfileRequestCase c = testing::dockExchangeCase(size);
    EXPECT_EQ(refusalOf(inputsOf(c)), ACCEPTED);
    EXPECT_EQ(requestRefusalOf(c), ACCEPTED);
  }
  // The last Dock slot and the last record of the second Home page.
  Inputs in = inputsOf(testing::dockOrderCase());
  // This fixture comes from another profile, so its operations are replaced with the two names an
  // exchange needs, in the order the schema demands.
  in.profile.asDictionary()->set("operations", Value(Array{Value("appPlacement"), Value("dockMembership")}));
  // Starting again from the baseline discards the fixture's own requested change, leaving the swap
  // below as the sole difference.
  in.expected = in.baseline;
  std::swap(list(in.expected, 0)[3], list(in.expected, 2)[3]);
  // The payload has to be rebuilt after the swap, because the fixture's payload describes the
  // requested state that was just replaced.
  in.modern = Value(testing::makeModernPayload(in.expected, testing::plainPackedPins(in.expected)));
  EXPECT_EQ(refusalOf(in), ACCEPTED);
}

// Acceptance is asserted first, so the comparison covers a run that passed every check and not one
// that stopped at an early refusal.
TEST(DockExchange, ChangesNoneOfItsInputs) {
  const Inputs in = inputsOf(testing::dockExchangeCase());
  const Inputs copy = in;
  ASSERT_EQ(refusalOf(in), ACCEPTED);
  expectInputsUnchanged(in, copy);
}

// Each row changes the canonical case once. Unless a row edits the modern payload itself,
// the payload follows the requested state, pinned where its pages pack.
TEST(DockExchange, RefusesEachSingleFaultWithItsSentence) {
  struct Row {
    const char* name;
    std::function<void(Inputs&)> change;
    std::string sentence;
  };
  // Captures the array by value, since the returned function runs after this helper's parameter is
  // gone. The rows show that both the order and the number of operations matter.
  auto operations = [](Array names) {
    return [names](Inputs& in) { in.profile.asDictionary()->set("operations", Value(names)); };
  };
  // Sets one metric to any kind of value. The rows for 6.0 and true show that a number of another
  // kind, or a boolean, does not pass as the integer 6.
  auto metric = [](const std::string& key, Value value) {
    return [key, value](Inputs& in) { in.metrics.set(key, value); };
  };
  const std::vector<Row> rows = {
      {"a profile that is an integer", [](Inputs& in) { in.profile = Value::integer(1); },
       DOCK_EXCHANGE_SCHEMA_MESSAGE},
      {"operations reversed", operations(Array{Value("dockMembership"), Value("appPlacement")}),
       DOCK_EXCHANGE_SCHEMA_MESSAGE},
      {"a third operation", operations(Array{Value("appPlacement"), Value("dockMembership"), Value("dockOrder")}),
       DOCK_EXCHANGE_SCHEMA_MESSAGE},
      {"a fifth profile key", [](Inputs& in) { in.profile.asDictionary()->set("dockIndex", Value::integer(1)); },
       DOCK_EXCHANGE_SCHEMA_MESSAGE},
      {"no page UUID bindings",
       [](Inputs& in) { in.profile = Value(testing::withoutKey(*in.profile.asDictionary(), "pageUUIDBindings")); },
       DOCK_EXCHANGE_SCHEMA_MESSAGE},
      {"a requested page fewer", [](Inputs& in) { in.expected.asArray()->pop_back(); }, DOCK_EXCHANGE_TOPOLOGY_MESSAGE},
      {"a baseline page that is no list", [](Inputs& in) { (*in.baseline.asArray())[2] = Value("page"); },
       DOCK_EXCHANGE_TOPOLOGY_MESSAGE},
      {"draft page IDs renamed",
       [](Inputs& in) {
         // The list still holds two IDs, so the refusal comes from the second name and not from
         // the count.
         in.profile.asDictionary()->set("draftPageIDs", Value(Array{Value("page-0"), Value("page-9")}));
       },
       PROFILE_PAGE_ORDER_MESSAGE},
      {"a payload Dock that differs",
       [](Inputs& in) { in.modern.asDictionary()->set("buttonBar", Value(Array{Value("com.example.phone")})); },
       MODERN_APP_LISTS_DIFFER_MESSAGE},
      {"rows 6.0", metric("homeScreenIconRows", Value::real(6.0)), REVIEWED_DOCK_EXCHANGE_SHAPE_MESSAGE},
      {"rows true", metric("homeScreenIconRows", Value(true)), REVIEWED_DOCK_EXCHANGE_SHAPE_MESSAGE},
      {"no rows", [](Inputs& in) { in.metrics = testing::withoutKey(in.metrics, "homeScreenIconRows"); },
       REVIEWED_DOCK_EXCHANGE_SHAPE_MESSAGE},
      {"5 columns", metric("homeScreenIconColumns", Value::integer(5)), REVIEWED_DOCK_EXCHANGE_SHAPE_MESSAGE},
      {"a Dock capacity of 5", metric("homeScreenIconDockMaxCount", Value::integer(5)),
       REVIEWED_DOCK_EXCHANGE_SHAPE_MESSAGE},
      {"a baseline Dock of three", [](Inputs& in) { list(in.baseline, 0).pop_back(); },
       REVIEWED_DOCK_EXCHANGE_SHAPE_MESSAGE},
      {"a requested Dock of five", [](Inputs& in) { list(in.expected, 0).push_back(app("extra")); },
       REVIEWED_DOCK_EXCHANGE_SHAPE_MESSAGE},
      {"padding in the baseline Dock",
       [](Inputs& in) {
         // Both states get the padding, so each Dock still has four entries and slot 3 adds no
         // second difference. The requested Dock is now equally invalid, so the expected sentence
         // also shows that the baseline Dock is judged first.
         list(in.baseline, 0)[3] = Value(false);
         list(in.expected, 0)[3] = Value(false);
       },
       BASELINE_DOCK_APPS_MESSAGE},
      {"an app twice in the baseline Dock",
       [](Inputs& in) {
         // The duplicate goes into both states for the same reason: the count stays at four and
         // slot 3 does not differ.
         list(in.baseline, 0)[3] = app("phone");
         list(in.expected, 0)[3] = app("phone");
       },
       BASELINE_DOCK_APPS_MESSAGE},
      // The Dock app trades places with the Home page's folder.
      {"a folder arriving in the Dock",
       [](Inputs& in) {
         // Resetting to the baseline undoes the canonical exchange, so only this trade remains.
         // The baseline Dock is still valid, which puts the fault in the requested one.
         in.expected = in.baseline;
         std::swap(list(in.expected, 0)[1], list(in.expected, 1)[2]);
       },
       REQUESTED_DOCK_APPS_MESSAGE},
      {"an unchanged Dock", [](Inputs& in) { in.expected = in.baseline; }, DOCK_EXCHANGE_DOCK_SLOT_MESSAGE},
      {"two Dock apps swapped",
       [](Inputs& in) {
         // Slots 0 and 1 both differ, giving two changed Dock slots where exactly one is required.
         // The row above gets the same sentence with none changed.
         in.expected = in.baseline;
         std::swap(list(in.expected, 0)[0], list(in.expected, 0)[1]);
       },
       DOCK_EXCHANGE_DOCK_SLOT_MESSAGE},
      // The first page differs already; the second grows.
      {"a later Home page grown", [](Inputs& in) { list(in.expected, 2).push_back(Value(false)); },
       DOCK_EXCHANGE_PAGE_SHAPE_MESSAGE},
      {"a second Home slot changed", [](Inputs& in) { list(in.expected, 1)[1] = renamed(app("maps"), "Atlas"); },
       DOCK_EXCHANGE_HOME_SLOT_MESSAGE},
      {"a Dock app replaced with no Home change",
       [](Inputs& in) {
         // One Dock slot differs but no Home slot does, so the "more than one" sentence also
         // answers a count of zero.
         in.expected = in.baseline;
         list(in.expected, 0)[1] = app("extra");
       },
       DOCK_EXCHANGE_HOME_SLOT_MESSAGE},
      {"the Dock app arriving renamed", [](Inputs& in) { list(in.expected, 1)[0] = renamed(app("mail"), "Post"); },
       DOCK_EXCHANGE_RECORDS_MESSAGE},
      {"the Home app arriving renamed", [](Inputs& in) { list(in.expected, 0)[1] = renamed(app("notes"), "Jottings"); },
       DOCK_EXCHANGE_RECORDS_MESSAGE},
      // The Dock app takes a padding slot and a new app takes its Dock slot.
      {"a Home padding slot taken",
       [](Inputs& in) {
         // One Dock slot and one Home slot differ, so the slot counts pass. The records do not
         // cross, though: Home slot 3 held padding, while the Dock received a new app.
         in.expected = in.baseline;
         list(in.expected, 0)[1] = app("extra");
         list(in.expected, 1)[3] = app("mail");
       },
       DOCK_EXCHANGE_RECORDS_MESSAGE},
      {"the outgoing Home app also on another page",
       [](Inputs& in) {
         // Adding the record to both states keeps the page lengths equal and adds no changed slot.
         // After the exchange the app is in the Dock and still on the second page.
         list(in.baseline, 2).push_back(app("notes"));
         list(in.expected, 2).push_back(app("notes"));
       },
       DOCK_EXCHANGE_MEMBERSHIP_MESSAGE},
      {"one app's two records trading places",
       [](Inputs& in) { exchangeOf(in, renamed(app("notes"), "Dock Notes"), app("notes")); },
       DOCK_EXCHANGE_MEMBERSHIP_MESSAGE},
      {"an outgoing Home app without a packed pin", [](Inputs& in) { exchangeOf(in, app("mail"), bare("notes")); },
       DOCK_EXCHANGE_SOURCE_PIN_MESSAGE},
      {"an incoming Dock app that packs to no pin", [](Inputs& in) { exchangeOf(in, bare("mail"), app("notes")); },
       DOCK_EXCHANGE_INCOMING_PIN_MESSAGE},
      {"the incoming app pinned off the displaced cell",
       [](Inputs& in) {
         // Builds the payload by hand with mail at cell 5, although the app it displaces was first
         // on the page and packs to cell 0. The other apps keep their packed cells, so only the
         // incoming pin is wrong.
         in.modern = Value(testing::makeModernPayload(
             in.expected,
             {testing::ApplyPagePins{0, {{"com.example.mail", 5}, {"com.example.maps", 1}, {"com.example.photos", 3}}},
              testing::ApplyPagePins{
                  1, {{"com.example.music", 0}, {"com.example.camera", 1}, {"com.example.weather", 2}}}}));
       },
       HOME_APP_PIN_DIFFERS_MESSAGE},
  };
  const Inputs canonical = inputsOf(testing::dockExchangeCase());
  // Every row starts from the same untouched canonical inputs, so faults cannot build up from one
  // row to the next. The trace names the failing row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Inputs in = changedInputs(canonical, row.change);
    EXPECT_EQ(refusalOf(in), row.sentence);
  }
}

}  // namespace
}  // namespace tessaloom::gridcommit::detail
