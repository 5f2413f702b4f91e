// The emulated phone's rule for what a read returns after a write, and the checks on a
// scenario file.
#include "test-support/device-emulator/home_state_conversion.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/plist/PlistCodec.h"
#include "test-support/device-emulator/scenario.h"
#include "test-support/device-emulator/scenario_builder.h"

namespace tessaloom::plist {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Value.
// With it, a failed comparison prints both states as readable XML.
inline void PrintTo(const Value& value, std::ostream* out) {
  std::vector<uint8_t> xml = writeXml(value);
  *out << std::string(xml.begin(), xml.end());
}
}  // namespace tessaloom::plist

namespace tessaloom::testing::device_emulator {
namespace {

// An array value; spelled out because a braced array holding one array copies it.
plist::Value list(std::initializer_list<plist::Value> entries) { return plist::Value(plist::Array(entries)); }

plist::Value app(const std::string& id, const std::string& name) {
  return plist::Value(ScenarioBuilder::appRecord(id, name));
}

// The pages argument is an array of arrays, one inner array per folder page, even when the folder
// has a single page.
plist::Value folder(const std::string& name, plist::Value pages) {
  return plist::Dictionary{{"listType", "folder"}, {"displayName", name}, {"iconLists", std::move(pages)}};
}

// Builds the dictionary form a host writes, as opposed to the list form a read returns. The list
// identifiers and the metadata with its fixed locations have no counterpart in the list form, so
// the expected states below must come out without them.
plist::Value modern(plist::Value dock, plist::Value pages) {
  return plist::Dictionary{
      {"buttonBar", std::move(dock)},
      {"iconLists", std::move(pages)},
      {"listUniqueIdentifiers", list({"0B6E2C1D-0000-4000-8000-000000000001"})},
      {"listMetadata", plist::Dictionary{{"0B6E2C1D-0000-4000-8000-000000000001",
                                          plist::Dictionary{{"fixedLocations", plist::Dictionary{}}}}}}};
}

// before() contains a folder with this identity, whereas the next constant appears nowhere in it.
// The folder identity case needs exactly that difference.
const std::string kShownFolder = "5D0C7E21-3A4B-4C5D-8E6F-708192A3B4C5";
const std::string kUnshownFolder = "9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D";

// A folder record carrying the identity `uniqueIdentifier`.
plist::Value identified(plist::Value folder, const std::string& uniqueIdentifier) {
  // The folder was taken by value, so the identity is added to this copy and the caller's record
  // stays unchanged.
  folder.asDictionary()->set("uniqueIdentifier", uniqueIdentifier);
  return folder;
}

// Before every write: Phone in the Dock, Notes on the page, Maps in a folder, a record
// known only by its display identifier, and an empty folder whose identity the list form
// shows.
plist::Value before() {
  // Details the cases lean on: Maps exists only inside Travel, so finding its record proves that
  // folders are searched, and Travel has no identity of its own while Work has one.
  return list(
      {list({app("com.example.phone", "Phone")}),
       list({app("com.example.notes", "Notes"), folder("Travel", list({list({app("com.example.maps", "Maps")})})),
             plist::Dictionary{{"displayIdentifier", "com.example.old"}, {"displayName", "Old"}},
             identified(folder("Work", list({list({})})), kShownFolder)})});
}

TEST(StateAfterWrite, FollowsTheDocumentedRule) {
  // Names its app only as a container, so it must pass through untouched and not be swapped for
  // the Notes record.
  plist::Value widget = plist::Dictionary{{"iconType", "custom"}, {"containerBundleIdentifier", "com.example.notes"}};
  struct Case {
    const char* name;
    plist::Value written;
    plist::Value expected;
  };
  // In the second case the Dock holds just the text "com.example.maps"; the conversion finds that
  // app inside Travel and puts its full record in the Dock. The false entry stays in place as a
  // gap, and "com.example.old" is matched by its display identifier alone. In the folder case the
  // text "not a page" stands where a page should be and must survive unchanged.
  std::vector<Case> cases{
      {"a list-form state is kept as written", list({list({}), list({false, app("com.example.x", "X")})}),
       list({list({}), list({false, app("com.example.x", "X")})})},
      {"identities become their current records, folders searched, pins dropped",
       modern(list({"com.example.maps"}), list({list({"com.example.phone", false, "com.example.old"})})),
       list({list({app("com.example.maps", "Maps")}),
             list({app("com.example.phone", "Phone"), false,
                   plist::Dictionary{{"displayIdentifier", "com.example.old"}, {"displayName", "Old"}}})})},
      {"an identity the state does not hold gets a minimal record", modern(list({}), list({list({"com.example.new"})})),
       list({list({}), list({plist::Dictionary{{"bundleIdentifier", "com.example.new"},
                                               {"displayIdentifier", "com.example.new"}}})})},
      {"a folder keeps its written fields and its children are converted alike",
       modern(list({}),
              list({list({plist::Dictionary{
                  {"listType", "folder"},
                  {"displayName", "Renamed"},
                  {"iconLists", list({list({"com.example.notes", folder("Inner", list({list({"com.example.maps"})}))}),
                                      "not a page"})},
                  {"extra", plist::Value::integer(7)}}})})),
       list({list({}), list({plist::Dictionary{
                           {"listType", "folder"},
                           {"displayName", "Renamed"},
                           {"iconLists", list({list({app("com.example.notes", "Notes"),
                                                     folder("Inner", list({list({app("com.example.maps", "Maps")})}))}),
                                               "not a page"})},
                           {"extra", plist::Value::integer(7)}}})})},
      {"a folder's identity shows only where the list form showed it before",
       modern(list({identified(folder("Travel", list({list({"com.example.maps"})})), kUnshownFolder)}),
              list({list({identified(folder("Work", list({list({"com.example.notes"})})), kShownFolder)})})),
       list({list({folder("Travel", list({list({app("com.example.maps", "Maps")})}))}),
             list({identified(folder("Work", list({list({app("com.example.notes", "Notes")})})), kShownFolder)})})},
      {"app and widget dictionaries stay as written",
       modern(list({}), list({list({widget, app("com.example.y", "Y")})})),
       list({list({}), list({widget, app("com.example.y", "Y")})})},
      {"anything that is no state is kept as written", plist::Dictionary{{"iconLists", list({})}},
       plist::Dictionary{{"iconLists", list({})}}},
  };
  // Each case starts from a new before(), so cases do not affect one another. EXPECT_EQ lets the
  // loop go on after a mismatch, and the trace names the case that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stateAfterWrite(before(), c.written), c.expected);
  }
}

TEST(Scenario, TheBuilderMakesAValidScenarioAndBadOnesAreRefusedByName) {
  // Shows first that an unspoiled default is accepted, so a refusal further down can only come
  // from the spoiling.
  Scenario parsed = parseScenario(ScenarioBuilder().build());
  // Two separate builders agree because the default identifier is fixed. The scenario has no
  // "usbmuxIdentifier" here, so this also exercises the fallback to the identity.
  EXPECT_EQ(parsed.udid(), ScenarioBuilder().udid());
  EXPECT_EQ(*parsed.identity.find("ProductVersion"), plist::Value("27.0.1"));

  // The expected text is the complete exception message, and spoil edits an otherwise valid root
  // dictionary in place.
  struct Case {
    const char* expected;
    std::function<void(plist::Dictionary&)> spoil;
  };
  std::vector<Case> cases{
      {"scenario key missing: identity",
       [](plist::Dictionary& d) {
         // Leaves a key out by copying all the others, then assigns the copy back through the
         // reference so that the caller's root changes.
         plist::Dictionary copy;
         for (const auto& [k, v] : d)
           if (k != "identity") copy.set(k, v);
         d = copy;
       }},
      {"scenario key missing: UniqueDeviceID", [](plist::Dictionary& d) { d.set("identity", plist::Dictionary{}); }},
      {"scenario key of the wrong kind: inventory",
       [](plist::Dictionary& d) { d.set("inventory", plist::Dictionary{}); }},
      {"browseChunk must be positive", [](plist::Dictionary& d) { d.set("browseChunk", plist::Value::integer(0)); }},
      {"unknown fault action: explode",
       [](plist::Dictionary& d) {
         // The place is a well-formed one, so the refusal has to come from the action.
         d.set("faults", list({plist::Dictionary{{"at", "lockdown.StartSession"}, {"action", "explode"}}}));
       }},
      {"onWrite must be \"keep\" or \"convert\"", [](plist::Dictionary& d) { d.set("onWrite", "forget"); }},
      {"alsoListed must hold text",
       [](plist::Dictionary& d) { d.set("alsoListed", list({plist::Value::integer(2)})); }},
      {"onWriteVisibleAfterReads must not be negative",
       [](plist::Dictionary& d) { d.set("onWriteVisibleAfterReads", plist::Value::integer(-1)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Built anew for each case, so that one spoiled key does not carry over into the next.
    plist::Value root = ScenarioBuilder().build();
    c.spoil(*root.asDictionary());
    try {
      parseScenario(root);
      // Reached only when parseScenario returns normally. An exception of another type is not
      // caught here and fails the test as well.
      ADD_FAILURE() << "accepted";
    } catch (const ScenarioError& e) {
      // Compares the characters, not the pointers, so rewording a message in the parser means
      // changing it here too.
      EXPECT_STREQ(e.what(), c.expected);
    }
  }
}

// Comparing the optional directly with the word also fails when the lookup returns nothing, so no
// separate check for a value is needed.
TEST(Scenario, LockdownErrorWordsCoverTheCodesTheReadMaps) {
  for (auto [code, word] :
       {std::pair{-17, "PasswordProtected"}, std::pair{-35, "EscrowLocked"}, std::pair{-18, "UserDeniedPairing"},
        std::pair{-19, "PairingDialogResponsePending"}, std::pair{-21, "InvalidHostID"}})
    EXPECT_EQ(lockdownErrorWord(code), word);
  // Codes the library makes itself, never from a word.
  EXPECT_EQ(lockdownErrorWord(-3), std::nullopt);
  // No table row has -7, so the call must throw instead of recording a fault with an empty error
  // word.
  EXPECT_THROW(ScenarioBuilder().lockdownError("StartSession", -7), std::invalid_argument);
}

}  // namespace
}  // namespace tessaloom::testing::device_emulator
