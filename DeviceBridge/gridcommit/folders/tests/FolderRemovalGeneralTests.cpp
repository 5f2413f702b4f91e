/*
 * Exercises validate_folder_removal_general_apply_candidate, which judges whether the expected
 * state removes the folders bound in the profile and places their children as allowed. Rows edit a
 * fresh canonical case through accessors that return references into its states, profile, metrics
 * or inventory, and validate turns the outcome into a text to compare with the row's sentence. An
 * edit has to satisfy the earlier checks to reach the one it aims at, so many rows change both
 * states alike or call repinGeneralFolderRemovalCase afterwards. Separate tests cover fixture
 * sizes, admitted boundaries, refusals and exact wording.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/gridcommit/authored/page_bindings.h"
#include "DeviceBridge/gridcommit/entry/modern_payload.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/tests/ProfileCaseTestSupport.h"
#include "DeviceBridge/gridcommit/folders/folder_removal_general.h"
#include "DeviceBridge/gridcommit/state/folder_children.h"
#include "DeviceBridge/gridcommit/state/inventory_checks.h"
#include "DeviceBridge/gridcommit/state/structural_identities.h"
#include "DeviceBridge/gridcommit/state/structural_projection.h"
#include "DeviceBridge/gridcommit/targets/modern_form.h"
#include "test-support/GeneralFolderRemovalRequestFixtures.h"
#include "test-support/InventoryFixtures.h"

namespace tessaloom::gridcommit::detail {
namespace {

using namespace tests;

// The canonical case (GeneralFolderRemovalRequestFixtures):
//   Dock:   app1 app2 app3 app4
//   page 0: app5, "Folder 1" [app6 app7] (removed), "Folder 2" [app8 app9], app10
//        -> app5, app6, "Folder 2" [app8 app9 app7], app10
//   page 1: app11, "Folder 3" [app12 app13] (removed), app14
//        -> app11, app12, app13, app14
std::string app(int n) { return "com.example.app" + std::to_string(n); }

// The metrics must stay a dictionary, because they are dereferenced before the call. Profile,
// payload and inventory are handed over as plain values, so a row may give them a wrong type and
// expect a sentence.
std::string validate(const ProfileRequestCase& c) {
  return errorOf([&] {
    validate_folder_removal_general_apply_candidate(c.parts.baseline, c.parts.expected, c.parts.modern, c.profile,
                                                    *c.parts.metrics.asDictionary(), c.parts.inventory);
  });
}

// For values known to be lists: the pointer is dereferenced at once, so a row that replaces a list
// by another type must not read it through this again.
Array& listOf(Value& value) { return *value.asArray(); }
Dictionary& dictionaryOf(Value& value) { return *value.asDictionary(); }

// Home page `page` (from 0) of a state.
Array& page(Value& state, size_t index) { return listOf(listOf(state)[index + 1]); }
// The Dock is the first list of a state, which is why page adds one to its index.
Array& dock(Value& state) { return listOf(listOf(state)[0]); }
// Binding 0 is "Folder 1" on page-0 with app6 and app7, and binding 1 is "Folder 3" on page-1 with
// app12 and app13. Both have raw index 1 in the canonical case.
Dictionary& binding(ProfileRequestCase& c, size_t index) {
  return dictionaryOf(listOf(member(profileOf(c), "removedFolders"))[index]);
}
// The rows below rely on the order of the pins: pin 0 is that of app5 in cell 0, so giving pin 1
// the same app or the same cell makes a clash.
Dictionary& pin(ProfileRequestCase& c, size_t index) {
  return dictionaryOf(listOf(member(profileOf(c), "fixedAppLocations"))[index]);
}
// The one page of a folder's children.
Array& childPage(Value& folder) { return listOf(listOf(member(dictionaryOf(folder), "iconLists"))[0]); }
// An empty list gives an empty Array, which the rows use for folders without children. The texts
// are taken by value, so they can be moved out one by one.
Array strings(std::vector<std::string> texts) {
  Array out;
  for (std::string& text : texts) out.emplace_back(std::move(text));
  return out;
}

// Runs each row on a fresh canonical case and checks that the validator changed none of
// its inputs, whatever it answered.
void runRows(const std::vector<CaseRow>& rows) {
  // The lambda builds the case anew for a row, so an edit never carries over into the next one.
  expectRowVerdicts(
      rows, [] { return testing::generalFolderRemovalCase(); }, validate);
}

// Two folders removed, one child of the first landing in the retained folder beside it:
// admitted at every fixture size, by the validator and by the request check that calls it.
TEST(FolderRemovalGeneral, AdmitsTheFixtureCasesDirectlyAndThroughTheRequest) {
  for (const ProfileFixtureSize size :
       {ProfileFixtureSize::Canonical, ProfileFixtureSize::Realistic, ProfileFixtureSize::Large}) {
    SCOPED_TRACE(static_cast<int>(size));
    const ProfileRequestCase c = testing::generalFolderRemovalCase(size);
    EXPECT_EQ(validate(c), ACCEPTED);
    EXPECT_EQ(requestRefusalOf(c), ACCEPTED);
  }
  // Holds the shape of the fixture that the rows build on: "Folder 2" stands at index 2 of the
  // expected first page and has grown to app8, app9 and app7, and two folders are bound as
  // removed.
  ProfileRequestCase c = testing::generalFolderRemovalCase();
  EXPECT_EQ(childPage(page(c.parts.expected, 0)[2]).size(), 3u);
  EXPECT_EQ(listOf(member(profileOf(c), "removedFolders")).size(), 2u);
}

// Variants of the canonical case that stay within the profile.
TEST(FolderRemovalGeneral, AdmitsTheProfilesBoundaryVariants) {
  // These rows spell out the text that stands for acceptance, where the test above uses the
  // constant ACCEPTED.
  runRows({
      {"all five operations",
       [](ProfileRequestCase& c) {
         // The two required operations come second and last here, so the list is accepted without
         // them leading it.
         profileOf(c).set("operations", Value(strings({"crossPageAppMove", "folderMembership", "appPlacement",
                                                       "withinPageAppOrder", "folderCreationOrRemoval"})));
       },
       "(accepted)"},
      {"only the two required operations",
       [](ProfileRequestCase& c) {
         // The smallest grant. It covers the whole canonical change, including app6 leaving its
         // folder for a Home page and app7 joining "Folder 2".
         profileOf(c).set("operations", Value(strings({"folderMembership", "folderCreationOrRemoval"})));
       },
       "(accepted)"},
      {"a Dock limit beyond 64 bits signed",
       [](ProfileRequestCase& c) {
         // The value does not fit a signed 64-bit integer. The Dock's four apps are well within
         // it, so a large unsigned limit must be compared as such and not be taken for negative or
         // unreadable.
         metricsOf(c).set("homeScreenIconDockMaxCount", Value::unsignedInteger(UINT64_MAX));
       },
       "(accepted)"},
      {"folder capacity 9 x 9",
       [](ProfileRequestCase& c) {
         // 9 x 9 makes 81 places and is admitted; the refusals below try 9 x 10, which is 90.
         metricsOf(c).set("homeScreenIconFolderRows", Value::integer(9));
         metricsOf(c).set("homeScreenIconFolderColumns", Value::integer(9));
       },
       "(accepted)"},
      {"removed pages exactly at capacity (1 x 2)",
       [](ProfileRequestCase& c) {
         // One row of two columns gives two places, just enough for app6 and app7 and for app12
         // and app13. "Folder 2" ends with three children on one page and is still admitted, so
         // this capacity is not applied to the retained folder.
         metricsOf(c).set("homeScreenIconFolderRows", Value::integer(1));
         metricsOf(c).set("homeScreenIconFolderColumns", Value::integer(2));
       },
       "(accepted)"},
      {"a removed folder at raw index 0",
       [](ProfileRequestCase& c) {
         // The baseline page becomes "Folder 3", app11, app14. The expected page goes from app11,
         // app12, app13, app14 to app12, app13, app11, app14, so the children land where the
         // folder stood. The new list is complete before it replaces the one it reads from.
         Array& before = page(c.parts.baseline, 1);
         std::swap(before[0], before[1]);
         Array& after = page(c.parts.expected, 1);
         after = Array{after[1], after[2], after[0], after[3]};
         // The binding has to follow the folder from index 1 to 0, or its path would point at
         // app11.
         binding(c, 1).set("sourceFolderRawIndex", Value::integer(0));
         // The apps changed cells, so the pins have to be renewed before the case is consistent
         // again.
         testing::repinGeneralFolderRemovalCase(c);
       },
       "(accepted)"},
      {"the retained folder moves within its page",
       [](ProfileRequestCase& c) {
         // The page goes from app5, app6, "Folder 2", app10 to app5, app6, app10, "Folder 2". A
         // new index within the page is allowed, while a move to another page is refused in the
         // test below.
         Array& after = page(c.parts.expected, 0);
         std::swap(after[2], after[3]);
         testing::repinGeneralFolderRemovalCase(c);
       },
       "(accepted)"},
      {"a folder in the Dock is no Home folder",
       [](ProfileRequestCase& c) {
         // The fourth Dock app is wrapped in a folder in both states, so the Dock stays equal. If
         // this folder counted among the Home folders, it would need a place among the bound or
         // retained ones.
         inBoth(c, [](Value& state) { dock(state)[3] = folder("Dock", Array{dock(state)[3]}); });
         testing::repinGeneralFolderRemovalCase(c);
       },
       "(accepted)"},
  });
}

// One fault each, in the order of the checks that find them; the checks' own sentences
// and those of the checks they call.
TEST(FolderRemovalGeneral, RefusesEachFaultWithItsSentence) {
  // Short names for the sentences that several rows expect, so that a row stays on one or two
  // lines.
  const std::string schema = FOLDER_REMOVAL_GENERAL_SCHEMA_MESSAGE;
  const std::string binding_invalid = GENERAL_REMOVAL_BINDING_INVALID_MESSAGE;
  const std::string pin_invalid = GENERAL_REMOVAL_PIN_INVALID_MESSAGE;
  const std::string placement = GENERAL_REMOVAL_CHILD_PLACEMENT_MESSAGE;
  // Returns the edit a row stores. The names are captured by value because the row runs after this
  // call has ended, when the parameter is gone.
  auto operations = [](std::vector<Value> names) {
    return [names](ProfileRequestCase& c) { profileOf(c).set("operations", Value(Array(names))); };
  };
  // Copies index, key and value into the edit for the same reason. The key is copied as a pointer
  // only, so it has to be a string literal or something else that outlives the rows.
  auto setBinding = [](size_t index, const char* key, Value value) {
    return [=](ProfileRequestCase& c) { binding(c, index).set(key, value); };
  };
  auto setPin = [](size_t index, const char* key, Value value) {
    return [=](ProfileRequestCase& c) { pin(c, index).set(key, value); };
  };
  auto setMetric = [](const char* key, Value value) {
    return [=](ProfileRequestCase& c) { metricsOf(c).set(key, value); };
  };
  // The order of the rows mirrors the order of the checks. A Dock limit of 3, for instance, passes
  // as a number and is refused only against the four apps in the Dock.
  runRows({
      // The profile's shape and operations.
      {"profile is a list", [](ProfileRequestCase& c) { c.profile = Value(Array{c.profile}); }, schema},
      {"a seventh key", [](ProfileRequestCase& c) { profileOf(c).set("extra", Value(true)); }, schema},
      {"no fixedAppLocations",
       [](ProfileRequestCase& c) {
         // The profile is rebuilt from its other keys, and it is replaced only after the loop,
         // which still reads the old one.
         Dictionary kept;
         for (const auto& [key, value] : profileOf(c)) {
           if (key != "fixedAppLocations") kept.set(key, value);
         }
         c.profile = Value(std::move(kept));
       },
       schema},
      {"operations a string", [](ProfileRequestCase& c) { profileOf(c).set("operations", Value("folderMembership")); },
       schema},
      {"an operation that is a list",
       operations({Value("folderCreationOrRemoval"), Value("folderMembership"), Value(Array{Value("appPlacement")})}),
       schema},
      {"an operation that is a dictionary",
       operations({Value("folderCreationOrRemoval"), Value("folderMembership"), Value(Dictionary{})}), schema},
      {"an operation named twice",
       operations({Value("folderCreationOrRemoval"), Value("folderMembership"), Value("folderMembership")}), schema},
      {"folderName granted",
       operations({Value("folderCreationOrRemoval"), Value("folderMembership"), Value("folderName")}), schema},
      {"folderMembership left out", operations({Value("folderCreationOrRemoval"), Value("appPlacement")}), schema},
      // The states and the metrics.
      {"a page more on one side",
       [](ProfileRequestCase& c) { listOf(c.parts.expected).push_back(Value(Array{Value(false)})); },
       FOLDER_REMOVAL_TOPOLOGY_MESSAGE},
      {"a Dock changed", [](ProfileRequestCase& c) { std::swap(dock(c.parts.expected)[0], dock(c.parts.expected)[1]); },
       FOLDER_REMOVAL_TOPOLOGY_MESSAGE},
      {"a state without pages",
       [](ProfileRequestCase& c) { c.parts.baseline = Value(Array{listOf(c.parts.baseline)[0]}); },
       FOLDER_REMOVAL_TOPOLOGY_MESSAGE},
      {"draft page IDs reordered",
       [](ProfileRequestCase& c) {
         // The same two IDs in the other order, so nothing but their sequence is wrong.
         profileOf(c).set("draftPageIDs", Value(strings({"page-1", "page-0"})));
       },
       PROFILE_PAGE_ORDER_MESSAGE},
      {"one UUID bound to both pages",
       [](ProfileRequestCase& c) {
         // page-1 takes over the UUID of page-0. Both keys are still there, so the repeated value
         // is the fault.
         Dictionary& bindings = dictionaryOf(member(profileOf(c), "pageUUIDBindings"));
         bindings.set("page-1", *bindings.find("page-0"));
       },
       PROFILE_PAGE_UUIDS_MESSAGE},
      {"rows 6.0", setMetric("homeScreenIconRows", Value(plist::Real{6.0})), FOLDER_REMOVAL_GRID_MESSAGE},
      {"columns 5", setMetric("homeScreenIconColumns", Value::integer(5)), FOLDER_REMOVAL_GRID_MESSAGE},
      {"Dock limit 0", setMetric("homeScreenIconDockMaxCount", Value::integer(0)), FOLDER_REMOVAL_GRID_MESSAGE},
      {"Dock limit below the Dock", setMetric("homeScreenIconDockMaxCount", Value::integer(3)),
       FOLDER_REMOVAL_GRID_MESSAGE},
      {"folder capacity 9 x 10",
       [](ProfileRequestCase& c) {
         // Both numbers are positive integers; it is the size of 9 x 10 that is refused, one
         // column beyond the admitted 9 x 9.
         metricsOf(c).set("homeScreenIconFolderRows", Value::integer(9));
         metricsOf(c).set("homeScreenIconFolderColumns", Value::integer(10));
       },
       GENERAL_REMOVAL_FOLDER_CAPACITY_MESSAGE},
      {"folder rows 0", setMetric("homeScreenIconFolderRows", Value::integer(0)),
       GENERAL_REMOVAL_FOLDER_CAPACITY_MESSAGE},
      {"folder columns -3", setMetric("homeScreenIconFolderColumns", Value::integer(-3)),
       GENERAL_REMOVAL_FOLDER_CAPACITY_MESSAGE},
      {"folder rows true", setMetric("homeScreenIconFolderRows", Value(true)), GENERAL_REMOVAL_FOLDER_CAPACITY_MESSAGE},
      // The bindings.
      {"no bindings", [](ProfileRequestCase& c) { profileOf(c).set("removedFolders", Value(Array{})); },
       GENERAL_REMOVAL_NO_FOLDERS_MESSAGE},
      {"a binding that is a string",
       [](ProfileRequestCase& c) { listOf(member(profileOf(c), "removedFolders"))[1] = Value("x"); },
       GENERAL_REMOVAL_BINDING_SCHEMA_MESSAGE},
      {"a binding with a fifth key", setBinding(0, "childTargetPins", Value(Array{})),
       GENERAL_REMOVAL_BINDING_SCHEMA_MESSAGE},
      {"an unknown page", setBinding(0, "homePageID", Value("page-9")), binding_invalid},
      {"raw index -1", setBinding(0, "sourceFolderRawIndex", Value::integer(-1)), binding_invalid},
      {"raw index true", setBinding(0, "sourceFolderRawIndex", Value(true)), binding_invalid},
      {"a blank name", setBinding(0, "folderDisplayName", Value(" \t")), binding_invalid},
      {"no children", setBinding(0, "childBundleIdentifiers", Value(Array{})), binding_invalid},
      {"a child that is no bundle identifier", setBinding(0, "childBundleIdentifiers", Value(strings({app(6), "x"}))),
       binding_invalid},
      {"a child named twice", setBinding(0, "childBundleIdentifiers", Value(strings({app(6), app(6)}))),
       binding_invalid},
      {"two bindings of one path",
       [](ProfileRequestCase& c) {
         // Binding 1 keeps its raw index 1, so moving it to page-0 gives it the path of binding 0.
         // Its child app12 is not bound there, which leaves the path as the only thing the two
         // share.
         binding(c, 1).set("homePageID", Value("page-0"));
         binding(c, 1).set("childBundleIdentifiers", Value(strings({app(12)})));
       },
       GENERAL_REMOVAL_BINDINGS_AMBIGUOUS_MESSAGE},
      {"two bindings of one child", setBinding(1, "childBundleIdentifiers", Value(strings({app(12), app(7)}))),
       GENERAL_REMOVAL_BINDINGS_AMBIGUOUS_MESSAGE},
      {"an inventory that is no list", [](ProfileRequestCase& c) { c.parts.inventory = Value(false); },
       INVENTORY_BOUNDS_MESSAGE},
      {"a folder more in the requested state (before any matching)",
       [](ProfileRequestCase& c) { page(c.parts.expected, 1).push_back(folder("New", strings({app(12)}))); },
       GENERAL_REMOVAL_FOLDER_COUNT_MESSAGE},
      {"a path past its page", setBinding(0, "sourceFolderRawIndex", Value::integer(4)),
       GENERAL_REMOVAL_PATH_OUTSIDE_MESSAGE},
      {"a path beyond 64 bits signed", setBinding(0, "sourceFolderRawIndex", Value::unsignedInteger(UINT64_MAX)),
       GENERAL_REMOVAL_PATH_OUTSIDE_MESSAGE},
      {"a path at an app", setBinding(0, "sourceFolderRawIndex", Value::integer(0)),
       GENERAL_REMOVAL_SOURCE_MISMATCH_MESSAGE},
      {"another name", setBinding(0, "folderDisplayName", Value("Folder 9")), GENERAL_REMOVAL_SOURCE_MISMATCH_MESSAGE},
      {"a folder without a name",
       [](ProfileRequestCase& c) {
         // The first removed folder is rebuilt in the baseline without its name. The binding still
         // has one, so the two cannot match.
         Dictionary unnamed;
         for (const auto& [key, value] : dictionaryOf(page(c.parts.baseline, 0)[1])) {
           if (key != "displayName") unnamed.set(key, value);
         }
         page(c.parts.baseline, 0)[1] = Value(std::move(unnamed));
       },
       GENERAL_REMOVAL_SOURCE_MISMATCH_MESSAGE},
      {"an unproven folder identity",
       [](ProfileRequestCase& c) { dictionaryOf(page(c.parts.baseline, 0)[1]).set("unprovenIdentity", Value(true)); },
       GENERAL_REMOVAL_SOURCE_MISMATCH_MESSAGE},
      {"a twin of the removed folder on another page",
       [](ProfileRequestCase& c) {
         // The twin is copied before a page grows, and it joins both states. The baseline then has
         // four folders and the expected state two, so the difference is still the two bound ones
         // and the count check passes.
         const Value twin = page(c.parts.baseline, 0)[1];
         inBoth(c, [&](Value& state) { page(state, 1).push_back(twin); });
       },
       GENERAL_REMOVAL_SOURCE_AMBIGUOUS_MESSAGE},
      {"children bound in another order", setBinding(0, "childBundleIdentifiers", Value(strings({app(7), app(6)}))),
       GENERAL_REMOVAL_CHILD_ORDER_MESSAGE},
      {"a removed folder holding one app twice",
       [](ProfileRequestCase& c) {
         // The children become app6, app7, app6. The expected sentence is that of the repeated
         // app, not the one for a child order that differs from the binding.
         Array& children = childPage(page(c.parts.baseline, 0)[1]);
         children.push_back(children[0]);
       },
       std::string("The baseline") + DUPLICATE_CHILD_APP_SUFFIX},
      {"a removed page over capacity",
       [](ProfileRequestCase& c) {
         // One place per page against two children in each removed folder.
         metricsOf(c).set("homeScreenIconFolderRows", Value::integer(1));
         metricsOf(c).set("homeScreenIconFolderColumns", Value::integer(1));
       },
       GENERAL_REMOVAL_CHILD_PAGE_CAPACITY_MESSAGE},
      {"padding counts towards capacity",
       [](ProfileRequestCase& c) {
         // The page of "Folder 3" becomes app12, app13 and false: three entries for two places.
         // Without the padding it would fit, as the boundary row for 1 x 2 shows.
         metricsOf(c).set("homeScreenIconFolderRows", Value::integer(1));
         metricsOf(c).set("homeScreenIconFolderColumns", Value::integer(2));
         childPage(page(c.parts.baseline, 1)[1]).push_back(Value(false));
       },
       GENERAL_REMOVAL_CHILD_PAGE_CAPACITY_MESSAGE},
      {"a child with an empty version",
       [](ProfileRequestCase& c) {
         // Child 1 of "Folder 1" is app7. An empty version makes its record incomplete, which is
         // refused before the comparison with the installed version.
         dictionaryOf(childPage(page(c.parts.baseline, 0)[1])[1]).set("bundleVersion", Value(""));
       },
       GENERAL_REMOVAL_CHILD_RECORD_MESSAGE},
      {"a child of another bundle",
       [](ProfileRequestCase& c) {
         // The first child of "Folder 3" is bound as app12 while its record now names app99 as its
         // bundle.
         dictionaryOf(childPage(page(c.parts.baseline, 1)[1])[0]).set("bundleIdentifier", Value(app(99)));
       },
       GENERAL_REMOVAL_CHILD_RECORD_MESSAGE},
      {"an installed version that differs",
       [](ProfileRequestCase& c) { inventoryRecord(c, app(13)).set("CFBundleVersion", Value("2.0")); },
       GENERAL_REMOVAL_CHILD_INVENTORY_MESSAGE},
      {"a child the inventory lacks",
       [](ProfileRequestCase& c) {
         // Copies the records of all apps but app6 and replaces the inventory after the loop. Each
         // record must have a CFBundleIdentifier that is a string, as both pointers are
         // dereferenced.
         Array kept;
         for (Value& record : listOf(c.parts.inventory)) {
           if (*dictionaryOf(record).find("CFBundleIdentifier")->asString() != app(6)) kept.push_back(record);
         }
         c.parts.inventory = Value(std::move(kept));
       },
       GENERAL_REMOVAL_CHILD_INVENTORY_MESSAGE},
      // The retained folders.
      {"two typed-equal retained folders on one page",
       [](ProfileRequestCase& c) {
         // Two equal empty folders join both states, so the number of removed folders stays two.
         // Being alike, neither can be told from the other when the states are matched.
         inBoth(c, [](Value& state) {
           page(state, 1).push_back(folder("Twin", strings({})));
           page(state, 1).push_back(folder("Twin", strings({})));
         });
       },
       GENERAL_REMOVAL_RETAINED_RECORD_AMBIGUOUS_MESSAGE},
      {"two baseline folders the grown folder can be",
       [](ProfileRequestCase& c) {
         // Both folders called "Folder 2" in the baseline begin with app8, one as app8, app9 and
         // the other as app8, app15. The grown folder shares its name and its first child with
         // either. One folder is added on each side, so the count check still passes.
         const Value shared = childPage(page(c.parts.baseline, 0)[2])[0];
         page(c.parts.baseline, 0).push_back(folder("Folder 2", Array{shared, testing::applyAppRecord(app(15), "")}));
         page(c.parts.expected, 0).push_back(folder("Folder 2", Array{shared, testing::applyAppRecord(app(16), "")}));
       },
       GENERAL_REMOVAL_RETAINED_IDENTITY_AMBIGUOUS_MESSAGE},
      {"a retained folder moved to another page",
       [](ProfileRequestCase& c) {
         // Copied first, because erasing the entry ends the life of the original. The number of
         // folders is unchanged; the folder is missing from the page it belonged to.
         const Value moved = page(c.parts.expected, 0)[2];
         page(c.parts.expected, 0).erase(page(c.parts.expected, 0).begin() + 2);
         page(c.parts.expected, 1).push_back(moved);
       },
       GENERAL_REMOVAL_UNBOUND_FOLDER_MESSAGE},
      {"a grown folder whose shared child changed slot",
       [](ProfileRequestCase& c) {
         // The children become app9, app8, app7. A grown folder may gain a child, but app8 and
         // app9 have to keep their slots for it to count as the same folder.
         Array& children = childPage(page(c.parts.expected, 0)[2]);
         std::swap(children[0], children[1]);
       },
       GENERAL_REMOVAL_UNBOUND_FOLDER_MESSAGE},
      {"a grown folder renamed",
       [](ProfileRequestCase& c) { dictionaryOf(page(c.parts.expected, 0)[2]).set("displayName", Value("Renamed")); },
       GENERAL_REMOVAL_UNBOUND_FOLDER_MESSAGE},
      {"a grown folder with a new shell key",
       [](ProfileRequestCase& c) { dictionaryOf(page(c.parts.expected, 0)[2]).set("badge", Value::integer(1)); },
       GENERAL_REMOVAL_UNBOUND_FOLDER_MESSAGE},
      {"a grown folder whose children cannot be read (no error of its own)",
       [](ProfileRequestCase& c) { childPage(page(c.parts.expected, 0)[2]).push_back(folder("Nested", strings({}))); },
       GENERAL_REMOVAL_UNBOUND_FOLDER_MESSAGE},
      {"a grown folder with a padded page",
       [](ProfileRequestCase& c) { childPage(page(c.parts.expected, 0)[2]).push_back(Value(false)); },
       NOT_COMPACT_FOLDER_MESSAGE},
      // Where the children land.
      {"an app record with a container type",
       [](ProfileRequestCase& c) {
         // The record calls itself an app and carries a listType as well. It is the same in both
         // states, so it is refused for its form and not as a change.
         inBoth(c, [](Value& state) {
           page(state, 1).push_back(Value(Dictionary{
               {"iconType", Value("app")}, {"listType", Value("stack")}, {"displayIdentifier", Value(app(20))}}));
         });
       },
       DIRECT_APP_CONTAINER_TYPE_MESSAGE},
      {"an app twice in the Dock",
       [](ProfileRequestCase& c) { inBoth(c, [](Value& state) { dock(state)[3] = dock(state)[0]; }); },
       GENERAL_REMOVAL_DOCK_DUPLICATES_MESSAGE},
      {"a removed child also in the Dock",
       [](ProfileRequestCase& c) {
         // app12 is copied from the expected page and put in place of app4 in both states. The
         // Dock is therefore unchanged and its apps are distinct, which leaves the placement check
         // to refuse it.
         const Value child = page(c.parts.expected, 1)[1];
         inBoth(c, [&](Value& state) { dock(state)[3] = child; });
       },
       placement},
      {"a removed child also in a retained folder",
       [](ProfileRequestCase& c) {
         // app13 leaves the expected page and goes into "Folder 2" on both sides. Inserted at slot
         // 2, it gives app8, app9, app13 before and app8, app9, app13, app7 after, so the shared
         // children keep their slots and the folder is still recognised.
         Array& after = page(c.parts.expected, 1);
         const Value child = after[2];
         after.erase(after.begin() + 2);
         childPage(page(c.parts.baseline, 0)[2]).push_back(child);
         Array& grown = childPage(page(c.parts.expected, 0)[2]);
         grown.insert(grown.begin() + 2, child);
       },
       placement},
      {"a removed child twice on the Home pages",
       [](ProfileRequestCase& c) { page(c.parts.expected, 1).push_back(page(c.parts.expected, 1)[2]); }, placement},
      {"a removed child lost",
       [](ProfileRequestCase& c) { page(c.parts.expected, 1).erase(page(c.parts.expected, 1).begin() + 2); },
       placement},
      // The profile's pins.
      {"pins that are no list",
       [](ProfileRequestCase& c) { profileOf(c).set("fixedAppLocations", Value(Dictionary{})); },
       GENERAL_REMOVAL_PINS_INVALID_MESSAGE},
      {"a pin with a fourth key", setPin(0, "row", Value::integer(0)), GENERAL_REMOVAL_PIN_SCHEMA_MESSAGE},
      {"a pin of no app", setPin(0, "appID", Value::integer(5)), pin_invalid},
      {"an app pinned twice", setPin(1, "appID", Value(app(5))), pin_invalid},
      {"a pin on an unknown page", setPin(0, "pageID", Value("page-7")), pin_invalid},
      {"cell true", setPin(0, "cellIndex", Value(true)), pin_invalid},
      {"cell 24", setPin(0, "cellIndex", Value::integer(24)), pin_invalid},
      {"cell -1", setPin(0, "cellIndex", Value::integer(-1)), pin_invalid},
      {"two pins in one cell", setPin(1, "cellIndex", Value::integer(0)), GENERAL_REMOVAL_PINS_OVERLAP_MESSAGE},
      {"a pin of a folder child",
       [](ProfileRequestCase& c) {
         // Cell 20 lies within the 24 cells of the 4-by-6 grid, numbered 0 to 23, and no other pin
         // uses it. The pin is valid by itself, but app8 sits in a folder, and the set must name
         // the direct apps.
         listOf(member(profileOf(c), "fixedAppLocations"))
             .push_back(Value(
                 Dictionary{{"appID", Value(app(8))}, {"pageID", Value("page-0")}, {"cellIndex", Value::integer(20)}}));
       },
       GENERAL_REMOVAL_PIN_SET_INCOMPLETE_MESSAGE},
      {"a direct app left unpinned",
       [](ProfileRequestCase& c) {
         // The remaining pins are still valid one by one; the set as a whole falls short by one
         // app.
         Array& pins = listOf(member(profileOf(c), "fixedAppLocations"));
         pins.pop_back();
       },
       GENERAL_REMOVAL_PIN_SET_INCOMPLETE_MESSAGE},
      // The whole state and the modern payload.
      {"a retained app record changed",
       [](ProfileRequestCase& c) {
         // The record of app5 changes in the expected state only. The pins are renewed, so the
         // comparison of the whole state is what has to find it.
         dictionaryOf(page(c.parts.expected, 0)[0]).set("displayName", Value("Renamed"));
         testing::repinGeneralFolderRemovalCase(c);
       },
       RETAINED_APP_RECORD_MESSAGE},
      {"a \"Folder\" record, no folder, passes the folder checks",
       [](ProfileRequestCase& c) {
         // The same record joins both states, so it is no change. The folder checks do not count
         // it as a folder, and a later check refuses it as a leaf.
         inBoth(c, [](Value& state) {
           page(state, 1).push_back(Value(Dictionary{{"listType", Value("Folder")},
                                                     {"displayName", Value("Other")},
                                                     {"iconLists", Value(Array{Value(Array{})})}}));
         });
       },
       UNSUPPORTED_LEAF_MESSAGE},
      {"a page bound to a UUID the modern payload does not list",
       [](ProfileRequestCase& c) {
         // The new value differs from the UUID of page-1, so the check for repeated bindings
         // passes and the comparison with the payload finds it.
         dictionaryOf(member(profileOf(c), "pageUUIDBindings")).set("page-0", Value("other"));
       },
       MODERN_PAGE_UUIDS_CHANGED_MESSAGE},
      {"a profile pin the modern payload moved", setPin(0, "cellIndex", Value::integer(7)),
       GENERAL_REMOVAL_MODERN_PINS_DIFFER_MESSAGE},
      {"a page without modern metadata",
       [](ProfileRequestCase& c) {
         // A reference into the payload, so the assignment below changes the case. The first
         // page's entry is copied before the map is overwritten, and the other page is left
         // without metadata.
         Dictionary& metadata = dictionaryOf(member(dictionaryOf(c.parts.modern), "listMetadata"));
         Dictionary kept;
         kept.set(metadata.entries().front().first, metadata.entries().front().second);
         metadata = kept;
       },
       GENERAL_REMOVAL_METADATA_INCOMPLETE_MESSAGE},
  });
}

// The rows above compare with the constants, so a changed wording would pass there; here the text
// itself is held. Sentences of the checks shared with other profiles, such as
// PROFILE_PAGE_ORDER_MESSAGE, are not part of the table.
TEST(FolderRemovalGeneral, SentencesAreTheProfilesOwn) {
  const std::vector<std::pair<const char*, const char*>> sentences = {
      {FOLDER_REMOVAL_GENERAL_SCHEMA_MESSAGE, "The general folder-removal profile has an unsupported schema."},
      {FOLDER_REMOVAL_TOPOLOGY_MESSAGE, "The folder removal changed Dock or page topology."},
      {FOLDER_REMOVAL_GRID_MESSAGE, "The folder removal requires a valid 4-by-6 Home grid."},
      {GENERAL_REMOVAL_FOLDER_CAPACITY_MESSAGE, "The reported folder capacity is invalid."},
      {GENERAL_REMOVAL_NO_FOLDERS_MESSAGE, "The general folder-removal profile names no folders."},
      {GENERAL_REMOVAL_BINDING_SCHEMA_MESSAGE, "A removed-folder binding has an unsupported schema."},
      {GENERAL_REMOVAL_BINDING_INVALID_MESSAGE, "A removed-folder binding is invalid."},
      {GENERAL_REMOVAL_BINDINGS_AMBIGUOUS_MESSAGE, "Removed-folder bindings are ambiguous."},
      {GENERAL_REMOVAL_FOLDER_COUNT_MESSAGE, "The number of removed folders does not match the profile."},
      {GENERAL_REMOVAL_PATH_OUTSIDE_MESSAGE, "A removed-folder path is outside its baseline page."},
      {GENERAL_REMOVAL_SOURCE_MISMATCH_MESSAGE, "A removed-folder source record does not match its binding."},
      {GENERAL_REMOVAL_SOURCE_AMBIGUOUS_MESSAGE, "A removed-folder source record is ambiguous."},
      {GENERAL_REMOVAL_CHILD_ORDER_MESSAGE, "A removed-folder child order differs from its binding."},
      {GENERAL_REMOVAL_CHILD_PAGE_CAPACITY_MESSAGE, "A removed-folder child page exceeds reported capacity."},
      {GENERAL_REMOVAL_CHILD_RECORD_MESSAGE, "A removed-folder child is not a complete app record."},
      {GENERAL_REMOVAL_CHILD_INVENTORY_MESSAGE, "A removed-folder child differs from installed inventory."},
      {GENERAL_REMOVAL_RETAINED_RECORD_AMBIGUOUS_MESSAGE, "A retained folder record is ambiguous."},
      {GENERAL_REMOVAL_RETAINED_IDENTITY_AMBIGUOUS_MESSAGE,
       "A retained folder identity remains ambiguous after removal."},
      {GENERAL_REMOVAL_UNBOUND_FOLDER_MESSAGE,
       "The expected state removed an unbound folder or retained a bound folder."},
      {GENERAL_REMOVAL_FOLDER_INTRODUCED_MESSAGE, "The expected state introduced or moved a folder."},
      {GENERAL_REMOVAL_DOCK_DUPLICATES_MESSAGE, "The folder-removal Dock has duplicate app identities."},
      {GENERAL_REMOVAL_CHILD_PLACEMENT_MESSAGE,
       "A removed-folder child was lost or placed in an unsupported container."},
      {GENERAL_REMOVAL_PINS_INVALID_MESSAGE, "The general folder-removal app pins are invalid."},
      {GENERAL_REMOVAL_PIN_SCHEMA_MESSAGE, "A general folder-removal app pin has an unsupported schema."},
      {GENERAL_REMOVAL_PIN_INVALID_MESSAGE, "A general folder-removal app pin is invalid or ambiguous."},
      {GENERAL_REMOVAL_PINS_OVERLAP_MESSAGE, "General folder-removal app pins overlap."},
      {GENERAL_REMOVAL_PIN_SET_INCOMPLETE_MESSAGE, "The general folder-removal app pin set is incomplete."},
      {GENERAL_REMOVAL_METADATA_MALFORMED_MESSAGE, "The modern folder-removal metadata is malformed."},
      {GENERAL_REMOVAL_METADATA_NO_FIXED_MAP_MESSAGE, "The modern folder-removal metadata has no fixed map."},
      {GENERAL_REMOVAL_MODERN_PINS_DIFFER_MESSAGE, "The modern app pins differ from the general profile."},
      {GENERAL_REMOVAL_METADATA_INCOMPLETE_MESSAGE, "The modern metadata does not pin every direct app."},
  };
  // A mismatch does not stop the loop, so one run reports every sentence that differs.
  for (const auto& [constant, text] : sentences) EXPECT_STREQ(constant, text);
}

}  // namespace
}  // namespace tessaloom::gridcommit::detail
