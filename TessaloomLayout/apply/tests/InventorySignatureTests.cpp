// The installed-app inventory signature: which inventories it takes, what changes it and
// what does not, and the library source state's adjustment of the evidence.
#include "TessaloomLayout/apply/InventorySignature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/FreshReadFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::apply {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;
using reading::DedicatedLayoutBridgeError;
using BridgeCase = reading::DedicatedLayoutBridgeErrorCase;
using testing::installedAppRecord;
using testing::installedAppRecords;
using testing::thrownErrorCase;

// Encodes a value as a binary property list, the form in which both the record list and the
// library state reach makeInventorySignature.
std::vector<uint8_t> bytesOf(const Value& value) { return plist::writeBinary(value); }

// The smallest metadata the tests pass as a normal Read. Tests that also hand over a library state
// must set `eligible` to the number of unavailable identifiers, since that path refuses a count
// that does not match.
Dictionary readMetadata(int64_t eligible = 0) {
  return Dictionary{{"UniqueDeviceID", Value("00008110-001A2B3C4D5E801E")},
                    {"eligibleIconCount", Value::integer(eligible)},
                    {"selectedIconCount", Value::integer(0)}};
}

// The defaults describe an inventory with no unavailable apps and no library state, so a test
// names only the part it varies. With `library` left out, the unavailable identifiers and counts
// go into the signature unadjusted.
InventorySignature signatureOf(const Array& records, const std::vector<std::string>& unavailable = {},
                               const Dictionary& metadata = readMetadata(),
                               const std::optional<std::vector<uint8_t>>& library = std::nullopt) {
  return makeInventorySignature(bytesOf(Value(records)), metadata, unavailable, library);
}

// The rule works on bytes of ASCII letters, digits, hyphens and dots. At least one dot is needed
// and no part between dots may be empty, so "ab", "ab..cd" and a leading or trailing dot fail, as
// do an underscore, a space and the two UTF-8 bytes of an accented letter.
TEST(InventorySignatureTest, BundleIdentifierRule) {
  struct Case {
    std::string identifier;
    bool valid;
  };
  // The prefix "com.example." is 12 bytes long, so 243 more give 255, the longest length taken,
  // and 244 give 256, the first one refused.
  const std::vector<Case> cases = {
      {"ab.cd", true},
      {"Ab.Cd-2", true},
      {"a.b.c", true},
      {"a-b.c1", true},
      {"com.example." + std::string(243, 'x'), true},  // 255 bytes
      {"com.example." + std::string(244, 'x'), false},
      {"ab", false},
      {"ab.cd_e", false},
      {"ab..cd", false},
      {".ab.cd", false},
      {"ab.cd.", false},
      {"", false},
      {"ab.c d", false},
      {"ab.c\xC3\xA9", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isValidBundleIdentifier(c.identifier), c.valid) << c.identifier;
  }
}

// The size check shows that a full inventory is kept whole. One record more ends in an error, so
// an oversized inventory is never cut down to the limit without notice.
TEST(InventorySignatureTest, TakesAtMost4096Records) {
  InventorySignature full = signatureOf(installedAppRecords(4096));
  EXPECT_EQ(full.recordsByIdentifier.size(), 4096u);
  EXPECT_EQ(thrownErrorCase<DedicatedLayoutBridgeError>([] { signatureOf(installedAppRecords(4097)); }),
            BridgeCase::invalidResponse);
}

