/*
 * Sends complete apply requests through baseline_request_values and compares the refusal sentence,
 * or the acceptance, with the expected one. Most cases start from a canonical request that is
 * accepted, change its profile, modern payload, metrics or inventory, and rebuild it, so the
 * change explains the result. Where two faults are planted together, the sentence shows which
 * check runs first. The rule that admits a set of operations is also tested directly, without a
 * request.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DeviceBridge/gridcommit/authored/authored_target_scope.h"
#include "DeviceBridge/gridcommit/entry/modern_payload.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/request_baseline.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "test-support/AuthoredTargetFixtures.h"
#include "test-support/InventoryFixtures.h"
#include "test-support/ReadEnvelopeFixtures.h"

namespace tessaloom::gridcommit::detail {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;
using testing::ApplyRequestParts;
using testing::serialised;
using tests::errorOf;

// Each request is read against this one device, so a device mismatch does not mask the refusal a
// case looks for.
const testing::ApplyRequestDevice DEVICE = testing::simulatedPhoneDevice();

// The values returned on success are dropped here; only the raised sentence, or "(accepted)", is
// kept. The flag is on by default because with it off a well-formed profile is refused before the
// later checks are reached.
std::string refusalOf(const Dictionary& request, bool flag = true) {
  return errorOf(
      [&] { baseline_request_values(Value(request), DEVICE.identifier, DEVICE.model, DEVICE.osVersion, flag); });
}

Value names(std::vector<std::string> list) {
  Array array;
  for (std::string& name : list) array.push_back(Value(std::move(name)));
  return Value(std::move(array));
}

NameSet nameSet(std::vector<std::string> list) { return NameSet(list.begin(), list.end()); }

// Replaces the key, or adds it when the profile does not have it, which is how a case introduces a
// key the schema does not allow.
Dictionary profileWith(const std::string& key, const Value& value) {
  Dictionary profile = testing::authoredTargetProfile();
  profile.set(key, value);
  return profile;
}

Dictionary profileWithout(const std::string& key) {
  return testing::withoutKey(testing::authoredTargetProfile(), std::string_view(key));
}

// An empty optional removes the key, so one table can hold both wrong values and absent ones.
Dictionary metricsWith(const std::string& key, const std::optional<Value>& value) {
  Dictionary metrics = *testing::applyMetrics().asDictionary();
  if (value) {
    metrics.set(key, *value);
  } else {
    metrics = testing::withoutKey(metrics, std::string_view(key));
  }
  return metrics;
}

Dictionary modernWithout(const std::string& key) {
  return testing::withoutKey(testing::authoredModernPayload(), std::string_view(key));
}

// An operation set is admitted in one of three ways. Dock, page, widget, Library, folder order and
// existing folder operations suffice alone. Folder membership and folder creation or removal
// suffice only together. App placement, order and cross-page moves need the Library preserved. A
// folder name adds nothing: with crossPageAppMove the result still depends on preservation, and
// alone it is refused even with it.
TEST(AuthoredTargetScope, AdmitsOnlyTheOrdinaryOperationSets) {
  struct Case {
    std::vector<std::string> operations;
    bool preservesLibrary;
    bool admitted;
  };
  // The last case has no operations and is refused although the Library is preserved, so
  // preservation cannot admit a set by itself.
  const std::vector<Case> cases = {
      {{"folderName"}, false, false},
      {{"folderName"}, true, false},
      {{"folderMembership"}, false, false},
      {{"folderCreationOrRemoval"}, false, false},
      {{"folderMembership", "folderCreationOrRemoval"}, false, true},
      {{"appPlacement"}, false, false},
      {{"appPlacement"}, true, true},
      {{"withinPageAppOrder"}, true, true},
      {{"crossPageAppMove", "folderName"}, true, true},
      {{"crossPageAppMove", "folderName"}, false, false},
      {{"appLibraryMembership"}, false, true},
      {{"dockOrder"}, false, true},
      {{"dockMembership"}, false, true},
      {{"folderChildOrder"}, false, true},
      {{"pageTopology"}, false, true},
      {{"widgetPlacement"}, false, true},
      {{"existingFolderPlacement"}, false, true},
      {{}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.operations) + (c.preservesLibrary ? " preserving" : ""));
    EXPECT_EQ(ordinary_authored_target_scope(nameSet(c.operations), c.preservesLibrary), c.admitted);
  }
}

TEST(AuthoredTargetScope, AdmitsTheCanonicalTargetOnlyWithTheFlag) {
  const Dictionary request = testing::makeAuthoredTargetRequest();
  EXPECT_EQ(refusalOf(request), "(accepted)");
  // The request is the one just accepted, so the flag alone makes the difference.
  EXPECT_EQ(refusalOf(request, false), AUTHORED_TARGET_NO_ADMISSION_MESSAGE);

  const Dictionary baseline =
      baseline_request_values(Value(request), DEVICE.identifier, DEVICE.model, DEVICE.osVersion, true);
  // Acceptance is not enough. The returned values must also carry the modern payload and the
  // expected order that the request was built from.
  EXPECT_TRUE(common::typed_equal(*baseline.find("modern"), Value(testing::authoredModernPayload())));
  EXPECT_TRUE(common::typed_equal(*baseline.find("expectedReturnedOrder"), testing::authoredExpectedState()));
}

// The path's own checks, in their order, each with the sentence it raises.
TEST(AuthoredTargetScope, RefusesProfilesOutsideTheScopeInOrder) {
  const ApplyRequestParts parts = testing::authoredTargetParts();
  // Takes any Value as the profile, because the first case passes a list that wraps a valid
  // profile.
  auto request = [&](const Value& profile) { return testing::makeAuthoredTargetRequest(parts, profile); };
  struct Case {
    const char* name;
    Dictionary request;
    bool flag;
    std::string message;
  };
  // The order is schema, then operations, then the flag. Two cases turn the flag off and still
  // expect the earlier sentence, so moving the flag check forward would break them. The operations
  // must be a list of known names without repeats and with at least one entry. The last three
  // cases have the flag on, yet get the same sentence as a request with the flag off, because
  // their operation sets are outside the scope.
  const std::vector<Case> cases = {
      {"a list", request(Value(Array{Value(testing::authoredTargetProfile())})), true, AUTHORED_TARGET_SCHEMA_MESSAGE},
      {"page UUID bindings", request(Value(profileWith("pageUUIDBindings", Value(Array{})))), true,
       AUTHORED_TARGET_SCHEMA_MESSAGE},
      {"no draft page IDs", request(Value(profileWithout("draftPageIDs"))), true, AUTHORED_TARGET_SCHEMA_MESSAGE},
      {"schema before the flag", request(Value(profileWithout("operations"))), false, AUTHORED_TARGET_SCHEMA_MESSAGE},
      {"operations twice", request(Value(profileWith("operations", names({"dockOrder", "dockOrder"})))), true,
       AUTHORED_TARGET_OPERATIONS_MESSAGE},
      {"unknown operation", request(Value(profileWith("operations", names({"inventoryAppAddition"})))), true,
       AUTHORED_TARGET_OPERATIONS_MESSAGE},
      {"integer operation", request(Value(profileWith("operations", Value(Array{Value::integer(1)})))), true,
       AUTHORED_TARGET_OPERATIONS_MESSAGE},
      {"no operation", request(Value(profileWith("operations", Value(Array{})))), true,
       AUTHORED_TARGET_OPERATIONS_MESSAGE},
      {"operations not a list", request(Value(profileWith("operations", Value("dockOrder")))), true,
       AUTHORED_TARGET_OPERATIONS_MESSAGE},
      {"operations before the flag", request(Value(profileWith("operations", Value(Array{})))), false,
       AUTHORED_TARGET_OPERATIONS_MESSAGE},
      {"folder name only", request(Value(profileWith("operations", names({"folderName"})))), true,
       AUTHORED_TARGET_NO_ADMISSION_MESSAGE},
      {"folder membership only", request(Value(profileWith("operations", names({"folderMembership"})))), true,
       AUTHORED_TARGET_NO_ADMISSION_MESSAGE},
      {"folder creation only", request(Value(profileWith("operations", names({"folderCreationOrRemoval"})))), true,
       AUTHORED_TARGET_NO_ADMISSION_MESSAGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusalOf(c.request, c.flag), c.message);
  }
}

// App operations alone need the Library kept: an "ignored" entry that is true by value.
TEST(AuthoredTargetScope, AppOperationsNeedLibraryPreservation) {
  // Placement of apps is admitted only while the Library is preserved, so with this single
  // operation the "ignored" entry decides the scope.
  const Dictionary profile = profileWith("operations", names({"appPlacement"}));
  struct Case {
    const char* name;
    std::optional<Value> ignored;
    bool stopsAtStructuralOperation;
  };
  // An absent key, an empty list, false and 0 all count as no preservation. Only the list with an
  // entry gets past this point.
  const std::vector<Case> cases = {
      {"absent", std::nullopt, true},
      {"empty", Value(Array{}), true},
      {"false", Value(false), true},
      {"zero", Value::integer(0), true},
      {"a listed app", Value(Array{Value(testing::AUTHORED_LIBRARY_APP)}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyRequestParts parts = testing::authoredTargetParts();
    // The key is removed first, so the "absent" case really has no entry instead of keeping the
    // fixture's own.
    Dictionary modern = modernWithout("ignored");
    if (c.ignored) modern.set("ignored", *c.ignored);
    parts.modern = Value(modern);
    const std::string message = refusalOf(testing::makeAuthoredTargetRequest(parts, Value(profile)));
    if (c.stopsAtStructuralOperation) {
      EXPECT_EQ(message, AUTHORED_TARGET_NO_STRUCTURAL_OPERATION_MESSAGE);
    } else {
      // Admitted by the scope: a later check decides.
      EXPECT_NE(message, AUTHORED_TARGET_NO_STRUCTURAL_OPERATION_MESSAGE);
      EXPECT_NE(message, AUTHORED_TARGET_NO_ADMISSION_MESSAGE);
      // Passing the scope must not admit the request: the profile names only app placement, while
      // the target is still the canonical one.
      EXPECT_NE(message, "(accepted)");
    }
  }
  // The unchanged payload passes the scope above, so with the flag off it is the flag that refuses
  // it.
  EXPECT_EQ(refusalOf(testing::makeAuthoredTargetRequest(testing::authoredTargetParts(), Value(profile)), false),
            AUTHORED_TARGET_NO_ADMISSION_MESSAGE);
}

// A modern payload that is not a dictionary is refused with the payload's own shape
// sentence when the path reads its "ignored" entry, never as an internal failure.
TEST(AuthoredTargetScope, RefusesAModernPayloadThatIsNoDictionary) {
  // A list, a string and an integer each have no keys to look up, so the shape must be checked
  // before "ignored" is read.
  for (const Value& modern : {Value(Array{}), Value("payload"), Value::integer(1)}) {
    ApplyRequestParts parts = testing::authoredTargetParts();
    parts.modern = modern;
    EXPECT_EQ(refusalOf(testing::makeAuthoredTargetRequest(parts)), MODERN_ARCHIVE_SHAPE_MESSAGE);
  }
}

TEST(AuthoredTargetScope, RequiresTheReportedGridAndDockCapacity) {
  struct Case {
    const char* name;
    Dictionary metrics;
    std::string message;
  };
  Array longDock = *testing::authoredExpectedState().asArray()->front().asArray();
  // Rows and columns must be the integers 6 and 4; 6.0, 4.0 and true are refused. The Dock
  // capacity must be a positive integer no smaller than the expected Dock, which holds four items:
  // 3 is refused and 4 is accepted.
  const std::vector<Case> cases = {
      {"rows as a real", metricsWith("homeScreenIconRows", Value::real(6.0)), AUTHORED_TARGET_GRID_MESSAGE},
      {"rows as true", metricsWith("homeScreenIconRows", Value(true)), AUTHORED_TARGET_GRID_MESSAGE},
      {"rows absent", metricsWith("homeScreenIconRows", std::nullopt), AUTHORED_TARGET_GRID_MESSAGE},
      {"five rows", metricsWith("homeScreenIconRows", Value::integer(5)), AUTHORED_TARGET_GRID_MESSAGE},
      {"columns as a real", metricsWith("homeScreenIconColumns", Value::real(4.0)), AUTHORED_TARGET_GRID_MESSAGE},
      {"five columns", metricsWith("homeScreenIconColumns", Value::integer(5)), AUTHORED_TARGET_GRID_MESSAGE},
      {"Dock capacity 0", metricsWith("homeScreenIconDockMaxCount", Value::integer(0)), AUTHORED_TARGET_GRID_MESSAGE},
      {"Dock capacity true", metricsWith("homeScreenIconDockMaxCount", Value(true)), AUTHORED_TARGET_GRID_MESSAGE},
      {"Dock capacity absent", metricsWith("homeScreenIconDockMaxCount", std::nullopt), AUTHORED_TARGET_GRID_MESSAGE},
      {"Dock over capacity", metricsWith("homeScreenIconDockMaxCount", Value::integer(3)),
       AUTHORED_TARGET_GRID_MESSAGE},
      {"page limit before the grid",
       [] {
         // Both the rows and the page limit are wrong here. The page limit sentence must win,
         // which fixes that check ahead of the grid check.
         Dictionary metrics = metricsWith("homeScreenIconRows", Value(true));
         metrics.set("homeScreenIconMaxPages", Value::integer(1));
         return metrics;
       }(),
       PAGE_LIMIT_EXCEEDED_MESSAGE},
      {"Dock at capacity", metricsWith("homeScreenIconDockMaxCount", Value::integer(4)), "(accepted)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyRequestParts parts = testing::authoredTargetParts();
    parts.metrics = Value(c.metrics);
    EXPECT_EQ(refusalOf(testing::makeAuthoredTargetRequest(parts)), c.message);
  }

  // A Dock capacity of 0 is refused even with an empty expected Dock.
  ApplyRequestParts parts = testing::authoredTargetParts();
  // The first list of the expected state is the Dock. With it empty, a bare comparison of 0 items
  // with a capacity of 0 would pass, so the capacity has to be checked on its own.
  Array expected = *parts.expected.asArray();
  expected.front() = Value(Array{});
  parts.expected = Value(expected);
  parts.metrics = Value(metricsWith("homeScreenIconDockMaxCount", Value::integer(0)));
  EXPECT_EQ(refusalOf(testing::makeAuthoredTargetRequest(parts)), AUTHORED_TARGET_GRID_MESSAGE);
}

// An installed app already off the baseline Home Screen passes the Library gate when the
// request carries the profile, and must then be listed in "ignored" with the app the
// target moves to the Library.
TEST(AuthoredTargetScope, HomeAbsentAppsPassTheGateAndMustStayIgnored) {
  // The added app is in the inventory but on no Home Screen page. Nothing else changes at first,
  // so the "ignored" list lacks it and the request fails at conservation, which lies after the
  // Library gate.
  ApplyRequestParts parts = testing::authoredTargetParts();
  Array inventory = *parts.inventory.asArray();
  inventory.push_back(Value(testing::makeInventoryRecord("com.example.archive", "Archive")));
  parts.inventory = Value(inventory);
  EXPECT_EQ(refusalOf(testing::makeAuthoredTargetRequest(parts)),
            "The ignored app representations do not conserve the source.");

  Dictionary modern = testing::authoredModernPayload();
  modern.set("ignored", names({"com.example.archive", testing::AUTHORED_LIBRARY_APP}));
  parts.modern = Value(modern);
  EXPECT_EQ(refusalOf(testing::makeAuthoredTargetRequest(parts)), "(accepted)");
  // The same parts without the profile stop at the gate, even though "ignored" now lists both
  // apps. The allowance comes with the profile, not with the list.
  EXPECT_EQ(refusalOf(testing::makeApplyRequest(parts)), LIBRARY_PRESERVATION_MESSAGE);
}

// The captured Home icon state is optional in the schema; the canonical target moves an
// app to the Library, so Library preservation then needs it.
TEST(AuthoredTargetScope, CapturedHomeStateIsOptionalInTheSchema) {
  const ApplyRequestParts parts = testing::authoredTargetParts();
  // A missing key does not raise the schema sentence. The refusal comes later, when the payload is
  // needed, and a value that is not data ends in the same sentence.
  EXPECT_EQ(refusalOf(testing::makeAuthoredTargetRequest(parts, Value(profileWithout("capturedHomeIconState")))),
            MISSING_PAYLOAD_MESSAGE);
  EXPECT_EQ(refusalOf(testing::makeAuthoredTargetRequest(
                parts, Value(profileWith("capturedHomeIconState", Value("not data"))))),
            MISSING_PAYLOAD_MESSAGE);
}

// The validators after the grid run in a fixed order: a fault in each is reported even
// when every later input is broken too.
TEST(AuthoredTargetScope, RunsTheTargetChecksInOrder) {
  const ApplyRequestParts parts = testing::authoredTargetParts();
  // Both folder binding entries are strings, so the bindings check would fail. The cases below add
  // an earlier fault and expect its sentence instead.
  Dictionary brokenLater = profileWith("sourceFolderRecordBindings", Value("bindings"));
  brokenLater.set("capturedSourceFolderRecordBindings", Value("captured"));
  // The folder locations come first.
  Dictionary locations = brokenLater;
  locations.set("fixedFolderLocations", Value("locations"));
  EXPECT_EQ(refusalOf(testing::makeAuthoredTargetRequest(parts, Value(locations))),
            "Structural target folder locations are malformed.");
  // Then Library preservation, before the bindings.
  EXPECT_EQ(refusalOf(testing::makeAuthoredTargetRequest(
                parts, Value(profileWith("sourceFolderRecordBindings", Value("bindings"))))),
            "Authored source folder bindings are malformed.");
  // The fault is now in the modern payload while both binding entries stay broken. Getting the
  // sentence about ignored apps shows that Library preservation runs before the bindings.
  ApplyRequestParts unordered = parts;
  Dictionary modern = testing::authoredModernPayload();
  modern.set("ignored", Value(Array{Value("com.example.zz"), Value(testing::AUTHORED_LIBRARY_APP)}));
  unordered.modern = Value(modern);
  EXPECT_EQ(refusalOf(testing::makeAuthoredTargetRequest(unordered, Value(brokenLater))),
            "The ignored app representations are invalid.");
  // Baseline page IDs of the wrong kind are refused where the added pages are first read.
  const Array pageIds = *testing::authoredTargetProfile().find("baselinePageIDs")->asArray();
  // Covers a boolean, a number, a single ID outside a list, and a list whose first ID is wrapped
  // in another list.
  for (const Value& wrong :
       {Value(false), Value::integer(91), pageIds[0], Value(Array{Value(Array{pageIds[0]}), pageIds[1]})}) {
    EXPECT_EQ(refusalOf(testing::makeAuthoredTargetRequest(parts, Value(profileWith("baselinePageIDs", wrong)))),
              "The baseline page identities are invalid.");
  }
}

// Every page's pins must be computed for the reported grid. A page detail read without
// its grid keys, or not a dictionary at all, is an ApplyBridgeError like any refusal.
TEST(AuthoredTargetScope, PagePinsFollowTheReportedGrid) {
  const std::string firstPage = testing::applyPageUUID(0);
  // Each level is a copy, so the changed detail has to be written back into the metadata and the
  // metadata into the payload. Without those two steps the request would still carry the original
  // detail and be accepted.
  auto withDetail = [&](const std::function<void(Dictionary&)>& change) {
    Dictionary modern = testing::authoredModernPayload();
    Dictionary metadata = *modern.find("listMetadata")->asDictionary();
    Dictionary detail = *metadata.find(firstPage)->asDictionary();
    change(detail);
    metadata.set(firstPage, Value(detail));
    modern.set("listMetadata", Value(metadata));
    ApplyRequestParts parts = testing::authoredTargetParts();
    parts.modern = Value(modern);
    return refusalOf(testing::makeAuthoredTargetRequest(parts));
  };
  // The grid keys are compared by type as well as by value: 6.0 rows differ from the reported
  // integer 6.
  EXPECT_EQ(withDetail([](Dictionary& d) { d.set("fixedLocationsGridRows", Value::real(6.0)); }),
            "Structural target pins differ from the reported grid metrics.");
  EXPECT_EQ(withDetail([](Dictionary& d) { d.set("fixedLocationsGridColumns", Value::integer(3)); }),
            "Structural target pins differ from the reported grid metrics.");
  // Only acceptance is ruled out in these last two cases, so the test does not fix which sentence
  // is raised for a detail without its grid keys.
  EXPECT_NE(withDetail([](Dictionary& d) { d = testing::withoutKey(d, std::string_view("fixedLocationsGridRows")); }),
            "(accepted)");
  EXPECT_NE(withDetail([](Dictionary& d) { d = Dictionary{}; }), "(accepted)");
}

}  // namespace
}  // namespace tessaloom::gridcommit::detail
