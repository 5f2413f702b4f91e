/*
 * Checks the validator for moving one app between the Dock and a Home page, first with transfers
 * it must admit and then with a table of faults, each tied to its refusal sentence. A row starts
 * from a fresh canonical case, and its function edits the states, profile, metrics, payload or
 * inventory in place. The pieces describe the same layout, so an admitted row has to change them
 * together, while a fault row leaves one out of step. The fault rows follow the order of the
 * checks, and many need extra edits so that an earlier check doesn't answer first. A last pass
 * over the message constants shows that the table reaches each listed sentence.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DeviceBridge/gridcommit/dock/dock_transfer.h"
#include "DeviceBridge/gridcommit/entry/tests/ProfileCaseTestSupport.h"
#include "test-support/ApplyRequestFixtures.h"
#include "test-support/DockTransferRequestFixtures.h"

namespace tessaloom::gridcommit::detail {
namespace {

using testing::applyPageUUID;
using testing::dockTransferCase;
using namespace tests;
using Inputs = ProfileInputs;

// These two strings are written into the profile's direction field as they stand, and they also
// select the canonical case to start from.
constexpr const char* TO_HOME = "dockToHome";
constexpr const char* TO_DOCK = "homeToDock";
// The identity that the canonical widget cases give their small widget. Rows use it as the key to
// find or replace that widget's source pin and its payload pin.
constexpr const char* WIDGET = "com.example.widget.clock";

// Turns the validator's outcome into text: ACCEPTED, or the sentence of the refusal. Because one
// sentence comes back even when two rules are broken, the fault rows can also fix the order of the
// checks.
std::string verdict(const Inputs& in) {
  return errorOf([&] {
    validate_dock_transfer_candidate(in.baseline, in.expected, in.modern, in.profile, in.metrics, in.inventory);
  });
}

// Editing the inputs in place.

Dictionary& dict(Value& value) { return *value.asDictionary(); }

// Copies all entries but one into a new dictionary. A key that isn't there gives a plain copy. The
// source is only read and the result is complete before it is returned, so callers can write x =
// without(x, key) on the same dictionary.
Dictionary without(const Dictionary& dictionary, std::string_view key) {
  Dictionary rest;
  for (const auto& [name, value] : dictionary) {
    if (name != key) rest.set(name, value);
  }
  return rest;
}

// Adds the key or replaces its value. The profile must still be a dictionary at this point, so a
// row that turns it into a list assigns in.profile directly.
void setProfile(Inputs& in, const std::string& key, Value value) { dict(in.profile).set(key, std::move(value)); }

// Makes a source pin as the profile holds it, by page ID and cell. Pages count from 0 without the
// Dock, whereas list() has the Dock at 0, so pin(1, 2) belongs to a record in list(state, 2).
Value pin(size_t page, int64_t cell) {
  return Value(Dictionary{{"pageID", Value(testing::profilePageID(page))}, {"cellIndex", Value::integer(cell)}});
}

// This accessor and the ones below return references into the inputs, so assigning or setting
// through them edits the case itself. The keys they look up must already be there.
Dictionary& sourcePins(Inputs& in) { return dict(member(dict(in.profile), "sourceHomePins")); }
Dictionary& widgetPins(Inputs& in) { return dict(member(dict(in.profile), "stationaryWidgetPins")); }
Dictionary& metadata(Inputs& in) { return dict(member(dict(in.modern), "listMetadata")); }
// The payload's pins for one Home page, from identifier to cell number. The page is found through
// its UUID and counted from 0 without the Dock, as in pin().
Dictionary& fixedLocations(Inputs& in, size_t page) {
  return dict(member(dict(member(metadata(in), applyPageUUID(page))), "fixedLocations"));
}

// The payload's Dock and page lists made again from the requested state.
void refreshModernLists(Inputs& in) {
  // Only the Dock and page lists are replaced. The pins under listMetadata stay as they were, so a
  // row that moves, adds or removes a pinned record must also edit fixedLocations.
  Dictionary form = testing::modernFormOf(in.expected);
  dict(in.modern).set("buttonBar", *form.find("buttonBar"));
  dict(in.modern).set("iconLists", *form.find("iconLists"));
}

std::string titled(std::string name) {
  // Works for a name that isn't empty and starts with a lowercase ASCII letter: for "mail", 'm' -
  // 'a' + 'A' is 'M', giving "Mail". An empty name would have no first character to change.
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

// Rows put these records in place of canonical ones and still expect acceptance, so identifier,
// display name and the other fields must come out just as the canonical case has them.
Value app(const std::string& name) { return testing::applyAppRecord("com.example." + name, titled(name)); }

// The size decides the footprint. A small widget covers two by two cells, so at cell 0 of the
// four-column grid it takes 0, 1, 4 and 5, and the next free cells are 2 and 3.
Value widget(const std::string& id, const char* size) {
  return Value(Dictionary{{"iconType", Value("custom")}, {"displayIdentifier", Value(id)}, {"gridSize", Value(size)}});
}

Value folder() {
  return Value(Dictionary{{"listType", Value("folder")},
                          {"displayName", Value("Tools")},
                          {"iconLists", Value(Array{Value(Array{app("calc"), app("clock")})})}});
}

// Works on its own copy of the record and returns it, so the same app can stay unchanged in the
// other state. That difference is what the record-changed rows rely on.
Value changed(Value record, const std::string& key, Value value) {
  dict(record).set(key, std::move(value));
  return record;
}

// Builds new inputs on each call, so a row can edit them freely without touching what the next row
// starts from.
Inputs canonical(const char* direction, bool stationaryWidget = false) {
  return inputsOf(dockTransferCase(direction, ProfileFixtureSize::Canonical, stationaryWidget));
}

// The canonical cases: "dockToHome" moves mail from Dock position 1 to cell 5 of Home
// page 1 (music 0, camera 1, weather 2; with the widget at 0: music 2, camera 3, weather
// 6 and mail 9); "homeToDock" takes mail from cell 1 of that page (music 0, camera 2,
// weather 3; with the widget: music 2, mail 3, camera 6, weather 7) to Dock position 1.
// Home page 0 holds notes 0, maps 1, a folder at 2, false and photos 3.
TEST(DockTransfer, AdmitsATransferInEachDirection) {
  for (const ProfileFixtureSize size :
       {ProfileFixtureSize::Canonical, ProfileFixtureSize::Realistic, ProfileFixtureSize::Large}) {
    for (const char* direction : {TO_HOME, TO_DOCK}) {
      // Three sizes, two directions, and with or without the widget make twelve cases, each
      // checked by the validator alone and through the whole request check.
      for (const bool stationaryWidget : {false, true}) {
        SCOPED_TRACE(std::string(direction) + (stationaryWidget ? " with a widget, size " : ", size ") +
                     std::to_string(static_cast<int>(size)));
        const ProfileRequestCase c = dockTransferCase(direction, size, stationaryWidget);
        EXPECT_EQ(verdict(inputsOf(c)), ACCEPTED);
        EXPECT_EQ(requestRefusalOf(c), ACCEPTED);
      }
    }
  }
}

// Each row changes one thing of an admitted case.
struct Variant {
  const char* name;
  const char* direction;
  bool stationaryWidget;
  // Edits a fresh case made for the row's direction and widget setting. To stay admitted, the edit
  // must keep states, profile and payload in agreement.
  std::function<void(Inputs&)> change;
};

TEST(DockTransfer, AdmitsTheVariantsItsRulesAllow) {
  const std::vector<Variant> variants = {
      {"the last Dock app leaves", TO_HOME, false,
       [](Inputs& in) {
         // Positions count from 0, so 3 is the browser, the last of phone, mail, messages and
         // browser. Mail therefore stays in the Dock, and the browser takes its place as the last
         // record of the Home page.
         setProfile(in, "dockIndex", Value::integer(3));
         list(in.expected, 0) = {app("phone"), app("mail"), app("messages")};
         list(in.expected, 2).back() = app("browser");
         refreshModernLists(in);
         // The arriving app is now the browser, so mail's pin goes and the browser gets cell 5,
         // the target cell that the profile still names.
         Dictionary& fixed = fixedLocations(in, 1);
         fixed = without(fixed, "com.example.mail");
         fixed.set("com.example.browser", Value::integer(5));
       }},
      {"the app joins the Dock last", TO_DOCK, false,
       [](Inputs& in) {
         // Mail now goes after the browser instead of at position 1. It leaves the same Home cell
         // as before, so the payload needs new lists but no new pins.
         setProfile(in, "dockIndex", Value::integer(3));
         list(in.expected, 0) = {app("phone"), app("messages"), app("browser"), app("mail")};
         refreshModernLists(in);
       }},
      {"the last cell of the page", TO_HOME, false,
       [](Inputs& in) {
         // The grid has 4 by 6 cells, numbered 0 to 23. Mail is also the last record of its page,
         // so the highest cell agrees with the record order. States hold no cells, which is why
         // the payload lists need no refresh.
         setProfile(in, "homeCellIndex", Value::integer(23));
         fixedLocations(in, 1).set("com.example.mail", Value::integer(23));
       }},
      {"verified source pins away from the packed cells", TO_HOME, false,
       [](Inputs& in) {
         // Photos packs to cell 3 and is pinned at 10 here. The flag lifts the comparison with the
         // packed cells, but the payload must still keep the given cell, so both pins change. Cell
         // 10 comes after notes at 0 and maps at 1, so the order still holds.
         setProfile(in, "sourceHomePinsVerified", Value(true));
         sourcePins(in).set("com.example.photos", pin(0, 10));
         fixedLocations(in, 0).set("com.example.photos", Value::integer(10));
       }},
      {"a verified widget pin on another page", TO_HOME, false,
       [](Inputs& in) {
         // The flag is needed because unverified widget pins may lie on the affected page only,
         // and this one is on Home page 0. At cell 4 the widget covers 4, 5, 8 and 9, clear of the
         // apps at 0, 1 and 3.
         setProfile(in, "stationaryWidgetPinsVerified", Value(true));
         // An unrelated page must be equal in both states, so the widget is added to each of them.
         list(in.baseline, 1).push_back(widget(WIDGET, "small"));
         list(in.expected, 1).push_back(widget(WIDGET, "small"));
         widgetPins(in).set(WIDGET, pin(0, 4));
         refreshModernLists(in);
         fixedLocations(in, 0).set(WIDGET, Value::integer(4));
       }},
      {"the app leaves its widget alone on the page", TO_DOCK, true,
       [](Inputs& in) {
         // The baseline page keeps just the widget and mail. Once mail leaves, the widget remains,
         // so the page isn't empty and the rule against empty pages doesn't apply.
         list(in.baseline, 2) = {widget(WIDGET, "small"), app("mail")};
         list(in.expected, 2) = {widget(WIDGET, "small")};
         // Source pins must name exactly the apps on the baseline Home pages, so the three apps
         // taken off the page lose theirs too.
         for (const char* gone : {"com.example.music", "com.example.camera", "com.example.weather"}) {
           sourcePins(in) = without(sourcePins(in), gone);
         }
         // With the widget on 0, 1, 4 and 5, mail packs to cell 2 instead of its canonical 3. The
         // source pin and the profile's cell both have to say so.
         sourcePins(in).set("com.example.mail", pin(1, 2));
         setProfile(in, "homeCellIndex", Value::integer(2));
         refreshModernLists(in);
         // After the move the widget is the one record left to pin, and it stays at cell 0.
         fixedLocations(in, 1) = Dictionary{{WIDGET, Value::integer(0)}};
       }},
      {"a moved app without bundle identifier or version", TO_HOME, false,
       [](Inputs& in) {
         // The same short record is used in both states because the moved app's whole record is
         // compared between Dock and Home.
         const Value bare(Dictionary{{"displayIdentifier", Value("com.example.mail")}, {"displayName", Value("Mail")}});
         list(in.baseline, 0)[1] = bare;
         list(in.expected, 2).back() = bare;
         refreshModernLists(in);
         // The installed version is set to a value the record doesn't mention. Acceptance shows
         // that a record without a version isn't held to the installed one.
         inventoryRecord(in, "com.example.mail").set("CFBundleVersion", Value("9.9"));
       }},
      {"folders, widgets and padding on an unrelated page", TO_DOCK, false,
       [](Inputs& in) {
         // The loop gives both states the same additions, since an unrelated page must not differ.
         // The medium widget has no source pin and is accepted there, while the same widget on the
         // affected page is refused in a fault row.
         for (Value* state : {&in.baseline, &in.expected}) {
           list(*state, 1).push_back(widget("com.example.widget.big", "medium"));
           list(*state, 1).push_back(Value(false));
         }
         refreshModernLists(in);
       }},
  };
  for (const Variant& variant : variants) {
    // The inputs are made anew for each variant, so the edits of one can't help or hinder the
    // next.
    Inputs in = canonical(variant.direction, variant.stationaryWidget);
    variant.change(in);
    EXPECT_EQ(verdict(in), ACCEPTED) << variant.name;
  }
}

// Like Variant, with the sentence the refusal must carry. Direction and widget setting matter here
// too, because several rules have a separate sentence for each direction.
struct Fault {
  const char* name;
  const char* direction;
  bool stationaryWidget;
  std::function<void(Inputs&)> change;
  std::string sentence;
};

// Rows in the order of the checks; a row that breaks two rules expects the earlier one.
std::vector<Fault> faults() {
  auto profileField = [](const char* key, Value value) {
    // The key is captured as a pointer, which is sound for the string literals passed here since
    // they outlive the table. The value is captured by copy.
    return [key, value](Inputs& in) { setProfile(in, key, value); };
  };
  auto metric = [](const char* key, Value value) { return [key, value](Inputs& in) { in.metrics.set(key, value); }; };
  // Sets or adds: an identifier that already has a pin gets a new one, as with notes, while an
  // unknown one such as the Dock app phone becomes an extra entry.
  auto homePin = [](const char* id, Value value) { return [id, value](Inputs& in) { sourcePins(in).set(id, value); }; };
  // The sentences are written out as text, not taken from the constants. The test below compares
  // them with the validator's answers and then looks the constants up among them, so a change of
  // wording shows.
  const std::string schema = "The direct Dock-transfer profile has an unsupported schema.";
  const std::string grid = "The direct Dock transfer requires the reviewed 4-by-6 grid.";
  const std::string index = "The direct Dock-transfer index is invalid.";
  const std::string removal = "The Dock removal changed another Dock app or its order.";
  const std::string insertion = "The Dock insertion changed another Dock app or its order.";
  const std::string target = "The direct Dock-transfer Home target is invalid.";
  const std::string pinMap = "The Home app source pin map is invalid.";
  const std::string membership = "The direct Home app pins differ from the captured source membership.";
  const std::string inventory = "The moved direct app does not match installed-app inventory.";
  const std::string metadataInvalid = "The direct Dock-transfer Home pin metadata is invalid.";
  const std::string pinChanged = "A retained or transferred Home cell pin changed.";
  const std::string requestedOrder = "The requested direct-app order conflicts with its authored Home pins.";

  return {
      // The profile's schema.
      {"a profile that is a list", TO_HOME, false, [](Inputs& in) { in.profile = Value(Array{}); }, schema},
      {"a thirteenth key", TO_HOME, false, profileField("extra", Value(true)), schema},
      {"a key missing", TO_HOME, false, [](Inputs& in) { in.profile = Value(without(dict(in.profile), "dockIndex")); },
       schema},
      {"an unknown direction", TO_HOME, false, profileField("direction", Value("sideways")), schema},
      {"a direction in a list", TO_HOME, false, profileField("direction", Value(Array{Value(TO_HOME)})), schema},
      {"a source flag of 1", TO_HOME, false, profileField("sourceHomePinsVerified", Value::integer(1)), schema},
      {"a widget flag of 0", TO_DOCK, false, profileField("stationaryWidgetPinsVerified", Value::integer(0)), schema},
      {"Dock-to-Home grants in the other order", TO_HOME, false,
       profileField("operations", Value(Array{Value("dockMembership"), Value("appPlacement")})), schema},
      {"Dock-to-Home without app placement", TO_HOME, false,
       profileField("operations", Value(Array{Value("dockMembership")})), schema},
      {"Home-to-Dock with app placement", TO_DOCK, false,
       profileField("operations", Value(Array{Value("appPlacement"), Value("dockMembership")})), schema},
      {"grants as one string", TO_DOCK, false, profileField("operations", Value("dockMembership")), schema},
      // The states' shape, then the page bindings before the grid.
      {"a baseline without Home pages", TO_HOME, false, [](Inputs& in) { in.baseline = Value(Array{Value(Array{})}); },
       "The direct Dock-transfer profile changed Home page topology."},
      {"a requested page added", TO_HOME, false,
       [](Inputs& in) { in.expected.asArray()->push_back(Value(Array{app("extra")})); },
       "The direct Dock-transfer profile changed Home page topology."},
      {"reordered draft pages and a wrong grid", TO_HOME, false,
       [](Inputs& in) {
         // Both the draft page order and the row count are wrong. The page sentence is expected,
         // which fixes the page binding check ahead of the grid check.
         setProfile(in, "draftPageIDs", Value(Array{Value("page-1"), Value("page-0")}));
         in.metrics.set("homeScreenIconRows", Value::integer(5));
       },
       "The profile changed page identity or order."},
      // The reviewed grid, before the Dock's shape.
      {"rows of 6.0", TO_HOME, false, metric("homeScreenIconRows", Value::real(6.0)), grid},
      {"rows of true", TO_HOME, false, metric("homeScreenIconRows", Value(true)), grid},
      {"no rows", TO_HOME, false, [](Inputs& in) { in.metrics = without(in.metrics, "homeScreenIconRows"); }, grid},
      {"five columns", TO_DOCK, false, metric("homeScreenIconColumns", Value::integer(5)), grid},
      {"a Dock of five and a full requested Dock", TO_HOME, false,
       [](Inputs& in) {
         // A capacity of 5 breaks the grid rule, and a requested Dock that still has four apps
         // breaks the 4-to-3 shape. The grid sentence is expected, so that check comes first.
         in.metrics.set("homeScreenIconDockMaxCount", Value::integer(5));
         list(in.expected, 0) = list(in.baseline, 0);
       },
       grid},
      // The capacity shape, then the Dock records.
      {"a full Dock gaining an app", TO_DOCK, false, [](Inputs& in) { list(in.baseline, 0).push_back(app("extra")); },
       "The direct Dock transfer is outside the reviewed 4-to-3 capacity shape."},
      {"a full Dock kept full", TO_HOME, false, [](Inputs& in) { list(in.expected, 0) = list(in.baseline, 0); },
       "The direct Dock transfer is outside the reviewed 4-to-3 capacity shape."},
      {"a folder in the baseline Dock", TO_HOME, false, [](Inputs& in) { list(in.baseline, 0)[3] = folder(); },
       "The baseline Dock must contain unique direct apps only."},
      {"padding in the baseline Dock", TO_DOCK, false, [](Inputs& in) { list(in.baseline, 0)[2] = Value(false); },
       "The baseline Dock must contain unique direct apps only."},
      {"an app twice in the requested Dock", TO_HOME, false, [](Inputs& in) { list(in.expected, 0)[2] = app("phone"); },
       "The requested Dock must contain unique direct apps only."},
      // The Dock index and the retained Dock.
      {"Dock index 4", TO_HOME, false, profileField("dockIndex", Value::integer(4)), index},
      {"Dock index -1", TO_DOCK, false, profileField("dockIndex", Value::integer(-1)), index},
      {"Dock index true", TO_HOME, false, profileField("dockIndex", Value(true)), index},
      {"Dock index as text", TO_HOME, false, profileField("dockIndex", Value("0")), index},
      {"the remaining Dock reordered", TO_HOME, false,
       [](Inputs& in) {
         // The right three apps remain after mail leaves, but messages now stands before phone, so
         // the rest of the Dock isn't the baseline with one entry taken out.
         list(in.expected, 0) = {app("messages"), app("phone"), app("browser")};
       },
       removal},
      {"the index naming a staying app", TO_HOME, false, profileField("dockIndex", Value::integer(0)), removal},
      {"a staying Dock app's record changed", TO_HOME, false,
       [](Inputs& in) { list(in.expected, 0)[2] = changed(app("browser"), "bundleVersion", Value::integer(1)); },
       removal},
      {"the other Dock apps reordered", TO_DOCK, false,
       [](Inputs& in) {
         // Taking mail out of position 1 leaves phone, browser, messages, while the baseline had
         // phone, messages, browser. The insertion itself is in the right place; the retained
         // order is what fails.
         list(in.expected, 0) = {app("phone"), app("mail"), app("browser"), app("messages")};
       },
       insertion},
      {"a staying Dock app's record changed", TO_DOCK, false,
       [](Inputs& in) { list(in.baseline, 0)[0] = changed(app("phone"), "displayName", Value("Call")); }, insertion},
      // The Home target.
      {"an unknown Home page", TO_HOME, false, profileField("homePageID", Value("page-7")), target},
      {"a Home page given by number", TO_HOME, false, profileField("homePageID", Value::integer(1)), target},
      {"Home cell 24", TO_HOME, false, profileField("homeCellIndex", Value::integer(24)), target},
      {"Home cell -1", TO_DOCK, false, profileField("homeCellIndex", Value::integer(-1)), target},
      {"Home cell true", TO_HOME, false, profileField("homeCellIndex", Value(true)), target},
      // The Home records and the moved app.
      {"a baseline app on two pages", TO_HOME, false, [](Inputs& in) { list(in.baseline, 2).push_back(app("notes")); },
       "The baseline Home state has an ambiguous direct app."},
      {"a requested app on two pages", TO_HOME, false, [](Inputs& in) { list(in.expected, 2).push_back(app("notes")); },
       "The requested Home state has an ambiguous direct app."},
      {"the Dock app already on Home", TO_HOME, false, [](Inputs& in) { list(in.baseline, 1).push_back(app("mail")); },
       "The Dock app did not become one direct Home app."},
      {"the Dock app missing from Home", TO_HOME, false, [](Inputs& in) { list(in.expected, 2).pop_back(); },
       "The Dock app did not become one direct Home app."},
      {"the Dock app's record changed", TO_HOME, false,
       [](Inputs& in) { list(in.expected, 2).back() = changed(app("mail"), "displayName", Value("Post")); },
       "The Dock app's complete returned record changed on Home."},
      {"the Home app still on Home", TO_DOCK, false, [](Inputs& in) { list(in.expected, 2).push_back(app("mail")); },
       "The Home app did not leave Home for the Dock."},
      {"the Home app's record changed", TO_DOCK, false,
       [](Inputs& in) { list(in.expected, 0)[1] = changed(app("mail"), "bundleVersion", Value("2.0")); },
       "The Home app's complete returned record changed in the Dock."},
      // The Home app source pins.
      {"source pins in a list", TO_HOME, false, profileField("sourceHomePins", Value(Array{})), pinMap},
      {"4,097 source pins", TO_HOME, false,
       [](Inputs& in) {
         // The loop runs from 0 to 4096, which gives 4,097 entries. Numbering the identifiers
         // keeps them distinct; repeated ones would fall together into a single key.
         Dictionary many;
         for (int n = 0; n < 4097; ++n) many.set("com.example.app" + std::to_string(n), Value(Dictionary{}));
         setProfile(in, "sourceHomePins", Value(std::move(many)));
       },
       pinMap},
      {"an empty identifier", TO_HOME, false, homePin("", pin(1, 10)), pinMap},
      {"a pin that is a list", TO_HOME, false, homePin("com.example.notes", Value(Array{})), pinMap},
      {"a pin with a third key", TO_HOME, false,
       [](Inputs& in) { dict(member(sourcePins(in), "com.example.notes")).set("row", Value::integer(0)); }, pinMap},
      {"a pin on an unknown page", TO_HOME, false,
       homePin("com.example.notes", Value(Dictionary{{"pageID", Value("page-7")}, {"cellIndex", Value::integer(0)}})),
       pinMap},
      {"a cell of true", TO_HOME, false,
       homePin("com.example.notes", Value(Dictionary{{"pageID", Value("page-0")}, {"cellIndex", Value(true)}})),
       pinMap},
      {"cell 24", TO_HOME, false, homePin("com.example.notes", pin(0, 24)), pinMap},
      {"cell -1", TO_HOME, false, homePin("com.example.notes", pin(0, -1)), pinMap},
      {"two apps on one cell", TO_HOME, false, homePin("com.example.maps", pin(0, 0)),
       "The Home app source pins overlap or repeat."},
      {"a Home app without a pin", TO_HOME, false,
       [](Inputs& in) { sourcePins(in) = without(sourcePins(in), "com.example.photos"); }, membership},
      {"a Dock app with a pin", TO_HOME, false, homePin("com.example.phone", pin(1, 20)), membership},
      {"a Home app pinned on another page", TO_DOCK, false, homePin("com.example.notes", pin(1, 20)), membership},
      {"a pin away from the packed cell", TO_HOME, false, homePin("com.example.photos", pin(0, 10)),
       "Fresh-source Home pins differ from the acquired normalized controls."},
      {"a page the packing cannot read", TO_HOME, false,
       [](Inputs& in) {
         // The value true is no app, folder, widget or padding. It goes on a page the transfer
         // doesn't touch and into both states, so the source pins still name the right apps and
         // the packing is what stops at it.
         list(in.baseline, 1).push_back(Value(true));
         list(in.expected, 1).push_back(Value(true));
       },
       "A page leaf cannot be normalized to a source pin."},
      {"unverified pins against the record order", TO_HOME, false,
       [](Inputs& in) {
         // Notes and maps trade cells 0 and 1, so no cell is used twice and the membership is
         // still right. Without the verified flag, the comparison with the packed cells refuses
         // this before the record order is looked at.
         sourcePins(in).set("com.example.notes", pin(0, 1));
         sourcePins(in).set("com.example.maps", pin(0, 0));
       },
       "Fresh-source Home pins differ from the acquired normalized controls."},
      {"verified pins against the record order", TO_HOME, false,
       [](Inputs& in) {
         // The same trade as in the row above, now marked verified. The packed cells are no longer
         // compared, so the order rule answers: notes comes before maps in the list but has the
         // higher cell.
         setProfile(in, "sourceHomePinsVerified", Value(true));
         sourcePins(in).set("com.example.notes", pin(0, 1));
         sourcePins(in).set("com.example.maps", pin(0, 0));
       },
       "The current direct-app order conflicts with its authored Home pins."},
      // The stationary widget pins and the captured widgets.
      {"widget pins in a list", TO_HOME, true, profileField("stationaryWidgetPins", Value(Array{})),
       "The stationary widget source pin map is invalid."},
      {"two widget pins on one cell", TO_HOME, true,
       [](Inputs& in) { widgetPins(in).set("com.example.widget.two", pin(1, 0)); },
       "The stationary widget source pins overlap or repeat."},
      {"two widget pins", TO_HOME, true, [](Inputs& in) { widgetPins(in).set("com.example.widget.two", pin(1, 8)); },
       "Only one verified small-widget pin is supported."},
      {"a widget without identity elsewhere", TO_HOME, false,
       [](Inputs& in) {
         // A widget with no displayIdentifier, placed on the page the transfer doesn't touch. The
         // refusal shows that captured widgets are examined on unrelated pages as well.
         const Value nameless(Dictionary{{"iconType", Value("custom")}, {"gridSize", Value("large")}});
         list(in.baseline, 1).push_back(nameless);
         list(in.expected, 1).push_back(nameless);
       },
       "A captured stationary widget record is ambiguous."},
      {"two widgets of one identity", TO_HOME, true,
       [](Inputs& in) {
         // The identity now appears on both Home pages, small on one and medium on the other. A
         // different size doesn't make the two distinct.
         list(in.baseline, 1).push_back(widget(WIDGET, "medium"));
         list(in.expected, 1).push_back(widget(WIDGET, "medium"));
       },
       "A captured stationary widget record is ambiguous."},
      {"a pin for no widget", TO_HOME, false,
       [](Inputs& in) { widgetPins(in).set("com.example.widget.none", pin(1, 0)); },
       "A stationary-widget pin does not match a captured small widget."},
      {"a widget pin on another page", TO_HOME, true, [](Inputs& in) { widgetPins(in).set(WIDGET, pin(0, 4)); },
       "A stationary-widget pin does not match a captured small widget."},
      {"a pinned medium widget", TO_DOCK, true,
       [](Inputs& in) {
         // A larger widget shifts the cells the apps pack to, and unverified pins would be refused
         // for that first. With the flag set, the row gets as far as the widget check, where a pin
         // demands a small widget.
         setProfile(in, "sourceHomePinsVerified", Value(true));
         list(in.baseline, 2)[0] = widget(WIDGET, "medium");
         list(in.expected, 2)[0] = widget(WIDGET, "medium");
       },
       "A stationary-widget pin does not match a captured small widget."},
      // The affected page's contents.
      {"padding on the affected page", TO_HOME, false,
       [](Inputs& in) {
         // The baseline gets the false at its end. In the requested page it goes in front of the
         // last record, which is the arriving mail, so the two pages still differ by the arrival
         // alone.
         list(in.baseline, 2).push_back(Value(false));
         list(in.expected, 2).insert(list(in.expected, 2).end() - 1, Value(false));
       },
       "The affected Home page contains unsupported false padding."},
      {"a folder on the affected page", TO_HOME, false, [](Inputs& in) { list(in.baseline, 2).push_back(folder()); },
       "The affected Home page contains an unsupported record type."},
      {"a medium widget on the affected page", TO_DOCK, false,
       [](Inputs& in) { list(in.baseline, 2).push_back(widget("com.example.widget.big", "medium")); },
       "The affected Home page contains an unsupported record type."},
      {"two small widgets on the affected page", TO_HOME, true,
       [](Inputs& in) {
         // The second widget stands right after the first and pushes the apps to other packed
         // cells. Marking the source pins verified keeps that from being refused before the
         // widgets on the page are counted.
         setProfile(in, "sourceHomePinsVerified", Value(true));
         list(in.baseline, 2).insert(list(in.baseline, 2).begin() + 1, widget("com.example.widget.two", "small"));
       },
       "Only one stationary small widget is allowed on the affected page."},
      {"the affected page's widget unpinned", TO_HOME, true,
       [](Inputs& in) { setProfile(in, "stationaryWidgetPins", Value(Dictionary{})); },
       "The affected page's stationary widget pin differs from the source."},
      // Unverified widget pins.
      {"an unverified widget pin on another page", TO_HOME, false,
       [](Inputs& in) {
         // The same widget and pin as the admitted variant on another page, but without the
         // verified flag, so the limit to the affected page applies. The payload isn't refreshed
         // because the refusal comes before it is compared.
         list(in.baseline, 1).push_back(widget(WIDGET, "small"));
         list(in.expected, 1).push_back(widget(WIDGET, "small"));
         widgetPins(in).set(WIDGET, pin(0, 4));
       },
       "Fresh stationary-widget pins are limited to the affected page."},
      {"an affected page that overflows its grid", TO_HOME, true,
       [](Inputs& in) {
         // Verified app pins skip the earlier packing comparison. The widget pin stays unverified,
         // so the affected page is still packed for its sake, and that is where the overflow has
         // to show.
         setProfile(in, "sourceHomePinsVerified", Value(true));
         Array& page = list(in.baseline, 2);
         // Keeps the widget, which is the first record, and drops the apps. Their source pins go
         // in the loop below so that the membership still matches.
         page.resize(1);
         for (const char* gone : {"com.example.music", "com.example.camera", "com.example.weather"}) {
           sourcePins(in) = without(sourcePins(in), gone);
         }
         // The widget takes 4 cells and the 21 apps one each, 25 in a grid of 24. The pins
         // themselves run from cell 2 to 22, distinct, within range and in record order, so the
         // checks on the pin map have nothing to refuse.
         for (int n = 0; n < 21; ++n) {
           page.push_back(app("fill" + std::to_string(n)));
           sourcePins(in).set("com.example.fill" + std::to_string(n), pin(1, n + 2));
         }
       },
       "The affected page's normalized controls exceed the grid."},
      {"a widget pin away from its packed cell", TO_HOME, true,
       [](Inputs& in) { widgetPins(in).set(WIDGET, pin(1, 2)); },
       "Fresh stationary-widget pins differ from the acquired normalized controls."},
      // A page left empty.
      {"the app leaves an empty page", TO_DOCK, false,
       [](Inputs& in) {
         // Mail is the one record on its page, so its return to the Dock leaves nothing behind.
         // Alone on the page it packs to cell 0, and its source pin and the profile's cell are
         // changed to match.
         list(in.baseline, 2) = {app("mail")};
         list(in.expected, 2) = {};
         for (const char* gone : {"com.example.music", "com.example.camera", "com.example.weather"}) {
           sourcePins(in) = without(sourcePins(in), gone);
         }
         sourcePins(in).set("com.example.mail", pin(1, 0));
         setProfile(in, "homeCellIndex", Value::integer(0));
       },
       "The Home return would leave an unqualified empty page."},
      // The occupied cells and the target.
      {"a verified widget across the right edge", TO_HOME, true,
       [](Inputs& in) {
         // Cell 3 is the last of four columns and a small widget is two wide, so it would need a
         // fifth column. The flag is set because an unverified pin would be refused for not being
         // at its packed cell 0.
         setProfile(in, "stationaryWidgetPinsVerified", Value(true));
         widgetPins(in).set(WIDGET, pin(1, 3));
       },
       "A source Home pin footprint is outside the grid."},
      {"a verified widget over an app", TO_HOME, true,
       [](Inputs& in) {
         // From cell 1 the widget covers 1, 2, 5 and 6, which includes music at 2 and weather at
         // 6. It lies within the grid, so the overlap is what gets refused.
         setProfile(in, "stationaryWidgetPinsVerified", Value(true));
         widgetPins(in).set(WIDGET, pin(1, 1));
       },
       "A stationary widget overlaps a captured Home app pin."},
      {"a target held by an app", TO_HOME, false, profileField("homeCellIndex", Value::integer(1)),
       "The Dock app target is not an explicit empty Home cell."},
      {"a target under the widget", TO_HOME, true, profileField("homeCellIndex", Value::integer(4)),
       "The Dock app target is not an explicit empty Home cell."},
      {"the app placed on another page", TO_HOME, false,
       [](Inputs& in) {
         // Mail still appears once on Home with its record unchanged, so the checks on the moved
         // app pass. It is on Home page 0, though, while the profile names page 1.
         list(in.expected, 2).pop_back();
         list(in.expected, 1).push_back(app("mail"));
       },
       "The Dock app was placed on the wrong Home page."},
      {"a return from another cell", TO_DOCK, false, profileField("homeCellIndex", Value::integer(2)),
       "The Home app return pin differs from its retained authored source cell."},
      // The requested order: an app arriving out of order, and a direct app with no pin
      // at all (neither a baseline Home app nor the moved one).
      {"the app placed first", TO_HOME, false,
       [](Inputs& in) {
         // Copies mail to the front and then drops the original at the end, so the app is still
         // there once. The page reads mail, music, camera, weather with cells 5, 0, 1 and 2, which
         // is no longer rising.
         Array& page = list(in.expected, 2);
         page.insert(page.begin(), page.back());
         page.pop_back();
       },
       requestedOrder},
      {"an app from nowhere", TO_HOME, false, [](Inputs& in) { list(in.expected, 1).push_back(app("stranger")); },
       requestedOrder},
      {"a staying Dock app also on Home", TO_DOCK, false,
       [](Inputs& in) { list(in.expected, 1).push_back(app("phone")); }, requestedOrder},
      // The pages themselves.
      {"an unrelated record changed", TO_HOME, false,
       [](Inputs& in) { list(in.expected, 1)[0] = changed(app("notes"), "displayName", Value("Memo")); },
       "The direct Dock transfer changed an unrelated Home array."},
      {"unrelated padding dropped", TO_DOCK, false,
       [](Inputs& in) { list(in.expected, 1).erase(list(in.expected, 1).begin() + 3); },
       "The direct Dock transfer changed an unrelated Home array."},
      {"another affected record changed", TO_HOME, false,
       [](Inputs& in) { list(in.expected, 2)[1] = changed(app("camera"), "displayName", Value("Lens")); },
       "The Dock removal changed more than one Home app record."},
      {"padding added beside the arrival", TO_HOME, false,
       [](Inputs& in) { list(in.expected, 2).push_back(Value(false)); },
       "The Dock removal changed more than one Home app record."},
      {"another returning-page record changed", TO_DOCK, false,
       [](Inputs& in) { list(in.expected, 2)[1] = changed(app("camera"), "displayName", Value("Lens")); },
       "The Home return changed more than one Home app record."},
      // The inventory.
      {"the moved app not installed", TO_HOME, false,
       [](Inputs& in) { inventoryRecord(in, "com.example.mail").set("CFBundleIdentifier", Value("com.example.post")); },
       inventory},
      {"another installed version", TO_DOCK, false,
       [](Inputs& in) { inventoryRecord(in, "com.example.mail").set("CFBundleVersion", Value("2.0")); }, inventory},
      {"no installed version", TO_HOME, false,
       [](Inputs& in) {
         // The moved app's record does give a version here, so an inventory entry without one
         // can't match it. This is the reverse of the admitted variant, where the app's record is
         // the one lacking a version.
         Dictionary& record = inventoryRecord(in, "com.example.mail");
         record = without(record, "CFBundleVersion");
       },
       inventory},
      {"a malformed inventory", TO_HOME, false, [](Inputs& in) { in.inventory.asArray()->push_back(Value("app")); },
       "The installed-app inventory contains a malformed record."},
      // The payload's page bindings and pins.
      {"payload lists that differ", TO_HOME, false,
       [](Inputs& in) { dict(in.modern).set("buttonBar", Value(Array{})); },
       "The modern app lists differ from the checked returned-order projection."},
      {"page UUIDs bound the other way round", TO_HOME, false,
       [](Inputs& in) {
         // The profile's bindings are swapped while the payload keeps each page under its own
         // UUID. Both UUIDs are known, so it is the pairing that fails.
         setProfile(in, "pageUUIDBindings",
                    Value(Dictionary{{"page-0", Value(applyPageUUID(1))}, {"page-1", Value(applyPageUUID(0))}}));
       },
       "The modern payload changed page UUID bindings."},
      {"pins for a page of folders only", TO_HOME, false,
       [](Inputs& in) {
         // The page holds no direct app any more, in either state, so nothing on it needs a pin.
         // The source pins of its three former apps are removed to keep the membership right.
         list(in.baseline, 1) = {folder(), Value(false)};
         list(in.expected, 1) = {folder(), Value(false)};
         for (const char* gone : {"com.example.notes", "com.example.maps", "com.example.photos"}) {
           sourcePins(in) = without(sourcePins(in), gone);
         }
         // Needed here because the row must get past the comparison of the payload's lists with
         // the requested state before its pins are examined.
         refreshModernLists(in);
         // The pins are emptied but the page's entry in the metadata remains. The refusal shows
         // that an entry for such a page is too much even when it pins nothing.
         fixedLocations(in, 0) = Dictionary{};
       },
       "The direct Dock transfer contains an unneeded Home pin target."},
      {"a page of apps without pins", TO_HOME, false,
       [](Inputs& in) { metadata(in) = without(metadata(in), applyPageUUID(0)); }, metadataInvalid},
      {"five rows", TO_HOME, false,
       [](Inputs& in) {
         // Six rows are required, as in the reviewed grid. Only the metadata of the affected page
         // is changed; the metrics still say 6, so the earlier grid check passes.
         dict(member(metadata(in), applyPageUUID(1))).set("fixedLocationsGridRows", Value::integer(5));
       },
       metadataInvalid},
      {"three columns", TO_DOCK, false,
       [](Inputs& in) {
         // The counterpart for columns, in the other direction: the payload says 3 while the
         // metrics keep 4.
         dict(member(metadata(in), applyPageUUID(1))).set("fixedLocationsGridColumns", Value::integer(3));
       },
       metadataInvalid},
      {"an app left unpinned", TO_HOME, false,
       [](Inputs& in) { fixedLocations(in, 0) = without(fixedLocations(in, 0), "com.example.photos"); },
       "The direct Dock-transfer Home pin membership is invalid."},
      {"the widget left unpinned", TO_DOCK, true,
       [](Inputs& in) { fixedLocations(in, 1) = without(fixedLocations(in, 1), WIDGET); },
       "The direct Dock-transfer Home pin membership is invalid."},
      {"the arrival pinned elsewhere", TO_HOME, false,
       [](Inputs& in) { fixedLocations(in, 1).set("com.example.mail", Value::integer(6)); }, pinChanged},
      {"a staying app moved into the hole", TO_DOCK, false,
       [](Inputs& in) { fixedLocations(in, 1).set("com.example.camera", Value::integer(1)); }, pinChanged},
      {"the widget pinned elsewhere", TO_HOME, true,
       [](Inputs& in) { fixedLocations(in, 1).set(WIDGET, Value::integer(10)); }, pinChanged},
      {"verified source pins the payload does not keep", TO_HOME, false,
       [](Inputs& in) {
         // The source pin moves to cell 10 as in the admitted variant, but the payload still has
         // photos at its packed cell 3. A verified pin has to be carried over into the payload.
         setProfile(in, "sourceHomePinsVerified", Value(true));
         sourcePins(in).set("com.example.photos", pin(0, 10));
       },
       pinChanged},
  };
}

TEST(DockTransfer, RefusesEachFaultWithItsOwnSentence) {
  // Holds the sentences the rows expect. A set is enough because many rows share a sentence and
  // the check at the end asks only whether it occurs.
  std::set<std::string> produced;
  for (const Fault& fault : faults()) {
    Inputs in = canonical(fault.direction, fault.stationaryWidget);
    fault.change(in);
    EXPECT_EQ(verdict(in), fault.sentence) << fault.name << " (" << fault.direction << ")";
    // This is the row's expected sentence; the comparison just above ties it to what the validator
    // really answered. EXPECT_EQ doesn't stop the test, so one failing row leaves the rest to run.
    produced.insert(fault.sentence);
  }
  // Every sentence of the check, composed ones included, comes from some row.
  const std::vector<std::string> sentences = {DOCK_TRANSFER_SCHEMA_MESSAGE,
                                              DOCK_TRANSFER_TOPOLOGY_MESSAGE,
                                              DOCK_TRANSFER_GRID_MESSAGE,
                                              DOCK_TRANSFER_CAPACITY_MESSAGE,
                                              DOCK_TRANSFER_INDEX_MESSAGE,
                                              DOCK_REMOVAL_RETAINED_MESSAGE,
                                              DOCK_INSERTION_RETAINED_MESSAGE,
                                              DOCK_TRANSFER_HOME_TARGET_MESSAGE,
                                              DOCK_APP_NOT_ON_HOME_MESSAGE,
                                              DOCK_APP_RECORD_CHANGED_MESSAGE,
                                              HOME_APP_NOT_IN_DOCK_MESSAGE,
                                              HOME_APP_RECORD_CHANGED_MESSAGE,
                                              SOURCE_MEMBERSHIP_MESSAGE,
                                              FRESH_SOURCE_PINS_MESSAGE,
                                              ONE_WIDGET_SOURCE_PIN_MESSAGE,
                                              CAPTURED_WIDGET_AMBIGUOUS_MESSAGE,
                                              WIDGET_PIN_UNMATCHED_MESSAGE,
                                              AFFECTED_PAGE_PADDING_MESSAGE,
                                              AFFECTED_PAGE_TWO_WIDGETS_MESSAGE,
                                              AFFECTED_PAGE_RECORD_TYPE_MESSAGE,
                                              AFFECTED_WIDGET_PIN_MESSAGE,
                                              FRESH_WIDGET_PAGE_MESSAGE,
                                              AFFECTED_PAGE_GRID_MESSAGE,
                                              FRESH_WIDGET_PINS_MESSAGE,
                                              EMPTY_PAGE_LEFT_MESSAGE,
                                              PIN_FOOTPRINT_OUTSIDE_MESSAGE,
                                              WIDGET_OVERLAPS_APP_MESSAGE,
                                              TARGET_NOT_EMPTY_MESSAGE,
                                              TARGET_WRONG_PAGE_MESSAGE,
                                              RETURN_PIN_MESSAGE,
                                              UNRELATED_PAGE_CHANGED_MESSAGE,
                                              DOCK_REMOVAL_PAGE_MESSAGE,
                                              HOME_RETURN_PAGE_MESSAGE,
                                              MOVED_APP_INVENTORY_MESSAGE,
                                              UNNEEDED_HOME_PIN_TARGET_MESSAGE,
                                              HOME_PIN_METADATA_MESSAGE,
                                              HOME_PIN_MEMBERSHIP_MESSAGE,
                                              HOME_CELL_PIN_CHANGED_MESSAGE,
                                              std::string("The baseline") + DOCK_RECORDS_SUFFIX,
                                              std::string("The requested") + DOCK_RECORDS_SUFFIX,
                                              std::string("The baseline") + HOME_RECORDS_SUFFIX,
                                              std::string("The requested") + HOME_RECORDS_SUFFIX,
                                              std::string("The Home app") + SOURCE_PIN_MAP_SUFFIX,
                                              std::string("The stationary widget") + SOURCE_PIN_MAP_SUFFIX,
                                              std::string("The Home app") + SOURCE_PINS_OVERLAP_SUFFIX,
                                              std::string("The stationary widget") + SOURCE_PINS_OVERLAP_SUFFIX,
                                              std::string("The current") + DIRECT_APP_ORDER_SUFFIX,
                                              std::string("The requested") + DIRECT_APP_ORDER_SUFFIX};
  // Looks for each constant among the literal sentences of the table. A listed message that no row
  // covers, or whose wording has moved away from the table's, fails here and is printed.
  for (const std::string& sentence : sentences) EXPECT_TRUE(produced.contains(sentence)) << sentence;
}

// A refusal reached through the request check, where the profile arrives inside the
// request and the payloads are decoded first.
TEST(DockTransfer, RefusesThroughTheRequestCheck) {
  ProfileRequestCase c = dockTransferCase(TO_HOME);
  // Cell 1 of the target page is held by camera in this case. The states and payloads stay as they
  // were, so the same refusal as in the fault table must come back through the longer path.
  dict(c.profile).set("homeCellIndex", Value::integer(1));
  EXPECT_EQ(requestRefusalOf(c), "The Dock app target is not an explicit empty Home cell.");
}

TEST(DockTransfer, LeavesItsInputsAsTheyWere) {
  Inputs refused = canonical(TO_DOCK, true);
  // With the widget present, mail leaves from cell 3, so naming cell 2 makes the return pin differ
  // and the case is refused.
  setProfile(refused, "homeCellIndex", Value::integer(2));
  // Two admitted cases, one for each direction, and a refused one, so the inputs are compared
  // after complete runs and after one that stopped partway.
  for (const Inputs& in : {canonical(TO_HOME), canonical(TO_DOCK, true), refused}) {
    const Inputs before = in;
    // The answer is dropped on purpose: what counts here is whether the call changed its inputs,
    // whichever way it decided.
    verdict(in);
    expectInputsUnchanged(in, before);
  }
}

}  // namespace
}  // namespace tessaloom::gridcommit::detail