// Two kinds of refusal are kept apart. A bad record inside a proper list is a collateralChange,
// while a root that is not a list, or a bad list of unavailable identifiers, is an
// invalidResponse.
TEST(InventorySignatureTest, RefusesMalformedInventories) {
  Array duplicate = installedAppRecords(2);
  duplicate.push_back(installedAppRecord("com.example.app0"));
  Array notDictionary = installedAppRecords(1);
  notDictionary.push_back(Value("com.example.app9"));
  // The key stays present but holds an integer, so the case exercises the type check and not a
  // missing key.
  Dictionary noIdentifier = installedAppRecord("com.example.app9");
  noIdentifier.set("CFBundleIdentifier", Value::integer(7));
  Array invalidIdentifier = installedAppRecords(1);
  // The identifier has its dot; the underscore alone breaks the rule.
  invalidIdentifier.push_back(installedAppRecord("com.example_app"));

  struct Case {
    const char* name;
    Value inventory;
    std::vector<std::string> unavailable;
    BridgeCase expected;
  };
  const std::vector<Case> cases = {
      {"repeated identifier", Value(duplicate), {}, BridgeCase::collateralChange},
      {"record not a dictionary", Value(notDictionary), {}, BridgeCase::collateralChange},
      {"identifier not a string", Value(Array{Value(noIdentifier)}), {}, BridgeCase::collateralChange},
      {"identifier invalid", Value(invalidIdentifier), {}, BridgeCase::collateralChange},
      {"root a dictionary",
       Value(Dictionary{{"CurrentList", Value(installedAppRecords(1))}}),
       {},
       BridgeCase::invalidResponse},
      {"unavailable repeated", Value(installedAppRecords(1)), {"com.a.b", "com.a.b"}, BridgeCase::invalidResponse},
      {"unavailable invalid", Value(installedAppRecords(1)), {"nodots"}, BridgeCase::invalidResponse},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(thrownErrorCase<DedicatedLayoutBridgeError>(
                  [&] { makeInventorySignature(bytesOf(c.inventory), readMetadata(), c.unavailable, std::nullopt); }),
              c.expected)
        << c.name;
  }
}

// The signature has three parts that are compared separately: records, metadata and homeScreen.
// The first half shows what leaves all of them equal, the second which part each change reaches.
TEST(InventorySignatureTest, OrderDoesNotCountButContentDoes) {
  Array records = installedAppRecords(3);
  InventorySignature base = signatureOf(records);

  Array reordered(records.rbegin(), records.rend());
  Dictionary shuffledKeys;
  const Dictionary& first = *records[0].asDictionary();
  // The same pairs are set from last to first. The result must equal the base, so records are
  // compared by their content and not by the order of their keys.
  for (auto it = first.entries().rbegin(); it != first.entries().rend(); ++it) shuffledKeys.set(it->first, it->second);
  Array keysReordered = records;
  keysReordered[0] = Value(shuffledKeys);
  EXPECT_EQ(signatureOf(reordered), base);
  EXPECT_EQ(signatureOf(keysReordered), base);

  // Each change lands in exactly one part of the signature.
  Array newVersion = records;
  // The version is changed through a pointer into newVersion. The cases below still sign `records`
  // and expect it to agree with the base, so the edit must stay in this array.
  newVersion[1].asDictionary()->set("CFBundleShortVersionString", Value("1.1"));
  Dictionary otherDevice = readMetadata();
  otherDevice.set("UniqueDeviceID", Value("00008110-001A2B3C4D5E8FFF"));
  Dictionary withoutCounts{{"UniqueDeviceID", Value("00008110-001A2B3C4D5E801E")}};
  Dictionary selected = readMetadata();
  selected.set("selectedIconCount", Value::integer(1));
  struct Case {
    const char* name;
    InventorySignature signature;
    bool records, metadata, homeScreen;  // the parts that agree with the base
  };
  // The two icon counts belong to homeScreen and not to metadata. That is why raising, changing or
  // removing them leaves metadataAgrees true, while another UniqueDeviceID turns it false and
  // touches nothing else.
  const std::vector<Case> cases = {
      {"a record's version", signatureOf(newVersion), false, true, true},
      {"another device", signatureOf(records, {}, otherDevice), true, false, true},
      {"one more app on the Home Screen", signatureOf(records, {"com.example.gone"}, readMetadata(1)), true, true,
       false},
      {"another selected count", signatureOf(records, {}, selected), true, true, false},
      {"no counts at all", signatureOf(records, {}, withoutCounts), true, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.signature.recordsAgree(base), c.records) << c.name;
    EXPECT_EQ(c.signature.metadataAgrees(base), c.metadata) << c.name;
    EXPECT_EQ(c.signature.homeScreen == base.homeScreen, c.homeScreen) << c.name;
  }
}

// A library source state in list-of-lists form: `onList` directly on its one list, and
// `inFolder` inside a folder on that list.
std::vector<uint8_t> libraryState(const std::vector<std::string>& onList, const std::vector<std::string>& inFolder) {
  // Both identifier keys get the same text, so a reader of either one finds the same app.
  auto iconRecord = [](const std::string& identifier) {
    return Value(Dictionary{{"bundleIdentifier", Value(identifier)},
                            {"displayIdentifier", Value(identifier)},
                            {"bundleVersion", Value("1")}});
  };
  Array list;
  for (const auto& identifier : onList) list.push_back(iconRecord(identifier));
  Array folderPage;
  for (const auto& identifier : inFolder) folderPage.push_back(iconRecord(identifier));
  // The folder is added even when `inFolder` is empty; it then has a single empty page.
  // libraryState({}, {}) is therefore still a well-formed list of lists, but one without apps.
  list.push_back(Value(Dictionary{{"listType", Value("folder")},
                                  {"displayName", Value("Utilities")},
                                  {"iconLists", Value(Array{Value(folderPage)})}}));
  return bytesOf(Value(Array{Value(list)}));
}

