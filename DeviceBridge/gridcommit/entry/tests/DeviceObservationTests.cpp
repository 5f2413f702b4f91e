/*
 * Checks how one device read becomes evidence the worker can act on. expected_device settles which
 * phone is meant; validated_observation checks a raw read envelope against it, decodes the
 * payloads and, if given a baseline, compares with that; observations_difference names what
 * changed between two reads, and observations_equal answers yes or no. read_action joins these for
 * a plain read: it checks the command line, calls the read function once, validates the result and
 * returns the envelope with a timestamp. Where input has several faults, the tests fix which is
 * reported first, so the order of the checks is part of the behaviour.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <exception>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceBridge/common/errors.h"
#include "DeviceBridge/common/python_datetime.h"
#include "DeviceBridge/gridcommit/entry/device_observation.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/transport/transport_error.h"
#include "test-support/ReadEnvelopeFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridcommit {
namespace {

using tests::errorOf;

using common::LibraryPaths;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using testing::makeReadEnvelope;
using testing::ReadEnvelopeParts;
using testing::serialised;
using testing::withMetadata;
using testing::withoutKey;

// The identity the sample envelope reports, so a test that changes one side shows the effect of
// that difference alone. These four keys are the complete shape: a fifth or a missing one is
// refused.
Dictionary goodDevice() {
  return {{"identifier", Value(testing::READ_UDID)},
          {"model", Value(testing::READ_MODEL)},
          {"osVersion", Value(testing::READ_OS_VERSION)},
          {"osBuild", Value(testing::READ_OS_BUILD)}};
}

// Works on a copy, so the shared sample stays unchanged between table rows. A key already there
// gets the new value; a new key makes the dictionary one entry larger, which the tests of the
// exact key set use.
Dictionary with(const Dictionary& dictionary, const std::string& key, const Value& value) {
  Dictionary copy = dictionary;
  copy.set(key, value);
  return copy;
}

// The sample Home state with the icon dates of its legacy app records changed, and the
// custom widget's selection changed.
Value redatedHomeState() {
  Value state = testing::sampleReadHomeState();
  // The references below point into state, so the edits land in the value that is returned.
  Array& pages = *state.asArray();
  // Index 1 is the first Home page. The list at index 0 is not one, since a state with that list
  // alone is refused as having no Home pages.
  Array& firstPage = *pages[1].asArray();
  firstPage[0].asDictionary()->set("iconModDate", Value::date(1.0));
  // A changed selection alone is accepted against the baseline even without the date allowance.
  // When this state is refused, the dates are therefore the reason.
  firstPage[2].asDictionary()->set("userSelectedElementIdentifier", Value("city-2"));
  return state;
}

// Used in tests where a FakeRead stands in for the device, so these files are never opened; they
// only have to arrive at the read unchanged.
const LibraryPaths kLibraries{{"imobiledevice", "/usr/lib/libimobiledevice-1.0.so.6"},
                              {"usbmuxd", "/usr/lib/libusbmuxd-2.0.so.6"},
                              {"plist", "/usr/lib/libplist-2.0.so.3"}};

TEST(ExpectedDevice, ChecksShapeThenIdentityThenTheCommandLine) {
  const Dictionary device = goodDevice();
  const Value deviceValue(device);
  // The function returns a reference to the dictionary inside the given Value, not a copy, so the
  // caller must keep that Value alive while using the result.
  EXPECT_EQ(&detail::expected_device(deviceValue), deviceValue.asDictionary());

  // The texts are written out once here. The table compares with the constants and would not
  // notice a changed wording by itself.
  EXPECT_STREQ(detail::DEVICE_SHAPE_MESSAGE, "The expected device identity has an invalid shape.");
  EXPECT_STREQ(detail::DEVICE_INCOMPLETE_MESSAGE, "The expected device identity is incomplete.");
  EXPECT_STREQ(detail::DEVICE_IDENTIFIER_MESSAGE, "The expected device identifier is invalid.");
  EXPECT_STREQ(detail::DEVICE_UDID_DIFFERS_MESSAGE, "The request and command-line device identifiers differ.");
  EXPECT_STREQ(detail::DEVICE_MODEL_DIFFERS_MESSAGE, "The request and command-line device models differ.");
  EXPECT_STREQ(detail::DEVICE_OS_DIFFERS_MESSAGE, "The request and command-line OS versions differ.");
  // Well-formed, but in upper case. The format check accepts both cases, while the comparison with
  // the command line is exact, so the same digits in another case count as a different identifier.
  const std::string upper = "00008110001A2B3C4D5E6F7089ABCDEF01234567";
  const std::string other = "1111111111111111111111111111111111111111";
  struct Case {
    Value device;
    // A field left unset is not compared. That is why another well-formed identifier is accepted
    // when the command line gives none.
    detail::CommandLineIdentity commandLine;
    std::string message;
    const char* what;
  };
  // Rows with two faults fix the order. A fifth key is reported before an empty build, an
  // identifier that differs before a model that differs, and the model before the OS version.
  // Wrong types count as incomplete: an integer identifier is refused as such before its format is
  // looked at.
  const Case cases[] = {
      {deviceValue,
       {testing::READ_UDID, testing::READ_MODEL, testing::READ_OS_VERSION},
       "(accepted)",
       "all three agree"},
      {Value(with(device, "identifier", Value(upper))), {}, "(accepted)", "an upper-case identifier"},
      {Value(with(device, "identifier", Value("00008110-001A2B3C4D5E6F70"))), {}, "(accepted)", "the 8-16 form"},
      {deviceValue, {.udid = std::nullopt, .model = testing::READ_MODEL}, "(accepted)", "no identifier given"},
      {Value(with(device, "identifier", Value(other))), {}, "(accepted)", "another identifier, none given"},
      {Value(with(device, "serial", Value("x"))), {}, detail::DEVICE_SHAPE_MESSAGE, "a fifth key"},
      {Value(withoutKey(device, "osBuild")), {}, detail::DEVICE_SHAPE_MESSAGE, "a missing key"},
      {Value(Array{}), {}, detail::DEVICE_SHAPE_MESSAGE, "an array"},
      {Value(with(with(device, "serial", Value("x")), "osBuild", Value(""))),
       {},
       detail::DEVICE_SHAPE_MESSAGE,
       "a fifth key before an empty value"},
      {Value(with(device, "osBuild", Value(""))), {}, detail::DEVICE_INCOMPLETE_MESSAGE, "an empty build"},
      {Value(with(device, "model", Value::integer(1))), {}, detail::DEVICE_INCOMPLETE_MESSAGE, "an integer model"},
      {Value(with(device, "identifier", Value::integer(1))),
       {},
       detail::DEVICE_INCOMPLETE_MESSAGE,
       "an integer identifier"},
      {Value(with(device, "identifier", Value("xyz"))), {}, detail::DEVICE_IDENTIFIER_MESSAGE, "a short identifier"},
      {Value(with(device, "identifier", Value(std::string(testing::READ_UDID) + "\n"))),
       {},
       detail::DEVICE_IDENTIFIER_MESSAGE,
       "an identifier with a newline"},
      {deviceValue, {.udid = other}, detail::DEVICE_UDID_DIFFERS_MESSAGE, "another command-line identifier"},
      {deviceValue, {.udid = upper}, detail::DEVICE_UDID_DIFFERS_MESSAGE, "the identifier in another case"},
      {deviceValue, {.udid = other, .model = "Other"}, detail::DEVICE_UDID_DIFFERS_MESSAGE, "identifier first"},
      {deviceValue, {.model = "Phone1,1"}, detail::DEVICE_MODEL_DIFFERS_MESSAGE, "another model"},
      {deviceValue, {.model = "Phone1,1", .os_version = "1.0"}, detail::DEVICE_MODEL_DIFFERS_MESSAGE, "model first"},
      {deviceValue, {.os_version = "27.0"}, detail::DEVICE_OS_DIFFERS_MESSAGE, "another OS version"},
  };
  for (const Case& c : cases) {
    // errorOf returns the error's text, or "(accepted)" when nothing was thrown, so one comparison
    // serves both kinds of row.
    EXPECT_EQ(errorOf([&] { (void)detail::expected_device(c.device, c.commandLine); }), c.message) << c.what;
  }
}

TEST(ValidatedObservation, HoldsTheDecodedParts) {
  ReadEnvelopeParts parts;
  // Listed out of alphabetical order on purpose. The observation keeps these identifiers as a set,
  // so the check at the end holds in either order.
  parts.unavailable = Array{Value("com.example.weather"), Value("com.example.gone")};
  const Dictionary envelope = makeReadEnvelope(parts);
  const Observation observation = detail::validated_observation(Value(envelope), goodDevice());
  // The envelope is kept as it came, beside the decoded parts, so both the raw bytes and the
  // values are available from one observation.
  EXPECT_EQ(observation.envelope, envelope);
  // The envelope carries the Home state, metrics and inventory as serialised bytes; these fields
  // hold the values decoded from them.
  EXPECT_EQ(observation.state, testing::sampleReadHomeState());
  EXPECT_EQ(Value(observation.metrics), testing::sampleReadMetrics());
  EXPECT_EQ(observation.inventory, testing::sampleReadInventory());
  // The index has one entry per inventory record. This holds because a repeated identifier is
  // refused during validation, so no record can replace another.
  EXPECT_EQ(observation.inventoryByID.size(), testing::sampleReadInventory().asArray()->size());
  EXPECT_NE(observation.inventoryByID.find("com.example.calc"), nullptr);
  EXPECT_EQ(observation.metadata, *envelope.find("metadata")->asDictionary());
  EXPECT_EQ(observation.unavailable, (detail::UnavailableSet{"com.example.gone", "com.example.weather"}));
}

// Each row breaks the sample read in one way, or in two ways to show which check comes first:
// schema before metadata, identity before evidence, and the decoding of all payloads before any
// shape. A maintainer who moves a check will see a different message here.
TEST(ValidatedObservation, RefusesWithTheFirstFailingCheck) {
  const Dictionary good = makeReadEnvelope();
  EXPECT_STREQ(detail::UNSUPPORTED_ENVELOPE_MESSAGE, "A full device read returned an unsupported envelope.");
  EXPECT_STREQ(detail::UNSUPPORTED_SCHEMA_MESSAGE, "A full device read returned an unsupported schema.");
  EXPECT_STREQ(detail::MISSING_METADATA_MESSAGE, "A full device read omitted identity metadata.");
  EXPECT_STREQ(detail::IDENTITY_DIFFERS_MESSAGE, "The connected device identity differs from the request.");
  EXPECT_STREQ(detail::MISSING_EVIDENCE_MESSAGE, "The full device read omitted bounded state or inventory evidence.");
  EXPECT_STREQ(detail::INVALID_SHAPE_MESSAGE, "The full device read has an invalid Home or metrics shape.");
  const std::string envelopeMessage = detail::UNSUPPORTED_ENVELOPE_MESSAGE;
  const std::string schema = detail::UNSUPPORTED_SCHEMA_MESSAGE;
  const std::string identity = detail::IDENTITY_DIFFERS_MESSAGE;
  const std::string evidence = detail::MISSING_EVIDENCE_MESSAGE;
  const std::string shape = detail::INVALID_SHAPE_MESSAGE;

  // Two faults in one read: an icon limit of the wrong type and, two lines on, no device
  // identifier. The expected message is about identity, so a read from an unidentified phone is
  // not judged on its contents.
  Dictionary noIdentityBadEvidence = withMetadata(good, "iconSampleLimit", Value(true));
  Dictionary metadata = *noIdentityBadEvidence.find("metadata")->asDictionary();
  noIdentityBadEvidence.set("metadata", Value(withoutKey(metadata, "UniqueDeviceID")));

  // An empty array is valid plist data, so this passes decoding and fails on the shape of the
  // metrics.
  ReadEnvelopeParts arrayMetrics;
  arrayMetrics.metrics = Value(Array{});
  // A single list leaves no Home page after it, which is the shape fault meant here.
  ReadEnvelopeParts oneList;
  oneList.homeState = Value(Array{Value(Array{})});
  ReadEnvelopeParts duplicateInventory;
  // The same record twice, so its identifier repeats although each record is well formed.
  duplicateInventory.inventory = Value(
      Array{testing::sampleReadInventory().asArray()->front(), testing::sampleReadInventory().asArray()->front()});
  ReadEnvelopeParts repeatedUnavailable;
  repeatedUnavailable.unavailable = Array{Value("com.example.a"), Value("com.example.a")};
  Dictionary arrayMetricsBadInventory = makeReadEnvelope(arrayMetrics);
  // The metrics have the wrong shape and the inventory bytes are no plist. The undecodable payload
  // is reported, which shows that decoding finishes before shapes are checked.
  arrayMetricsBadInventory.set("installedApps", Value(plist::Data{'x'}));

  struct Case {
    Value result;
    std::string message;
    const char* what;
  };
  // Comparisons here are strict about type. The schema must be the integer 1, so true, 1.0 and the
  // text "1" are refused, and the icon limit must be the integer 0, so false and 0.0 are refused.
  // The repeat flag must be the boolean true, and an integer 1 does not pass. Without this, values
  // that merely compare equal as numbers would count as evidence.
  const Case cases[] = {
      {Value(good), "(accepted)", "the sample read"},
      {Value(Array{}), envelopeMessage, "an array"},
      {Value(with(good, "extra", Value::integer(1))), envelopeMessage, "an eighth key"},
      {Value(withoutKey(good, "icons")), envelopeMessage, "no icons"},
      {Value(with(good, "schemaVersion", Value(true))), schema, "schema true"},
      {Value(with(good, "schemaVersion", Value::integer(2))), schema, "schema 2"},
      {Value(with(good, "schemaVersion", Value::real(1.0))), schema, "schema 1.0"},
      {Value(with(good, "schemaVersion", Value("1"))), schema, "schema text"},
      {Value(with(with(good, "schemaVersion", Value(true)), "metadata", Value::integer(0))), schema,
       "schema before metadata"},
      {Value(with(good, "metadata", Value(Array{}))), detail::MISSING_METADATA_MESSAGE, "metadata an array"},
      {Value(noIdentityBadEvidence), identity, "no device identifier, whatever the evidence"},
      {Value(withMetadata(good, "ProductType", Value("Phone1,1"))), identity, "another model"},
      {Value(withMetadata(good, "ProductVersion", Value("27.0"))), identity, "another OS version"},
      {Value(withMetadata(good, "BuildVersion", Value("24A100"))), identity, "another build"},
      {Value(withMetadata(good, "UniqueDeviceID", Value("00008110001A2B3C4D5E6F7089ABCDEF01234567"))), identity,
       "the identifier in upper case"},
      {Value(withMetadata(good, "iconSampleLimit", Value(false))), evidence, "icon limit false"},
      {Value(withMetadata(good, "iconSampleLimit", Value::integer(1))), evidence, "icon limit 1"},
      {Value(withMetadata(good, "iconSampleLimit", Value::real(0.0))), evidence, "icon limit 0.0"},
      {Value(with(good, "metadata", Value(withoutKey(*good.find("metadata")->asDictionary(), "iconSampleLimit")))),
       evidence, "no icon limit"},
      {Value(withMetadata(good, "installedInventoryRepeatEqual", Value::integer(1))), evidence, "repeat-equal 1"},
      {Value(withMetadata(good, "installedInventoryRepeatEqual", Value(false))), evidence, "repeat-equal false"},
      {Value(withMetadata(good, "installedInventorySource", Value("cache"))), evidence, "another inventory source"},
      {Value(with(good, "icons", Value(Dictionary{{"com.example.maps", Value(plist::Data{1})}}))), evidence, "an icon"},
      {Value(with(good, "icons", Value(Array{}))), evidence, "icons an array"},
      {Value(with(good, "iconState", Value(plist::Data{}))), detail::MISSING_PAYLOAD_MESSAGE, "empty Home state"},
      {Value(with(good, "iconState", Value("bplist00"))), detail::MISSING_PAYLOAD_MESSAGE, "Home state as text"},
      {Value(with(good, "metrics", Value(plist::Data{'x'}))), detail::INVALID_PAYLOAD_MESSAGE, "metrics undecodable"},
      {Value(arrayMetricsBadInventory), detail::INVALID_PAYLOAD_MESSAGE, "every payload decoded before any shape"},
      {Value(makeReadEnvelope(arrayMetrics)), shape, "metrics an array"},
      {Value(makeReadEnvelope(oneList)), shape, "a Home state without Home pages"},
      {Value(makeReadEnvelope(duplicateInventory)), detail::INVENTORY_DUPLICATE_IDENTIFIER_MESSAGE,
       "a duplicated inventory record"},
      {Value(makeReadEnvelope(repeatedUnavailable)), detail::UNAVAILABLE_LIST_MALFORMED_MESSAGE,
       "a repeated unavailable identifier"},
      {Value(with(good, "unavailableBundleIdentifiers", Value(Dictionary{}))),
       detail::UNAVAILABLE_LIST_MALFORMED_MESSAGE, "an unavailable dictionary"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { (void)detail::validated_observation(c.result, goodDevice()); }), c.message) << c.what;
  }
}

TEST(ValidatedObservation, ComparesWithTheBaseline) {
  // Builds a baseline equal to the sample read. The date flag is left out when not given, because
  // a missing flag and a false one are separate rows that must give the same refusal.
  const auto baseline = [](const Value& state, std::optional<bool> allowDates) {
    Dictionary values{{"baselineIconState", state},
                      {"metrics", testing::sampleReadMetrics()},
                      {"installedApps", testing::sampleReadInventory()}};
    if (allowDates) values.set("allowLegacyAppIconDates", Value(*allowDates));
    return values;
  };
  // Reversing the records changes nothing but their order, and that is accepted, since inventories
  // are compared by content.
  Array reversedInventory = *testing::sampleReadInventory().asArray();
  std::reverse(reversedInventory.begin(), reversedInventory.end());
  // Starts from the reversed list, so the changed version has to be found although the records
  // also stand in other places.
  Array changedInventory = reversedInventory;
  changedInventory.front().asDictionary()->set("CFBundleShortVersionString", Value("1.1"));
  Dictionary changedMetrics = *testing::sampleReadMetrics().asDictionary();
  changedMetrics.set("homeScreenIconRows", Value::integer(5));
  Value selectionOnly = testing::sampleReadHomeState();
  // The same widget that redatedHomeState changes, here with its dates left alone, to show that a
  // selection by itself is no difference.
  selectionOnly.asArray()->at(1).asArray()->at(2).asDictionary()->set("userSelectedElementIdentifier", Value("x"));

  const std::string differs = detail::BASELINE_DIFFERS_MESSAGE;
  EXPECT_EQ(differs, "The fresh device state differs from the saved baseline.");
  // A read that differs from the baseline names the stage of what differs.
  const std::string layout = "layout consistency";
  const std::string inventory = "inventory consistency";
  struct Case {
    Dictionary baseline;
    std::string message;
    std::string stage;
    const char* what;
  };
  // A change in the Home state or the metrics is reported as layout, a change in the apps as
  // inventory. A baseline without metrics counts as a difference, but a malformed baseline
  // inventory is an ordinary error with its own message and no stage. The allowance for dates has
  // to be an explicit true.
  const Case cases[] = {
      {baseline(testing::sampleReadHomeState(), std::nullopt), "(accepted)", "", "the same state"},
      {baseline(selectionOnly, std::nullopt), "(accepted)", "", "another widget selection"},
      {baseline(redatedHomeState(), true), "(accepted)", "", "other legacy icon dates, allowed"},
      {baseline(redatedHomeState(), false), differs, layout, "other legacy icon dates, not allowed"},
      {baseline(redatedHomeState(), std::nullopt), differs, layout, "other legacy icon dates, no flag"},
      {with(baseline(testing::sampleReadHomeState(), std::nullopt), "metrics", Value(changedMetrics)), differs, layout,
       "other metrics"},
      {with(baseline(testing::sampleReadHomeState(), std::nullopt), "installedApps", Value(reversedInventory)),
       "(accepted)", "", "the inventory in another order"},
      {with(baseline(testing::sampleReadHomeState(), std::nullopt), "installedApps", Value(changedInventory)), differs,
       inventory, "another app version"},
      {with(baseline(testing::sampleReadHomeState(), std::nullopt), "installedApps", Value(Dictionary{})),
       detail::INVENTORY_BOUNDS_MESSAGE, "", "a malformed baseline inventory"},
      {withoutKey(baseline(testing::sampleReadHomeState(), std::nullopt), "metrics"), differs, layout,
       "no baseline metrics"},
  };
  // One envelope serves all rows, because here the baseline varies and the read does not.
  const Value envelope(makeReadEnvelope());
  for (const Case& c : cases) {
    // The validation runs twice per row. errorOf gives back only the text, so the second call
    // below catches the error by type to get its stage.
    EXPECT_EQ(errorOf([&] { (void)detail::validated_observation(envelope, goodDevice(), &c.baseline); }), c.message)
        << c.what;
    // Stays empty when the read is accepted or fails with another kind of error, which is how a
    // row without a stage is expected to end.
    std::string stage;
    try {
      (void)detail::validated_observation(envelope, goodDevice(), &c.baseline);
    } catch (const ApplyConsistencyError& changed) {
      // Reached for the consistency error alone. Its handler comes before the general one, which
      // would otherwise take the error and lose the stage.
      stage = changed.stage();
    } catch (const std::exception&) {
    }
    EXPECT_EQ(stage, c.stage) << c.what;
  }
}

TEST(ObservationsEqual, ComparesEveryPartOfTwoReads) {
  // Both sides go through full validation first, so every variant below has to be a valid read of
  // the same phone that differs only in content.
  const auto observe = [](const Dictionary& envelope) {
    return detail::validated_observation(Value(envelope), goodDevice());
  };
  // The same two identifiers in two orders. They compare equal because the order is lost when the
  // list becomes a set.
  ReadEnvelopeParts unavailable;
  unavailable.unavailable = Array{Value("com.example.a"), Value("com.example.b")};
  ReadEnvelopeParts unavailableReversed;
  unavailableReversed.unavailable = Array{Value("com.example.b"), Value("com.example.a")};
  ReadEnvelopeParts redated;
  redated.homeState = redatedHomeState();
  ReadEnvelopeParts reordered;
  Array records = *testing::sampleReadInventory().asArray();
  // Exchanges the first and last records, which changes the order of the inventory and nothing in
  // it.
  std::swap(records.front(), records.back());
  reordered.inventory = Value(records);
  ReadEnvelopeParts otherMetrics;
  // An empty dictionary still has the right shape for metrics, so it passes validation and differs
  // only in the comparison.
  otherMetrics.metrics = Value(Dictionary{});

  const Observation base = observe(makeReadEnvelope());
  // The stage of the difference says what changed between the two reads.
  constexpr const char* kLayout = "layout consistency";
  constexpr const char* kInventory = "inventory consistency";
  constexpr const char* kMetadata = "device metadata consistency";
  struct Case {
    Observation left, right;
    // The second result is for a comparison that allows other legacy icon dates. The two differ in
    // one row, the one with redated icons.
    bool equal, equalWithDates;
    // Null stands for no difference, as the function returns no value for two equal reads.
    const char* difference;
    const char* what;
  };
  // A changed unavailable list belongs to the inventory stage. Metadata is compared as a whole, so
  // even a key that no other check reads, or one that was added, makes two reads differ. The
  // allowance for dates does not excuse any of these.
  const Case cases[] = {
      {base, observe(makeReadEnvelope()), true, true, nullptr, "two equal reads"},
      {observe(makeReadEnvelope(unavailable)), observe(makeReadEnvelope(unavailableReversed)), true, true, nullptr,
       "unavailable lists in another order"},
      {base, observe(makeReadEnvelope(unavailable)), false, false, kInventory, "another unavailable list"},
      {base, observe(makeReadEnvelope(reordered)), true, true, nullptr, "the inventory in another order"},
      {base, observe(makeReadEnvelope(redated)), false, true, kLayout, "other legacy icon dates"},
      {base, observe(makeReadEnvelope(otherMetrics)), false, false, kLayout, "other metrics"},
      {base, observe(withMetadata(makeReadEnvelope(), "eligibleIconCount", Value::integer(3))), false, false, kMetadata,
       "a metadata key no rule reads"},
      {base, observe(withMetadata(makeReadEnvelope(), "DeviceName", Value("x"))), false, false, kMetadata,
       "an added metadata key"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::observations_equal(c.left, c.right), c.equal) << c.what;
    // The sides are exchanged and the default is spelled out as false: the result must not depend
    // on which read came first, nor on leaving the argument out.
    EXPECT_EQ(detail::observations_equal(c.right, c.left, false), c.equal) << c.what;
    EXPECT_EQ(detail::observations_equal(c.left, c.right, true), c.equalWithDates) << c.what;
    // Called without the date allowance, so the redated row reports a layout difference here
    // although observations_equal accepts it when dates are allowed.
    const std::optional<std::string_view> difference = detail::observations_difference(c.left, c.right);
    // Both ways of saying "no difference" become the text none before comparing, since a null
    // pointer can't be compared as text.
    EXPECT_EQ(difference.value_or("none"), c.difference ? c.difference : "none") << c.what;
  }
}

// Times are microseconds counted from the start of 2001. The fraction is left out when it is zero
// and otherwise always has six digits.
TEST(Isoformat, WritesTheInterpretersForm) {
  struct Case {
    int64_t microseconds;
    const char* text;
  };
  // For 786'000'000'250'000 the whole seconds are 9,097 days and 19,200 seconds, which gives 28
  // November 2025 at 05:20:00, and the rest is written as .250000. For -1 the second has to be
  // rounded down, not towards zero: the result is the last microsecond of 2000. The final two rows
  // are the ends of the supported range.
  const Case cases[] = {
      {0, "2001-01-01T00:00:00"},
      {1, "2001-01-01T00:00:00.000001"},
      {-1, "2000-12-31T23:59:59.999999"},
      {999'999, "2001-01-01T00:00:00.999999"},
      {786'000'000'250'000, "2025-11-28T05:20:00.250000"},
      {817'000'123'000'001, "2026-11-22T00:28:43.000001"},
      {common::python_datetime::MIN_MICROSECONDS, "0001-01-01T00:00:00"},
      {common::python_datetime::MAX_MICROSECONDS, "9999-12-31T23:59:59.999999"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(common::python_datetime::isoformat(c.microseconds, false), c.text);
    // The second argument adds only the offset; the time itself is not shifted.
    EXPECT_EQ(common::python_datetime::isoformat(c.microseconds, true), std::string(c.text) + "+00:00");
  }
}

TEST(Isoformat, NowCountsFrom2001) {
  // The clock in seconds since 1970, against the same clock through the 2001 offset.
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  // The division drops the part of a second. The second of slack on each side allows for that and
  // for the clock moving on between the calls.
  const int64_t now = common::python_datetime::now_microseconds() / 1'000'000 + 978'307'200;
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  EXPECT_GE(now, before - 1);
  EXPECT_LE(now, after + 1);
}

// A device read that records its calls and returns or throws what a case gives it.
struct FakeRead {
  // The outcome is a function, so a case can throw as well as return, and it is evaluated only
  // when the read is called.
  explicit FakeRead(std::function<Value()> what) : outcome(std::move(what)) {}

  std::function<Value()> outcome;
  int calls = 0;
  std::string udid;
  LibraryPaths libraries;
  // Starts at a value that the test does not expect, so finding 0 later proves that read_action
  // passed it. The flag below starts at false for the same reason.
  int64_t iconLimit = -1;
  bool includeInstalledApps = false;

  // The returned function refers to this object, so the FakeRead must outlive each use of it.
  DeviceReadFunction function() {
    return [this](const std::string& u, const LibraryPaths& l, int64_t limit, bool include) {
      // The call is recorded before the outcome runs, so a read that throws still shows one call.
      ++calls;
      udid = u;
      libraries = l;
      iconLimit = limit;
      includeInstalledApps = include;
      return outcome();
    };
  }
};

// The fraction is optional because a time that falls on a whole second is written without it. The
// offset is required, so a time without a zone does not match.
const std::regex kObservedAt(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?\+00:00)");

TEST(ReadAction, ReturnsTheEnvelopeWithTheTimeOfObservation) {
  const Dictionary envelope = makeReadEnvelope();
  FakeRead read{[&] { return Value(envelope); }};
  const Dictionary response =
      read_action(testing::READ_UDID, testing::READ_MODEL, testing::READ_OS_VERSION, kLibraries, read.function());
  EXPECT_EQ(read.calls, 1);
  EXPECT_EQ(read.udid, testing::READ_UDID);
  EXPECT_EQ(read.libraries, kLibraries);
  // An icon limit of 0 and the installed apps are what validation asks for later: it refuses a
  // read with any other limit or without inventory evidence.
  EXPECT_EQ(read.iconLimit, 0);
  EXPECT_TRUE(read.includeInstalledApps);

  // The size is checked first and stops the test, so the index into the response below can't run
  // past its end.
  ASSERT_EQ(response.size(), envelope.size() + 1);
  // Compares by position, not by key, so the response has to keep the envelope's entries in their
  // order with the time added last.
  for (size_t i = 0; i < envelope.size(); ++i) {
    EXPECT_EQ(response.entries()[i], envelope.entries()[i]) << envelope.entries()[i].first;
  }
  // The payloads stay the read's undecoded bytes.
  EXPECT_EQ(*response.find("iconState"), serialised(testing::sampleReadHomeState()));
  EXPECT_EQ(*response.find("installedApps"), serialised(testing::sampleReadInventory()));
  const auto& [key, observedAt] = response.entries().back();
  EXPECT_EQ(key, "observedAtUTC");
  ASSERT_TRUE(observedAt.isString());
  EXPECT_TRUE(std::regex_match(*observedAt.asString(), kObservedAt)) << *observedAt.asString();
}

// Errors of the read are replaced by one fixed text, even when the worker's own error type is
// thrown, so its message is not passed on. Errors found afterwards in the returned data keep their
// own messages.
TEST(ReadAction, FailsSafely) {
  const Dictionary good = makeReadEnvelope();
  const std::string readFailed = detail::READ_FAILED_MESSAGE;
  const std::string noBuild = detail::MISSING_OS_BUILD_MESSAGE;
  EXPECT_EQ(readFailed, "The bounded device read failed.");
  EXPECT_EQ(noBuild, "The full device read omitted its OS build identity.");
  struct Case {
    std::function<Value()> outcome;
    std::string message;
    const char* what;
  };
  // The OS build is looked for before anything else in the result. A value that is not a
  // dictionary, missing metadata, and a read with both an empty build and an extra key are
  // therefore all reported as a missing build. read_action is given no build by its caller, so the
  // read has to supply it.
  const Case cases[] = {
      {[]() -> Value { throw std::runtime_error("boom"); }, readFailed, "another ordinary error"},
      {[]() -> Value { throw ApplyBridgeError("The installed-app inventory is outside its bounds."); }, readFailed,
       "a worker error"},
      {[] { return Value::integer(1); }, noBuild, "not a dictionary"},
      {[&] { return Value(withoutKey(good, "metadata")); }, noBuild, "no metadata"},
      {[&] { return Value(with(good, "metadata", Value(Array{}))); }, noBuild, "metadata an array"},
      {[&] { return Value(withMetadata(good, "BuildVersion", Value(""))); }, noBuild, "an empty build"},
      {[&] { return Value(withMetadata(good, "BuildVersion", Value::integer(24))); }, noBuild, "an integer build"},
      {[&] { return Value(with(withMetadata(good, "BuildVersion", Value("")), "extra", Value(true))); }, noBuild,
       "the build before the envelope's keys"},
      {[&] { return Value(with(good, "extra", Value(true))); }, detail::UNSUPPORTED_ENVELOPE_MESSAGE, "an eighth key"},
      {[&] { return Value(withMetadata(good, "ProductType", Value("Phone1,1"))); }, detail::IDENTITY_DIFFERS_MESSAGE,
       "another model"},
      {[&] { return Value(withMetadata(good, "UniqueDeviceID", Value("1111111111111111111111111111111111111111"))); },
       detail::IDENTITY_DIFFERS_MESSAGE, "another phone"},
      {[&] {
         return Value(with(good, "icons", Value(Dictionary{{"a.b", Value(plist::Data{1})}})));
       },
       detail::MISSING_EVIDENCE_MESSAGE, "a read with icons"},
  };
  for (const Case& c : cases) {
    FakeRead read{c.outcome};
    EXPECT_EQ(errorOf([&] {
                (void)read_action(testing::READ_UDID, testing::READ_MODEL, testing::READ_OS_VERSION, kLibraries,
                                  read.function());
              }),
              c.message)
        << c.what;
    // One call whatever the outcome: a failed or refused read is not tried again.
    EXPECT_EQ(read.calls, 1) << c.what;
  }
}

// A transport error of the read passes on with its stage and native code, for the failure
// response to classify.
TEST(ReadAction, LetsATransportErrorThrough) {
  FakeRead read{[]() -> Value { throw transport::TransportError("No phone.", "USB device selection", int64_t{-3}); }};
  const auto error = tessaloom::testing::thrownError<transport::TransportError>([&] {
    (void)read_action(testing::READ_UDID, testing::READ_MODEL, testing::READ_OS_VERSION, kLibraries, read.function());
  });
  // Checked with an assertion because the lines below look into the error, which exists only if
  // the transport error came through unreplaced.
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->stage(), "USB device selection");
  EXPECT_EQ(error->native_code(), common::NativeCode{int64_t{-3}});
  EXPECT_EQ(read.calls, 1);
}

// The good envelope would be accepted if the read were made, so the zero call count shows that the
// identity was refused beforehand and the device was left alone.
TEST(ReadAction, ChecksTheCommandLineBeforeReading) {
  FakeRead read{[] { return Value(makeReadEnvelope()); }};
  const std::string invalid = "The command-line device identity is invalid.";
  EXPECT_EQ(errorOf([&] { (void)read_action("xyz", testing::READ_MODEL, "27.0.1", kLibraries, read.function()); }),
            invalid);
  EXPECT_EQ(errorOf([&] { (void)read_action(testing::READ_UDID, "", "27.0.1", kLibraries, read.function()); }),
            invalid);
  EXPECT_EQ(read.calls, 0);
}

TEST(ReadAction, DefaultsToTheTransportRead) {
  // Libraries that cannot be opened: the transport's read fails, and its error passes on.
  const LibraryPaths missing{{"imobiledevice", "/nonexistent/libimobiledevice-1.0.so.6"},
                             {"usbmuxd", "/nonexistent/libusbmuxd-2.0.so.6"},
                             {"plist", "/nonexistent/libplist-2.0.so.3"}};
  // An empty function must behave as transport_device_read does. Both are run on the same missing
  // files and must fail at the same stage, which shows that the empty one falls back to the
  // transport.
  for (const DeviceReadFunction& read : {DeviceReadFunction(), DeviceReadFunction(transport_device_read)}) {
    const auto error = tessaloom::testing::thrownError<transport::TransportError>(
        [&] { (void)read_action(testing::READ_UDID, testing::READ_MODEL, testing::READ_OS_VERSION, missing, read); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->stage(), "device libraries");
  }
}

// An interruption is not turned into the general read failure: it leaves read_action with its
// status, so the process can still end with it. apply_action differs here, as it answers an
// interruption before the write with a preflight-failed response.
TEST(ReadAction, LetsAnInterruptionThrough) {
  FakeRead read{[]() -> Value { throw common::Interruption(3); }};
  try {
    (void)read_action(testing::READ_UDID, testing::READ_MODEL, testing::READ_OS_VERSION, kLibraries, read.function());
    // Reached only if read_action returns normally. An error of another type would leave the test
    // function and fail it that way.
    ADD_FAILURE() << "no interruption";
  } catch (const common::Interruption& interruption) {
    EXPECT_EQ(interruption.status(), 3);
  }
}

}  // namespace
}  // namespace tessaloom::gridcommit
