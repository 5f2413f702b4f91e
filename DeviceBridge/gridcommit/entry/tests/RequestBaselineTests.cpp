/*
 * Exercises the checks that an apply request passes before its values are accepted as a baseline.
 * Most tests start from an accepted request built by the fixtures, change one or two fields, and
 * compare the thrown sentence with the expected constant. Requests with two faults reveal the
 * order of the checks, since the sentence returned belongs to whichever check runs first. That
 * order is key set, consent fields, device, payload decoding, state shapes, blank pages, metrics,
 * inventory, the library gate, and then a single profile. The page limit is also tested directly
 * through its own function.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/dock/dock_exchange.h"
#include "DeviceBridge/gridcommit/dock/dock_order.h"
#include "DeviceBridge/gridcommit/dock/dock_transfer.h"
#include "DeviceBridge/gridcommit/entry/device_observation.h"
#include "DeviceBridge/gridcommit/entry/modern_payload.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/request_baseline.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/folders/folder_intake.h"
#include "DeviceBridge/gridcommit/folders/folder_name.h"
#include "DeviceBridge/gridcommit/folders/folder_removal.h"
#include "DeviceBridge/gridcommit/folders/folder_removal_general.h"
#include "DeviceBridge/gridcommit/state/app_identities.h"
#include "DeviceBridge/gridcommit/state/inventory_checks.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridscribe/home_state_basics.h"
#include "test-support/ApplyRequestFixtures.h"
#include "test-support/InventoryFixtures.h"
#include "test-support/ReadEnvelopeFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridcommit::detail {
namespace {

using tests::errorOf;

using plist::Array;
using plist::Dictionary;
using plist::Value;
using testing::applyAppRecord;
using testing::ApplyRequestParts;
using testing::makeApplyRequest;
using testing::serialised;

// The device that the checks treat as connected. The fixture request is accepted against it, so a
// mismatch needs a change on one side only: either the request's device dictionary or the values
// passed to the call.
const testing::ApplyRequestDevice DEVICE = testing::simulatedPhoneDevice();

// The flag defaults to false, which keeps the library gate out of tests that are not about it.
Dictionary baselineOf(const Value& request, bool authoredTargetFlag = false) {
  return baseline_request_values(request, DEVICE.identifier, DEVICE.model, DEVICE.osVersion, authoredTargetFlag);
}

// Drops the returned baseline and keeps only the outcome as text: the error's sentence, or
// "(accepted)" when nothing was thrown, as the case tables below rely on.
std::string refusalOf(const Dictionary& request, bool authoredTargetFlag = false) {
  return errorOf([&] { baselineOf(Value(request), authoredTargetFlag); });
}

// Takes the dictionary by value, so the caller's request stays intact and calls can be nested to
// plant two faults in one request. An existing key is overwritten and a new one is added.
Dictionary with(Dictionary dictionary, const std::string& key, const Value& value) {
  dictionary.set(key, value);
  return dictionary;
}

// Non-empty data that does not decode. It gets past the test for a missing payload, which empty
// data fails, and is refused as an invalid payload instead.
Value junkData() { return Value(plist::Data{'n', 'o', 't', ' ', 'a', ' ', 'p', 'l', 'i', 's', 't'}); }

// A Home state in list form: the Dock, then one array per Home page.
Value state(std::vector<Value> lists) { return Value(Array(lists.begin(), lists.end())); }

// The name also forms the identifier, so app("Maps") is com.example.Maps and different names give
// different apps.
Value app(const std::string& name) { return applyAppRecord("com.example." + name, name); }

TEST(RequestBaseline, AcceptsTheAppOnlyRequestAndKeepsTheRawPayloads) {
  const ApplyRequestParts parts;
  const Dictionary request = makeApplyRequest(parts);
  const Dictionary baseline = baselineOf(Value(request));

  // Comparing vectors pins the order of the keys in the result as well as which keys are present.
  std::vector<std::string> keys;
  for (const auto& [key, value] : baseline) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"device", "baselineIconState", "baselineIconStateRaw", "metrics", "installedApps",
                                      "modern", "modernRaw", "expectedReturnedOrder", "allowLegacyAppIconDates"}));
  EXPECT_TRUE(common::typed_equal(*baseline.find("device"), *request.find("device")));
  EXPECT_TRUE(common::typed_equal(*baseline.find("baselineIconState"), parts.baseline));
  // The raw entry must equal the serialised payload from the request, while the entry without the
  // suffix holds the decoded value. The modern payload is kept in both forms too; the expected
  // order is kept only decoded.
  EXPECT_TRUE(common::typed_equal(*baseline.find("baselineIconStateRaw"), *request.find("baselineIconState")));
  EXPECT_TRUE(common::typed_equal(*baseline.find("metrics"), parts.metrics));
  EXPECT_TRUE(common::typed_equal(*baseline.find("installedApps"), parts.inventory));
  EXPECT_TRUE(common::typed_equal(*baseline.find("modern"), parts.modern));
  EXPECT_TRUE(common::typed_equal(*baseline.find("modernRaw"), *request.find("modernIconState")));
  EXPECT_TRUE(common::typed_equal(*baseline.find("expectedReturnedOrder"), parts.expected));
  EXPECT_TRUE(common::typed_equal(*baseline.find("allowLegacyAppIconDates"), Value(true)));
}

// The modern payload decides whether icon dates may differ: plain app records lose their
// dates in the modern form, an app dictionary keeps them.
TEST(RequestBaseline, IconDatesInTheModernPayloadForbidLegacyDates) {
  Dictionary datedApp = *app("Dated").asDictionary();
  // The iconType entry is what separates the two records: with it the record counts as an app
  // dictionary and keeps its date in the modern form, without it the record is a plain app.
  datedApp.set("iconType", Value("app"));
  datedApp.set("iconModDate", Value::date(786'000'000.0));
  Dictionary datedPlainApp = *app("Plain").asDictionary();
  datedPlainApp.set("iconModDate", Value::date(786'000'000.0));

  struct Case {
    const char* name;
    Value record;
    bool allowLegacyDates;
  };
  for (const Case& c :
       {Case{"app dictionary", Value(datedApp), false}, Case{"plain app", Value(datedPlainApp), true}}) {
    SCOPED_TRACE(c.name);
    ApplyRequestParts parts;
    Array baselineLists = *parts.baseline.asArray();
    Array expectedLists = *parts.expected.asArray();
    Array dock = *baselineLists[0].asArray();
    // Swapping out the last Dock app keeps the Dock the same length. The displaced app may stay in
    // the inventory, because the library gate is off while the flag is false.
    dock.back() = c.record;
    // Baseline and expected state get the same Dock, since the app-only check refuses a request
    // that changes it.
    baselineLists[0] = Value(dock);
    expectedLists[0] = Value(dock);
    parts.baseline = Value(baselineLists);
    parts.expected = Value(expectedLists);
    // The modern payload has to be rebuilt after the expected state changes, or its lists would no
    // longer match and the request would be refused before the date flag could be examined.
    parts.modern = Value(testing::makeModernPayload(parts.expected));
    Array inventory = *parts.inventory.asArray();
    // Lists the new Dock app as installed, using the identifier read back from the record itself.
    inventory.push_back(
        Value(testing::makeInventoryRecord(*c.record.asDictionary()->find("displayIdentifier")->asString())));
    parts.inventory = Value(inventory);

    const Dictionary baseline = baselineOf(Value(makeApplyRequest(parts)));
    EXPECT_TRUE(common::typed_equal(*baseline.find("allowLegacyAppIconDates"), Value(c.allowLegacyDates)));
  }
}

TEST(RequestBaseline, RefusesKeySetsOutsideTheSchema) {
  const Dictionary request = makeApplyRequest();
  struct Case {
    const char* name;
    Value request;
  };
  // A profile key is optional, but two of them together are refused, and a profile key does not
  // open the door to other unknown keys. The request must be a dictionary, so the list that merely
  // contains an acceptable request fails as well.
  const std::vector<Case> cases = {
      {"not a dictionary", Value(Array{Value(request)})},
      {"two profile keys",
       Value(with(with(request, "dockOrderApply", Value(Dictionary{})), "folderNameApply", Value(Dictionary{})))},
      {"missing metrics", Value(testing::withoutKey(request, std::string_view("metrics")))},
      {"extra key", Value(with(request, "note", Value("extra")))},
      {"extra key beside a profile",
       Value(with(with(request, "dockOrderApply", Value(Dictionary{})), "note", Value("extra")))},
      {"read request", Value(Dictionary{{"schemaVersion", Value::integer(1)}, {"action", Value("read")}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls errorOf directly because refusalOf takes a Dictionary and one of these requests is a
    // list.
    EXPECT_EQ(errorOf([&] { baselineOf(c.request); }), REQUEST_SCHEMA_MESSAGE);
  }
}

TEST(RequestBaseline, RefusesConsentFieldsOfTheWrongKindOrValue) {
  struct Case {
    const char* key;
    Value value;
  };
  // The kind must match as well as the value: true, 1.0 and "1" do not pass for the integer 1, the
  // integer 1 does not pass for true, and the bytes of "apply" do not pass for the string.
  const std::vector<Case> cases = {
      {"schemaVersion", Value(true)},
      {"schemaVersion", Value::real(1.0)},
      {"schemaVersion", Value("1")},
      {"schemaVersion", Value::integer(2)},
      {"action", Value("read")},
      {"action", Value(plist::Data{'a', 'p', 'p', 'l', 'y'})},
      {"confirmWrite", Value::integer(1)},
      {"confirmWrite", Value(false)},
      {"acceptRecoveryLimitations", Value("true")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The key is already in the request, so only its value changes and the key-set check still
    // passes.
    EXPECT_EQ(refusalOf(with(makeApplyRequest(), c.key, c.value)), CONSENT_FIELDS_MESSAGE);
  }
}

// Consent before the device, the device before the payloads, and a broken device's own
// sentence.
TEST(RequestBaseline, ChecksTheDeviceAfterConsentAndBeforeThePayloads) {
  const Dictionary request = makeApplyRequest();
  Dictionary otherDevice = testing::applyDeviceDictionary(DEVICE);
  otherDevice.set("model", Value("iPhone99,9"));

  // Both the device and the consent are wrong here, and the consent sentence wins.
  EXPECT_EQ(refusalOf(with(with(request, "device", Value(otherDevice)), "confirmWrite", Value(false))),
            CONSENT_FIELDS_MESSAGE);
  // The metrics would fail to decode, but the device mismatch is reported first.
  EXPECT_EQ(refusalOf(with(with(request, "device", Value(otherDevice)), "metrics", junkData())),
            DEVICE_MODEL_DIFFERS_MESSAGE);
  EXPECT_EQ(refusalOf(with(request, "device", Value("phone"))), DEVICE_SHAPE_MESSAGE);
  // Changes the connected identifier rather than the request, which the helper cannot do because
  // it passes DEVICE each time.
  EXPECT_EQ(errorOf([&] {
              baseline_request_values(Value(request), "00008110-000A1B2C3D4E5F61", DEVICE.model, DEVICE.osVersion);
            }),
            DEVICE_UDID_DIFFERS_MESSAGE);
}

// The five payloads are decoded in a fixed order: a broken payload is reported even when
// every later one is missing too.
TEST(RequestBaseline, DecodesThePayloadsInOrder) {
  const std::vector<std::string> order = {"baselineIconState", "metrics", "installedApps", "modernIconState",
                                          "expectedReturnedOrder"};
  for (size_t broken = 0; broken < order.size(); ++broken) {
    SCOPED_TRACE(order[broken]);
    Dictionary request = makeApplyRequest();
    // A payload of the wrong kind and an empty one are both reported as missing. Both calls work
    // on copies, so the request is still whole when it is altered below.
    EXPECT_EQ(refusalOf(with(request, order[broken], Value("not data"))), MISSING_PAYLOAD_MESSAGE);
    EXPECT_EQ(refusalOf(with(request, order[broken], Value(plist::Data{}))), MISSING_PAYLOAD_MESSAGE);
    request.set(order[broken], junkData());
    // Empties the payloads after the broken one. With metrics broken, for example, the three that
    // follow are empty and would give the missing sentence if any were decoded earlier; the
    // invalid sentence shows that metrics came first. For the last payload the loop does nothing.
    for (size_t later = broken + 1; later < order.size(); ++later) request.set(order[later], Value(plist::Data{}));
    EXPECT_EQ(refusalOf(request), INVALID_PAYLOAD_MESSAGE);
  }
}

TEST(RequestBaseline, RefusesStatesAndMetricsOfTheWrongShapeInOrder) {
  const Dictionary request = makeApplyRequest();
  const Value dock(Array{app("Phone")});
  // A page holding nothing but false entries counts as blank, as does an empty list in a later
  // case.
  const Value blankPage(Array{Value(false), Value(false)});
  const Value metricsArray(Array{Value::integer(15)});
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Value>> changes;
    std::string message;
  };
  // A state needs the Dock and at least one Home page, so a state of one list has the wrong shape.
  // Rows with two changes fix the order: shapes of both states first, then blank expected pages,
  // then the metrics kind, then the inventory. A blank page beside a metrics list therefore
  // reports the blank page.
  const std::vector<Case> cases = {
      {"baseline of one list", {{"baselineIconState", serialised(state({dock}))}}, STATE_SHAPE_MESSAGE},
      {"expected a dictionary", {{"expectedReturnedOrder", serialised(Value(Dictionary{}))}}, STATE_SHAPE_MESSAGE},
      {"expected without a Home page", {{"expectedReturnedOrder", serialised(state({dock}))}}, STATE_SHAPE_MESSAGE},
      {"expected page not a list",
       {{"expectedReturnedOrder", serialised(state({dock, Value("page")}))}},
       STATE_SHAPE_MESSAGE},
      {"shape before the blank page",
       {{"baselineIconState", serialised(Value(false))},
        {"expectedReturnedOrder", serialised(state({dock, blankPage}))}},
       STATE_SHAPE_MESSAGE},
      {"blank expected page before the metrics kind",
       {{"expectedReturnedOrder", serialised(state({dock, Value(Array{app("Maps")}), blankPage}))},
        {"metrics", serialised(metricsArray)}},
       gridscribe::BLANK_HOME_PAGE_MESSAGE},
      {"empty expected page",
       {{"expectedReturnedOrder", serialised(state({dock, Value(Array{})}))}},
       gridscribe::BLANK_HOME_PAGE_MESSAGE},
      {"metrics not a dictionary", {{"metrics", serialised(metricsArray)}}, METRICS_SHAPE_MESSAGE},
      {"metrics before the inventory",
       {{"metrics", serialised(metricsArray)}, {"installedApps", serialised(Value(Dictionary{}))}},
       METRICS_SHAPE_MESSAGE},
      {"inventory not a list", {{"installedApps", serialised(Value(Dictionary{}))}}, INVENTORY_BOUNDS_MESSAGE},
      {"inventory record without identifier",
       {{"installedApps", serialised(Value(Array{Value(Dictionary{{"CFBundleDisplayName", Value("Maps")}})}))}},
       INVENTORY_INVALID_IDENTIFIER_MESSAGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dictionary changed = request;
    for (const auto& [key, value] : c.changes) changed.set(key, value);
    EXPECT_EQ(refusalOf(changed), c.message);
  }
  // The rows above compare against the constant, so its actual wording is pinned separately here.
  EXPECT_STREQ(gridscribe::BLANK_HOME_PAGE_MESSAGE,
               "Populate or explicitly delete every blank Home Screen page before Apply.");
}

// Each narrow profile key goes, after the common checks, to its own validator with the
// profile value as it stands (a list or an integer is refused by that validator's schema
// check), never to the app-only check; the Dock-order, Dock-exchange and folder-name
// profiles check the page limit first.
TEST(RequestBaseline, RoutesEveryNarrowProfileToItsValidator) {
  const Dictionary request = makeApplyRequest();
  // A request whose Dock shrinks to one app. The assertion proves that the app-only check refuses
  // it, so when the same request with a profile key yields that profile's schema sentence below,
  // the app-only check cannot have run.
  Dictionary dockChanged = request;
  Array expected = *testing::applyExpectedState().asArray();
  expected[0] = Value(Array{app("Phone")});
  dockChanged.set("expectedReturnedOrder", serialised(Value(expected)));
  ASSERT_EQ(refusalOf(dockChanged), APP_ONLY_DOCK_MESSAGE);
  // One page more than the baseline, with no usable page limit (0).
  Dictionary addsPage = request;
  Array grown = *testing::applyExpectedState().asArray();
  grown.push_back(Value(Array{app("Extra")}));
  addsPage.set("expectedReturnedOrder", serialised(Value(grown)));
  Dictionary metrics = *testing::applyMetrics().asDictionary();
  // Zero is not a usable limit, so the extra page is refused by the page-limit check wherever that
  // check runs.
  metrics.set("homeScreenIconMaxPages", Value::integer(0));
  addsPage.set("metrics", serialised(Value(metrics)));

  struct Row {
    const char* key;
    const char* schema;
    // True where the page limit is checked before the profile's schema. For the other profiles the
    // schema sentence comes first even when a page is added.
    bool pageLimitFirst;
  };
  const std::vector<Row> rows = {
      {"dockOrderApply", DOCK_ORDER_SCHEMA_MESSAGE, true},
      {"dockExchangeApply", DOCK_EXCHANGE_SCHEMA_MESSAGE, true},
      {"dockTransferApply", DOCK_TRANSFER_SCHEMA_MESSAGE, false},
      {"folderNameApply", FOLDER_NAME_SCHEMA_MESSAGE, true},
      {"folderIntakeApply", FOLDER_INTAKE_SCHEMA_MESSAGE, false},
      {"folderRemovalApply", FOLDER_REMOVAL_SCHEMA_MESSAGE, false},
      {"folderRemovalApplyV2", FOLDER_REMOVAL_GENERAL_SCHEMA_MESSAGE, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    // An integer and a list reach the validator unconverted and get the same schema sentence as an
    // empty dictionary.
    EXPECT_EQ(refusalOf(with(request, row.key, Value::integer(7))), row.schema);
    EXPECT_EQ(refusalOf(with(request, row.key, Value(Array{Value(Dictionary{})}))), row.schema);
    EXPECT_EQ(refusalOf(with(dockChanged, row.key, Value(Dictionary{}))), row.schema);
    // Turning the flag on changes nothing here, because the fixture has no installed app missing
    // from the Home Screen and the gate lets it through.
    EXPECT_EQ(refusalOf(with(request, row.key, Value(Dictionary{})), true), row.schema);
    // An empty profile is wrong in every row, so the sentence tells which of the two faults was
    // looked at first.
    EXPECT_EQ(refusalOf(with(addsPage, row.key, Value(Dictionary{}))),
              row.pageLimitFirst ? PAGE_LIMIT_MISSING_MESSAGE : row.schema);
    // The common checks come before routing: a withdrawn consent, and below it an inventory that
    // is not a list, are reported ahead of the faulty profile.
    EXPECT_EQ(refusalOf(with(with(request, row.key, Value(Dictionary{})), "confirmWrite", Value(false))),
              CONSENT_FIELDS_MESSAGE);
    EXPECT_EQ(refusalOf(with(with(request, row.key, Value(Dictionary{})), "installedApps", serialised(Value(false)))),
              INVENTORY_BOUNDS_MESSAGE);
  }
  // Written out in full because the rows above would still pass if a constant's wording changed.
  const std::vector<std::pair<const char*, const char*>> sentences = {
      {DOCK_ORDER_SCHEMA_MESSAGE, "The Dock-order qualification has an unsupported schema."},
      {DOCK_EXCHANGE_SCHEMA_MESSAGE, "The Dock-exchange profile has an unsupported schema."},
      {DOCK_TRANSFER_SCHEMA_MESSAGE, "The direct Dock-transfer profile has an unsupported schema."},
      {FOLDER_NAME_SCHEMA_MESSAGE, "The folder-name qualification has an unsupported schema."},
      {FOLDER_INTAKE_SCHEMA_MESSAGE, "The ordinary folder-intake profile has an unsupported schema."},
      {FOLDER_REMOVAL_SCHEMA_MESSAGE, "The ordinary folder-removal profile has an unsupported schema."},
      {FOLDER_REMOVAL_GENERAL_SCHEMA_MESSAGE, "The general folder-removal profile has an unsupported schema."},
  };
  for (const auto& [constant, text] : sentences) EXPECT_STREQ(constant, text);
}

// With the authored-target flag, installed apps left off the baseline Home Screen need
// the authored-target profile: the gate runs after the inventory check and before any
// profile, for every request.
TEST(RequestBaseline, LibraryGateRunsOnlyWithTheAuthoredTargetFlag) {
  // Adds installed apps without placing them in the baseline or expected state, so the added
  // records are absent from the Home Screen.
  auto withInventory = [](std::vector<Dictionary> extra) {
    ApplyRequestParts parts;
    Array inventory = *parts.inventory.asArray();
    for (Dictionary& record : extra) inventory.push_back(Value(std::move(record)));
    parts.inventory = Value(inventory);
    return makeApplyRequest(parts);
  };
  const Dictionary libraryApp = testing::makeInventoryRecord("com.example.library", "Library");
  const Dictionary homeAbsent = withInventory({libraryApp});
  struct Case {
    const char* name;
    Dictionary request;
    bool flag;
    std::string message;
  };
  // The same Home-absent app is accepted without the flag and refused with it. Hidden records do
  // not trigger the gate, whether marked by IsHidden, by the "Hidden" tag, or by being the system
  // record used here. A record without IsAppClip cannot be classified and gets a sentence of its
  // own. The rows with a second fault place the gate after metrics and inventory but before a
  // profile.
  const std::vector<Case> cases = {
      {"every app on the Home Screen", makeApplyRequest(), true, "(accepted)"},
      {"Home-absent app without the flag", homeAbsent, false, "(accepted)"},
      {"Home-absent app with the flag", homeAbsent, true, LIBRARY_PRESERVATION_MESSAGE},
      {"Home-absent app before a narrow profile", with(homeAbsent, "dockOrderApply", Value(Dictionary{})), true,
       LIBRARY_PRESERVATION_MESSAGE},
      {"inventory before the gate", with(homeAbsent, "installedApps", serialised(Value(false))), true,
       INVENTORY_BOUNDS_MESSAGE},
      {"metrics before the gate", with(homeAbsent, "metrics", serialised(Value(Array{}))), true, METRICS_SHAPE_MESSAGE},
      {"hidden app", withInventory({testing::withKey(libraryApp, "IsHidden", Value(true))}), true, "(accepted)"},
      {"app tagged hidden", withInventory({testing::withKey(libraryApp, "SBAppTags", Value(Array{Value("Hidden")}))}),
       true, "(accepted)"},
      {"hidden system app",
       withInventory({testing::withKey(testing::makeInventoryRecord("com.apple.webapp", "Web"), "ApplicationType",
                                       Value("System"))}),
       true, "(accepted)"},
      {"no conservative representation", withInventory({testing::withoutKey(libraryApp, std::string("IsAppClip"))}),
       true, "A Home-absent record has no conservative app representation."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusalOf(c.request, c.flag), c.message);
  }
  EXPECT_STREQ(LIBRARY_PRESERVATION_MESSAGE, "Library preservation requires the complete authored target profile.");
}

// The app-only profile runs the app-only check, then the modern payload check.
TEST(RequestBaseline, RunsTheAppOnlyAndModernPayloadChecksInOrder) {
  ApplyRequestParts parts;
  Array modernLists = *parts.modern.asDictionary()->find("iconLists")->asArray();
  // Exchanges the first two lists. The same apps are still present, so the refusal shows that
  // their placement is compared, not just the set of apps.
  std::swap(modernLists[0], modernLists[1]);
  Dictionary modern = *parts.modern.asDictionary();
  modern.set("iconLists", Value(modernLists));
  const Value swappedModern(modern);

  parts.modern = swappedModern;
  EXPECT_EQ(refusalOf(makeApplyRequest(parts)), MODERN_APP_LISTS_DIFFER_MESSAGE);
  // A list instead of a dictionary fails on the payload's shape, before its lists can be compared.
  parts.modern = Value(Array{});
  EXPECT_EQ(refusalOf(makeApplyRequest(parts)), MODERN_ARCHIVE_SHAPE_MESSAGE);

  Array expected = *parts.expected.asArray();
  Array firstPage = *expected[1].asArray();
  // The modern payload is still the broken list from the step above. Adding a false entry among
  // the apps of the first page makes the app-only check fail too, and its sentence is the one
  // returned, so it runs before the modern check.
  firstPage.push_back(Value(false));
  expected[1] = Value(firstPage);
  parts.expected = Value(expected);
  EXPECT_EQ(refusalOf(makeApplyRequest(parts)), APP_ONLY_OPAQUE_MESSAGE);
}

TEST(RequestBaseline, RequiresAReportedLimitForMorePages) {
  const Value dock(Array{app("Phone")});
  const Value page(Array{app("Maps")});
  // Builds the Dock plus the given number of Home pages. The pages are identical copies, which is
  // enough because only their number matters to this check.
  auto pages = [&](size_t count) {
    std::vector<Value> lists{dock};
    lists.insert(lists.end(), count, page);
    return state(lists);
  };
  struct Case {
    const char* name;
    // An empty optional leaves the key out of the metrics altogether, which differs from a key
    // with an unusable value.
    std::optional<Value> limit;
    size_t baselinePages;
    size_t expectedPages;
    std::string message;
  };
  // A positive integer limit caps the expected Home pages, not counting the Dock, whatever the
  // baseline had: with a limit of 1, going from 3 pages to 2 is still refused. An absent or
  // unusable limit only forbids growth, so 3 to 2 passes and 2 to 3 does not. Zero, negative
  // numbers, booleans, reals, strings and UINT64_MAX are treated like an absent limit.
  const std::vector<Case> cases = {
      {"four pages over a limit of 3", Value::integer(3), 4, 4, PAGE_LIMIT_EXCEEDED_MESSAGE},
      {"three pages at a limit of 3", Value::integer(3), 1, 3, "(accepted)"},
      {"growth up to the limit", Value::integer(15), 2, 15, "(accepted)"},
      {"growth past the limit", Value::integer(15), 2, 16, PAGE_LIMIT_EXCEEDED_MESSAGE},
      {"fewer pages than the baseline over the limit", Value::integer(1), 3, 2, PAGE_LIMIT_EXCEEDED_MESSAGE},
      {"absent limit, one page more", std::nullopt, 2, 3, PAGE_LIMIT_MISSING_MESSAGE},
      {"absent limit, fewer pages", std::nullopt, 3, 2, "(accepted)"},
      {"absent limit, same pages", std::nullopt, 3, 3, "(accepted)"},
      {"true limit, one page more", Value(true), 2, 3, PAGE_LIMIT_MISSING_MESSAGE},
      {"true limit, fewer pages", Value(true), 3, 2, "(accepted)"},
      {"zero limit, one page more", Value::integer(0), 2, 3, PAGE_LIMIT_MISSING_MESSAGE},
      {"zero limit, fewer pages", Value::integer(0), 3, 1, "(accepted)"},
      {"negative limit, one page more", Value::integer(-4), 1, 2, PAGE_LIMIT_MISSING_MESSAGE},
      {"real limit, one page more", Value::real(15.0), 1, 2, PAGE_LIMIT_MISSING_MESSAGE},
      {"string limit, one page more", Value("15"), 1, 2, PAGE_LIMIT_MISSING_MESSAGE},
      {"limit above 64 bits, one page more", Value::unsignedInteger(UINT64_MAX), 1, 2, PAGE_LIMIT_MISSING_MESSAGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dictionary metrics{{"homeScreenIconRows", Value::integer(6)}};
    if (c.limit) metrics.set("homeScreenIconMaxPages", *c.limit);
    // Calls the check on decoded values, so no other check of the request can produce the
    // sentence.
    EXPECT_EQ(errorOf([&] { require_reported_page_limit(metrics, pages(c.baselinePages), pages(c.expectedPages)); }),
              c.message);
  }
}

}  // namespace
}  // namespace tessaloom::gridcommit::detail