// An app is added only if it is a system app, passes the classifier and lies directly on a list.
// Here com.vendor.maps meets all three; com.example.app0 is a user app, com.vendor.hidden is
// hidden, and com.vendor.notes lies only in the folder.
TEST(InventorySignatureTest, LibrarySourceStateAddsSystemAppsLyingOnItsLists) {
  Array records = installedAppRecords(2);  // user apps
  records.push_back(installedAppRecord("com.vendor.maps", "System"));
  records.push_back(installedAppRecord("com.vendor.notes", "System"));
  Dictionary notApp = installedAppRecord("com.vendor.hidden", "System");
  notApp.set("IsHidden", Value(true));  // not an ordinary app for the classifier
  records.push_back(Value(notApp));

  auto library = libraryState({"com.vendor.maps", "com.example.app0", "com.vendor.hidden"}, {"com.vendor.notes"});
  // The count of 1 matches the one unavailable identifier, com.a.b, which the library path
  // requires before it adjusts anything. Adding com.vendor.maps then raises the identifiers and
  // the eligible count to 2 together.
  InventorySignature signature = signatureOf(records, {"com.a.b"}, readMetadata(1), library);
  EXPECT_EQ(signature.homeScreen.unavailableIdentifiers, (std::set<std::string>{"com.a.b", "com.vendor.maps"}));

  // This signature has the raised count but no unavailable identifiers, so its homeScreen as a
  // whole would differ. Only the counts and the metadata can be compared with it.
  InventorySignature counted = signatureOf(records, {}, readMetadata(2));
  EXPECT_EQ(signature.homeScreen.counts, counted.homeScreen.counts);
  EXPECT_EQ(signature.metadata, counted.metadata);

  // Without the library state the evidence passes unchanged, counts or not.
  Dictionary withoutCounts{{"UniqueDeviceID", Value("x")}};
  // Metadata without counts is accepted here because no library state asks for them to be
  // consistent.
  EXPECT_EQ(signatureOf(records, {"com.a.b"}, withoutCounts).homeScreen.unavailableIdentifiers,
            (std::set<std::string>{"com.a.b"}));
}

// Each case passes one unavailable identifier, com.a.b, so the eligible count must be 1 and the
// selected count 0. Anything else is refused before a library state can adjust the evidence.
TEST(InventorySignatureTest, LibrarySourceStateRequiresConsistentCounts) {
  Array records = installedAppRecords(1);
  // A valid state with no apps on it, so the accepted cases depend on the counts alone.
  auto library = libraryState({}, {});
  Dictionary booleanCount = readMetadata();
  booleanCount.set("eligibleIconCount", Value(false));
  Dictionary realCount = readMetadata();
  // A real with no fraction counts as the integer 1; the number's value matters here and not its
  // stored type.
  realCount.set("eligibleIconCount", Value::real(1.0));
  Dictionary selected = readMetadata(1);
  selected.set("selectedIconCount", Value::integer(1));
  Dictionary missing{{"selectedIconCount", Value::integer(0)}};

  struct Case {
    const char* name;
    Dictionary metadata;
    std::vector<uint8_t> library;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"counts fit", readMetadata(1), library, true},
      {"count as a whole real", realCount, library, true},
      {"count differs", readMetadata(0), library, false},
      {"count a Boolean", booleanCount, library, false},
      {"count missing", missing, library, false},
      {"selected not 0", selected, library, false},
      {"state not a list of lists", readMetadata(1), bytesOf(Value(Array{Value("x")})), false},
  };
  for (const Case& c : cases) {
    auto call = [&] { signatureOf(records, {"com.a.b"}, c.metadata, c.library); };
    if (c.accepted) {
      EXPECT_NO_THROW(call()) << c.name;
    } else {
      EXPECT_EQ(thrownErrorCase<DedicatedLayoutBridgeError>(call), BridgeCase::invalidResponse) << c.name;
    }
  }
}

}  // namespace
}  // namespace tessaloom::apply
