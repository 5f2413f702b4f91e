/*
 * Tests the rules by which batches of devices, source statuses, app facts and events are merged
 * into a usage ledger, and the check and sort applied to stored content. The local merge() runs
 * the four UsageLedger merges in their required order on a copy, and replaces the ledger only
 * after all of them succeed. Tests read the inserted, duplicate and updated counts from the
 * result, or compare the name of the error thrown. After several of the refusals they also check
 * that the ledger is unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TessaloomLayout/activity/UsageLedger.h"
#include "test-support/UsageLedgerFixtures.h"

namespace tessaloom::activity {

using namespace model;

namespace {

using Kind = UsageDeviceIdentity::Kind;
using Availability = UsageSourceStatus::Availability;
using tessaloom::testing::usageAppFact;
using tessaloom::testing::usageDevice;
using tessaloom::testing::usageEvent;
using tessaloom::testing::usageLedgerErrorOf;
using tessaloom::testing::usageStatus;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Runs the four merges on copies of `ledger`, as an ingestion does, and keeps the merged
// lists only when all succeed.
UsageLedgerIngestionResult merge(UsageLedgerSnapshot& ledger, const UsageLedgerSnapshot& batch) {
  UsageLedgerIngestionResult result;
  // The merges edit this copy in place. If one throws, the caller's ledger has not been touched,
  // even when earlier merges already succeeded.
  result.snapshot = ledger;
  UsageLedgerSnapshot& m = result.snapshot;
  // Devices go first because the other three merges check their records against m.devices. This
  // lets a batch bring a new device together with records that refer to it.
  UsageLedger::mergeDevices(batch.devices, m.devices, result);
  UsageLedger::mergeSourceStatuses(batch.sourceStatuses, m.sourceStatuses, m.devices, result);
  UsageLedger::mergeAppFacts(batch.apps, m.apps, m.devices, result);
  UsageLedger::mergeEvents(batch.events, m.events, m.devices, result);
  // Reached only when no merge threw, which makes the batch all or nothing.
  ledger = m;
  return result;
}

// The fixture's default device has the id "phone-1", which the default statuses, facts and events
// refer to. Without it they would be refused as belonging to an unknown device.
UsageLedgerSnapshot withPhone() {
  UsageLedgerSnapshot ledger;
  ledger.devices = {usageDevice()};
  return ledger;
}

UsageLedgerSnapshot eventsBatch(std::vector<UsageEvent> events) {
  UsageLedgerSnapshot batch;
  batch.events = std::move(events);
  return batch;
}

// Ids are compared as they stand, so " phone-1" is a new device beside "phone-1". In this batch
// the first entry is inserted and the second counts as a duplicate, leaving two devices.
TEST(UsageLedgerIngestion, DevicesAreKeyedByTheirUntrimmedIdUnderCanonicalEquivalence) {
  UsageLedgerSnapshot ledger = withPhone();
  UsageLedgerSnapshot batch;
  batch.devices = {usageDevice(" phone-1"), usageDevice("phone-1")};
  const auto result = merge(ledger, batch);
  EXPECT_EQ(result.insertedDeviceCount, 1);
  EXPECT_EQ(result.duplicateDeviceCount, 1);
  EXPECT_EQ(ledger.devices.size(), 2u);

  // "é" precomposed and as "e" + U+0301 name one device.
  ledger.devices = {usageDevice("caf\xC3\xA9")};
  batch.devices = {usageDevice("cafe\xCC\x81")};
  // The stored spelling and the new one differ in bytes, but the merge counts a duplicate and adds
  // nothing.
  EXPECT_EQ(merge(ledger, batch).duplicateDeviceCount, 1);
  EXPECT_EQ(ledger.devices.size(), 1u);
}

// An id or provenance made up only of white space is refused as invalid. A known id with another
// kind or provenance is a conflict, and the stored entry is never overwritten.
TEST(UsageLedgerIngestion, DeviceRefusals) {
  const struct {
    const char* name;
    UsageDeviceIdentity device;
    const char* error;
  } cases[] = {
      {"id of three spaces", usageDevice("   "), "invalidDeviceIdentity"},
      {"blank provenance", usageDevice("phone-2", Kind::iPhone, " \n"), "invalidDeviceIdentity"},
      {"same id, other kind", usageDevice("phone-1", Kind::mac), "conflictingDeviceIdentity"},
      {"same id, other provenance", usageDevice("phone-1", Kind::iPhone, "Guessed."), "conflictingDeviceIdentity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UsageLedgerSnapshot ledger = withPhone();
    UsageLedgerSnapshot batch;
    // A valid new device comes before the refused one. The ledger must still equal withPhone()
    // afterwards, so phone-3 must not survive the failure.
    batch.devices = {usageDevice("phone-3"), c.device};
    EXPECT_EQ(usageLedgerErrorOf([&] { merge(ledger, batch); }), c.error);
    EXPECT_EQ(ledger, withPhone());
  }
}

TEST(UsageLedgerIngestion, RecordsMayReferOnlyToKnownDevices) {
  UsageLedgerSnapshot batch;
  batch.devices = {usageDevice("phone-2")};
  // A status without a device speaks for the source as a whole and needs no device entry.
  batch.sourceStatuses = {usageStatus(1, Availability::available, "phone-2"),
                          usageStatus(1, Availability::available, std::nullopt)};
  batch.apps = {usageAppFact("com.example.mail", 1, "phone-2")};
  batch.events = {usageEvent("e1", "com.example.mail", 100, "phone-2")};
  // The ledger starts empty, so each reference to phone-2 can only be met by the device in the
  // same batch.
  UsageLedgerSnapshot ledger;
  const auto result = merge(ledger, batch);
  EXPECT_EQ(result.insertedDeviceCount, 1);
  EXPECT_EQ(result.insertedSourceStatusCount, 2);
  EXPECT_EQ(result.insertedAppFactCount, 1);
  EXPECT_EQ(result.insertedEventCount, 1);

  // The same fault, an unknown device, is reported under the kind of the record that holds it.
  UsageLedgerSnapshot unknownStatus, unknownFact, unknownEvent;
  unknownStatus.sourceStatuses = {usageStatus(1, Availability::available, "phone-9")};
  unknownFact.apps = {usageAppFact("com.example.mail", 1, "phone-9")};
  // The leading space makes this another id than the stored "phone-2", so the event's device is
  // unknown.
  unknownEvent.events = {usageEvent("e2", "com.example.mail", 100, " phone-2")};
  EXPECT_EQ(usageLedgerErrorOf([&] { merge(ledger, unknownStatus); }), "invalidSourceStatus");
  EXPECT_EQ(usageLedgerErrorOf([&] { merge(ledger, unknownFact); }), "invalidAppFact");
  EXPECT_EQ(usageLedgerErrorOf([&] { merge(ledger, unknownEvent); }), "invalidEvent");
}

// An event is keyed by its source, its device and its source event id. A second event with the
// same key is a duplicate if it is equal and a conflict if any field differs.
TEST(UsageLedgerIngestion, EventsDuplicateOrContradictByKey) {
  UsageLedgerSnapshot ledger = withPhone();
  // The second copy is matched against the first from the same batch, not just against stored
  // events, hence one inserted and one duplicate.
  const auto first = merge(ledger, eventsBatch({usageEvent("e1"), usageEvent("e1")}));
  EXPECT_EQ(first.insertedEventCount, 1);
  EXPECT_EQ(first.duplicateEventCount, 1);

  // Stored without an end, so that a later batch can try to supply one.
  UsageEvent noEnd = usageEvent("e2");
  noEnd.endedAt.reset();
  merge(ledger, eventsBatch({noEnd}));
  const UsageLedgerSnapshot before = ledger;

  // Learning the end later counts as a contradiction, not as an update. Unlike source statuses,
  // stored events are never amended, and taking an end away is refused in the same way.
  UsageEvent endKnown = noEnd;
  endKnown.endedAt = noEnd.startedAt + 5;
  UsageEvent endRemoved = usageEvent("e1");
  endRemoved.endedAt.reset();
  const struct {
    const char* name;
    std::vector<UsageEvent> events;
  } conflicts[] = {
      {"other app in one batch", {usageEvent("e3"), usageEvent("e3", "com.example.notes")}},
      {"other app than stored", {usageEvent("e1", "com.example.notes")}},
      {"other start", {usageEvent("e1", "com.example.mail", 101)}},
      {"end now known", {endKnown}},
      {"end removed", {endRemoved}},
  };
  for (const auto& c : conflicts) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(usageLedgerErrorOf([&] { merge(ledger, eventsBatch(c.events)); }), "conflictingEvent");
    // The row with two e3 events fails on its second one, so the first must be rolled back with
    // it.
    EXPECT_EQ(ledger, before);
  }

  // The same source event id on another device or from another source is another event.
  UsageLedgerSnapshot other;
  other.devices = {usageDevice("phone-2")};
  other.events = {usageEvent("e1", "com.example.notes", 100, "phone-2"),
                  usageEvent("e1", "com.example.notes", 100, "phone-1", "other-source")};
  EXPECT_EQ(merge(ledger, other).insertedEventCount, 2);
}

TEST(UsageLedgerIngestion, InvalidEvents) {
  // Starts from a valid event and changes one field, so a refusal can come only from that field.
  const auto with = [](auto change) {
    UsageEvent e = usageEvent("e1");
    change(e);
    return e;
  };
  const struct {
    const char* name;
    UsageEvent event;
  } cases[] = {
      {"blank source", with([](UsageEvent& e) { e.source = "\t"; })},
      {"blank source event id", with([](UsageEvent& e) { e.sourceEventID = ""; })},
      {"blank bundle identifier", with([](UsageEvent& e) { e.bundleIdentifier = "\xE2\x80\x83"; })},  // em space
      {"start not a number", with([](UsageEvent& e) { e.startedAt = kNaN; })},
      {"start infinite", with([](UsageEvent& e) { e.startedAt = -kInfinity; })},
      {"end infinite", with([](UsageEvent& e) { e.endedAt = kInfinity; })},
      {"end not a number", with([](UsageEvent& e) { e.endedAt = kNaN; })},
      {"end before start", with([](UsageEvent& e) { e.endedAt = e.startedAt - 0.001; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UsageLedgerSnapshot ledger = withPhone();
    // The valid e0 stands first in the batch and must not be kept when the event after it fails.
    EXPECT_EQ(usageLedgerErrorOf([&] { merge(ledger, eventsBatch({usageEvent("e0"), c.event})); }), "invalidEvent");
    EXPECT_TRUE(ledger.events.empty());
  }

  UsageLedgerSnapshot ledger = withPhone();
  // The end may equal the start. The last row above shows that an end 0.001 seconds earlier is
  // already refused.
  EXPECT_EQ(merge(ledger, eventsBatch({with([](UsageEvent& e) { e.endedAt = e.startedAt; })})).insertedEventCount, 1);
}

// Each source and device pair keeps one status, the one checked last. Here the status at 5 is
// inserted and the one at 9 replaces it within the same batch, so the counts are one insert and
// one update.
TEST(UsageLedgerIngestion, SourceStatusesUpdateByCheckedAt) {
  UsageLedgerSnapshot ledger = withPhone();
  UsageLedgerSnapshot batch;
  batch.sourceStatuses = {usageStatus(5, Availability::available), usageStatus(9, Availability::unavailable)};
  const auto first = merge(ledger, batch);
  EXPECT_EQ(first.insertedSourceStatusCount, 1);
  EXPECT_EQ(first.updatedSourceStatusCount, 1);
  ASSERT_EQ(ledger.sourceStatuses.size(), 1u);
  EXPECT_EQ(ledger.sourceStatuses[0], usageStatus(9, Availability::unavailable));

  // Same checkedAt but another availability: neither is newer, so the merge refuses instead of
  // choosing.
  batch.sourceStatuses = {usageStatus(9, Availability::available)};
  EXPECT_EQ(usageLedgerErrorOf([&] { merge(ledger, batch); }), "conflictingSourceStatus");

  // An older status is ignored even though it says something else, and an equal one changes
  // nothing. Both count as duplicates, giving 2.
  batch.sourceStatuses = {usageStatus(1, Availability::permissionRequired), usageStatus(9, Availability::unavailable)};
  const auto stale = merge(ledger, batch);
  EXPECT_EQ(stale.duplicateSourceStatusCount, 2);
  EXPECT_EQ(stale.updatedSourceStatusCount, 0);
  EXPECT_EQ(ledger.sourceStatuses[0], usageStatus(9, Availability::unavailable));

  // A status of the source as a whole is kept apart from the device's.
  batch.sourceStatuses = {usageStatus(2, Availability::unsupported, std::nullopt)};
  EXPECT_EQ(merge(ledger, batch).insertedSourceStatusCount, 1);
  EXPECT_EQ(ledger.sourceStatuses.size(), 2u);

  // An invalid status is refused before its time is of any use: a checkedAt that is not finite
  // could not be ordered against the stored one.
  const struct {
    const char* name;
    UsageSourceStatus status;
  } invalid[] = {
      {"checkedAt not a number", usageStatus(kNaN)},
      {"checkedAt infinite", usageStatus(kInfinity)},
      {"blank source", usageStatus(1, Availability::available, std::nullopt, " ")},
  };
  for (const auto& c : invalid) {
    SCOPED_TRACE(c.name);
    batch.sourceStatuses = {c.status};
    EXPECT_EQ(usageLedgerErrorOf([&] { merge(ledger, batch); }), "invalidSourceStatus");
  }
}

// A fact needs a bundle identifier or an app instance. Each of these that is present must not be
// blank, even if the other one is good, and the same holds for a display name. Leaving out the
// display name is fine.
TEST(UsageLedgerIngestion, AppFactValidity) {
  const auto with = [](auto change) {
    UsageAppFact f = usageAppFact();
    change(f);
    return f;
  };
  const struct {
    const char* name;
    UsageAppFact fact;
    bool valid;
  } cases[] = {
      {"neither bundle identifier nor instance", usageAppFact(std::nullopt), false},
      {"only an instance", with([](UsageAppFact& f) {
         // An instance is enough to identify the app when the bundle identifier is absent.
         f.bundleIdentifier.reset();
         f.appInstanceID = "i-1";
       }),
       true},
      {"blank instance alone", with([](UsageAppFact& f) {
         f.bundleIdentifier.reset();
         f.appInstanceID = " ";
       }),
       false},
      {"blank bundle identifier beside an instance", with([](UsageAppFact& f) {
         // An empty bundle identifier is not treated as absent, so the valid instance beside it
         // does not save the fact.
         f.bundleIdentifier = "";
         f.appInstanceID = "i-1";
       }),
       false},
      {"blank instance beside a bundle identifier", with([](UsageAppFact& f) { f.appInstanceID = "\n"; }), false},
      {"blank display name", with([](UsageAppFact& f) { f.displayName = "  "; }), false},
      {"no display name", usageAppFact(), true},
      {"blank source", with([](UsageAppFact& f) { f.source = ""; }), false},
      {"observedAt not a number", usageAppFact("com.example.mail", kNaN), false},
      {"observedAt infinite", usageAppFact("com.example.mail", -kInfinity), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UsageLedgerSnapshot ledger = withPhone();
    UsageLedgerSnapshot batch;
    batch.apps = {c.fact};
    if (c.valid) {
      EXPECT_EQ(merge(ledger, batch).insertedAppFactCount, 1);
    } else {
      EXPECT_EQ(usageLedgerErrorOf([&] { merge(ledger, batch); }), "invalidAppFact");
    }
  }
}

// A fact with a known key is a duplicate only if all its fields match; any difference is a
// conflict, and nothing is updated.
TEST(UsageLedgerIngestion, AppFactsDuplicateOnlyWhenEqualInEveryField) {
  UsageAppFact stored = usageAppFact();
  stored.displayName = "Mail";
  stored.opaqueAppState = Bytes::fromString("state");
  UsageLedgerSnapshot ledger = withPhone();
  UsageLedgerSnapshot batch;
  batch.apps = {stored, stored};
  const auto first = merge(ledger, batch);
  EXPECT_EQ(first.insertedAppFactCount, 1);
  EXPECT_EQ(first.duplicateAppFactCount, 1);

  UsageAppFact otherState = stored;
  otherState.opaqueAppState = Bytes::fromString("state2");
  UsageAppFact noState = stored;
  // Dropping the state conflicts just as changing it does; a missing value does not count as
  // agreeing with a stored one.
  noState.opaqueAppState.reset();
  UsageAppFact otherName = stored;
  otherName.displayName = "Post";
  // Instants that differ by less than the precision of seconds since 1970 share a key.
  UsageAppFact nearlySameInstant = stored;
  nearlySameInstant.observedAt += 1e-9;
  // Each changed copy is merged on its own against the stored fact. The nearly equal instant is
  // the subtle one: its key matches but observedAt itself differs, so it is refused rather than
  // inserted as a second fact.
  for (const UsageAppFact& fact : {otherState, noState, otherName, nearlySameInstant}) {
    batch.apps = {fact};
    EXPECT_EQ(usageLedgerErrorOf([&] { merge(ledger, batch); }), "conflictingAppFact");
  }

  // One second is enough for a new key, so the other display name is no contradiction here.
  UsageAppFact laterObservation = stored;
  laterObservation.observedAt += 1;
  laterObservation.displayName = "Post";
  UsageAppFact otherInstance = stored;
  // The instance is part of the key too, so this fact stands beside the stored one at the same
  // instant.
  otherInstance.appInstanceID = "i-2";
  batch.apps = {laterObservation, otherInstance};
  EXPECT_EQ(merge(ledger, batch).insertedAppFactCount, 2);
}

// Stored content is held to a stricter rule than a batch: what a merge would count as a duplicate
// or an update is corruption here, since a merged ledger holds one record per key.
TEST(UsageLedgerIngestion, StoredContentCheck) {
  UsageLedgerSnapshot valid = withPhone();
  valid.sourceStatuses = {usageStatus(3)};
  valid.apps = {usageAppFact()};
  valid.events = {usageEvent("e1"), usageEvent("e2")};
  EXPECT_EQ(usageLedgerErrorOf([&] { UsageLedger::checkStoredContent(valid); }), std::nullopt);

  // Changes a copy, because `valid` is shared by all rows.
  const auto with = [&](auto change) {
    UsageLedgerSnapshot s = valid;
    change(s);
    return s;
  };
  const struct {
    const char* name;
    UsageLedgerSnapshot stored;
  } cases[] = {
      {"the same event twice", with([](UsageLedgerSnapshot& s) { s.events.push_back(s.events[0]); })},
      {"two events with one key", with([](UsageLedgerSnapshot& s) { s.events.push_back(usageEvent("e1", "x")); })},
      {"a superseded status", with([](UsageLedgerSnapshot& s) { s.sourceStatuses.push_back(usageStatus(4)); })},
      {"a stale status", with([](UsageLedgerSnapshot& s) { s.sourceStatuses.push_back(usageStatus(2)); })},
      {"a device twice", with([](UsageLedgerSnapshot& s) { s.devices.push_back(s.devices[0]); })},
      {"an app fact twice", with([](UsageLedgerSnapshot& s) { s.apps.push_back(s.apps[0]); })},
      {"an event of an unknown device", with([](UsageLedgerSnapshot& s) {
         // Statuses and facts are removed along with the devices, so that the events alone refer
         // to a device that is not there.
         s.devices.clear();
         s.sourceStatuses.clear();
         s.apps.clear();
       })},
      {"an invalid device", with([](UsageLedgerSnapshot& s) { s.devices.push_back(usageDevice("")); })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Whatever the fault, the check reports corruptStore and not the error a merge would give,
    // such as invalidEvent.
    EXPECT_EQ(usageLedgerErrorOf([&] { UsageLedger::checkStoredContent(c.stored); }), "corruptStore");
  }
}

// Each list starts out of order, and its values are chosen so that the keys pull in different
// directions and show which one ranks first.
TEST(UsageLedgerIngestion, CanonicalOrder) {
  UsageLedgerSnapshot s;
  s.devices = {usageDevice("b"), usageDevice("\xC3\xA9"), usageDevice("Z"), usageDevice("a")};
  s.sourceStatuses = {
      usageStatus(1, Availability::available, "b", "s"), usageStatus(1, Availability::available, "a", "s"),
      usageStatus(1, Availability::available, std::nullopt, "s"), usageStatus(1, Availability::available, "a", "r")};
  // Has an instance but no bundle identifier. It must come before the "m" facts, so a missing
  // bundle identifier sorts ahead of a present one.
  UsageAppFact instanceOnly = usageAppFact(std::nullopt, 1, "a");
  instanceOnly.appInstanceID = "i";
  UsageAppFact withInstance = usageAppFact("m", 1, "a");
  withInstance.appInstanceID = "i";
  s.apps = {usageAppFact("m", 2, "a"), withInstance, usageAppFact("m", 1, "a"), usageAppFact("k", 9, "b"),
            instanceOnly};
  s.events = {usageEvent("2", "x", 10, "a", "s"), usageEvent("1", "x", 10, "b", "s"),
              usageEvent("1", "x", 10, "a", "s"), usageEvent("9", "x", 10, "a", "r"),
              usageEvent("0", "x", 11, "a", "a"), usageEvent("5", "x", -1, "z", "z")};
  UsageLedger::sortCanonically(s);

  std::vector<std::string> ids;
  for (const auto& d : s.devices) ids.push_back(d.id);
  // Ids sort by byte value, not by alphabet: "Z" is 5A, "a" is 61, "b" is 62, and "é" starts with
  // C3.
  EXPECT_EQ(ids, (std::vector<std::string>{"Z", "a", "b", "\xC3\xA9"}));

  std::vector<std::string> statuses;
  for (const auto& st : s.sourceStatuses) statuses.push_back(st.source + "/" + st.deviceID.value_or("-"));
  // The source ranks before the device, so "r/a" leads. Within source "s" the status without a
  // device, written "-" here, comes first.
  EXPECT_EQ(statuses, (std::vector<std::string>{"r/a", "s/-", "s/a", "s/b"}));

  // The plain "m" fact at time 1 precedes the one with an instance, yet both precede "m" at time
  // 2, so the time ranks above the instance. The "k" fact comes last although "k" sorts before
  // "m", so the bundle identifier is not the leading key.
  EXPECT_EQ(s.apps, (std::vector<UsageAppFact>{instanceOnly, usageAppFact("m", 1, "a"), withInstance,
                                               usageAppFact("m", 2, "a"), usageAppFact("k", 9, "b")}));

  std::vector<std::string> events;
  for (const auto& e : s.events) events.push_back(e.source + "/" + e.deviceID + "/" + e.sourceEventID);
  // The start ranks first: the event at -1 leads although its source and device are "z", and the
  // one at 11 comes last although they are "a". The four events at 10 then follow source, device
  // and event id.
  EXPECT_EQ(events, (std::vector<std::string>{"z/z/5", "r/a/9", "s/a/1", "s/a/2", "s/b/1", "a/a/0"}));
}

}  // namespace
}  // namespace tessaloom::activity
