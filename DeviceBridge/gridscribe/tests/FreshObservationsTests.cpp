/*
 * Checks how a device observation is accepted or refused against a recorded profile. The helpers
 * build a matching pair: the profile holds decoded values, while the observation holds its Home
 * state, metrics and inventory as binary property lists. Each test changes one side or both and
 * compares the refusal text, or expects `std::out_of_range` when the profile itself lacks a
 * member. Because the checks run in a fixed order, a case with several faults also shows which
 * step comes first. The fixtures must keep agreeing with each other, or cases would be refused for
 * a reason other than the one they name.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceBridge/gridscribe/fresh_observations.h"
#include "DeviceBridge/transport/limits.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridscribe {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

// Forty upper-case hexadecimal digits. The case matters, since the identifier tests expect the
// same digits in lower case to be refused against this one.
constexpr const char* UDID = "0A1B2C3D4E5F60718293A4B5C6D7E8F901234567";

Value app(const char* identifier) { return Value(Dictionary{{"displayIdentifier", Value(identifier)}}); }
// Builds a Home state of two lists: a first one holding only the dock app, then the given page.
// `state({app("com.example.a"), Value(false)})` becomes [[dock], [a, false]].
Value state(std::initializer_list<Value> page) {
  return Value(Array{Value(Array{app("com.example.dock")}), Value(Array(page))});
}
// Gives a payload the form it has inside an observation: property list bytes, not a decoded value.
Value encoded(const Value& value) { return Value(plist::writeBinary(value)); }

// The three states must differ from one another so that a match names exactly one of them. The
// baseline has a `false` cell as padding, and the hydrated state holds the proposal's two apps in
// the opposite order.
const Value BASELINE = state({app("com.example.a"), Value(false)});
const Value PROPOSAL = state({app("com.example.a"), app("com.example.b")});
const Value HYDRATED = state({app("com.example.b"), app("com.example.a")});
// One integer and one real, so that a case can swap the integer 6 for the real 6.0 and test that
// the comparison minds the type.
const Value METRICS = Value(Dictionary{{"homeScreenIconRows", Value::integer(6)}, {"iconWidth", Value::real(60.5)}});
const Value INVENTORY =
    Value(Array{Value(Dictionary{{"CFBundleIdentifier", Value("com.example.a")}}),
                Value(Dictionary{{"CFBundleIdentifier", Value("com.example.b")}, {"ApplicationType", Value("User")}})});

// `osBuild` comes before `osVersion` here, while `expected_device` returns them the other way
// round. That difference lets the key order test tell a fixed order from a plain copy.
Dictionary device(const char* identifier = UDID) {
  return Dictionary{{"identifier", Value(identifier)},
                    {"model", Value("iPhone17,1")},
                    {"osBuild", Value("23A100")},
                    {"osVersion", Value("27.0.1")}};
}

// The parts under `_decoded` are plain values, unlike the encoded payloads of `observation`. Only
// the baseline and the inventory can be varied; a test that varies the inventory must pass the
// same one to `observation` for the two to match.
Dictionary profile(const Value& baseline = BASELINE, const Value& inventory = INVENTORY) {
  return Dictionary{{"device", Value(device())},
                    {"_decoded", Value(Dictionary{{"baselineIconState", baseline},
                                                  {"proposedIconState", PROPOSAL},
                                                  {"hydratedIconState", HYDRATED},
                                                  {"metrics", METRICS},
                                                  {"installedApps", inventory}})}};
}

// Agrees with `device()` on the four identity values, under the phone's own key names. The last
// three members are the evidence of a bounded read and a repeated inventory, and `DeviceName` is
// an extra that must not reach the validated metadata.
Dictionary metadata() {
  return Dictionary{{"UniqueDeviceID", Value(UDID)},
                    {"DeviceName", Value("Test phone")},
                    {"ProductType", Value("iPhone17,1")},
                    {"ProductVersion", Value("27.0.1")},
                    {"BuildVersion", Value("23A100")},
                    {"iconSampleLimit", Value::integer(0)},
                    {"installedInventorySource", Value("installation-proxy-browse")},
                    {"installedInventoryRepeatEqual", Value(true)}};
}

// A bounded full-state read, as the transport module returns it, of `home` with the
// profile's metrics and inventory.
Dictionary observation(const Value& home = BASELINE, const Value& inventory = INVENTORY) {
  // `capturedAt` is an extra member that validation must tolerate. `icons` has to be present and
  // be an empty dictionary, as the refusal table shows for a missing one, an array and one with an
  // entry.
  return Dictionary{{"schemaVersion", Value::integer(1)}, {"metadata", Value(metadata())},
                    {"icons", Value(Dictionary{})},       {"iconState", encoded(home)},
                    {"metrics", encoded(METRICS)},        {"installedApps", encoded(inventory)},
                    {"capturedAt", Value("ignored")}};
}

// Builds a copy without the key and leaves the other members in their order. The source is
// untouched, and a key that isn't there simply yields an equal copy.
Dictionary without(const Dictionary& dictionary, std::string_view key) {
  Dictionary out;
  for (const auto& [name, value] : dictionary) {
    if (name != key) out.set(name, value);
  }
  return out;
}

// Turns the outcome of a call into text, so a table can compare accepted and refused cases with a
// single check. Lookup failures are not `BridgeError` and are tested with `EXPECT_THROW` instead.
std::string refusal(const std::function<void()>& call) {
  const auto error = testing::thrownError<BridgeError>(call);
  return error ? error->what() : "(accepted)";
}

TEST(FreshObservations, ExpectedDeviceCopiesTheFourMembersInOrder) {
  // The profile's device gains a `serial` member, which must not appear in the result. The keys
  // are then gathered into a list because their order is part of what is checked.
  Dictionary withExtra = profile();
  Dictionary extended = device();
  extended.set("serial", Value("ignored"));
  withExtra.set("device", Value(extended));
  const Dictionary expected = detail::expected_device(withExtra);
  std::vector<std::string> keys;
  for (const auto& entry : expected) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"identifier", "model", "osVersion", "osBuild"}));
  EXPECT_EQ(*expected.find("osBuild"), Value("23A100"));

  // A profile without the identity, or with an incomplete one, is a lookup failure.
  EXPECT_THROW(detail::expected_device(without(profile(), "device")), std::out_of_range);
  // Here the device dictionary exists but lacks one of the four members, which must fail just like
  // a missing dictionary.
  Dictionary incomplete = profile();
  incomplete.set("device", Value(without(device(), "model")));
  EXPECT_THROW(detail::expected_device(incomplete), std::out_of_range);
}

TEST(FreshObservations, DeviceIdentifierTable) {
  // The shorter identifier form: 8 digits, a hyphen and 16 digits, 25 characters in all.
  constexpr const char* SHORT = "00008110-001A2B3C4D5E6F70";
  Dictionary shortProfile = profile();
  shortProfile.set("device", Value(device(SHORT)));
  Dictionary lowerProfile = profile();
  lowerProfile.set("device", Value(device("0a1b2c3d4e5f60718293a4b5c6d7e8f901234567")));

  struct Case {
    Value udid;
    const Dictionary* profile;
    bool accepted;
    const char* what;
  };
  // The table holds pointers to the profiles, so they are named objects that outlive it. A
  // temporary from `profile()` would leave a dangling pointer.
  const Dictionary standard = profile();
  // An identifier passes only if it is text in one of the two forms and equals the recorded one
  // exactly. Both cases of the letters are well formed, so lower case passes against a lower-case
  // profile and fails against an upper-case one. The two misplaced hyphens keep the total at 25
  // characters, so a check of length alone would let them through.
  const Case cases[] = {
      {Value(UDID), &standard, true, "40 digits as recorded"},
      {Value(SHORT), &shortProfile, true, "8, a hyphen and 16 as recorded"},
      {Value("0a1b2c3d4e5f60718293a4b5c6d7e8f901234567"), &standard, false, "lower case against upper case"},
      {Value(UDID), &lowerProfile, false, "upper case against lower case"},
      {Value("0a1b2c3d4e5f60718293a4b5c6d7e8f901234567"), &lowerProfile, true, "lower case as recorded"},
      {Value("00008110-001a2b3c4d5e6f70"), &shortProfile, false, "short form in another case"},
      {Value(std::string(UDID) + "\n"), &standard, false, "a trailing line break"},
      {Value(std::string(UDID).substr(0, 39)), &standard, false, "39 digits"},
      {Value(std::string(UDID) + "0"), &standard, false, "41 digits"},
      {Value("0000811-0001A2B3C4D5E6F70"), &standard, false, "hyphen after the seventh digit"},
      {Value("000081100-01A2B3C4D5E6F70"), &standard, false, "hyphen after the ninth digit"},
      {Value("0G1B2C3D4E5F60718293A4B5C6D7E8F901234567"), &standard, false, "a letter that is not a digit"},
      {Value(" " + std::string(UDID).substr(1)), &standard, false, "a leading space"},
      {Value(""), &standard, false, "empty"},
      {Value("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"), &standard, false, "well formed but another device"},
      {Value::integer(40), &standard, false, "a number"},
      {Value(plist::Data(UDID, UDID + 40)), &standard, false, "the identifier as bytes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal([&] { detail::validate_udid(c.udid, *c.profile); }),
              c.accepted ? "(accepted)" : UDID_MISMATCH_MESSAGE)
        << c.what;
  }
  // The same check is also callable with plain text in place of a property list value.
  EXPECT_EQ(refusal([&] { detail::validate_udid(std::string_view(UDID), standard); }), "(accepted)");

  // The format is checked first: a malformed identifier is refused whatever the profile
  // holds; a well-formed one against a profile without an identity is a lookup failure.
  const Dictionary noDevice = without(profile(), "device");
  EXPECT_EQ(refusal([&] { detail::validate_udid(Value("nope"), noDevice); }), UDID_MISMATCH_MESSAGE);
  EXPECT_THROW(detail::validate_udid(Value(UDID), noDevice), std::out_of_range);
  // A recorded identifier of the wrong type is present, so it is a mismatch and not a lookup
  // failure.
  Dictionary numericIdentifier = profile();
  Dictionary numeric = device();
  numeric.set("identifier", Value::integer(5));
  numericIdentifier.set("device", Value(numeric));
  EXPECT_EQ(refusal([&] { detail::validate_udid(Value(UDID), numericIdentifier); }), UDID_MISMATCH_MESSAGE);
}

TEST(FreshObservations, AcceptedObservationCarriesItsDecodedParts) {
  // Both sides come from the default fixtures, so the observation passes each check. The payloads
  // went in as bytes, and the comparisons below show they come out decoded.
  const ValidatedObservation validated = detail::validated_observation(observation(), profile());
  EXPECT_EQ(validated.state, BASELINE);
  EXPECT_EQ(Value(validated.metrics), METRICS);
  EXPECT_EQ(Value(validated.inventory), INVENTORY);
  EXPECT_EQ(validated.matchedState, "baselineIconState");
  // Only the four identity members, in their fixed order; other metadata is left out.
  EXPECT_EQ(validated.metadata, (Dictionary{{"UniqueDeviceID", Value(UDID)},
                                            {"ProductType", Value("iPhone17,1")},
                                            {"ProductVersion", Value("27.0.1")},
                                            {"BuildVersion", Value("23A100")}}));
  // The overloads that take a whole property list value must give the same results as the ones
  // that take a dictionary.
  EXPECT_EQ(detail::actual_metadata(Value(observation()), profile()), validated.metadata);
  EXPECT_EQ(detail::validated_observation(Value(observation()), profile()).matchedState, "baselineIconState");
}

TEST(FreshObservations, MatchedStateTable) {
  struct Case {
    Value home;
    Value recordedBaseline;
    bool baselineOnly;
    const char* matched;  // nullptr: refused as outside the profile
  };
  // Candidates are tried as baseline, then proposal, then hydrated. With the proposal also
  // recorded as the baseline, the home equals two candidates and the result is
  // `baselineIconState`. Setting `baselineOnly` removes the other two, so a home that was accepted
  // as `proposedIconState` is then refused.
  const Case cases[] = {
      {BASELINE, BASELINE, false, "baselineIconState"},
      {PROPOSAL, BASELINE, false, "proposedIconState"},
      {HYDRATED, BASELINE, false, "hydratedIconState"},
      {PROPOSAL, PROPOSAL, false, "baselineIconState"},  // equal to two: the first wins
      {BASELINE, BASELINE, true, "baselineIconState"},
      {PROPOSAL, BASELINE, true, nullptr},
      {HYDRATED, BASELINE, true, nullptr},
      {state({app("com.example.c")}), BASELINE, false, nullptr},
      // Typed equality: true in place of the false padding is another state.
      {state({app("com.example.a"), Value(true)}), BASELINE, false, nullptr},
  };
  for (const Case& c : cases) {
    const Dictionary recorded = profile(c.recordedBaseline);
    if (c.matched == nullptr) {
      EXPECT_EQ(refusal([&] { detail::validated_observation(observation(c.home), recorded, c.baselineOnly); }),
                "Fresh Home Screen state is outside the pinned profile.");
    } else {
      EXPECT_EQ(detail::validated_observation(observation(c.home), recorded, c.baselineOnly).matchedState, c.matched);
    }
  }
}

TEST(FreshObservations, RefusalTable) {
  using Change = std::function<void(Dictionary&)>;
  // The metadata is nested, so the change copies it, sets the key in the copy and puts the copy
  // back in the observation. The lambda keeps only a view of the key, which holds because the
  // callers pass string literals.
  const auto setMetadata = [](std::string_view key, Value value) {
    return Change([key, value](Dictionary& result) {
      Dictionary changed = *result.find("metadata")->asDictionary();
      changed.set(std::string(key), value);
      result.set("metadata", Value(changed));
    });
  };
  const auto dropMetadata = [](std::string_view key) {
    return Change([key](Dictionary& result) {
      result.set("metadata", Value(without(*result.find("metadata")->asDictionary(), key)));
    });
  };
  const auto set = [](std::string_view key, Value value) {
    return Change([key, value](Dictionary& result) { result.set(std::string(key), value); });
  };
  // Assigns the filtered copy back to the observation, since `without` does not alter its
  // argument.
  const auto drop = [](std::string_view key) {
    return Change([key](Dictionary& result) { result = without(result, key); });
  };

  constexpr const char* INVALID = "A fresh device observation is invalid.";
  constexpr const char* NO_METADATA = "A fresh device observation omitted device metadata.";
  constexpr const char* CHANGED = "Connected device identity or metadata changed.";
  constexpr const char* NOT_BOUNDED = "The fresh device observation did not use the bounded full-state read.";
  constexpr const char* NO_EVIDENCE = "The fresh device observation omitted repeated full inventory evidence.";
  constexpr const char* NO_PAYLOAD = "A fresh device observation omitted Home, metrics, or inventory.";
  constexpr const char* SHAPE = "A fresh device observation has an unsupported plist shape.";
  constexpr const char* INVENTORY_SHAPE = "A fresh installed-app inventory has an unsupported shape.";
  // Three bytes that don't decode as a property list. The value still has the data type, so it
  // passes the check for present payloads and fails only when decoded.
  const Value notPlist = Value(plist::Data{'n', 'o', 't'});

  struct Case {
    std::vector<Change> changes;
    const char* message;
    const char* what;
  };
  // The cases follow the order of the checks: schema version, metadata, identity, bounded read,
  // inventory evidence, payloads present, shapes, then equality with the profile. Types count as
  // much as values. A sample limit of `false` or 0.0 does not pass for the integer 0, and repeat
  // evidence of integer 1 does not pass for `true`. The version `1ULL << 63` is
  // 9223372036854775808, one more than a signed 64-bit integer can hold.
  const Case cases[] = {
      {{drop("schemaVersion")}, INVALID, "no schema version"},
      {{set("schemaVersion", Value(true))}, INVALID, "schema version true"},
      {{set("schemaVersion", Value::real(1.0))}, INVALID, "schema version 1.0"},
      {{set("schemaVersion", Value::integer(2))}, INVALID, "schema version 2"},
      {{set("schemaVersion", Value("1"))}, INVALID, "schema version as text"},
      {{set("schemaVersion", Value::unsignedInteger(1ULL << 63))}, INVALID, "schema version above 64 signed bits"},
      {{drop("metadata")}, NO_METADATA, "no metadata"},
      {{set("metadata", Value(Array{}))}, NO_METADATA, "metadata an array"},
      {{setMetadata("UniqueDeviceID", Value("0a1b2c3d4e5f60718293a4b5c6d7e8f901234567"))}, CHANGED, "identifier case"},
      {{setMetadata("ProductType", Value("iPhone16,2"))}, CHANGED, "another model"},
      {{setMetadata("ProductVersion", Value("27.0"))}, CHANGED, "another version"},
      {{dropMetadata("BuildVersion")}, CHANGED, "no build"},
      {{setMetadata("BuildVersion", Value(plist::Data{'2', '3'}))}, CHANGED, "build as bytes"},
      {{setMetadata("iconSampleLimit", Value(false))}, NOT_BOUNDED, "sample limit false"},
      {{setMetadata("iconSampleLimit", Value::real(0.0))}, NOT_BOUNDED, "sample limit 0.0"},
      {{setMetadata("iconSampleLimit", Value::integer(3))}, NOT_BOUNDED, "sample limit 3"},
      {{dropMetadata("iconSampleLimit")}, NOT_BOUNDED, "no sample limit"},
      {{drop("icons")}, NOT_BOUNDED, "no icons member"},
      {{set("icons", Value(Array{}))}, NOT_BOUNDED, "icons an empty array"},
      {{set("icons", Value(Dictionary{{"com.example.a", Value(plist::Data{1})}}))}, NOT_BOUNDED, "an icon"},
      {{dropMetadata("installedInventorySource")}, NO_EVIDENCE, "no inventory source"},
      {{setMetadata("installedInventorySource", Value("springboard"))}, NO_EVIDENCE, "another source"},
      {{setMetadata("installedInventoryRepeatEqual", Value::integer(1))}, NO_EVIDENCE, "repeat evidence 1"},
      {{setMetadata("installedInventoryRepeatEqual", Value(false))}, NO_EVIDENCE, "repeat evidence false"},
      {{dropMetadata("installedInventoryRepeatEqual")}, NO_EVIDENCE, "no repeat evidence"},
      {{drop("iconState")}, NO_PAYLOAD, "no Home state"},
      {{set("metrics", Value("metrics"))}, NO_PAYLOAD, "metrics as text"},
      {{drop("installedApps")}, NO_PAYLOAD, "no inventory"},
      {{set("iconState", notPlist)}, SHAPE, "state not a plist"},
      {{set("iconState", Value(plist::Data{}))}, SHAPE, "state empty"},
      {{set("iconState", encoded(Value(Array{})))}, SHAPE, "state an empty list"},
      {{set("iconState", encoded(Value(Array{Value(Array{}), Value(Dictionary{})})))}, SHAPE, "a page not a list"},
      {{set("metrics", encoded(Value(Array{})))}, SHAPE, "metrics a list"},
      {{set("metrics", notPlist)}, SHAPE, "metrics not a plist"},
      {{set("installedApps", notPlist)}, INVENTORY_SHAPE, "inventory not a plist"},
      {{set("installedApps", encoded(Value(Dictionary{})))}, INVENTORY_SHAPE, "inventory a dictionary"},
      {{set("metrics",
            encoded(Value(Dictionary{{"homeScreenIconRows", Value::real(6.0)}, {"iconWidth", Value::real(60.5)}})))},
       "Fresh Home Screen metrics do not match the pinned profile.",
       "metrics equal in value, a real in place of an integer"},
      {{set("installedApps", encoded(Value(Array{})))},
       "Fresh installed-app inventory does not match the pinned profile.",
       "an empty inventory"},
      // The first failing step decides.
      {{set("iconState", notPlist), setMetadata("ProductType", Value("iPhone16,2"))}, CHANGED, "identity first"},
      {{set("installedApps", notPlist), set("metrics", encoded(Value(Array{})))}, SHAPE, "shape before inventory"},
      {{drop("installedApps"), drop("icons")}, NOT_BOUNDED, "bounded read before payloads"},
  };
  for (const Case& c : cases) {
    // Each case starts from a new valid observation, so changes don't carry over. Those within a
    // case are applied in order, each seeing the result of the one before.
    Dictionary result = observation();
    for (const Change& change : c.changes) change(result);
    EXPECT_EQ(refusal([&] { detail::validated_observation(result, profile()); }), c.message) << c.what;
  }

  // These go through the overloads that take any value. One that is not a dictionary gets the same
  // refusal as a bad schema version.
  EXPECT_EQ(refusal([] { detail::validated_observation(Value(Array{}), profile()); }), INVALID);
  EXPECT_EQ(refusal([] { detail::actual_metadata(Value("observation"), profile()); }), INVALID);
}

TEST(FreshObservations, InventoryRecordBound) {
  // Makes the given number of records with distinct identifiers, such as `com.example.app0` and
  // `com.example.app1`, so that repeated entries can't affect the outcome.
  const auto records = [](size_t count) {
    Array inventory;
    for (size_t index = 0; index < count; ++index) {
      inventory.push_back(Value(Dictionary{{"CFBundleIdentifier", Value("com.example.app" + std::to_string(index))}}));
    }
    return Value(std::move(inventory));
  };
  const size_t limit = static_cast<size_t>(transport::MAX_INSTALLED_APP_RECORDS);
  const Value full = records(limit);
  // The limit itself is allowed. The profile records the same inventory, since otherwise the
  // observation would be refused as not matching.
  EXPECT_EQ(detail::validated_observation(observation(BASELINE, full), profile(BASELINE, full)).inventory.size(),
            limit);
  // One record more than the limit. Profile and observation still agree, so only the bound can
  // cause the refusal, and it is reported as an unsupported shape.
  const Value over = records(limit + 1);
  EXPECT_EQ(refusal([&] { detail::validated_observation(observation(BASELINE, over), profile(BASELINE, over)); }),
            "A fresh installed-app inventory has an unsupported shape.");
}

TEST(FreshObservations, ProfileWithoutItsMembersIsALookupFailure) {
  // The envelope is checked before the profile is read.
  EXPECT_EQ(refusal([] { detail::validated_observation(Value::integer(1), Dictionary{}); }),
            "A fresh device observation is invalid.");
  // The observation is valid here, so validation gets as far as reading the profile, and each
  // missing member surfaces as `std::out_of_range` instead of a refusal message.
  EXPECT_THROW(detail::validated_observation(observation(), without(profile(), "device")), std::out_of_range);
  EXPECT_THROW(detail::validated_observation(observation(), without(profile(), "_decoded")), std::out_of_range);
}

}  // namespace
}  // namespace tessaloom::gridscribe
