/*
 * Exercises validate_folder_name_qualification_candidate, which admits a request when the expected
 * state differs from the baseline by the name of one folder on a Home page. Each test starts from
 * a fixture case, edits it through small accessors that return references into it, and hands it to
 * validate, which yields ACCEPTED or the refusal sentence. Edits that would leave the modern
 * payload out of step are followed by rebuildModernPayload, so that the verdict comes from the
 * intended fault. Since the rows compare with message constants, the last test holds the wording
 * of those constants.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/gridcommit/authored/page_bindings.h"
#include "DeviceBridge/gridcommit/entry/tests/ProfileCaseTestSupport.h"
#include "DeviceBridge/gridcommit/folders/folder_name.h"
#include "DeviceBridge/gridcommit/state/structural_projection.h"
#include "test-support/FolderProfileRequestFixtures.h"
#include "test-support/InventoryFixtures.h"

namespace tessaloom::gridcommit::detail {
namespace {

using namespace tests;

// The folder's place in the state: the Home page after the Dock, then its raw index.
constexpr size_t FOLDER_LIST = testing::kProfileFolderPage + 1;
constexpr size_t FOLDER_INDEX = testing::kProfileFolderRawIndex;

// The metrics are dereferenced as a dictionary before the validator runs, so a row may change
// their entries but must leave them a dictionary. The profile goes in as a plain value, which lets
// a row turn it into a list and still get a sentence back.
std::string validate(const ProfileRequestCase& c) {
  return errorOf([&] {
    validate_folder_name_qualification_candidate(c.parts.baseline, c.parts.expected, c.parts.modern, c.profile,
                                                 *c.parts.metrics.asDictionary());
  });
}

// Position 0 is the Dock, so position 2 in the rows below is the second Home page. The result
// refers into the state, and writing to it edits the case.
Value& entry(Value& state, size_t position, size_t index) { return list(state, position)[index]; }
// The entry must be a dictionary, since the pointer is dereferenced at once; padding such as false
// cannot be addressed here.
Dictionary& record(Value& state, size_t position, size_t index) {
  return *entry(state, position, index).asDictionary();
}
// Edits made through this land in the expected state alone and come on top of the rename the
// fixture already holds.
Dictionary& renamedFolder(ProfileRequestCase& c) { return record(c.parts.expected, FOLDER_LIST, FOLDER_INDEX); }

Value app(const std::string& id) { return testing::applyAppRecord(id, "Example"); }

TEST(FolderNameProfile, AdmitsOneRenameAtEverySize) {
  for (ProfileFixtureSize size :
       {ProfileFixtureSize::Canonical, ProfileFixtureSize::Realistic, ProfileFixtureSize::Large}) {
    SCOPED_TRACE(static_cast<int>(size));
    const ProfileRequestCase c = testing::folderNameCase(size);
    // Taken before the first call, as the reference for the check that validation left its inputs
    // alone.
    const ProfileRequestCase copy = c;
    EXPECT_EQ(validate(c), ACCEPTED);
    expectInputsUnchanged(c, copy);
    // The same case must also pass the whole request check, not just the validator called by
    // itself.
    EXPECT_EQ(requestRefusalOf(c), ACCEPTED);
  }
}

// A rename may add or drop surrounding spaces and start from an empty name; only the new
// name must hold a visible character.
TEST(FolderNameProfile, ComparesNamesUntrimmed) {
  struct Row {
    const char* oldName;
    const char* newName;
    const char* sentence;
  };
  // "Tools" to "Tools " is a rename because the trailing space counts, and a leading no-break
  // space counts too. An ideographic space with a tab differs from the old name but shows nothing,
  // so it is refused for its content, while equal names are refused as no rename.
  const std::vector<Row> rows = {
      {"Tools", "Tools ", ACCEPTED},
      {"", "Tools", ACCEPTED},
      {"Tools", "\u00a0Tools", ACCEPTED},
      {"Tools", "\u3000\t", FOLDER_NAME_MORE_THAN_NAME_MESSAGE},
      {"Tools", "Tools", FOLDER_NAME_ONE_RENAME_MESSAGE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.oldName) + " -> " + row.newName);
    ProfileRequestCase c = testing::folderNameCase();
    // Both names are written, so a row does not depend on the names the fixture came with.
    record(c.parts.baseline, FOLDER_LIST, FOLDER_INDEX).set("displayName", Value(row.oldName));
    renamedFolder(c).set("displayName", Value(row.newName));
    testing::rebuildModernPayload(c);
    EXPECT_EQ(validate(c), row.sentence);
  }
}

// Each row makes one change to the admitted rename; the rows follow the order of the
// checks, and every input is left as it was.
TEST(FolderNameProfile, RefusesEachFaultWithItsSentence) {
  // With one change per row, the sentence shows which check caught it. A change that an earlier
  // check would also catch has to be shaped to pass that check first.
  const std::vector<CaseRow> rows = {
      {"profile is a list", [](ProfileRequestCase& c) { c.profile = Value(Array{c.profile}); },
       FOLDER_NAME_SCHEMA_MESSAGE},
      {"fifth key", [](ProfileRequestCase& c) { profileOf(c).set("folderDisplayName", Value("Tools")); },
       FOLDER_NAME_SCHEMA_MESSAGE},
      {"no page UUID bindings",
       [](ProfileRequestCase& c) { c.profile = Value(testing::withoutKey(profileOf(c), "pageUUIDBindings")); },
       FOLDER_NAME_SCHEMA_MESSAGE},
      {"operation twice",
       [](ProfileRequestCase& c) {
         // The operation is the right one; naming it a second time is the whole fault.
         profileOf(c).set("operations", Value(Array{Value("folderName"), Value("folderName")}));
       },
       FOLDER_NAME_SCHEMA_MESSAGE},
      {"one page more", [](ProfileRequestCase& c) { c.parts.expected.asArray()->push_back(Value(Array{app("a.b")})); },
       FOLDER_NAME_PAGE_TOPOLOGY_MESSAGE},
      {"draft pages reordered",
       [](ProfileRequestCase& c) {
         // Both IDs are still present, so it is their order that is refused.
         profileOf(c).set("draftPageIDs",
                          Value(Array{Value(testing::profilePageID(1)), Value(testing::profilePageID(0))}));
       },
       PROFILE_PAGE_ORDER_MESSAGE},
      {"Dock folder renamed",
       [](ProfileRequestCase& c) {
         // The two Dock folders differ by name only, the very change that is admitted on a Home
         // page. Both states are written because the fixed place must hold a folder before and
         // after.
         list(c.parts.baseline, 0)[3] = folder("Dock", Array{app("com.example.browser")});
         list(c.parts.expected, 0)[3] = folder("Docked", Array{app("com.example.browser")});
       },
       FOLDER_NAME_DOCK_TOPOLOGY_MESSAGE},
      {"page gains an entry", [](ProfileRequestCase& c) { list(c.parts.expected, 2).push_back(Value(false)); },
       FOLDER_NAME_ARRAY_LENGTH_MESSAGE},
      {"app record changed beside the rename",
       [](ProfileRequestCase& c) { record(c.parts.expected, FOLDER_LIST, 0).set("displayName", Value("Notebook")); },
       FOLDER_NAME_OTHER_RECORD_MESSAGE},
      {"app replaced by a folder",
       [](ProfileRequestCase& c) {
         // Replacing an entry keeps the page's length, so the length check passes and the record
         // comparison has to find the change.
         entry(c.parts.expected, 2, 1) = folder("Camera", Array{app("com.example.camera")});
       },
       FOLDER_NAME_OTHER_RECORD_MESSAGE},
      {"children changed with the name",
       [](ProfileRequestCase& c) {
         renamedFolder(c).set("iconLists", Value(Array{Value(Array{app("com.example.calc")})}));
       },
       FOLDER_NAME_MORE_THAN_NAME_MESSAGE},
      {"key added with the name", [](ProfileRequestCase& c) { renamedFolder(c).set("badge", Value::integer(1)); },
       FOLDER_NAME_MORE_THAN_NAME_MESSAGE},
      {"blank new name", [](ProfileRequestCase& c) { renamedFolder(c).set("displayName", Value("   ")); },
       FOLDER_NAME_MORE_THAN_NAME_MESSAGE},
      {"name removed",
       [](ProfileRequestCase& c) {
         // The copy without the name is finished before the entry it was read from is overwritten.
         entry(c.parts.expected, FOLDER_LIST, FOLDER_INDEX) =
             Value(testing::withoutKey(renamedFolder(c), "displayName"));
       },
       FOLDER_NAME_MORE_THAN_NAME_MESSAGE},
      {"name added",
       [](ProfileRequestCase& c) {
         // The mirror of the row above: here the old name is missing, so the expected name would
         // be an addition and not a rename.
         Value& old = entry(c.parts.baseline, FOLDER_LIST, FOLDER_INDEX);
         old = Value(testing::withoutKey(*old.asDictionary(), "displayName"));
       },
       FOLDER_NAME_MORE_THAN_NAME_MESSAGE},
      {"name not text", [](ProfileRequestCase& c) { renamedFolder(c).set("displayName", Value::integer(7)); },
       FOLDER_NAME_MORE_THAN_NAME_MESSAGE},
      {"folder without child apps",
       [](ProfileRequestCase& c) {
         // The same edit in both states keeps the rename their only difference; the child page
         // then holds padding but no app.
         inBoth(c, [](Value& state) {
           record(state, FOLDER_LIST, FOLDER_INDEX).set("iconLists", Value(Array{Value(Array{Value(false)})}));
         });
       },
       FOLDER_NAME_EMPTY_FOLDER_MESSAGE},
      {"folder child repeated",
       [](ProfileRequestCase& c) {
         // Both states hold the repeat, yet the expected sentence speaks of the baseline's folder.
         inBoth(c, [](Value& state) {
           record(state, FOLDER_LIST, FOLDER_INDEX)
               .set("iconLists", Value(Array{Value(Array{app("com.example.calc"), app("com.example.calc")})}));
         });
       },
       "The baseline folder has a duplicate child app."},
      {"no rename", [](ProfileRequestCase& c) { c.parts.expected = c.parts.baseline; }, FOLDER_NAME_ONE_RENAME_MESSAGE},
      {"two renames",
       [](ProfileRequestCase& c) {
         // The added folder has the same child on both sides and a different name, which makes a
         // second rename beside the fixture's own.
         list(c.parts.baseline, 2).push_back(folder("Games", Array{app("com.example.chess")}));
         list(c.parts.expected, 2).push_back(folder("Play", Array{app("com.example.chess")}));
       },
       FOLDER_NAME_ONE_RENAME_MESSAGE},
      {"an app both on a page and in the folder",
       [](ProfileRequestCase& c) {
         // The app is a child of the renamed folder already. The payload is rebuilt afterwards so
         // that it agrees with the longer page and the repeated app is the fault left.
         inBoth(c, [](Value& state) { list(state, 2).push_back(app("com.example.calc")); });
         testing::rebuildModernPayload(c);
       },
       DUPLICATE_APP_IDENTIFIER_MESSAGE},
      {"payload bound to other page UUIDs",
       [](ProfileRequestCase& c) {
         // Consistent in itself, the payload names the pages by each other's UUIDs.
         Dictionary& payload = *c.parts.modern.asDictionary();
         // A reference into the payload, so the swap below changes the case itself.
         Array& uuids = *member(payload, "listUniqueIdentifiers").asArray();
         std::swap(uuids[0], uuids[1]);
         // Filled aside, because the map being read must not change during the loop. A key other
         // than the first page's UUID becomes that UUID, which is a clean exchange for two pages;
         // a third page would collide.
         Dictionary swapped;
         for (const auto& [uuid, detail] : *payload.find("listMetadata")->asDictionary()) {
           swapped.set(uuid == testing::applyPageUUID(0) ? testing::applyPageUUID(1) : testing::applyPageUUID(0),
                       detail);
         }
         payload.set("listMetadata", Value(std::move(swapped)));
       },
       MODERN_PAGE_UUIDS_CHANGED_MESSAGE},
      {"five columns", [](ProfileRequestCase& c) { metricsOf(c).set("homeScreenIconColumns", Value::integer(5)); },
       FOLDER_NAME_METRICS_MESSAGE},
      {"rows a boolean", [](ProfileRequestCase& c) { metricsOf(c).set("homeScreenIconRows", Value(true)); },
       FOLDER_NAME_METRICS_MESSAGE},
      {"no Dock capacity",
       [](ProfileRequestCase& c) { metricsOf(c).set("homeScreenIconDockMaxCount", Value::integer(0)); },
       FOLDER_NAME_METRICS_MESSAGE},
      {"five Dock apps for four places",
       [](ProfileRequestCase& c) {
         // The fifth app joins both states, so the Dock is unchanged between them and only its
         // size against the metrics is at fault.
         inBoth(c, [](Value& state) { list(state, 0).push_back(app("com.example.fifth")); });
         testing::rebuildModernPayload(c);
       },
       FOLDER_NAME_METRICS_MESSAGE},
      {"an app record the packing passes over",
       [](ProfileRequestCase& c) {
         // The record has an identifier and nothing else. Being equal in both states it passes the
         // comparison of records, and the later comparison of direct Home apps refuses it.
         inBoth(c, [](Value& state) {
           list(state, 2).push_back(Value(Dictionary{{"displayIdentifier", Value("com.example.bare")}}));
         });
         testing::rebuildModernPayload(c);
       },
       DIRECT_HOME_APPS_DIFFER_MESSAGE},
      {"app pinned off its packed cell",
       [](ProfileRequestCase& c) {
         // The pins are copied, changed and written back, so the page's other pins stay. No
         // rebuild follows, since that would undo the edit.
         Dictionary& metadata = *member(*c.parts.modern.asDictionary(), "listMetadata").asDictionary();
         Dictionary& detail = *metadata.valueAt(0).asDictionary();
         Dictionary pins = *detail.find("fixedLocations")->asDictionary();
         pins.set("com.example.notes", Value::integer(9));
         detail.set("fixedLocations", Value(std::move(pins)));
       },
       HOME_APP_PIN_DIFFERS_MESSAGE},
  };
  expectRowVerdicts(
      rows, [] { return testing::folderNameCase(); }, validate);
}

// The rows above would still pass if a constant's wording changed, because they compare with the
// constant itself.
TEST(FolderNameProfile, SentencesAreExact) {
  const std::vector<std::pair<const char*, const char*>> sentences = {
      {FOLDER_NAME_SCHEMA_MESSAGE, "The folder-name qualification has an unsupported schema."},
      {FOLDER_NAME_PAGE_TOPOLOGY_MESSAGE, "The folder-name qualification changed page topology."},
      {FOLDER_NAME_METRICS_MESSAGE, "The folder-name Home grid or Dock metrics are invalid."},
      {DIRECT_HOME_APPS_DIFFER_MESSAGE, "The direct Home apps differ from normalized source controls."},
      {FOLDER_NAME_DOCK_TOPOLOGY_MESSAGE, "The folder-name qualification changed Dock or page topology."},
      {FOLDER_NAME_ARRAY_LENGTH_MESSAGE, "The folder-name qualification changed a Home array length."},
      {FOLDER_NAME_OTHER_RECORD_MESSAGE, "The folder-name qualification changed another Home record."},
      {FOLDER_NAME_MORE_THAN_NAME_MESSAGE, "The folder-name qualification changed more than displayName."},
      {FOLDER_NAME_EMPTY_FOLDER_MESSAGE, "The folder-name qualification requires a nonempty folder."},
      {FOLDER_NAME_ONE_RENAME_MESSAGE, "The folder-name qualification requires exactly one rename."},
  };
  // Compares the characters, not the pointers, and goes on after a mismatch, so one run shows each
  // sentence that differs.
  for (const auto& [constant, text] : sentences) EXPECT_STREQ(constant, text);
}

}  // namespace
}  // namespace tessaloom::gridcommit::detail
