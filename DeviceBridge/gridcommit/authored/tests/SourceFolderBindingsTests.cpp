/*
 * Checks how the folders of an edited Home Screen layout are tied back to the folders it started
 * from. A scenario holds both states, their page IDs, the bindings that give source folders a
 * local ID, the locations that place target folders, the granted operations and any captured
 * records for restoring folders. Each table case changes one accepted default scenario and
 * compares the validator's error text, or the accepted marker, with what is expected. Separate
 * tests look at the returned matches and restored records, at the order in which folders are
 * listed, and at the size limits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/gridcommit/authored/source_folder_bindings.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/state/structural_snapshot.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridcommit {
namespace {

using tests::errorOf;
using tests::state;

using plist::Array;
using plist::Dictionary;
using plist::Value;

Value app(const std::string& id) { return Value(Dictionary{{"displayIdentifier", Value(id)}}); }

Value widget(const std::string& id) {
  return Value(
      Dictionary{{"iconType", Value("custom")}, {"displayIdentifier", Value(id)}, {"gridSize", Value("small")}});
}

// The result is 36 characters plus the terminator, which fits the 40-byte buffer. For 0xa1 it is
// 000000a1-0000-4000-8000-0000000000a1, in lower case, so upper-case variants have to be made by
// the tests that need them.
std::string uuid(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", n, n);
  return text;
}

// The lambda takes unsigned char because tolower is undefined for negative char values.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A folder record; no UUID when `folderUuid` is empty.
Value folder(const std::string& name, Array children, const std::string& folderUuid = "") {
  Dictionary record{{"listType", Value("folder")},
                    {"displayName", Value(name)},
                    {"iconLists", Value(Array{Value(std::move(children))})}};
  if (!folderUuid.empty()) record.set("uniqueIdentifier", Value(folderUuid));
  return Value(std::move(record));
}

// Works on its by-value parameter, so a test can derive a variant of the shared F1 inside an
// expression.
Value with(Value record, const char* key, Value value) {
  record.asDictionary()->set(key, std::move(value));
  return record;
}

// Bindings carry a folder as encoded binary property-list bytes, not as a dictionary, so the
// validator has to decode them before comparing.
Value raw(const Value& record) { return Value(plist::writeBinary(record)); }

// Takes the local ID as a Value so that a test can supply one that is not text.
Value bindingOf(const Value& local, const Value& record) {
  return Value(Dictionary{{"localFolderID", local}, {"rawRecord", raw(record)}});
}
Value binding(const std::string& local, const Value& record) { return bindingOf(Value(local), record); }

// A location record as the folder location check builds it. The UUID is the one the
// location writes; a folder that omits its UUID still gets one there.
Value pin(const std::string& local, const std::string& pageId, int64_t recordIndex, const Value& record,
          const std::string& written) {
  // Row, column, cell and page index are fixed fillers: a page other than the Dock gets page index
  // 0 even when it comes later. Tests vary the page ID, record index, record and UUID, and those
  // have to agree with the expected state.
  return Value(Dictionary{{"localFolderID", Value(local)},
                          {"uniqueIdentifier", Value(written)},
                          {"normalizedUUID", Value(lower(written))},
                          {"pinKey", Value("folder:" + written)},
                          {"pageID", Value(pageId)},
                          {"pageIndex", Value::integer(pageId == "dock" ? -1 : 0)},
                          {"row", Value::integer(0)},
                          {"column", Value::integer(0)},
                          {"cellIndex", Value::integer(0)},
                          {"recordIndex", Value::integer(recordIndex)},
                          {"record", record},
                          {"expectedRawRecord", raw(record)}});
}

const std::string U1 = uuid(0xa1);
const std::string U2 = uuid(0xb2);
const std::string U9 = uuid(0xc9);
// Must stay below U1, because namespace-scope objects in one file are initialized in the order
// they are defined.
const Value F1 = folder("Work", {app("com.b"), app("com.c")}, U1);

// One retained folder on one page, left where it was.
struct Scenario {
  // F1 is item 1 of the page after the Dock, which is why the default location uses record index
  // 1. Tests reach it as baseline[1][1] and expected[1][1].
  std::vector<Array> baseline{{app("com.d")}, {app("com.a"), F1}};
  std::vector<Array> expected{{app("com.d")}, {app("com.a"), F1}};
  Value baselineIds = Value(Array{Value("P1")});
  Value draftIds = Value(Array{Value("P1")});
  Array bindings{binding("L1", F1)};
  Array locations{pin("L1", "P1", 1, F1, U1)};
  // The one grant that a retained folder needs. Creating, removing or taking apps out of a folder
  // needs further names added here.
  NameSet operations{"existingFolderPlacement"};
  Array captured;
  Value bindingsValue;  // replaces `bindings` when set to anything but false
  Value capturedValue;  // replaces `captured` likewise

  detail::AuthoredFolderBindings run() const {
    // The two override values exist so that a test can pass something that is not a list, which
    // the Array members cannot express.
    return detail::validate_authored_target_source_folder_bindings(
        isUnset(bindingsValue) ? Value(bindings) : bindingsValue, state(baseline), state(expected), baselineIds,
        draftIds, locations, operations, isUnset(capturedValue) ? Value(captured) : capturedValue);
  }
  std::string error() const {
    // Gives the error text of a failed run, or the text held in `ok` when nothing is thrown. The
    // result is dropped on purpose.
    return errorOf([this] { (void)run(); });
  }
  // A default-constructed Value has to read as false for this to work. As a result, a literal
  // false cannot be tested as an override.
  static bool isUnset(const Value& value) { return value.isBoolean() && !*value.asBoolean(); }
};

const std::string ok = "(accepted)";

struct Case {
  const char* what;
  // Edits a fresh default scenario in place, and is expected to leave one thing wrong, or nothing
  // when the case expects `ok`.
  std::function<void(Scenario&)> change;
  std::string expected;
};

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Built anew inside the loop so that one case's edits cannot reach the next.
    Scenario scenario;
    c.change(scenario);
    EXPECT_EQ(scenario.error(), c.expected) << c.what;
  }
}

TEST(AuthoredSourceFolderBindings, ARetainedFolderIsMatchedExplicitly) {
  const detail::AuthoredFolderBindings result = Scenario().run();
  ASSERT_EQ(result.explicit_matches.size(), 1u);
  EXPECT_EQ(result.explicit_matches[0].baseline_index, 0u);
  EXPECT_EQ(result.explicit_matches[0].requested_index, 0u);
  // The flag is set although the folder has the same place in both states, so it does not mean
  // that the position changed.
  EXPECT_TRUE(result.explicit_matches[0].moved);
  EXPECT_TRUE(result.restored_captured_folder_records.empty());
}

TEST(AuthoredSourceFolderBindings, InputShapesAndSourceBindings) {
  const Value F2 = folder("Play", {app("com.e")}, U2);
  // Adds a second folder consistently to both states, the bindings and the locations, at record
  // index 2. Cases then spoil one part of it.
  const auto twoFolders = [F2](Scenario& s) {
    s.baseline[1].push_back(F2);
    s.expected[1].push_back(F2);
    s.bindings.push_back(binding("L2", F2));
    s.locations.push_back(pin("L2", "P1", 2, F2, U2));
  };
  const std::string local255(255, 'x');
  runCases({
      {"bindings not a list", [](Scenario& s) { s.bindingsValue = Value(Dictionary{}); },
       detail::AUTHORED_BINDINGS_MALFORMED_MESSAGE},
      {"baseline page IDs of the wrong length",
       [](Scenario& s) {
         s.baselineIds = Value(Array{Value("P1"), Value("P2")});
       },
       "The baseline page identities are invalid."},
      {"draft page IDs repeated",
       [](Scenario& s) {
         // The extra page makes two IDs the right count, leaving the repeat as the fault. Without
         // it the length alone would be wrong.
         s.expected.push_back({app("com.z")});
         s.draftIds = Value(Array{Value("P1"), Value("P1")});
       },
       "The draft page identities are invalid."},
      {"no location for the target folder", [](Scenario& s) { s.locations.clear(); },
       detail::AUTHORED_TARGET_FOLDER_PIN_COUNT_MESSAGE},
      {"a binding that is not a dictionary", [](Scenario& s) { s.bindings = {Value("L1")}; },
       detail::AUTHORED_BINDING_SCHEMA_MESSAGE},
      {"a binding with a third key", [](Scenario& s) { s.bindings = {with(binding("L1", F1), "note", Value("x"))}; },
       detail::AUTHORED_BINDING_SCHEMA_MESSAGE},
      {"an empty local ID", [](Scenario& s) { s.bindings = {binding("", F1)}; },
       detail::AUTHORED_SOURCE_IDENTITY_MESSAGE},
      {"an integer local ID", [](Scenario& s) { s.bindings = {bindingOf(Value::integer(1), F1)}; },
       detail::AUTHORED_SOURCE_IDENTITY_MESSAGE},
      {"a local ID of 256 bytes", [](Scenario& s) { s.bindings = {binding(std::string(256, 'x'), F1)}; },
       detail::AUTHORED_SOURCE_IDENTITY_MESSAGE},
      {"a local ID of 255 bytes",
       [local255](Scenario& s) {
         s.bindings = {binding(local255, F1)};
         // The location has to use the same 255-byte ID, or the folder would no longer match its
         // binding and the case could not be accepted.
         s.locations = {pin(local255, "P1", 1, F1, U1)};
       },
       ok},
      {"a local ID that is an app's identity",
       [](Scenario& s) {
         // com.d sits in the Dock, so app identities there are reserved as well as those on pages.
         s.bindings = {binding("com.d", F1)};
         s.locations = {pin("com.d", "P1", 1, F1, U1)};
       },
       detail::AUTHORED_LOCAL_IDS_AMBIGUOUS_MESSAGE},
      {"a local ID that is a custom widget's identity",
       [](Scenario& s) {
         s.baseline[1].push_back(widget("w.1"));
         // The locations still name L1, yet the identity clash is what gets reported, so it is
         // found before the locations are matched.
         s.bindings = {binding("w.1", F1)};
       },
       detail::AUTHORED_LOCAL_IDS_AMBIGUOUS_MESSAGE},
      {"a local ID used twice",
       [twoFolders](Scenario& s) {
         twoFolders(s);
         // This repeats both the local ID and the record. The error expected is the one for the
         // ID, which fixes the order of the two checks.
         s.bindings[1] = binding("L1", F1);
       },
       detail::AUTHORED_LOCAL_IDS_AMBIGUOUS_MESSAGE},
      {"a raw record that is an app", [](Scenario& s) { s.bindings = {binding("L1", app("com.b"))}; },
       detail::AUTHORED_SOURCE_RECORD_INVALID_MESSAGE},
      {"a raw record that is not data",
       [](Scenario& s) {
         // Here the folder is given as a dictionary where encoded bytes are required.
         s.bindings = {Value(Dictionary{{"localFolderID", Value("L1")}, {"rawRecord", F1}})};
       },
       "A bounded property-list payload is missing."},
      {"a raw record that does not decode",
       [](Scenario& s) {
         s.bindings = {Value(Dictionary{{"localFolderID", Value("L1")}, {"rawRecord", Value(plist::Data{'x'})}})};
       },
       "A property-list payload failed bounded validation."},
      {"a record the baseline does not hold",
       [](Scenario& s) { s.bindings = {binding("L1", with(F1, "displayName", Value("Old")))}; },
       detail::AUTHORED_SOURCE_RECORD_STALE_MESSAGE},
      {"a record bound twice", [](Scenario& s) { s.bindings.push_back(binding("L2", F1)); },
       detail::AUTHORED_SOURCE_RECORD_STALE_MESSAGE},
      {"a record bound twice through byte-different copies",
       [](Scenario& s) {
         // Inserting the entries in reverse gives a record with equal content but different bytes.
         // It must still count as F1 bound twice, so records are matched by value and not by their
         // encoding.
         Dictionary reordered;
         for (auto it = F1.asDictionary()->entries().rbegin(); it != F1.asDictionary()->entries().rend(); ++it) {
           reordered.set(it->first, it->second);
         }
         // Guards the case itself: if both orders encoded alike, this would only repeat the
         // previous case. ASSERT_NE returns from the lambda alone, so the case loop still runs on.
         ASSERT_NE(plist::writeBinary(Value(reordered)), plist::writeBinary(F1));
         s.bindings.push_back(binding("L2", Value(std::move(reordered))));
       },
       detail::AUTHORED_SOURCE_RECORD_STALE_MESSAGE},
      {"two typed-equal baseline folders",
       [](Scenario& s) {
         // One binding now fits two baseline folders, and nothing tells which one it means, so it
         // is refused rather than given to the first.
         s.baseline[1].push_back(F1);
         s.expected[1].push_back(F1);
         s.locations.push_back(pin("L2", "P1", 2, F1, U1));
       },
       detail::AUTHORED_SOURCE_RECORD_STALE_MESSAGE},
      {"a baseline folder without a binding", [](Scenario& s) { s.bindings.clear(); },
       detail::SOURCE_FOLDER_BINDING_REQUIRED_MESSAGE},
      {"a second baseline folder without a binding",
       [twoFolders](Scenario& s) {
         twoFolders(s);
         // F2 stays in both states and keeps its location, so the missing binding is the sole
         // fault.
         s.bindings.pop_back();
       },
       detail::SOURCE_FOLDER_BINDING_REQUIRED_MESSAGE},
  });
}

TEST(AuthoredSourceFolderBindings, CapturedUuids) {
  const Value F2 = folder("Play", {app("com.e")}, U2);
  // The location is written with U2 whatever UUID the record holds. Cases that reuse U1 still
  // expect the duplicate error, so captured UUIDs are compared before locations are checked.
  const auto secondFolder = [](Scenario& s, const Value& record, const std::string& local) {
    s.baseline[1].push_back(record);
    s.expected[1].push_back(record);
    s.bindings.push_back(binding(local, record));
    s.locations.push_back(pin(local, "P1", 2, record, U2));
  };
  runCases({
      {"two folders, one UUID",
       [secondFolder](Scenario& s) { secondFolder(s, folder("Play", {app("com.e")}, U1), "L2"); },
       detail::CAPTURED_SOURCE_UUIDS_DUPLICATED_MESSAGE},
      {"the same UUID written in upper case",
       [secondFolder](Scenario& s) {
         // U1 contains the letter a, so the upper-case text really differs from it. The duplicate
         // is found without regard to case, and a UUID fully in upper case is itself an accepted
         // spelling.
         std::string upper = U1;
         std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
         secondFolder(s, folder("Play", {app("com.e")}, upper), "L2");
       },
       detail::CAPTURED_SOURCE_UUIDS_DUPLICATED_MESSAGE},
      {"a UUID in mixed case",
       [](Scenario& s) {
         // The first group is in upper case and the second in lower case. A UUID may use either,
         // but not both at once.
         const Value record = folder("Work", {app("com.b")}, "AAAAAAAA-aaaa-4000-8000-000000000001");
         s.baseline[1][1] = record;
         s.bindings = {binding("L1", record)};
       },
       "A structural folder UUID is not canonical."},
      {"a UUID that is no UUID",
       [](Scenario& s) {
         const Value record = with(F1, "uniqueIdentifier", Value::integer(7));
         // The expected state still holds F1. The baseline record's UUID is rejected before that
         // difference matters.
         s.baseline[1][1] = record;
         s.bindings = {binding("L1", record)};
       },
       "A structural folder UUID is invalid."},
      {"a UUID that an app's identity names", [](Scenario& s) { s.baseline[0].push_back(app("folder:" + U1)); },
       detail::CAPTURED_SOURCE_UUID_COLLIDES_MESSAGE},
      {"a local ID equal to its own folder's UUID",
       [](Scenario& s) {
         s.bindings = {binding(U1, F1)};
         // The location follows the changed local ID so that nothing but the clash with the
         // folder's own UUID is wrong.
         s.locations = {pin(U1, "P1", 1, F1, U1)};
       },
       detail::AUTHORED_SOURCE_ID_UUID_COLLISION_MESSAGE},
      {"a local ID equal to the UUID of a folder bound earlier",
       [secondFolder, F2](Scenario& s) { secondFolder(s, F2, U1); }, detail::AUTHORED_SOURCE_ID_UUID_COLLISION_MESSAGE},
      {"a local ID equal to the UUID of a folder bound later",
       [secondFolder, F2](Scenario& s) {
         // F2, which owns U2, is bound second, while the first binding takes U2 as its local ID.
         // This clash with a later folder has its own message, unlike the one with a folder bound
         // earlier.
         secondFolder(s, F2, "L2");
         s.bindings[0] = binding(U2, F1);
         s.locations[0] = pin(U2, "P1", 1, F1, U1);
       },
       detail::AUTHORED_LOCAL_ID_UUID_COLLISION_MESSAGE},
      {"a local ID equal to folder: and a bound UUID",
       [](Scenario& s) {
         // The prefix matters because a folder's pin key is the text folder: followed by its UUID.
         // A local ID of that form could be mistaken for such a key.
         s.bindings = {binding("folder:" + U1, F1)};
         s.locations = {pin("folder:" + U1, "P1", 1, F1, U1)};
       },
       detail::AUTHORED_LOCAL_ID_UUID_COLLISION_MESSAGE},
  });
}

TEST(AuthoredSourceFolderBindings, RestorationBindings) {
  // Has no UUID: a captured record need not carry one. The accepted cases here also show that a
  // capture which no target folder uses is not an error.
  const Value C = folder("Old", {app("com.x")});
  runCases({
      {"not a list", [](Scenario& s) { s.capturedValue = Value("none"); },
       detail::RESTORATION_BINDINGS_MALFORMED_MESSAGE},
      {"a binding that is not a dictionary", [](Scenario& s) { s.captured = {Value(Array{})}; },
       detail::RESTORATION_BINDING_SCHEMA_MESSAGE},
      {"a binding without its record",
       [](Scenario& s) {
         s.captured = {Value(Dictionary{{"localFolderID", Value("R1")}})};
       },
       detail::RESTORATION_BINDING_SCHEMA_MESSAGE},
      {"an empty local ID", [C](Scenario& s) { s.captured = {binding("", C)}; }, detail::RESTORATION_IDENTITY_MESSAGE},
      {"a local ID of 256 bytes", [C](Scenario& s) { s.captured = {binding(std::string(256, 'r'), C)}; },
       detail::RESTORATION_IDENTITY_MESSAGE},
      {"a local ID of 255 bytes, unused", [C](Scenario& s) { s.captured = {binding(std::string(255, 'r'), C)}; }, ok},
      {"a local ID repeated",
       [C](Scenario& s) {
         // The two records differ, so the repeated R1 is the sole fault. The case with the same
         // record under R1 and R2 is the reverse and has a different message.
         s.captured = {binding("R1", C), binding("R1", folder("Other", {app("com.y")}))};
       },
       detail::RESTORATION_IDENTITY_MESSAGE},
      {"a local ID that is an app's identity", [C](Scenario& s) { s.captured = {binding("com.a", C)}; },
       detail::RESTORATION_IDENTITY_MESSAGE},
      {"a local ID equal to a source local ID", [C](Scenario& s) { s.captured = {binding("L1", C)}; }, ok},
      {"a record that is no folder", [](Scenario& s) { s.captured = {binding("R1", app("com.x"))}; },
       detail::RESTORATION_RECORD_INVALID_MESSAGE},
      {"the same record twice",
       [C](Scenario& s) {
         s.captured = {binding("R1", C), binding("R2", C)};
       },
       detail::RESTORATION_RECORDS_AMBIGUOUS_MESSAGE},
  });
}

TEST(AuthoredSourceFolderBindings, TargetFolders) {
  const Value F2 = folder("Play", {app("com.e")});
  const Value restored = folder("Old", {app("com.x")}, U9);
  // Puts a folder on the page at index 2, after com.a and F1, with a location that agrees with it.
  // The written UUID is separate because a record may omit its own.
  const auto addTarget = [](Scenario& s, const Value& record, const std::string& local, const std::string& written) {
    s.expected[1].push_back(record);
    s.locations.push_back(pin(local, "P1", 2, record, written));
  };
  runCases({
      {"two locations of one local ID",
       [addTarget, F2](Scenario& s) {
         s.operations.insert("folderCreationOrRemoval");
         // L1 already belongs to F1, so the creation grant does not help: a local ID may name one
         // target folder.
         addTarget(s, F2, "L1", U2);
       },
       detail::AUTHORED_TARGET_IDENTITIES_DUPLICATED_MESSAGE},
      {"a location at another record index", [](Scenario& s) { s.locations = {pin("L1", "P1", 0, F1, U1)}; },
       detail::AUTHORED_TARGET_PIN_STALE_MESSAGE},
      {"a location on another page", [](Scenario& s) { s.locations = {pin("L1", "dock", 1, F1, U1)}; },
       detail::AUTHORED_TARGET_PIN_STALE_MESSAGE},
      {"a location holding another record",
       [](Scenario& s) { s.locations = {pin("L1", "P1", 1, with(F1, "displayName", Value("Other")), U1)}; },
       detail::AUTHORED_TARGET_PIN_STALE_MESSAGE},
      {"a new folder naming a source folder's UUID",
       [addTarget, F2](Scenario& s) {
         s.operations.insert("folderCreationOrRemoval");
         // F2 carries no UUID itself, so the clash comes from the one its location writes, which
         // F1 already owns.
         addTarget(s, F2, "L2", U1);
       },
       detail::AUTHORED_TARGET_UUID_COLLIDES_MESSAGE},
      {"a new folder",
       [addTarget, F2](Scenario& s) {
         s.operations.insert("folderCreationOrRemoval");
         addTarget(s, F2, "L2", U2);
       },
       ok},
      {"a new folder without the creation grant", [addTarget, F2](Scenario& s) { addTarget(s, F2, "L2", U2); },
       detail::NEW_TARGET_FOLDER_MESSAGE},
      {"a new folder typed-equal to a baseline folder",
       [addTarget](Scenario& s) {
         // Both folders omit their UUID, so the new one cannot be told apart from the retained one
         // by content. It is refused even with the creation grant.
         const Value omitting = folder("Work", {app("com.b"), app("com.c")});
         s.baseline[1][1] = omitting;
         s.expected[1][1] = omitting;
         s.bindings = {binding("L1", omitting)};
         s.locations = {pin("L1", "P1", 1, omitting, U1)};
         s.operations.insert("folderCreationOrRemoval");
         addTarget(s, omitting, "L2", U2);
       },
       detail::NEW_TARGET_FOLDER_MESSAGE},
      {"a new folder with a UUID and no capture",
       [addTarget](Scenario& s) {
         s.operations.insert("folderCreationOrRemoval");
         // A folder that brings its own UUID claims to have existed before, so it needs a capture
         // under the same local ID. With only the grant it is refused.
         addTarget(s, folder("Play", {app("com.e")}, U2), "L2", U2);
       },
       detail::NEW_TARGET_FOLDER_MESSAGE},
      {"a restored folder without the creation grant",
       [addTarget, restored](Scenario& s) {
         // The capture matches the folder exactly, which shows that a restoration still needs the
         // creation grant.
         s.captured = {binding("L2", restored)};
         addTarget(s, restored, "L2", U9);
       },
       detail::NEW_TARGET_FOLDER_MESSAGE},
      {"a recreated folder unlike its capture",
       [addTarget, restored](Scenario& s) {
         s.operations.insert("folderCreationOrRemoval");
         s.captured = {binding("L2", restored)};
         // The local ID and UUID match the capture, but the name does not. A restored folder has
         // to equal its captured record in full.
         addTarget(s, with(restored, "displayName", Value("Renamed")), "L2", U9);
       },
       detail::RECREATED_FOLDER_DIFFERS_MESSAGE},
      {"a retained folder with a new UUID",
       [](Scenario& s) {
         const Value changed = folder("Work", {app("com.b"), app("com.c")}, U2);
         s.expected[1][1] = changed;
         // Both the record and its location use U2, so they agree with each other. The folder is
         // refused because L1 was bound to a record with U1.
         s.locations = {pin("L1", "P1", 1, changed, U2)};
       },
       detail::RETAINED_FOLDER_UUID_CHANGED_MESSAGE},
      {"a retained folder that dropped its UUID",
       [](Scenario& s) {
         const Value dropped = folder("Work", {app("com.b"), app("com.c")});
         s.expected[1][1] = dropped;
         // The location still writes U1, but that does not make up for the UUID missing from the
         // record itself.
         s.locations = {pin("L1", "P1", 1, dropped, U1)};
       },
       detail::RETAINED_FOLDER_UUID_CHANGED_MESSAGE},
      {"a retained folder's UUID written in upper case by its location",
       [](Scenario& s) {
         std::string upper = U1;
         std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
         // Unlike the duplicate check, this one compares the exact spelling: the same UUID in
         // another case counts as changed.
         s.locations = {pin("L1", "P1", 1, F1, upper)};
       },
       detail::RETAINED_FOLDER_UUID_CHANGED_MESSAGE},
      {"a UUID-omitting source folder given a UUID",
       [](Scenario& s) {
         const Value omitting = folder("Work", {app("com.b"), app("com.c")});
         s.baseline[1][1] = omitting;
         s.bindings = {binding("L1", omitting)};
         // The expected state keeps its default F1, which has U1, while the bound source has none.
         // Adding a UUID to a retained folder is refused just as dropping one is.
         s.locations = {pin("L1", "P1", 1, F1, U1)};
       },
       detail::UUID_OMITTING_SOURCE_FOLDER_MESSAGE},
      {"a UUID-omitting source folder kept so, under any location UUID",
       [](Scenario& s) {
         const Value omitting = folder("Work", {app("com.b"), app("com.c")});
         s.baseline[1][1] = omitting;
         s.expected[1][1] = omitting;
         s.bindings = {binding("L1", omitting)};
         // With no UUID in the source or the target record, there is nothing for the location's
         // UUID to contradict, so U2 is as good as U1.
         s.locations = {pin("L1", "P1", 1, omitting, U2)};
       },
       ok},
      {"a retained folder without the placement grant", [](Scenario& s) { s.operations.clear(); },
       detail::EXISTING_FOLDER_PLACEMENT_GRANT_MESSAGE},
      {"a removed folder without the removal grant",
       [](Scenario& s) {
         s.expected[1].pop_back();
         s.locations.clear();
       },
       detail::SOURCE_FOLDER_REMOVAL_GRANT_MESSAGE},
      {"a removed folder with the removal grant",
       [](Scenario& s) {
         s.expected[1].pop_back();
         s.locations.clear();
         // The set is replaced, not extended. With no folder retained, the placement grant is not
         // needed.
         s.operations = {"folderCreationOrRemoval"};
       },
       ok},
  });
}

TEST(AuthoredSourceFolderBindings, RestoredAndNewFoldersAreReported) {
  const Value restored = folder("Old", {app("com.x")}, U9);
  const Value fresh = folder("Play", {app("com.e")});
  Scenario s;
  s.operations.insert("folderCreationOrRemoval");
  // The second capture has no target folder. It must be accepted and must not show up among the
  // restored records.
  s.captured = {binding("L3", restored), binding("R-unused", folder("Gone", {app("com.y")}))};
  s.expected[1].push_back(fresh);
  s.expected[1].push_back(restored);
  s.locations.push_back(pin("L2", "P1", 2, fresh, U2));
  s.locations.push_back(pin("L3", "P1", 3, restored, U9));
  const detail::AuthoredFolderBindings result = s.run();
  // L1 is the one match, since new and restored folders have no baseline folder to pair with.
  ASSERT_EQ(result.explicit_matches.size(), 1u);
  // A restored folder is reported by its serialized bytes. The folder created without a capture is
  // left out, so the set holds one entry.
  EXPECT_EQ(result.restored_captured_folder_records,
            (detail::SerializedRecordSet{detail::structural_plist_bytes(restored)}));
}

TEST(AuthoredSourceFolderBindings, DockFoldersComeFirstAndPagesGoByIdentity) {
  // Baseline: Dock folder D, page "B" with folder FB, page "A" with folder FA. Expected:
  // D moved onto page "A", FA into the Dock, FB where it was.
  const Value D = folder("Dock", {app("com.1")});
  const Value FA = folder("A", {app("com.2")});
  const Value FB = folder("B", {app("com.3")});
  Scenario s;
  s.baseline = {{D}, {FB}, {app("com.a"), FA}};
  s.expected = {{FA}, {FB}, {app("com.a"), D}};
  // The pages stand in the order B, A, which is not the order of their IDs. That way a listing by
  // position would give different indexes from one by identity.
  s.baselineIds = Value(Array{Value("B"), Value("A")});
  s.draftIds = Value(Array{Value("B"), Value("A")});
  // Bound in the order LB, LD, LA, which differs from both folder lists. The matches come out in
  // this order: FB 2 to 2, D 0 to 1, FA 1 to 0.
  s.bindings = {binding("LB", FB), binding("LD", D), binding("LA", FA)};
  s.locations = {pin("LA", "dock", 0, FA, U1), pin("LD", "A", 1, D, U2), pin("LB", "B", 0, FB, uuid(3))};
  std::vector<std::pair<size_t, size_t>> matches;
  for (const detail::FolderBinding& match : s.run().explicit_matches) {
    matches.emplace_back(match.baseline_index, match.requested_index);
  }
  // Source list: D (Dock), FA (page "A"), FB (page "B"); target list: FA (Dock), D, FB.
  EXPECT_EQ(matches, (std::vector<std::pair<size_t, size_t>>{{2, 2}, {0, 1}, {1, 0}}));

  // Only this side's page IDs count, in code-point order.
  const Value folders = state({{}, {FB}, {FA}});
  const auto listed =
      detail::ordered_home_folders(folders, Array{Value("B"), Value("A")}, Array{Value("0"), Value("C"), Value("A")});
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].page_key, "A");
  // The entry points into the state passed in instead of holding a copy, so `folders` must outlive
  // the list.
  EXPECT_EQ(listed[0].record, &folders.asArray()->at(2).asArray()->at(0));
  EXPECT_EQ(listed[1].page_key, "B");
}

TEST(AuthoredSourceFolderBindings, FolderChildrenReturningToThePages) {
  // com.b leaves the folder for the page.
  const Value kept = folder("Work", {app("com.c")}, U1);
  // The folder keeps its UUID and place and loses com.b, which becomes a direct item at index 2.
  // The default grants do not cover this.
  const auto outOfFolder = [kept](Scenario& s) {
    s.expected[1] = {app("com.a"), kept, app("com.b")};
    s.locations = {pin("L1", "P1", 1, kept, U1)};
  };
  // Three grants together: one for the folder that stays, one for the change to its contents, and
  // one for the app's new place.
  const NameSet grants{"existingFolderPlacement", "folderMembership", "appPlacement"};
  runCases({
      {"without membership and placement grants", outOfFolder, detail::FOLDER_CHILD_DIRECT_GRANTS_MESSAGE},
      {"with them",
       [outOfFolder, grants](Scenario& s) {
         outOfFolder(s);
         s.operations = grants;
       },
       ok},
      {"with Library membership nothing is checked",
       [outOfFolder](Scenario& s) {
         outOfFolder(s);
         s.operations.insert("appLibraryMembership");
         // Puts com.b on the page a second time, which would otherwise be refused. With Library
         // membership granted, the origin and count of new direct apps are not checked.
         s.expected[1].push_back(app("com.b"));
       },
       ok},
      {"twice on the pages",
       [outOfFolder, grants](Scenario& s) {
         outOfFolder(s);
         s.operations = grants;
         // The copy on a new page P2 needs a matching draft ID. The baseline IDs stay at one
         // because the baseline has no such page.
         s.expected.push_back({app("com.b")});
         s.draftIds = Value(Array{Value("P1"), Value("P2")});
       },
       detail::NEW_DIRECT_APP_NOT_CHILD_MESSAGE},
      {"not its child record",
       [outOfFolder, grants](Scenario& s) {
         outOfFolder(s);
         s.operations = grants;
         // The identifier is still com.b, but the added field makes it unlike the record held in
         // the folder. An app has to leave its folder unchanged.
         s.expected[1][2] = with(app("com.b"), "badge", Value::integer(1));
       },
       detail::NEW_DIRECT_APP_NOT_CHILD_MESSAGE},
      {"an app from the Library",
       [grants](Scenario& s) {
         s.operations = grants;
         // com.z is in no baseline folder, so even the full grants do not explain where it came
         // from.
         s.expected[1].push_back(app("com.z"));
       },
       detail::NEW_DIRECT_APP_NOT_CHILD_MESSAGE},
      {"an app from the Library without grants", [](Scenario& s) { s.expected[1].push_back(app("com.z")); },
       detail::FOLDER_CHILD_DIRECT_GRANTS_MESSAGE},
      {"out of a removed folder",
       [](Scenario& s) {
         // F1 is gone and both of its children are on the page. The removal grant takes the place
         // of the placement grant, as no folder is retained.
         s.expected[1] = {app("com.a"), app("com.c"), app("com.b")};
         s.locations.clear();
         s.operations = {"folderCreationOrRemoval", "folderMembership", "appPlacement"};
       },
       ok},
      {"into the Dock is not onto a page",
       [kept](Scenario& s) {
         // The default grants are enough here, because the check for new direct apps looks at the
         // pages and not at the Dock.
         s.expected[0].push_back(app("com.b"));
         s.expected[1][1] = kept;
         s.locations = {pin("L1", "P1", 1, kept, U1)};
       },
       ok},
      {"from the baseline Dock onto a page",
       [](Scenario& s) {
         s.expected[0].clear();
         // com.d was a direct app in the baseline already, so moving it out of the Dock is not
         // treated as leaving a folder and needs no further grant.
         s.expected[1].push_back(app("com.d"));
       },
       ok},
      {"a child of two source folders",
       [outOfFolder, grants](Scenario& s) {
         // com.c is now in both F1 and this folder, while the app that moves is com.b. The state
         // is refused all the same, since the source of a child must be unique even for an app
         // that stays.
         const Value other = folder("Other", {app("com.c")});
         outOfFolder(s);
         s.operations = grants;
         s.baseline[1].push_back(other);
         s.expected[1].push_back(other);
         s.bindings.push_back(binding("L2", other));
         // The index is 3 because com.b was placed on the page before this folder. In the baseline
         // the same folder has index 2.
         s.locations.push_back(pin("L2", "P1", 3, other, U2));
       },
       detail::SOURCE_FOLDER_CHILD_AMBIGUOUS_MESSAGE},
  });
}

TEST(AuthoredSourceFolderBindings, ANoFolderStateNeedsNothing) {
  Scenario s;
  s.baseline = {{app("com.d")}, {app("com.a")}};
  s.expected = {{app("com.d")}, {app("com.a")}};
  s.bindings.clear();
  s.locations.clear();
  // With no folder in either state, an empty set of grants is enough.
  s.operations.clear();
  const detail::AuthoredFolderBindings result = s.run();
  EXPECT_TRUE(result.explicit_matches.empty());
  EXPECT_TRUE(result.restored_captured_folder_records.empty());
}

TEST(AuthoredSourceFolderBindings, AtMost4096BindingsInEachList) {
  // 4096 distinct baseline folders, each bound and kept.
  Scenario s;
  s.baseline = {{}, {}};
  s.bindings.clear();
  s.locations.clear();
  s.captured.clear();
  for (int at = 0; at < 4096; ++at) {
    // The names make the records distinct; equal records would be refused as ambiguous. The
    // folders carry no UUID, so their locations supply one.
    const Value record = folder("F" + std::to_string(at), {});
    s.baseline[1].push_back(record);
    s.bindings.push_back(binding("L" + std::to_string(at), record));
    // The offset of one makes the UUIDs run from 1 to 4096, so no two locations share one.
    s.locations.push_back(pin("L" + std::to_string(at), "P1", at, record, uuid(at + 1)));
    // The captured list is filled to its limit as well. None of these folders is a target, so they
    // affect nothing but the count.
    s.captured.push_back(binding("R" + std::to_string(at), folder("C" + std::to_string(at), {})));
  }
  s.expected = s.baseline;
  // Exactly 4096 entries in both lists is still accepted, which puts the limit above this size
  // and, with the next two checks, below 4097.
  EXPECT_EQ(s.run().explicit_matches.size(), 4096u);

  Scenario tooMany = s;
  // F4096 is not in the baseline either. The error is still the one for a malformed list, so the
  // length is checked before the bindings are matched.
  tooMany.bindings.push_back(binding("L4096", folder("F4096", {})));
  EXPECT_EQ(tooMany.error(), detail::AUTHORED_BINDINGS_MALFORMED_MESSAGE);
  // Copied from the accepted scenario and not from tooMany, so that the source list stays within
  // its limit and the captured list is the one refused.
  Scenario tooManyCaptured = s;
  tooManyCaptured.captured.push_back(binding("R4096", folder("C4096", {})));
  EXPECT_EQ(tooManyCaptured.error(), detail::RESTORATION_BINDINGS_MALFORMED_MESSAGE);
}

}  // namespace
}  // namespace tessaloom::gridcommit
