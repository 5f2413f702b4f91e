/*
 * Tests the profile check that admits a home-screen change in which one two-app folder is
 * dissolved and its apps are placed directly on the page. A case holds the baseline and expected
 * states, the modern payload, the profile, the grid metrics and the app inventory; small accessors
 * reach into it so that a row can alter one spot. The altered case goes through refusalOf, which
 * turns the validator's outcome into a string to compare with ACCEPTED or a refusal sentence. The
 * validator reports one sentence per run, so a row proves its point only if the checks before its
 * own still pass. Further tests cover page sizes, payload pins and untouched inputs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DeviceBridge/gridcommit/authored/page_bindings.h"
#include "DeviceBridge/gridcommit/entry/modern_payload.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/tests/ProfileCaseTestSupport.h"
#include "DeviceBridge/gridcommit/folders/folder_removal.h"
#include "DeviceBridge/gridcommit/state/structural_identities.h"
#include "DeviceBridge/gridcommit/state/structural_projection.h"
#include "test-support/FolderRemovalRequestFixtures.h"

namespace tessaloom::gridcommit::detail {
namespace {

using testing::applyAppRecord;
using testing::folderRemovalCase;
using namespace tests;

// The canonical case: the Dock phone, mail, messages, browser; Home page 0 notes, maps,
// the folder "Tools" (calc, clock), false, photos becoming notes, maps, calc, false,
// photos, clock; page 1 music, camera, false, weather, unchanged.
Array& page(Value& state, size_t position) { return *(*state.asArray())[position + 1].asArray(); }
// The pointer is dereferenced unchecked, so the value must already be a dictionary. The result is
// a reference, which means a set through it edits the case itself.
Dictionary& fields(Value& value) { return *value.asDictionary(); }

// Raw index 2 on baseline page 0, counting false entries as well as apps. It matches the canonical
// layout only while nothing has been inserted or erased ahead of the folder.
Value& sourceFolder(ProfileRequestCase& c) { return page(c.parts.baseline, 0)[2]; }
// iconLists is a list of pages, and this returns the first one. The canonical folder has just that
// page, holding calc at 0 and clock at 1.
Array& folderChildren(ProfileRequestCase& c) { return *(*member(sourceFolder(c), "iconLists").asArray())[0].asArray(); }
Value& profileKey(ProfileRequestCase& c, std::string_view key) { return member(c.profile, key); }
// Payload metadata is keyed by page UUID rather than by position, so the position is first turned
// into the UUID that the fixtures give that page.
Dictionary& metadataOf(ProfileRequestCase& c, size_t position) {
  return *member(member(c.parts.modern, "listMetadata"), testing::applyPageUUID(position)).asDictionary();
}

// The short name serves twice: app("notes") carries the identifier com.example.notes and the plain
// name notes.
Value app(const std::string& name) { return applyAppRecord("com.example." + name, name); }

// Fixed locations of the apps "com.example.<name>".
Value locations(std::initializer_list<std::pair<const char*, int64_t>> pins) {
  // Cells are stored as integer values, the same form as the profile's pins, so a row that wants
  // another value type has to set it directly.
  Dictionary result;
  for (const auto& [name, cell] : pins) result.set(std::string("com.example.") + name, Value::integer(cell));
  return Value(std::move(result));
}

// The metrics are passed as a dictionary, so a row may change or drop metric keys but must leave
// the metrics value a dictionary, or the dereference here fails before the validator runs.
void validate(const ProfileRequestCase& c) {
  validate_folder_removal_apply_candidate(c.parts.baseline, c.parts.expected, c.parts.modern, c.profile,
                                          *c.parts.metrics.asDictionary(), c.parts.inventory);
}

// A case that passes validation yields ACCEPTED, so admitted and refused cases are compared in the
// same way. The case is taken by const reference, and validation works on it directly, not on a
// copy.
std::string refusalOf(const ProfileRequestCase& c) {
  return errorOf([&] { validate(c); });
}

// Acceptance is tested first at three fixture sizes and then with the expected page reordered.
// Without these passes, the refusals further down could come from a broken fixture instead of the
// change each row makes.
TEST(FolderRemovalProfile, AdmitsTheRemovedFolderWithBothChildrenPinned) {
  for (const ProfileFixtureSize size :
       {ProfileFixtureSize::Canonical, ProfileFixtureSize::Realistic, ProfileFixtureSize::Large}) {
    // Adds the size's number to a failure message, since the expectations inside the loop read the
    // same for each size.
    SCOPED_TRACE(static_cast<int>(size));
    const ProfileRequestCase c = folderRemovalCase(size);
    EXPECT_EQ(refusalOf(c), ACCEPTED);
    // The same unmodified case must also get through requestRefusalOf, so the fixture is checked
    // by two routes.
    EXPECT_EQ(requestRefusalOf(c), ACCEPTED);
  }
  // The children may stand anywhere among the surviving apps that keep their order; the
  // pins stay those of the packed baseline page.
  ProfileRequestCase c = folderRemovalCase();
  Array& after = page(c.parts.expected, 0);  // notes, maps, calc, false, photos, clock
  // The result is clock, notes, false, maps, photos, calc. Notes, maps and photos keep their
  // relative order, while the two children have changed places and stand at the ends. The
  // right-hand array is built in full before the assignment, so the reads of the old entries are
  // not disturbed.
  after = Array{after[5], after[0], after[3], after[1], after[4], after[2]};
  // The payload repeats the page order, so its iconLists must be derived again from the reordered
  // state. Its listMetadata is left alone: the pins remain notes 0, maps 1, calc 2, photos 3 and
  // clock 4.
  member(c.parts.modern, "iconLists") = *testing::modernFormOf(c.parts.expected).find("iconLists");
  EXPECT_EQ(refusalOf(c), ACCEPTED);
}

// Each row starts from the canonical case and makes one change; the rows follow the order
// in which the checks run.
TEST(FolderRemovalProfile, EachSingleFaultIsRefusedWithItsSentence) {
  // Builds the full sentence for either side: "baseline" gives "The baseline page" followed by the
  // shared suffix. The two duplicate rows thus also prove which page is blamed.
  const auto withDuplicatedNotes = [](const char* side) {
    return "The " + std::string(side) + " page" + DUPLICATE_DIRECT_APP_SUFFIX;
  };
  // A row is a name, a change and the sentence expected. Because the first failing check decides
  // the sentence, a change may also break later checks, but it must not break an earlier one. A
  // new row belongs beside the others that expect its sentence.
  const std::vector<CaseRow> rows = {
      {"a profile that is a list", [](ProfileRequestCase& c) { c.profile = Value(Array{c.profile}); },
       FOLDER_REMOVAL_SCHEMA_MESSAGE},
      {"a missing key",
       [](ProfileRequestCase& c) {
         // Copies the profile key by key except for childTargetPins, so the missing key is the
         // only difference from an admissible profile.
         Dictionary trimmed;
         for (const auto& [key, value] : fields(c.profile)) {
           if (key != "childTargetPins") trimmed.set(key, value);
         }
         c.profile = Value(std::move(trimmed));
       },
       FOLDER_REMOVAL_SCHEMA_MESSAGE},
      {"an extra key", [](ProfileRequestCase& c) { fields(c.profile).set("direction", Value("out")); },
       FOLDER_REMOVAL_SCHEMA_MESSAGE},
      {"operations in another order",
       [](ProfileRequestCase& c) {
         // Swaps the first and last of the three operations. The set of operations is unchanged,
         // so the refusal shows that their order counts too.
         std::swap((*profileKey(c, "operations").asArray())[0], (*profileKey(c, "operations").asArray())[2]);
       },
       FOLDER_REMOVAL_SCHEMA_MESSAGE},
      {"a fourth operation",
       [](ProfileRequestCase& c) { profileKey(c, "operations").asArray()->push_back(Value("folderName")); },
       FOLDER_REMOVAL_SCHEMA_MESSAGE},

      {"a baseline that is not a state", [](ProfileRequestCase& c) { c.parts.baseline = Value(Array{}); },
       FOLDER_REMOVAL_TOPOLOGY_MESSAGE},
      {"a changed Dock",
       [](ProfileRequestCase& c) {
         // Element 0 of a state is the Dock, which is why page() adds one to its position.
         // Swapping phone and mail keeps the same apps, yet any difference in Dock order is enough
         // for a refusal.
         Array& dock = *(*c.parts.expected.asArray())[0].asArray();
         std::swap(dock[0], dock[1]);
       },
       FOLDER_REMOVAL_TOPOLOGY_MESSAGE},
      {"one more Home page",
       [](ProfileRequestCase& c) { c.parts.expected.asArray()->push_back(Value(Array{app("extra")})); },
       FOLDER_REMOVAL_TOPOLOGY_MESSAGE},

      {"draft page IDs out of order",
       [](ProfileRequestCase& c) {
         // Both IDs are genuine and only their order is reversed, which is why this gets the page
         // order sentence and not the one for targets.
         profileKey(c, "draftPageIDs") =
             Value(Array{Value(testing::profilePageID(1)), Value(testing::profilePageID(0))});
       },
       PROFILE_PAGE_ORDER_MESSAGE},

      {"an unknown home page", [](ProfileRequestCase& c) { profileKey(c, "homePageID") = Value("page-9"); },
       FOLDER_REMOVAL_TARGETS_MESSAGE},
      {"a raw index that is a boolean",
       [](ProfileRequestCase& c) { profileKey(c, "sourceFolderRawIndex") = Value(true); },
       FOLDER_REMOVAL_TARGETS_MESSAGE},
      {"a negative raw index",
       [](ProfileRequestCase& c) { profileKey(c, "sourceFolderRawIndex") = Value::integer(-1); },
       FOLDER_REMOVAL_TARGETS_MESSAGE},
      {"a real raw index", [](ProfileRequestCase& c) { profileKey(c, "sourceFolderRawIndex") = Value::real(2.0); },
       FOLDER_REMOVAL_TARGETS_MESSAGE},
      {"a blank folder name", [](ProfileRequestCase& c) { profileKey(c, "folderDisplayName") = Value(" \t\u3000 "); },
       FOLDER_REMOVAL_TARGETS_MESSAGE},
      {"one child identifier",
       [](ProfileRequestCase& c) { profileKey(c, "childBundleIdentifiers").asArray()->pop_back(); },
       FOLDER_REMOVAL_TARGETS_MESSAGE},
      {"an invalid child identifier",
       [](ProfileRequestCase& c) { (*profileKey(c, "childBundleIdentifiers").asArray())[1] = Value("clock"); },
       FOLDER_REMOVAL_TARGETS_MESSAGE},
      {"the same child twice",
       [](ProfileRequestCase& c) {
         // The list becomes calc, calc. It still has two valid identifiers, so neither the count
         // nor the format can be what is refused.
         Array& ids = *profileKey(c, "childBundleIdentifiers").asArray();
         ids[1] = ids[0];
       },
       FOLDER_REMOVAL_TARGETS_MESSAGE},
      {"a pin for another app",
       [](ProfileRequestCase& c) {
         // Cell 7 is within the grid and no child uses it, so the fault is the key: pins may name
         // only the two children.
         profileKey(c, "childTargetPins").asDictionary()->set("com.example.notes", Value::integer(7));
       },
       FOLDER_REMOVAL_TARGETS_MESSAGE},
      {"a pin of 24",
       [](ProfileRequestCase& c) {
         // A grid of 6 rows by 4 columns has 24 cells, numbered 0 to 23, so 24 is the first value
         // past the end.
         profileKey(c, "childTargetPins").asDictionary()->set("com.example.clock", Value::integer(24));
       },
       FOLDER_REMOVAL_TARGETS_MESSAGE},
      {"a pin of -1",
       [](ProfileRequestCase& c) {
         profileKey(c, "childTargetPins").asDictionary()->set("com.example.clock", Value::integer(-1));
       },
       FOLDER_REMOVAL_TARGETS_MESSAGE},
      {"a pin that is a boolean",
       [](ProfileRequestCase& c) {
         // A boolean must not pass for a number, even though true could be read as cell 1, which
         // lies within the grid.
         profileKey(c, "childTargetPins").asDictionary()->set("com.example.calc", Value(true));
       },
       FOLDER_REMOVAL_TARGETS_MESSAGE},
      {"both children on one cell",
       [](ProfileRequestCase& c) {
         // Calc is already pinned to cell 2. A clash between the two children is caught from the
         // profile alone, whereas a clash with a surviving app is caught later, in the payload.
         profileKey(c, "childTargetPins").asDictionary()->set("com.example.clock", Value::integer(2));
       },
       FOLDER_REMOVAL_TARGETS_MESSAGE},

      {"rows and columns swapped",
       [](ProfileRequestCase& c) {
         // Turns 6 rows by 4 columns into 4 by 6. The product is still 24, so a check on the
         // number of cells alone would miss this.
         fields(c.parts.metrics).set("homeScreenIconRows", Value::integer(4));
         fields(c.parts.metrics).set("homeScreenIconColumns", Value::integer(6));
       },
       FOLDER_REMOVAL_GRID_MESSAGE},
      {"no column count",
       [](ProfileRequestCase& c) {
         // Leaves the row count and Dock capacity in place, so the refusal comes from the absent
         // column count.
         Dictionary metrics;
         for (const auto& [key, value] : fields(c.parts.metrics)) {
           if (key != "homeScreenIconColumns") metrics.set(key, value);
         }
         c.parts.metrics = Value(std::move(metrics));
       },
       FOLDER_REMOVAL_GRID_MESSAGE},
      {"a Dock capacity of 0",
       [](ProfileRequestCase& c) { fields(c.parts.metrics).set("homeScreenIconDockMaxCount", Value::integer(0)); },
       FOLDER_REMOVAL_GRID_MESSAGE},
      {"a Dock longer than its capacity",
       [](ProfileRequestCase& c) { fields(c.parts.metrics).set("homeScreenIconDockMaxCount", Value::integer(3)); },
       FOLDER_REMOVAL_GRID_MESSAGE},

      {"a raw index one past the page",
       [](ProfileRequestCase& c) { profileKey(c, "sourceFolderRawIndex") = Value::integer(5); },
       FOLDER_REMOVAL_SOURCE_PATH_MESSAGE},
      {"a raw index beyond any signed integer",
       [](ProfileRequestCase& c) { profileKey(c, "sourceFolderRawIndex") = Value::unsignedInteger(~0ULL); },
       FOLDER_REMOVAL_SOURCE_PATH_MESSAGE},

      {"a raw index naming an app",
       [](ProfileRequestCase& c) { profileKey(c, "sourceFolderRawIndex") = Value::integer(0); },
       FOLDER_REMOVAL_SOURCE_FOLDER_MESSAGE},
      {"a name that differs by surrounding spaces",
       [](ProfileRequestCase& c) { profileKey(c, "folderDisplayName") = Value(" Tools"); },
       FOLDER_REMOVAL_SOURCE_FOLDER_MESSAGE},
      {"a folder with a fourth key",
       [](ProfileRequestCase& c) { fields(sourceFolder(c)).set("allowsBadges", Value(true)); },
       FOLDER_REMOVAL_SOURCE_FOLDER_MESSAGE},
      {"a folder of two pages",
       [](ProfileRequestCase& c) { member(sourceFolder(c), "iconLists").asArray()->push_back(Value(Array{})); },
       FOLDER_REMOVAL_SOURCE_FOLDER_MESSAGE},
      {"a folder of three children", [](ProfileRequestCase& c) { folderChildren(c).push_back(app("extra")); },
       FOLDER_REMOVAL_SOURCE_FOLDER_MESSAGE},

      {"children named in the other order",
       [](ProfileRequestCase& c) {
         // The profile now lists clock before calc while the folder holds calc first. The pins are
         // looked up by identifier and still fit, so the targets check passes and the comparison
         // with the folder's own order refuses.
         Array& ids = *profileKey(c, "childBundleIdentifiers").asArray();
         std::swap(ids[0], ids[1]);
       },
       FOLDER_REMOVAL_CHILD_ORDER_MESSAGE},
      {"a widget child",
       [](ProfileRequestCase& c) {
         // The widget keeps clock's displayIdentifier and its place in the folder, so a match on
         // the identifier alone would let it through.
         folderChildren(c)[1] = Value(Dictionary{{"iconType", Value("custom")},
                                                 {"displayIdentifier", Value("com.example.clock")},
                                                 {"gridSize", Value("small")}});
       },
       FOLDER_REMOVAL_CHILD_ORDER_MESSAGE},
      {"a nested folder child", [](ProfileRequestCase& c) { folderChildren(c)[0] = folder("Inner", {app("calc")}); },
       FOLDER_REMOVAL_CHILD_ORDER_MESSAGE},

      {"a child without a bundle version",
       [](ProfileRequestCase& c) {
         // Rebuilds calc's record without its version. The identifier stays, so the child is still
         // recognised in its place and the refusal falls to the check of the record itself.
         Dictionary child;
         for (const auto& [key, value] : fields(folderChildren(c)[0])) {
           if (key != "bundleVersion") child.set(key, value);
         }
         folderChildren(c)[0] = Value(std::move(child));
       },
       FOLDER_REMOVAL_CHILD_RECORD_MESSAGE},
      {"a child with an empty bundle version",
       [](ProfileRequestCase& c) { fields(folderChildren(c)[1]).set("bundleVersion", Value("")); },
       FOLDER_REMOVAL_CHILD_RECORD_MESSAGE},
      {"a child of another bundle",
       [](ProfileRequestCase& c) { fields(folderChildren(c)[1]).set("bundleIdentifier", Value("com.example.other")); },
       FOLDER_REMOVAL_CHILD_RECORD_MESSAGE},
      {"an installed version that differs",
       [](ProfileRequestCase& c) {
         // Only the inventory changes: clock is installed as 2.0 while its record in the folder
         // keeps the old version. Each inventory entry must have a CFBundleIdentifier, because the
         // lookup result is dereferenced unchecked.
         for (Value& installed : *c.parts.inventory.asArray()) {
           if (*fields(installed).find("CFBundleIdentifier") == Value("com.example.clock"))
             fields(installed).set("CFBundleVersion", Value("2.0"));
         }
       },
       FOLDER_REMOVAL_CHILD_INVENTORY_MESSAGE},
      {"an uninstalled child",
       [](ProfileRequestCase& c) {
         // Keeps the inventory entries other than calc's, so the folder's record for calc no
         // longer has an installed app to match.
         Array kept;
         for (const Value& installed : *c.parts.inventory.asArray()) {
           if (!(*installed.asDictionary()->find("CFBundleIdentifier") == Value("com.example.calc")))
             kept.push_back(installed);
         }
         c.parts.inventory = Value(std::move(kept));
       },
       FOLDER_REMOVAL_CHILD_INVENTORY_MESSAGE},

      {"a twin of the folder on another page",
       [](ProfileRequestCase& c) {
         // The twin goes on page 1 of both states, so that page is the same before and after and
         // the refusal can only concern the second copy of the folder.
         page(c.parts.baseline, 1).push_back(sourceFolder(c));
         page(c.parts.expected, 1).push_back(sourceFolder(c));
       },
       FOLDER_REMOVAL_SOURCE_AMBIGUOUS_MESSAGE},
      {"a twin of the folder on its own page",
       [](ProfileRequestCase& c) { page(c.parts.baseline, 0).push_back(sourceFolder(c)); },
       FOLDER_REMOVAL_SOURCE_AMBIGUOUS_MESSAGE},

      {"a surviving folder moved by one entry",
       [](ProfileRequestCase& c) {
         // One value is used for both states, so the folder's content is identical and only its
         // raw index differs, 5 before and 6 after. Putting clock behind it would have kept it at
         // 5.
         const Value games = folder("Games", {app("chess"), app("cards")});
         page(c.parts.baseline, 0).push_back(games);  // raw index 5
         Array& after = page(c.parts.expected, 0);    // ..., photos, clock
         after.insert(after.end() - 1, games);        // games at 5, clock at 6: unchanged place
         std::swap(after[5], after[6]);               // clock at 5, games at 6
       },
       FOLDER_REMOVAL_SURVIVING_FOLDER_MESSAGE},

      {"a widget on the baseline page",
       [](ProfileRequestCase& c) {
         // Added to both pages, so the widget itself neither appears nor disappears; it is refused
         // for being a kind of entry this page may not hold.
         const Value widget(Dictionary{{"iconType", Value("custom")}, {"gridSize", Value("small")}});
         page(c.parts.baseline, 0).push_back(widget);
         page(c.parts.expected, 0).push_back(widget);
       },
       FOLDER_REMOVAL_UNSUPPORTED_ENTRY_MESSAGE},
      {"a new folder on the expected page",
       [](ProfileRequestCase& c) { page(c.parts.expected, 0).push_back(folder("New", {app("extra")})); },
       FOLDER_REMOVAL_UNSUPPORTED_ENTRY_MESSAGE},
      {"a duplicate app on the baseline page",
       [](ProfileRequestCase& c) { page(c.parts.baseline, 0).push_back(app("notes")); },
       withDuplicatedNotes("baseline")},
      {"a duplicate app on the expected page",
       [](ProfileRequestCase& c) { page(c.parts.expected, 0).push_back(app("notes")); },
       withDuplicatedNotes("expected")},

      {"one more false padding entry", [](ProfileRequestCase& c) { page(c.parts.expected, 0).push_back(Value(false)); },
       FOLDER_REMOVAL_PADDING_MESSAGE},
      {"one false padding entry fewer",
       [](ProfileRequestCase& c) {
         // Index 3 is the false entry in notes, maps, calc, false, photos, clock. Erasing it
         // leaves the apps and their order intact, so only the padding count differs.
         Array& after = page(c.parts.expected, 0);
         after.erase(after.begin() + 3);
       },
       FOLDER_REMOVAL_PADDING_MESSAGE},

      {"a new app on the page", [](ProfileRequestCase& c) { page(c.parts.expected, 0).push_back(app("extra")); },
       FOLDER_REMOVAL_MEMBERSHIP_MESSAGE},
      {"a child left out", [](ProfileRequestCase& c) { page(c.parts.expected, 0).pop_back(); },
       FOLDER_REMOVAL_MEMBERSHIP_MESSAGE},

      {"two surviving apps swapped",
       [](ProfileRequestCase& c) { std::swap(page(c.parts.expected, 0)[0], page(c.parts.expected, 0)[1]); },
       FOLDER_REMOVAL_ORDER_MESSAGE},

      {"a surviving app renamed",
       [](ProfileRequestCase& c) { fields(page(c.parts.expected, 0)[0]).set("displayName", Value("Jottings")); },
       FOLDER_REMOVAL_SURVIVING_APP_MESSAGE},

      {"a child that gains a key",
       [](ProfileRequestCase& c) { fields(page(c.parts.expected, 0)[5]).set("iconModDate", Value::date(1.0)); },
       FOLDER_REMOVAL_CHILD_CHANGED_MESSAGE},
      {"a child whose version changes",
       [](ProfileRequestCase& c) { fields(page(c.parts.expected, 0)[2]).set("bundleVersion", Value("2.0")); },
       FOLDER_REMOVAL_CHILD_CHANGED_MESSAGE},

      {"an app of another page changed",
       [](ProfileRequestCase& c) { fields(page(c.parts.expected, 1)[0]).set("displayName", Value("Tunes")); },
       RETAINED_APP_RECORD_MESSAGE},

      {"an app moved within another page",
       [](ProfileRequestCase& c) { std::swap(page(c.parts.expected, 1)[0], page(c.parts.expected, 1)[1]); },
       FOLDER_REMOVAL_UNRELATED_PAGE_MESSAGE},

      {"a bare app record the page packing passes over",
       [](ProfileRequestCase& c) {
         // The record has an identifier and nothing else. With the same record on page 1 of both
         // states, the unrelated page comparison passes, and the refusal comes from the app having
         // no packed pin.
         const Value bare(Dictionary{{"displayIdentifier", Value("com.example.bare")}});
         page(c.parts.baseline, 1).push_back(bare);
         page(c.parts.expected, 1).push_back(bare);
       },
       FOLDER_REMOVAL_PIN_COVERAGE_MESSAGE},

      {"page UUIDs bound the other way round",
       [](ProfileRequestCase& c) {
         // Both UUIDs are known and each is used once, but they are crossed: page 0 gets page 1's
         // UUID and the reverse.
         Dictionary& bindings = *profileKey(c, "pageUUIDBindings").asDictionary();
         bindings.set(testing::profilePageID(0), Value(testing::applyPageUUID(1)));
         bindings.set(testing::profilePageID(1), Value(testing::applyPageUUID(0)));
       },
       MODERN_PAGE_UUIDS_CHANGED_MESSAGE},
      {"grid rows given as a real",
       [](ProfileRequestCase& c) { metadataOf(c, 1).set("fixedLocationsGridRows", Value::real(6.0)); },
       FIXED_GRID_METADATA_MESSAGE},

      {"a child pinned where the profile does not put it",
       [](ProfileRequestCase& c) {
         // Clock sits on cell 5 here while the profile pins it to 4. Cell 5 is free, so there is
         // no overlap and only the disagreement is refused.
         metadataOf(c, 0).set("fixedLocations",
                              locations({{"notes", 0}, {"maps", 1}, {"calc", 2}, {"photos", 3}, {"clock", 5}}));
       },
       FOLDER_REMOVAL_FIXED_LOCATIONS_MESSAGE},
      {"a profile pin the payload does not hold",
       [](ProfileRequestCase& c) {
         // The mirror of the row above: the profile moves to 5 and the payload stays at 4.
         // Together they show that neither side is taken as right on its own.
         profileKey(c, "childTargetPins").asDictionary()->set("com.example.clock", Value::integer(5));
       },
       FOLDER_REMOVAL_FIXED_LOCATIONS_MESSAGE},
      {"a surviving app off its packed cell",
       [](ProfileRequestCase& c) {
         // Both children are where the profile puts them. Photos belongs on cell 3, because on the
         // baseline page notes, maps and the folder take 0 to 2 and the false entry takes no cell.
         metadataOf(c, 0).set("fixedLocations",
                              locations({{"notes", 0}, {"maps", 1}, {"calc", 2}, {"photos", 6}, {"clock", 4}}));
       },
       FOLDER_REMOVAL_FIXED_LOCATIONS_MESSAGE},
      {"grid rows of 5",
       [](ProfileRequestCase& c) { metadataOf(c, 1).set("fixedLocationsGridRows", Value::integer(5)); },
       FOLDER_REMOVAL_FIXED_LOCATIONS_MESSAGE},
  };
  // The first lambda builds a fresh canonical case on request, so the changes made by one row
  // cannot carry over into the next.
  expectRowVerdicts(
      rows, [] { return folderRemovalCase(); }, refusalOf);
}

TEST(FolderRemovalProfile, PayloadPinsFollowThePagesThatHoldDirectApps) {
  // Page 1 holds only a folder: it needs no fixed locations, and a payload that gives it
  // an empty set of them is refused.
  ProfileRequestCase c = folderRemovalCase();
  const Value games = folder("Games", {app("chess"), app("cards")});
  page(c.parts.baseline, 1) = Array{games};
  page(c.parts.expected, 1) = Array{games};
  // Passes pins for page 0 alone by taking the first element of the packed pins. Packing the
  // expected page gives calc 2 and clock 4, which are also the profile's pins, so no profile key
  // has to change.
  c.parts.modern = Value(testing::makeModernPayload(c.parts.expected, {testing::plainPackedPins(c.parts.expected)[0]}));
  EXPECT_EQ(refusalOf(c), ACCEPTED);
  // The grid counts are the correct 6 and 4, so the refusal is due to the empty fixedLocations set
  // being there at all.
  member(c.parts.modern, "listMetadata")
      .asDictionary()
      ->set(testing::applyPageUUID(1), Value(Dictionary{{"fixedLocations", Value(Dictionary{})},
                                                        {"fixedLocationsGridRows", Value::integer(6)},
                                                        {"fixedLocationsGridColumns", Value::integer(4)}}));
  EXPECT_EQ(refusalOf(c), FOLDER_REMOVAL_FIXED_LOCATIONS_MESSAGE);

  // The second child pinned on photos' cell, profile and payload agreeing: the payload
  // check refuses the overlap.
  c = folderRemovalCase();
  // Cell 3 is in range and differs from calc's 2, so the profile's own pin checks pass. The
  // payload must be changed to match, or the mismatch between the two would be refused first and
  // the overlap never reached.
  profileKey(c, "childTargetPins").asDictionary()->set("com.example.clock", Value::integer(3));
  metadataOf(c, 0).set("fixedLocations",
                       locations({{"notes", 0}, {"maps", 1}, {"calc", 2}, {"photos", 3}, {"clock", 3}}));
  EXPECT_EQ(refusalOf(c), FOOTPRINTS_OVERLAP_MESSAGE);
}

// Runs one admitted and one refused case, since a validator that stops early could leave an input
// half changed on a path the accepted case never takes.
TEST(FolderRemovalProfile, LeavesEveryInputUnchanged) {
  ProfileRequestCase admitted = folderRemovalCase();
  ProfileRequestCase refused = folderRemovalCase();
  // The payload still pins clock to 4, so this case gets past the profile's own checks and is
  // refused late, after much of the validation has run.
  profileKey(refused, "childTargetPins").asDictionary()->set("com.example.clock", Value::integer(5));
  for (const ProfileRequestCase& c : {admitted, refused}) {
    // The copy has to be taken before validation, as it is the reference for the comparison. The
    // verdict itself is ignored here because other tests cover it.
    const ProfileRequestCase copy = c;
    (void)refusalOf(c);
    expectInputsUnchanged(c, copy);
  }
}

}  // namespace
}  // namespace tessaloom::gridcommit::detail
