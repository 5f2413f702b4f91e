/*
 * Checks the JSON form of the usage ledger records in both directions, along with the errors that
 * decoding throws. Fixture helpers build records with known values, toJson turns them into JSON
 * that is compared with literal text, and the matching FromJson function must give back an equal
 * record. A table of malformed inputs then goes through thin wrappers, and the
 * UsageRecordDecodeError thrown for each is compared by the key path it carries. The tests share
 * no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>

#include "TessaloomLayout/activity/UsageLedgerJson.h"
#include "platform/time/Iso8601.h"
#include "test-support/ThrownError.h"
#include "test-support/UsageLedgerFixtures.h"

namespace tessaloom::activity {

using namespace model;

namespace {

using json = nlohmann::json;
using Kind = UsageDeviceIdentity::Kind;
using Availability = UsageSourceStatus::Availability;

// Starts from the fixture's fact and fills the optional fields it leaves unset, so that encoding
// it produces the full set of keys.
UsageAppFact fullAppFact() {
  UsageAppFact fact = tessaloom::testing::usageAppFact("com.example.mail", 12.5);
  fact.displayName = "Mail";
  fact.appInstanceID = "instance-7";
  // The byte 0xff cannot stand in UTF-8 text, so the bytes travel as Base64. 01 02 ff becomes
  // "AQL/", whose slash also pins the standard alphabet rather than the URL-safe one.
  fact.opaqueAppState = Bytes::fromString("\x01\x02\xff");
  return fact;
}

// Each record is compared with literal JSON and then sent through a round trip. The round trip
// alone would still pass if encoder and decoder agreed on a wrong key name.
TEST(UsageLedgerJson, RecordsEncodeTheirFieldsAndReadBackEqual) {
  const UsageDeviceIdentity device = tessaloom::testing::usageDevice("phone-1", Kind::mac, "From a capture.");
  EXPECT_EQ(toJson(device), json::parse(R"({"id":"phone-1","kind":"mac","provenance":"From a capture."})"));
  EXPECT_EQ(usageDeviceIdentityFromJson(toJson(device)), device);

  // Times are seconds counted from the start of 2001, so a negative value is valid: this one lies
  // 3.25 seconds before that moment.
  const UsageSourceStatus status = tessaloom::testing::usageStatus(-3.25, Availability::permissionRequired);
  EXPECT_EQ(toJson(status), json::parse(R"({"source":"activity-store","deviceID":"phone-1",
      "availability":"permissionRequired","checkedAt":-3.25})"));
  EXPECT_EQ(usageSourceStatusFromJson(toJson(status)), status);

  const UsageAppFact fact = fullAppFact();
  EXPECT_EQ(toJson(fact), json::parse(R"({"deviceID":"phone-1","bundleIdentifier":"com.example.mail",
      "displayName":"Mail","source":"installation-proxy-browse","observedAt":12.5,
      "appInstanceID":"instance-7","opaqueAppState":"AQL/"})"));
  EXPECT_EQ(usageAppFactFromJson(toJson(fact)), fact);

  // The fixture ends an event 30 seconds after its start, hence 100.5 and 130.5 in the expected
  // text.
  const UsageEvent event = tessaloom::testing::usageEvent("e1", "com.example.notes", 100.5);
  EXPECT_EQ(toJson(event), json::parse(R"({"source":"activity-store","sourceEventID":"e1","deviceID":"phone-1",
      "bundleIdentifier":"com.example.notes","startedAt":100.5,"endedAt":130.5})"));
  EXPECT_EQ(usageEventFromJson(toJson(event)), event);

  // Dates survive the text form bit for bit.
  UsageEvent precise = event;
  // As a double this sum is 0.30000000000000004, not 0.3. Going through dump() and parse() below
  // turns the number into text and back, so an encoder that rounded its digits would break the
  // equality.
  precise.startedAt = 0.1 + 0.2;
  precise.endedAt = 7.3e8 + 1.0 / 3;
  EXPECT_EQ(usageEventFromJson(json::parse(toJson(precise).dump())), precise);
}

// An unset optional has no key in the output, yet the decoder accepts both a missing key and an
// explicit null for it. Required keys do not get this leniency; the refusal test below covers a
// null id.
TEST(UsageLedgerJson, AbsentOptionalsAreLeftOutAndNullReadsAsAbsent) {
  const UsageSourceStatus status = tessaloom::testing::usageStatus(5, Availability::available, std::nullopt);
  EXPECT_FALSE(toJson(status).contains("deviceID"));
  EXPECT_EQ(usageSourceStatusFromJson(
                json::parse(R"({"source":"activity-store","deviceID":null,"availability":"available","checkedAt":5})")),
            status);

  // Passing nullopt removes the bundle identifier too, leaving appInstanceID as the one optional
  // that is set.
  UsageAppFact fact = tessaloom::testing::usageAppFact(std::nullopt);
  fact.appInstanceID = "instance-1";
  json factJson = toJson(fact);
  for (const char* key : {"bundleIdentifier", "displayName", "opaqueAppState"})
    EXPECT_FALSE(factJson.contains(key)) << key;
  // The keys were absent a moment ago. Adding them as null must not change the decoded fact.
  for (const char* key : {"bundleIdentifier", "displayName", "opaqueAppState"}) factJson[key] = nullptr;
  EXPECT_EQ(usageAppFactFromJson(factJson), fact);

  UsageEvent event = tessaloom::testing::usageEvent("e1");
  // The fixture sets an end time, so it has to be cleared to get an event that is still open.
  event.endedAt.reset();
  EXPECT_FALSE(toJson(event).contains("endedAt"));
  json eventJson = toJson(event);
  eventJson["endedAt"] = nullptr;
  EXPECT_EQ(usageEventFromJson(eventJson), event);
}

TEST(UsageLedgerJson, RawValuesAreExact) {
  // This loop proves that the values survive a round trip, but not how they are spelt. The literal
  // check after it pins the capital P in "iPhone", which a consistent misspelling on both sides
  // would otherwise hide.
  for (Kind kind : {Kind::iPhone, Kind::mac, Kind::unknown}) {
    const UsageDeviceIdentity device = tessaloom::testing::usageDevice("d", kind);
    EXPECT_EQ(usageDeviceIdentityFromJson(toJson(device)).kind, kind);
  }
  EXPECT_EQ(toJson(tessaloom::testing::usageDevice("d", Kind::iPhone))["kind"], "iPhone");
  for (Availability a : {Availability::available, Availability::unavailable, Availability::permissionRequired,
                         Availability::unsupported}) {
    const UsageSourceStatus status = tessaloom::testing::usageStatus(1, a);
    EXPECT_EQ(usageSourceStatusFromJson(toJson(status)).availability, a);
  }
}

TEST(UsageLedgerJson, StartedAtZeroIsTheStartOf2001) {
  // Zero is a real date here, not a marker for "unset", and leaving out endedAt is enough to
  // decode an event without an end.
  const UsageEvent event = usageEventFromJson(
      json::parse(R"({"source":"s","sourceEventID":"e","deviceID":"d","bundleIdentifier":"b","startedAt":0})"));
  EXPECT_EQ(iso8601::ISO8601DateCodec().format(event.startedAt), "2001-01-01T00:00:00.000000Z");
  EXPECT_FALSE(event.endedAt.has_value());
}

// Extra keys, even with nested arrays and nulls, are skipped instead of refused, so a record with
// added fields still decodes.
TEST(UsageLedgerJson, UnknownKeysAreIgnored) {
  const UsageDeviceIdentity device = usageDeviceIdentityFromJson(
      json::parse(R"({"id":"d","kind":"unknown","provenance":"p","extra":[1,{"x":null}]})"));
  EXPECT_EQ(device, tessaloom::testing::usageDevice("d", Kind::unknown, "p"));
}

// One malformed input: the decoder to run, the text to feed it and the key path expected in the
// error. The text must itself be valid JSON, because a parse failure would throw a different
// exception.
struct DecodeFailureCase {
  const char* name;
  std::function<void(const json&)> decode;
  const char* text;
  const char* key;  // the key path the error names
};

// These wrappers drop the decoded record, since the failure cases look only at the exception.
void decodeDevice(const json& j) { usageDeviceIdentityFromJson(j); }
void decodeStatus(const json& j) { usageSourceStatusFromJson(j); }
void decodeFact(const json& j) { usageAppFactFromJson(j); }
void decodeEvent(const json& j) { usageEventFromJson(j); }
void decodeSnapshot(const json& j) { usageLedgerSnapshotFromJson(j); }

TEST(UsageLedgerJson, DecodingRefusesMissingKeysWrongTypesAndUnknownRawValues) {
  // Key paths are relative to the value being decoded. Input that is not an object gives an empty
  // path, and a fault in a list gives the list name, a zero-based index and the field, so a bad
  // second event reads "events[1].startedAt". The snapshot's lists are required: null is refused
  // there, unlike for an optional field.
  const DecodeFailureCase cases[] = {
      {"kind differs only in case", decodeDevice, R"({"id":"d","kind":"iphone","provenance":"p"})", "kind"},
      {"missing provenance", decodeDevice, R"({"id":"d","kind":"mac"})", "provenance"},
      {"null required id", decodeDevice, R"({"id":null,"kind":"mac","provenance":"p"})", "id"},
      {"id a number", decodeDevice, R"({"id":7,"kind":"mac","provenance":"p"})", "id"},
      {"not an object", decodeDevice, R"(["d","mac","p"])", ""},
      {"unknown availability", decodeStatus, R"({"source":"s","availability":"Available","checkedAt":1})",
       "availability"},
      {"checkedAt as text", decodeStatus,
       R"({"source":"s","availability":"available","checkedAt":"2001-01-01T00:00:00Z"})", "checkedAt"},
      {"checkedAt a boolean", decodeStatus, R"({"source":"s","availability":"available","checkedAt":true})",
       "checkedAt"},
      {"deviceID a number", decodeStatus, R"({"source":"s","deviceID":1,"availability":"available","checkedAt":1})",
       "deviceID"},
      {"missing observedAt", decodeFact, R"({"deviceID":"d","source":"s"})", "observedAt"},
      {"opaqueAppState not Base64", decodeFact,
       R"({"deviceID":"d","source":"s","observedAt":1,"opaqueAppState":"AQL"})", "opaqueAppState"},
      {"opaqueAppState an array", decodeFact, R"({"deviceID":"d","source":"s","observedAt":1,"opaqueAppState":[1]})",
       "opaqueAppState"},
      {"displayName a number", decodeFact, R"({"deviceID":"d","source":"s","observedAt":1,"displayName":3})",
       "displayName"},
      {"missing sourceEventID", decodeEvent, R"({"source":"s","deviceID":"d","bundleIdentifier":"b","startedAt":1})",
       "sourceEventID"},
      {"endedAt as text", decodeEvent,
       R"({"source":"s","sourceEventID":"e","deviceID":"d","bundleIdentifier":"b","startedAt":1,"endedAt":"2"})",
       "endedAt"},
      {"snapshot without events", decodeSnapshot, R"({"devices":[],"sourceStatuses":[],"apps":[]})", "events"},
      {"snapshot list an object", decodeSnapshot, R"({"devices":{},"sourceStatuses":[],"apps":[],"events":[]})",
       "devices"},
      {"snapshot list null", decodeSnapshot, R"({"devices":[],"sourceStatuses":null,"apps":[],"events":[]})",
       "sourceStatuses"},
      {"bad record inside a list", decodeSnapshot,
       R"({"devices":[],"sourceStatuses":[],"apps":[],"events":[
           {"source":"s","sourceEventID":"e","deviceID":"d","bundleIdentifier":"b","startedAt":1},
           {"source":"s","sourceEventID":"e","deviceID":"d","bundleIdentifier":"b","startedAt":null}]})",
       "events[1].startedAt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The parse happens inside the callable, and the matcher needs an exception to be present as
    // well as its key to match, so an input that decodes without complaint fails the case.
    EXPECT_THAT(testing::thrownError<UsageRecordDecodeError>([&] { c.decode(json::parse(c.text)); }),
                ::testing::Optional(::testing::Property(&UsageRecordDecodeError::key, c.key)));
  }
}

TEST(UsageLedgerJson, SnapshotRoundTripsInListOrder) {
  UsageLedgerSnapshot snapshot;
  // Devices "b", "a" and events "e2", "e1" are deliberately unsorted: if either direction sorted
  // its lists, the comparison below would fail.
  snapshot.devices = {tessaloom::testing::usageDevice("b"), tessaloom::testing::usageDevice("a")};
  snapshot.sourceStatuses = {tessaloom::testing::usageStatus(1, Availability::unsupported, std::nullopt)};
  snapshot.apps = {fullAppFact()};
  snapshot.events = {tessaloom::testing::usageEvent("e2"), tessaloom::testing::usageEvent("e1")};
  const json j = toJson(snapshot);
  // The four lists are the whole object; no version or other key is added at this level.
  EXPECT_EQ(j.size(), 4u);
  EXPECT_EQ(usageLedgerSnapshotFromJson(json::parse(j.dump())), snapshot);
  // Empty lists must be written out, and together they equal a default-constructed snapshot.
  EXPECT_EQ(usageLedgerSnapshotFromJson(json::parse(R"({"devices":[],"sourceStatuses":[],"apps":[],"events":[]})")),
            UsageLedgerSnapshot{});
}

}  // namespace
}  // namespace tessaloom::activity
