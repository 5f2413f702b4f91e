/*
 * Exercises the check that admits moving one app between a Home page and a folder on that page, in
 * either direction. A fixture supplies a complete case with baseline, expected state, payload,
 * profile, metrics and inventory; a test alters it in place through small accessors, runs it
 * through validate and compares the sentence that comes back with the one wanted. Changes aimed at
 * a late check are often made to both states, with the payload rebuilt where it has to agree with
 * them. The last test fixes the wording itself, since the others compare against the constants.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/gridcommit/authored/page_bindings.h"
#include "DeviceBridge/gridcommit/entry/tests/ProfileCaseTestSupport.h"
#include "DeviceBridge/gridcommit/folders/folder_intake.h"
#include "DeviceBridge/gridcommit/state/structural_projection.h"
#include "test-support/FolderProfileRequestFixtures.h"
#include "test-support/InventoryFixtures.h"

namespace tessaloom::gridcommit::detail {
namespace {

using namespace tests;

// The changing page's place in the state (after the Dock), the folder's raw index on it,
// and the raw index the moved app has as the page's last entry.
constexpr size_t PAGE_LIST = testing::kProfileFolderPage + 1;
// This counts raw entries of the page, holes included, so folderIn finds the folder only while
// nothing is inserted or removed before it.
constexpr size_t FOLDER_INDEX = testing::kProfileFolderRawIndex;
// Rows plant entries on this page to reach checks that look beyond the page of the move. The Dock
// is list 0, so Home page 1 is list 2.
constexpr size_t OTHER_PAGE_LIST = PAGE_LIST + 1;
constexpr const char* MOVED = testing::kIntakeMovedApp;

// Gives the refusal's sentence, or ACCEPTED when the check returns without throwing, so a row can
// compare either outcome as text. The metrics are dereferenced for the call, so a row may change
// their entries but must leave them a dictionary.
std::string validate(const ProfileRequestCase& c) {
  return errorOf([&] {
    validate_folder_intake_apply_candidate(c.parts.baseline, c.parts.expected, c.parts.modern, c.profile,
                                           *c.parts.metrics.asDictionary(), c.parts.inventory);
  });
}

// Gives a reference into the state itself, so writing through it edits the case. The entry must be
// a dictionary, not a hole, and the reference must be used before its page array grows or shrinks,
// since that can move the entries.
Dictionary& record(Value& state, size_t position, size_t index) { return *list(state, position)[index].asDictionary(); }
Dictionary& folderIn(Value& state) { return record(state, PAGE_LIST, FOLDER_INDEX); }
// Reaches the first page of the folder, the one page an intake accepts, and gives the live array:
// inserting, swapping or clearing changes the case.
Array& childrenOf(Dictionary& folder) { return *(*member(folder, "iconLists").asArray())[0].asArray(); }
Dictionary& modernOf(ProfileRequestCase& c) { return *c.parts.modern.asDictionary(); }
Dictionary& metadataOf(ProfileRequestCase& c) { return *member(modernOf(c), "listMetadata").asDictionary(); }

Value app(const std::string& id) { return testing::applyAppRecord(id, "Example"); }

std::string upper(std::string text) {
  // Taking each character as unsigned char keeps toupper defined for bytes above 127, which a
  // signed char would pass on as negative numbers.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::toupper(ch); });
  return text;
}

// Binds the Home pages to `uuids` everywhere the case names them: the profile's bindings,
// the payload's page list and its metadata keys.
void setPageUuids(ProfileRequestCase& c, const std::vector<std::string>& uuids) {
  Dictionary bindings;
  Array pageList;
  Dictionary metadata;
  // A copy, because the details are looked up under the fixture's own UUIDs and stored under the
  // new ones. A second call on the same case would search for keys that the first one had renamed
  // and lose those details, so call this once, on a fresh case.
  const Dictionary old = metadataOf(c);
  for (size_t page = 0; page < uuids.size(); ++page) {
    bindings.set(testing::profilePageID(page), Value(uuids[page]));
    pageList.push_back(Value(uuids[page]));
    // A page that has no detail in the payload gets none here either, so the rebinding adds no
    // metadata of its own.
    if (const Value* detail = old.find(testing::applyPageUUID(page))) metadata.set(uuids[page], *detail);
  }
  // The three replacements belong together: if one kept the old UUIDs, a row could be refused for
  // a mismatch between profile and payload instead of for the form of its UUID.
  profileOf(c).set("pageUUIDBindings", Value(std::move(bindings)));
  modernOf(c).set("listUniqueIdentifiers", Value(std::move(pageList)));
  modernOf(c).set("listMetadata", Value(std::move(metadata)));
}

// Each direction starts with two children, the fewest a folder can have and still give one up:
// going in it ends with three, going out with one.
TEST(FolderIntakeProfile, AdmitsBothDirectionsAtEverySize) {
  for (ProfileFixtureSize size :
       {ProfileFixtureSize::Canonical, ProfileFixtureSize::Realistic, ProfileFixtureSize::Large}) {
    for (bool intoFolder : {true, false}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(size)) + (intoFolder ? " homeToFolder" : " folderToHome"));
      const ProfileRequestCase c = testing::folderIntakeCase(intoFolder, 2, size);
      // Taken before the call, so that comparing afterwards shows any write the check made to its
      // inputs.
      const ProfileRequestCase copy = c;
      EXPECT_EQ(validate(c), ACCEPTED);
      expectInputsUnchanged(c, copy);
      // The same case also goes through requestRefusalOf, so that admission does not rest on the
      // direct call alone.
      EXPECT_EQ(requestRefusalOf(c), ACCEPTED);
    }
  }
}

// A folder takes an app while it holds 1 to 8 and gives one up while it holds 2 to 9: it
// never holds more than nine and never becomes empty.
TEST(FolderIntakeProfile, KeepsTheFolderBetweenOneAndNineChildren) {
  struct Row {
    bool intoFolder;
    // The number of children in the baseline, before the move: 8 going in ends with nine, 2 going
    // out leaves one.
    int children;
    const char* sentence;
  };
  // Both limits are tried from either side. Going in, 8 is admitted and 9 refused, since the
  // folder would hold ten. Going out, 9 is admitted and 10 refused, although only nine would
  // remain: the baseline folder has to be within the limit as well. The single child fails earlier
  // than the tail checks, as a path.
  const std::vector<Row> rows = {
      {true, 1, ACCEPTED},
      {true, 8, ACCEPTED},
      {true, 9, FOLDER_INTAKE_TAIL_APPEND_MESSAGE},
      {false, 2, ACCEPTED},
      {false, 9, ACCEPTED},
      {false, 10, FOLDER_INTAKE_TAIL_REMOVAL_MESSAGE},
      // The last child cannot leave: the slot it would leave is 0.
      {false, 1, FOLDER_INTAKE_SOURCE_PATH_MESSAGE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.intoFolder ? "into " : "out of ") + std::to_string(row.children));
    // The std::string that validate returns makes this a comparison of text and not of pointers.
    EXPECT_EQ(validate(testing::folderIntakeCase(row.intoFolder, row.children)), row.sentence);
  }
}

// The payload's page UUIDs are compared by the UUIDs they name: the hyphenated form in
// either case, each page its own UUID.
TEST(FolderIntakeProfile, ReadsPageUuidsInTheirCanonicalForm) {
  const std::string first = testing::applyPageUUID(0);
  const std::string second = testing::applyPageUUID(1);
  struct Row {
    const char* name;
    std::vector<std::string> uuids;
    const char* sentence;
  };
  // Two spellings of one UUID are different strings, so they get past the profile's check for
  // pages bound to the same UUID and are refused when the payload's UUIDs are compared by value;
  // the same text twice is refused earlier, as a row of the next test shows. The row without
  // hyphens joins the groups that start at 0, 9, 14, 19 and 24, which gives 8 + 4 + 4 + 4 + 12 =
  // 32 digits.
  const std::vector<Row> rows = {
      {"upper case", {upper(first), upper(second)}, ACCEPTED},
      {"mixed case", {upper(first.substr(0, 8)) + first.substr(8), second}, ACCEPTED},
      {"braces", {"{" + first + "}", second}, FOLDER_INTAKE_PAGE_UUIDS_MESSAGE},
      {"URN", {"urn:uuid:" + first, second}, FOLDER_INTAKE_PAGE_UUIDS_MESSAGE},
      {"no hyphens",
       {first.substr(0, 8) + first.substr(9, 4) + first.substr(14, 4) + first.substr(19, 4) + first.substr(24), second},
       FOLDER_INTAKE_PAGE_UUIDS_MESSAGE},
      {"one UUID in two cases", {first, upper(first)}, FOLDER_INTAKE_PAGE_UUIDS_MESSAGE},
      {"not a UUID", {"page-one", second}, FOLDER_INTAKE_PAGE_UUIDS_MESSAGE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Built anew for each row, because setPageUuids needs the metadata still keyed by the
    // fixture's UUIDs.
    ProfileRequestCase c = testing::folderIntakeCase(true, 2);
    setPageUuids(c, row.uuids);
    EXPECT_EQ(validate(c), row.sentence);
  }
}

// Each row makes one change to an admitted intake (into a folder of two unless the row
// says otherwise); the rows follow the order of the checks, and every input is left as it
// was.
TEST(FolderIntakeProfile, RefusesEachFaultWithItsSentence) {
  struct Row {
    const char* name;
    std::string sentence;
    std::function<void(ProfileRequestCase&)> change;
    // Two rows set this to false: one empties the expected folder, the other names slot 2 when the
    // two children end at slot 1.
    bool intoFolder = true;
  };
  const auto onOtherPage = [](Value entry) {
    // The entry is added to both states, so its page still counts as unchanged, and the payload is
    // rebuilt to match; what remains to be refused is the entry itself. The returned function
    // keeps its own copy of the entry, because it runs long after this call has ended.
    return [entry](ProfileRequestCase& c) {
      inBoth(c, [&](Value& state) { list(state, OTHER_PAGE_LIST).push_back(entry); });
      testing::rebuildModernPayload(c);
    };
  };
  // Since the rows follow the checks, a change has to pass the checks that come before the one it
  // aims at. A folder name of blanks fails as a path, while one with a leading space is a usable
  // name that then does not match the folder. An index of -1, a boolean or a text fails as a path,
  // while 5 is a proper index that lies past the page. The moved app is also counted inside nested
  // folders, so a copy two folders deep is refused like one that lies directly on a page.
  const std::vector<Row> rows = {
      {"profile is a list", FOLDER_INTAKE_SCHEMA_MESSAGE,
       [](ProfileRequestCase& c) { c.profile = Value(Array{c.profile}); }},
      {"extra key", FOLDER_INTAKE_SCHEMA_MESSAGE,
       [](ProfileRequestCase& c) { profileOf(c).set("homeCellIndex", Value::integer(0)); }},
      {"two operations", FOLDER_INTAKE_SCHEMA_MESSAGE,
       [](ProfileRequestCase& c) {
         // The accepted operation stays first in the list, so the refusal shows that a second one
         // is not ignored.
         profileOf(c).set("operations", Value(Array{Value("folderMembership"), Value("appPlacement")}));
       }},
      {"operation not in a list", FOLDER_INTAKE_SCHEMA_MESSAGE,
       [](ProfileRequestCase& c) { profileOf(c).set("operations", Value("folderMembership")); }},
      {"direction in another case", FOLDER_INTAKE_SCHEMA_MESSAGE,
       [](ProfileRequestCase& c) { profileOf(c).set("direction", Value("HomeToFolder")); }},
      {"Dock entry changed", FOLDER_INTAKE_TOPOLOGY_MESSAGE,
       [](ProfileRequestCase& c) { record(c.parts.expected, 0, 0).set("displayName", Value("Dialer")); }},
      {"one page more", FOLDER_INTAKE_TOPOLOGY_MESSAGE,
       [](ProfileRequestCase& c) { c.parts.expected.asArray()->push_back(Value(Array{app("com.example.extra")})); }},
      {"two pages bound to one UUID", PROFILE_PAGE_UUIDS_MESSAGE,
       [](ProfileRequestCase& c) {
         // Page 1 takes the UUID of page 0 and keeps its own entry, so the map still names both
         // pages and the duplicate is its one fault.
         Dictionary bindings = *profileOf(c).find("pageUUIDBindings")->asDictionary();
         bindings.set(testing::profilePageID(1), Value(testing::applyPageUUID(0)));
         profileOf(c).set("pageUUIDBindings", Value(std::move(bindings)));
       }},
      {"unknown page", FOLDER_INTAKE_SOURCE_PATH_MESSAGE,
       [](ProfileRequestCase& c) { profileOf(c).set("homePageID", Value("page-9")); }},
      {"folder index a boolean", FOLDER_INTAKE_SOURCE_PATH_MESSAGE,
       [](ProfileRequestCase& c) { profileOf(c).set("folderRawIndex", Value(true)); }},
      {"negative folder index", FOLDER_INTAKE_SOURCE_PATH_MESSAGE,
       [](ProfileRequestCase& c) { profileOf(c).set("folderRawIndex", Value::integer(-1)); }},
      {"source index as text", FOLDER_INTAKE_SOURCE_PATH_MESSAGE,
       [](ProfileRequestCase& c) { profileOf(c).set("sourceRawIndex", Value("4")); }},
      {"app identifier of one part", FOLDER_INTAKE_SOURCE_PATH_MESSAGE,
       [](ProfileRequestCase& c) { profileOf(c).set("appBundleIdentifier", Value("photos")); }},
      {"second folder page", FOLDER_INTAKE_SOURCE_PATH_MESSAGE,
       [](ProfileRequestCase& c) { profileOf(c).set("folderChildPageIndex", Value::integer(1)); }},
      {"slot 0", FOLDER_INTAKE_SOURCE_PATH_MESSAGE,
       [](ProfileRequestCase& c) { profileOf(c).set("folderChildSlotIndex", Value::integer(0)); }},
      {"blank folder name", FOLDER_INTAKE_SOURCE_PATH_MESSAGE,
       [](ProfileRequestCase& c) { profileOf(c).set("folderDisplayName", Value(" \t ")); }},
      {"rows and columns swapped", FOLDER_INTAKE_GRID_MESSAGE,
       [](ProfileRequestCase& c) {
         // 4 by 6 and 6 by 4 both give 24 cells, so this row fails only if rows and columns are
         // compared one by one and not by their product.
         metricsOf(c).set("homeScreenIconRows", Value::integer(4));
         metricsOf(c).set("homeScreenIconColumns", Value::integer(6));
       }},
      {"Dock of five", FOLDER_INTAKE_GRID_MESSAGE,
       [](ProfileRequestCase& c) { metricsOf(c).set("homeScreenIconDockMaxCount", Value::integer(5)); }},
      {"Dock of three apps", FOLDER_INTAKE_GRID_MESSAGE,
       [](ProfileRequestCase& c) { inBoth(c, [](Value& state) { list(state, 0).pop_back(); }); }},
      {"folder index past the page", FOLDER_INTAKE_RAW_PATH_MESSAGE,
       [](ProfileRequestCase& c) { profileOf(c).set("folderRawIndex", Value::integer(5)); }},
      {"source index past the page", FOLDER_INTAKE_RAW_PATH_MESSAGE,
       [](ProfileRequestCase& c) { profileOf(c).set("sourceRawIndex", Value::integer(5)); }},
      {"folder after the app", FOLDER_INTAKE_RAW_PATH_MESSAGE,
       [](ProfileRequestCase& c) { profileOf(c).set("sourceRawIndex", Value::integer(1)); }},
      {"baseline folder with a fourth key", FOLDER_INTAKE_SHELL_MESSAGE,
       [](ProfileRequestCase& c) { folderIn(c.parts.baseline).set("uniqueIdentifier", Value("x")); }},
      {"expected folder with a fourth key", FOLDER_INTAKE_SHELL_MESSAGE,
       [](ProfileRequestCase& c) { folderIn(c.parts.expected).set("uniqueIdentifier", Value("x")); }},
      {"two folder pages", FOLDER_INTAKE_SHELL_MESSAGE,
       [](ProfileRequestCase& c) {
         // The second page is added on both sides, so the refusal comes from the folder's shape
         // and not from a difference between the states.
         inBoth(c, [](Value& state) {
           Array pages = *folderIn(state).find("iconLists")->asArray();
           pages.push_back(Value(Array{app("com.example.extra")}));
           folderIn(state).set("iconLists", Value(std::move(pages)));
         });
       }},
      {"name with a leading space", FOLDER_INTAKE_SHELL_MESSAGE,
       [](ProfileRequestCase& c) { profileOf(c).set("folderDisplayName", Value(" Tools")); }},
      {"hole among the baseline children", FOLDER_INTAKE_CHILD_PAGE_MESSAGE,
       [](ProfileRequestCase& c) {
         // An entry of false is a hole. At index 1 it lies between the two children, so the folder
         // page is no longer compact.
         Array& children = childrenOf(folderIn(c.parts.baseline));
         children.insert(children.begin() + 1, Value(false));
       }},
      {"folder page left empty", FOLDER_INTAKE_CHILD_PAGE_MESSAGE,
       [](ProfileRequestCase& c) { childrenOf(folderIn(c.parts.expected)).clear(); }, false},
      {"hole among the expected children", FOLDER_INTAKE_CHILD_PAGE_MESSAGE,
       [](ProfileRequestCase& c) { childrenOf(folderIn(c.parts.expected)).push_back(Value(false)); }},
      {"child with an empty version", FOLDER_INTAKE_CHILD_RECORD_MESSAGE,
       [](ProfileRequestCase& c) {
         // The key is there but its text is empty; that counts as an incomplete record, just as a
         // missing key does in the next row.
         childrenOf(folderIn(c.parts.baseline))[0].asDictionary()->set("bundleVersion", Value(""));
       }},
      {"child without a version", FOLDER_INTAKE_CHILD_RECORD_MESSAGE,
       [](ProfileRequestCase& c) {
         // The copy without the key is finished before it is assigned over the child it was read
         // from.
         Value& child = childrenOf(folderIn(c.parts.expected))[0];
         child = Value(testing::withoutKey(*child.asDictionary(), "bundleVersion"));
       }},
      {"child twice", FOLDER_INTAKE_CHILD_RECORD_MESSAGE,
       [](ProfileRequestCase& c) {
         // Overwriting the second child keeps the count at two, so the repeated record is the
         // fault and not the number of children.
         Array& children = childrenOf(folderIn(c.parts.baseline));
         children[1] = children[0];
       }},
      {"app inserted among the children", FOLDER_INTAKE_TAIL_APPEND_MESSAGE,
       [](ProfileRequestCase& c) {
         // The expected children are the two old ones and then the moved app. Swapping slots 1 and
         // 2 keeps the same three records but puts the app before an old child, and an app may
         // only arrive at the end.
         Array& children = childrenOf(folderIn(c.parts.expected));
         std::swap(children[1], children[2]);
       }},
      {"app record changed on its way", FOLDER_INTAKE_TAIL_APPEND_MESSAGE,
       [](ProfileRequestCase& c) {
         // The moved app is the last expected child. Its identity and slot stay right, yet one
         // changed field is enough: the record has to arrive exactly as it left the page.
         childrenOf(folderIn(c.parts.expected)).back().asDictionary()->set("iconModDate", Value::date(0));
       }},
      {"padding after the app", FOLDER_INTAKE_TAIL_APPEND_MESSAGE,
       [](ProfileRequestCase& c) { list(c.parts.baseline, PAGE_LIST).push_back(Value(false)); }},
      {"slot past the last child", FOLDER_INTAKE_TAIL_REMOVAL_MESSAGE,
       [](ProfileRequestCase& c) { profileOf(c).set("folderChildSlotIndex", Value::integer(2)); }, false},
      {"kept child changed", FOLDER_INTAKE_SHELL_CHANGED_MESSAGE,
       [](ProfileRequestCase& c) {
         // Child 0 was in the folder before the move. The app still arrives at the tail, so the
         // case passes the append check and is stopped where the old children are compared.
         childrenOf(folderIn(c.parts.expected))[0].asDictionary()->set("displayName", Value("Calculator"));
       }},
      {"another page changed", FOLDER_INTAKE_UNRELATED_ARRAY_MESSAGE,
       [](ProfileRequestCase& c) { record(c.parts.expected, OTHER_PAGE_LIST, 0).set("displayName", Value("Tunes")); }},
      {"another record of the page changed", FOLDER_INTAKE_DISPLACED_MESSAGE,
       [](ProfileRequestCase& c) { record(c.parts.expected, PAGE_LIST, 0).set("displayName", Value("Notebook")); }},
      {"twin of the baseline folder", FOLDER_INTAKE_SOURCE_AMBIGUOUS_MESSAGE,
       [](ProfileRequestCase& c) {
         // The twin is copied by value before either state changes. In the baseline it equals the
         // bound folder, so that record occurs twice and no longer identifies one folder. The
         // payload is not rebuilt, because this refusal comes before the payload is looked at.
         const Value twin(folderIn(c.parts.baseline));
         inBoth(c, [&](Value& state) { list(state, OTHER_PAGE_LIST).push_back(twin); });
       }},
      {"twin of the expected folder", FOLDER_INTAKE_REQUESTED_AMBIGUOUS_MESSAGE,
       [](ProfileRequestCase& c) {
         // This twin already contains the moved app, so it differs from the baseline folder and
         // the source stays unique. In the expected state it equals the bound folder, and the
         // ambiguity shows only there.
         const Value twin(folderIn(c.parts.expected));
         inBoth(c, [&](Value& state) { list(state, OTHER_PAGE_LIST).push_back(twin); });
       }},
      {"folder without pages elsewhere", FOLDER_INTAKE_NESTED_FOLDER_MESSAGE,
       onOtherPage(Value(
           Dictionary{{"listType", Value("folder")}, {"displayName", Value("Odd")}, {"iconLists", Value("none")}}))},
      {"moved app also on another page", FOLDER_INTAKE_MOVED_APP_COUNT_MESSAGE, onOtherPage(app(MOVED))},
      {"moved app also two folders deep", FOLDER_INTAKE_MOVED_APP_COUNT_MESSAGE,
       onOtherPage(folder("Outer", Array{folder("Inner", Array{app(MOVED)})}))},
      {"kept child of another version", FOLDER_INTAKE_CHILD_INVENTORY_MESSAGE,
       [](ProfileRequestCase& c) { inventoryRecord(c, "com.example.calc").set("CFBundleVersion", Value("2.0")); }},
      {"kept child not installed", FOLDER_INTAKE_CHILD_INVENTORY_MESSAGE,
       [](ProfileRequestCase& c) { inventoryRecord(c, "com.example.clock").set("CFBundleIdentifier", Value("x.y")); }},
      {"moved app of another version", FOLDER_INTAKE_MOVED_INVENTORY_MESSAGE,
       [](ProfileRequestCase& c) { inventoryRecord(c, MOVED).set("CFBundleVersion", Value("2.0")); }},
      {"folder child also on a page", DUPLICATE_APP_IDENTIFIER_MESSAGE, onOtherPage(app("com.example.calc"))},
      {"payload not a dictionary", FOLDER_INTAKE_MODERN_SCHEMA_MESSAGE,
       [](ProfileRequestCase& c) { c.parts.modern = Value(Array{}); }},
      {"payload with ignored apps", FOLDER_INTAKE_MODERN_SCHEMA_MESSAGE,
       [](ProfileRequestCase& c) { modernOf(c).set("ignored", Value(Array{})); }},
      {"metadata a list", FOLDER_INTAKE_MODERN_SCHEMA_MESSAGE,
       [](ProfileRequestCase& c) { modernOf(c).set("listMetadata", Value(Array{})); }},
      {"Dock entry of no dictionary form", FOLDER_INTAKE_LEAF_FORM_MESSAGE,
       [](ProfileRequestCase& c) {
         // The entry is replaced on both sides and not removed, so the Dock is unchanged and still
         // four long, and the topology and grid checks pass. The payload is rebuilt so that the
         // entry, which is no dictionary, is what gets refused.
         inBoth(c, [](Value& state) { list(state, 0)[3] = Value(true); });
         testing::rebuildModernPayload(c);
       }},
      {"app under another bundle identifier", FOLDER_INTAKE_APP_LEAF_MESSAGE,
       onOtherPage(Value(Dictionary{{"displayIdentifier", Value("com.example.alias")},
                                    {"bundleIdentifier", Value("com.example.other")},
                                    {"bundleVersion", Value("1.0")}}))},
      {"app written as its record", FOLDER_INTAKE_MODERN_ARRAYS_MESSAGE,
       [](ProfileRequestCase& c) {
         // The state's own record takes the place of the payload's form of an app, so the payload
         // no longer equals the projection of the expected state.
         Array& pages = *member(modernOf(c), "iconLists").asArray();
         (*pages[0].asArray())[0] = list(c.parts.expected, PAGE_LIST)[0];
       }},
      {"page list out of order", MODERN_PAGE_UUIDS_CHANGED_MESSAGE,
       [](ProfileRequestCase& c) {
         // Both UUIDs are still present and valid; only their order differs from the profile's
         // bindings, which tie each page to its own UUID.
         Array& uuids = *member(modernOf(c), "listUniqueIdentifiers").asArray();
         std::swap(uuids[0], uuids[1]);
       }},
      {"page UUID in braces", FOLDER_INTAKE_PAGE_UUIDS_MESSAGE,
       [](ProfileRequestCase& c) {
         // The braces go into the bindings, the page list and the metadata keys alike, so
         // everything agrees and only the form of the UUID is left to refuse.
         setPageUuids(c, {"{" + testing::applyPageUUID(0) + "}", testing::applyPageUUID(1)});
       }},
      {"app pinned off its packed cell", FOLDER_INTAKE_APP_PINS_MESSAGE,
       [](ProfileRequestCase& c) {
         // The pins are copied, changed and set back whole. One app gets cell 9 in place of the
         // cell its position on the page packs to, while the other pins stay right.
         Dictionary& detail = *metadataOf(c).valueAt(0).asDictionary();
         Dictionary pins = *detail.find("fixedLocations")->asDictionary();
         pins.set("com.example.notes", Value::integer(9));
         detail.set("fixedLocations", Value(std::move(pins)));
       }},
      {"grid rows as a real", FOLDER_INTAKE_APP_PINS_MESSAGE,
       [](ProfileRequestCase& c) {
         // 6.0 equals the proper row count as a number, but the field has to be stored as an
         // integer, so a real is refused.
         metadataOf(c).valueAt(0).asDictionary()->set("fixedLocationsGridRows", Value::real(6.0));
       }},
      {"metadata for a page of folders only", FOLDER_INTAKE_APP_PINS_MESSAGE,
       [](ProfileRequestCase& c) {
         // With a folder as its only entry the other page has no direct app, so there is nothing
         // on it to pin. The change is made to both states to keep the page itself unchanged.
         inBoth(c, [](Value& state) {
           list(state, OTHER_PAGE_LIST) = Array{folder("Games", Array{app("com.example.chess")})};
         });
         testing::rebuildModernPayload(c);
         // A copy and not a reference, because adding a key to the same dictionary can move its
         // entries.
         const Value detail = metadataOf(c).valueAt(0);
         // Detail that is well formed for one page is filed under the UUID of the page without
         // direct apps, where metadata is not allowed at all.
         metadataOf(c).set(testing::applyPageUUID(1), detail);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own case, so one row's change cannot reach the next.
    ProfileRequestCase c = testing::folderIntakeCase(row.intoFolder, 2);
    row.change(c);
    // Copied after the row's change, so the comparison covers only what the check itself does, on
    // the path where it throws as well.
    const ProfileRequestCase copy = c;
    EXPECT_EQ(validate(c), row.sentence);
    expectInputsUnchanged(c, copy);
  }
}

// The other tests compare against these same constants and would still pass if a sentence were
// reworded, so the text is written out here a second time. A deliberate change of wording has to
// be made in both places.
TEST(FolderIntakeProfile, SentencesAreExact) {
  const std::vector<std::pair<const char*, const char*>> sentences = {
      {FOLDER_INTAKE_SCHEMA_MESSAGE, "The ordinary folder-intake profile has an unsupported schema."},
      {FOLDER_INTAKE_TOPOLOGY_MESSAGE, "The folder intake changed Dock or page topology."},
      {FOLDER_INTAKE_SOURCE_PATH_MESSAGE, "The folder-intake source path is invalid."},
      {FOLDER_INTAKE_GRID_MESSAGE, "The folder intake requires the reported 4-by-6 grid and Dock."},
      {FOLDER_INTAKE_RAW_PATH_MESSAGE, "The folder-intake raw path is outside the selected page."},
      {FOLDER_INTAKE_SHELL_MESSAGE, "The bound folder is not an unchanged minimal one-page shell."},
      {FOLDER_INTAKE_CHILD_PAGE_MESSAGE, "The folder child page is empty or contains a hole."},
      {FOLDER_INTAKE_CHILD_RECORD_MESSAGE, "The folder contains an incomplete or duplicate child record."},
      {FOLDER_INTAKE_TAIL_APPEND_MESSAGE, "The Home-to-folder move is not a terminal compact tail append."},
      {FOLDER_INTAKE_TAIL_REMOVAL_MESSAGE, "The folder-to-Home move is not a terminal compact tail removal."},
      {FOLDER_INTAKE_SHELL_CHANGED_MESSAGE, "The folder shell or an existing child record changed."},
      {FOLDER_INTAKE_UNRELATED_ARRAY_MESSAGE, "The folder intake changed an unrelated array."},
      {FOLDER_INTAKE_DISPLACED_MESSAGE, "The folder intake displaced another page record."},
      {FOLDER_INTAKE_SOURCE_AMBIGUOUS_MESSAGE, "The folder-intake source record is ambiguous."},
      {FOLDER_INTAKE_REQUESTED_AMBIGUOUS_MESSAGE, "The requested folder record is ambiguous."},
      {FOLDER_INTAKE_NESTED_FOLDER_MESSAGE, "The folder intake found a malformed nested folder."},
      {FOLDER_INTAKE_MOVED_APP_COUNT_MESSAGE, "The transferred app is missing or ambiguous."},
      {FOLDER_INTAKE_CHILD_INVENTORY_MESSAGE, "An existing folder child differs from installed inventory."},
      {FOLDER_INTAKE_MOVED_INVENTORY_MESSAGE, "The transferred app differs from installed inventory."},
      {FOLDER_INTAKE_STATIONARY_PIN_MESSAGE, "A stationary app's normalized source pin changed."},
      {FOLDER_INTAKE_INTO_MEMBERSHIP_MESSAGE, "The Home-to-folder move changed direct app membership."},
      {FOLDER_INTAKE_OUT_MEMBERSHIP_MESSAGE, "The folder-to-Home move changed direct app membership."},
      {FOLDER_INTAKE_MODERN_SCHEMA_MESSAGE, "The folder-intake modern payload has an unsupported schema."},
      {FOLDER_INTAKE_LEAF_FORM_MESSAGE, "A folder-intake page leaf has no modern dictionary form."},
      {FOLDER_INTAKE_MALFORMED_TREE_MESSAGE, "A retained folder has a malformed child tree."},
      {FOLDER_INTAKE_APP_LEAF_MESSAGE, "An app leaf has an unsupported modern representation."},
      {FOLDER_INTAKE_MODERN_ARRAYS_MESSAGE, "The folder-intake modern arrays differ from exact content projection."},
      {MODERN_PAGE_UUIDS_CHANGED_MESSAGE, "The modern payload changed page UUID bindings."},
      {FOLDER_INTAKE_PAGE_UUIDS_MESSAGE, "The folder-intake modern page UUIDs are invalid."},
      {FOLDER_INTAKE_APP_PINS_MESSAGE, "The modern app pins differ from direct Home app membership."},
  };
  // Compares the characters; comparing the two pointers would say nothing about the text.
  for (const auto& [constant, text] : sentences) EXPECT_STREQ(constant, text);
}

}  // namespace
}  // namespace tessaloom::gridcommit::detail
