// The rules by which new usage records merge into the stored ones: validity, identity
// keys, duplicates, updates and contradictions, the counters, and the stored order.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "TessaloomLayout/activity/UsageLedger.h"
#include "platform/text/UnicodeText.h"
#include "platform/time/Iso8601.h"

namespace tessaloom::activity {

namespace {

using Code = UsageLedgerError::Case;

// ---- text under canonical equivalence ----

bool same(const std::string& a, const std::string& b) { return text::canonicallyEqual(a, b); }
// Two absent texts are equal, and an absent text never equals a given one, not even "". The
// canonical order below is looser here, since it ranks an absent text as "".
bool same(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a.has_value() == b.has_value() && (!a || text::canonicallyEqual(*a, *b));
}

size_t hashOf(const std::string& s) { return text::canonicalHash(s); }
// An absent text hashes to 0, a given one to its canonical hash times 31 plus 1. Texts that are
// the same under canonical equivalence must hash alike, so the hash never uses the raw bytes. A
// chance collision does no harm, because equality settles it.
size_t hashOf(const std::optional<std::string>& s) { return s ? text::canonicalHash(*s) * 31 + 1 : 0; }

// The seed is mixed with shifted copies of itself, so the result depends on the order of the
// calls. The hash functions of a key type must therefore combine their fields in one fixed order.
void combine(size_t& seed, size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

bool present(const std::string& s) { return !text::isBlank(s); }
// An absent text passes, but a text that is given and blank does not.
bool presentIfGiven(const std::optional<std::string>& s) { return !s || present(*s); }

// ---- identity keys ----

struct SourceStatusKey {
  std::string source;
  std::optional<std::string> deviceID;

  explicit SourceStatusKey(const UsageSourceStatus& s) : source(s.source), deviceID(s.deviceID) {}
  // Equality and hash must cover the same fields with the same notion of sameness; otherwise equal
  // keys could land in different buckets and a stored record would be missed. Availability and
  // check time stay out of the key, so a later status of the same source and device finds the
  // earlier one.
  bool operator==(const SourceStatusKey& o) const { return same(source, o.source) && same(deviceID, o.deviceID); }
  size_t hash() const {
    size_t h = hashOf(source);
    combine(h, hashOf(deviceID));
    return h;
  }
};

struct AppFactKey {
  std::string deviceID;
  std::optional<std::string> bundleIdentifier;
  std::string source;
  uint64_t observedAtBits;  // the instant as seconds since 1970, bit for bit
  std::optional<std::string> appInstanceID;

  // Keys are built before the record is validated, so the time may still be NaN or infinite here;
  // comparing bits keeps equality well defined even then. The addition also gives 0.0 and -0.0 the
  // same bits. Times so close that the sum rounds to one value share a key, and sameFact, which
  // compares the unshifted times, then tells them apart.
  explicit AppFactKey(const UsageAppFact& f)
      : deviceID(f.deviceID),
        bundleIdentifier(f.bundleIdentifier),
        source(f.source),
        observedAtBits(std::bit_cast<uint64_t>(f.observedAt + iso8601::kSecondsFrom1970To2001)),
        appInstanceID(f.appInstanceID) {}
  bool operator==(const AppFactKey& o) const {
    return same(deviceID, o.deviceID) && same(bundleIdentifier, o.bundleIdentifier) && same(source, o.source) &&
           observedAtBits == o.observedAtBits && same(appInstanceID, o.appInstanceID);
  }
  size_t hash() const {
    size_t h = hashOf(deviceID);
    combine(h, hashOf(bundleIdentifier));
    combine(h, hashOf(source));
    combine(h, std::hash<uint64_t>{}(observedAtBits));
    combine(h, hashOf(appInstanceID));
    return h;
  }
};

struct EventKey {
  std::string source;
  std::string deviceID;
  std::string sourceEventID;

  // The start and end times are not part of the key. An event that arrives again with other times
  // therefore meets the stored one and is judged by sameEvent rather than added beside it.
  explicit EventKey(const UsageEvent& e) : source(e.source), deviceID(e.deviceID), sourceEventID(e.sourceEventID) {}
  bool operator==(const EventKey& o) const {
    return same(source, o.source) && same(deviceID, o.deviceID) && same(sourceEventID, o.sourceEventID);
  }
  size_t hash() const {
    size_t h = hashOf(source);
    combine(h, hashOf(deviceID));
    combine(h, hashOf(sourceEventID));
    return h;
  }
};

// Forwards to the key's own hash(), so Index works with any key type that has hash() and ==,
// including the one local to mergeDevices.
struct KeyHash {
  template <class K>
  size_t operator()(const K& key) const {
    return key.hash();
  }
};

template <class K>
using Index = std::unordered_map<K, size_t, KeyHash>;

using TextSet = std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual>;

// The set hashes and compares by canonical equivalence, so a record may spell a device's id in
// another normalisation form than the device list does and still be recognised.
TextSet knownDevices(const std::vector<UsageDeviceIdentity>& devices) {
  TextSet ids;
  for (const auto& d : devices) ids.insert(d.id);
  return ids;
}

// Indexes `merged` by key, then takes the incoming records in order: `decide` gets the
// new record and the stored one with its key (or null) and returns what to do with it.
enum class Outcome { insert, keep, replace };

template <class R, class K, class Decide>
void mergeInto(const std::vector<R>& incoming, std::vector<R>& list, Decide decide) {
  // All work happens on a copy. If decide throws halfway through the batch, the caller's list has
  // not been touched.
  std::vector<R> merged = list;
  Index<K> index;
  index.reserve(merged.size() + incoming.size());
  // The index holds positions, not pointers, because push_back may move the records. If the list
  // already held two records with one key, emplace would keep the first position.
  for (size_t i = 0; i < merged.size(); ++i) index.emplace(K(merged[i]), i);
  for (const R& record : incoming) {
    K key(record);
    auto found = index.find(key);
    // This pointer is valid only until merged grows, so it is looked up afresh for each record and
    // not used after the push_back below.
    R* stored = found == index.end() ? nullptr : &merged[found->second];
    switch (decide(record, stored)) {
      case Outcome::insert:
        // The size before the push_back is the position the new record will get, so the index
        // entry has to be made first. With an empty list and the same device twice in the batch,
        // the first is entered at position 0 and the second finds it there and is counted as a
        // duplicate.
        index.emplace(std::move(key), merged.size());
        merged.push_back(record);
        break;
      // The replacement has an equivalent key and takes over the position, so the index entry
      // stays right.
      case Outcome::replace: *stored = record; break;
      case Outcome::keep: break;
    }
  }
  list = std::move(merged);
}

// Called when the keys already match, so the deciding fields are the ones outside the key,
// displayName and opaqueAppState, and the exact observedAt.
bool sameFact(const UsageAppFact& a, const UsageAppFact& b) {
  return same(a.deviceID, b.deviceID) && same(a.bundleIdentifier, b.bundleIdentifier) &&
         same(a.displayName, b.displayName) && same(a.source, b.source) && a.observedAt == b.observedAt &&
         same(a.appInstanceID, b.appInstanceID) && a.opaqueAppState == b.opaqueAppState;
}

// An absent end differs from a given one. An event stored without an end and sent again with one
// is thus a contradiction, not an update.
bool sameEvent(const UsageEvent& a, const UsageEvent& b) {
  return same(a.source, b.source) && same(a.sourceEventID, b.sourceEventID) && same(a.deviceID, b.deviceID) &&
         same(a.bundleIdentifier, b.bundleIdentifier) && a.startedAt == b.startedAt && a.endedAt == b.endedAt;
}

// Adds the counters of a merge that succeeded; `counters` may be the result that holds
// the lists being merged, so only the counters are touched.
void addCounts(UsageLedgerIngestionResult& counters, const UsageLedgerIngestionResult& counted) {
  // The counts are added, not assigned, because one result passes through several merges in turn;
  // each merge leaves the counts of the other record kinds at zero.
  counters.insertedDeviceCount += counted.insertedDeviceCount;
  counters.duplicateDeviceCount += counted.duplicateDeviceCount;
  counters.insertedSourceStatusCount += counted.insertedSourceStatusCount;
  counters.updatedSourceStatusCount += counted.updatedSourceStatusCount;
  counters.duplicateSourceStatusCount += counted.duplicateSourceStatusCount;
  counters.insertedAppFactCount += counted.insertedAppFactCount;
  counters.duplicateAppFactCount += counted.duplicateAppFactCount;
  counters.insertedEventCount += counted.insertedEventCount;
  counters.duplicateEventCount += counted.duplicateEventCount;
}

// ---- canonical order ----

// Code-point order, an absent text as "": -1, 0 or 1.
int compareText(std::string_view a, std::string_view b) {
  if (text::codePointLess(a, b)) return -1;
  if (text::codePointLess(b, a)) return 1;
  return 0;
}
// The view points into the record's own string, so it must not outlive the comparison.
std::string_view orEmpty(const std::optional<std::string>& s) { return s ? std::string_view(*s) : std::string_view(); }
// NaN would compare as equal to everything and break the ordering that the sort needs. The merges
// keep it out by refusing start and observation times that are not finite.
int compareNumber(double a, double b) { return a < b ? -1 : (b < a ? 1 : 0); }

// The first non-zero comparison decides.
template <class... C>
bool lessBy(C... comparisons) {
  // For example, (0, -1, 1) is decided by the second value and gives true. The comparisons are
  // arguments, so they have all been computed before the first one is looked at.
  for (int c : {comparisons...}) {
    if (c != 0) return c < 0;
  }
  // Equal records must give false, as std::stable_sort requires of its comparison.
  return false;
}

}  // namespace

void UsageLedger::mergeDevices(const std::vector<UsageDeviceIdentity>& incoming, std::vector<UsageDeviceIdentity>& list,
                               UsageLedgerIngestionResult& counters) {
  struct IdKey {
    std::string id;
    explicit IdKey(const UsageDeviceIdentity& d) : id(d.id) {}
    bool operator==(const IdKey& o) const { return same(id, o.id); }
    size_t hash() const { return hashOf(id); }
  };
  // Counts gather here and reach the caller's counters only after the whole batch has passed, so a
  // refused batch leaves them unchanged.
  UsageLedgerIngestionResult counted;
  mergeInto<UsageDeviceIdentity, IdKey>(incoming, list, [&](const UsageDeviceIdentity& d, UsageDeviceIdentity* stored) {
    if (!present(d.id) || !present(d.provenance)) throw UsageLedgerError(Code::invalidDeviceIdentity);
    if (!stored) {
      ++counted.insertedDeviceCount;
      return Outcome::insert;
    }
    // A known device is never updated: its kind and provenance must match what is stored, or the
    // whole batch is refused.
    if (stored->kind != d.kind || !same(stored->provenance, d.provenance))
      throw UsageLedgerError(Code::conflictingDeviceIdentity);
    ++counted.duplicateDeviceCount;
    return Outcome::keep;
  });
  addCounts(counters, counted);
}

void UsageLedger::mergeSourceStatuses(const std::vector<UsageSourceStatus>& incoming,
                                      std::vector<UsageSourceStatus>& list,
                                      const std::vector<UsageDeviceIdentity>& devices,
                                      UsageLedgerIngestionResult& counters) {
  // The list given here has to include devices that arrived in the same ingestion, which is why
  // devices are merged first.
  const TextSet known = knownDevices(devices);
  UsageLedgerIngestionResult counted;
  mergeInto<UsageSourceStatus, SourceStatusKey>(
      incoming, list, [&](const UsageSourceStatus& s, UsageSourceStatus* stored) {
        // A status without a deviceID is accepted and belongs to the source alone; one that names
        // a device must name a known one.
        if (!present(s.source) || !std::isfinite(s.checkedAt) || (s.deviceID && !known.contains(*s.deviceID)))
          throw UsageLedgerError(Code::invalidSourceStatus);
        if (!stored) {
          ++counted.insertedSourceStatusCount;
          return Outcome::insert;
        }
        if (stored->availability == s.availability && stored->checkedAt == s.checkedAt) {
          ++counted.duplicateSourceStatusCount;
          return Outcome::keep;
        }
        // With a stored check time of 100, a status from 120 replaces it even if the availability
        // is unchanged, and one from 80 is kept out and counted as a duplicate whatever it says.
        // At exactly 100 a different availability is a contradiction, since neither status is
        // newer.
        if (s.checkedAt > stored->checkedAt) {
          ++counted.updatedSourceStatusCount;
          return Outcome::replace;
        }
        if (s.checkedAt == stored->checkedAt) throw UsageLedgerError(Code::conflictingSourceStatus);
        ++counted.duplicateSourceStatusCount;  // older than the stored status
        return Outcome::keep;
      });
  addCounts(counters, counted);
}

void UsageLedger::mergeAppFacts(const std::vector<UsageAppFact>& incoming, std::vector<UsageAppFact>& list,
                                const std::vector<UsageDeviceIdentity>& devices, UsageLedgerIngestionResult& counters) {
  const TextSet known = knownDevices(devices);
  UsageLedgerIngestionResult counted;
  mergeInto<UsageAppFact, AppFactKey>(incoming, list, [&](const UsageAppFact& f, UsageAppFact* stored) {
    // A given bundleIdentifier decides alone: if it is blank, a valid appInstanceID does not make
    // up for it. The appInstanceID serves as identification only when the bundleIdentifier is
    // absent.
    const bool identified =
        f.bundleIdentifier ? present(*f.bundleIdentifier) : (f.appInstanceID && present(*f.appInstanceID));
    if (!known.contains(f.deviceID) || !identified || !present(f.source) || !std::isfinite(f.observedAt) ||
        !presentIfGiven(f.displayName) || !presentIfGiven(f.appInstanceID))
      throw UsageLedgerError(Code::invalidAppFact);
    if (!stored) {
      ++counted.insertedAppFactCount;
      return Outcome::insert;
    }
    if (!sameFact(*stored, f)) throw UsageLedgerError(Code::conflictingAppFact);
    ++counted.duplicateAppFactCount;
    return Outcome::keep;
  });
  addCounts(counters, counted);
}

void UsageLedger::mergeEvents(const std::vector<UsageEvent>& incoming, std::vector<UsageEvent>& list,
                              const std::vector<UsageDeviceIdentity>& devices, UsageLedgerIngestionResult& counters) {
  const TextSet known = knownDevices(devices);
  UsageLedgerIngestionResult counted;
  mergeInto<UsageEvent, EventKey>(incoming, list, [&](const UsageEvent& e, UsageEvent* stored) {
    // An end equal to the start is valid, so an event may have zero length. An event without an
    // end is valid too.
    const bool endValid = !e.endedAt || (std::isfinite(*e.endedAt) && *e.endedAt >= e.startedAt);
    if (!present(e.source) || !present(e.sourceEventID) || !known.contains(e.deviceID) ||
        !present(e.bundleIdentifier) || !std::isfinite(e.startedAt) || !endValid)
      throw UsageLedgerError(Code::invalidEvent);
    if (!stored) {
      ++counted.insertedEventCount;
      return Outcome::insert;
    }
    if (!sameEvent(*stored, e)) throw UsageLedgerError(Code::conflictingEvent);
    ++counted.duplicateEventCount;
    return Outcome::keep;
  });
  addCounts(counters, counted);
}

void UsageLedger::checkStoredContent(const UsageLedgerSnapshot& stored) {
  UsageLedgerSnapshot merged;
  UsageLedgerIngestionResult counters;
  try {
    // The merges run in the same order as during ingestion, because the later ones check their
    // records against the merged devices.
    mergeDevices(stored.devices, merged.devices, counters);
    mergeSourceStatuses(stored.sourceStatuses, merged.sourceStatuses, merged.devices, counters);
    mergeAppFacts(stored.apps, merged.apps, merged.devices, counters);
    mergeEvents(stored.events, merged.events, merged.devices, counters);
  } catch (const UsageLedgerError&) {
    // The specific merge error would point at the caller's records, but here the fault lies in the
    // stored content, so it is reported as such.
    throw UsageLedgerError(Code::corruptStore);
  }
  // Neither a duplicate nor an update makes the merged list grow. Two stored statuses with one key
  // and check times 100 and 120 merge into a single one, and 1 < 2 reveals that the key was not
  // unique.
  if (merged.devices.size() < stored.devices.size() || merged.sourceStatuses.size() < stored.sourceStatuses.size() ||
      merged.apps.size() < stored.apps.size() || merged.events.size() < stored.events.size())
    throw UsageLedgerError(Code::corruptStore);
}

void UsageLedger::sortCanonically(UsageLedgerSnapshot& snapshot) {
  // After a merge no two records share a key, so ties do not arise there; the stable sort keeps
  // the given order for lists that still hold some.
  std::stable_sort(snapshot.devices.begin(), snapshot.devices.end(),
                   [](const auto& a, const auto& b) { return text::codePointLess(a.id, b.id); });
  // A status without a deviceID ranks as "" and so comes before the device statuses of its source.
  std::stable_sort(snapshot.sourceStatuses.begin(), snapshot.sourceStatuses.end(), [](const auto& a, const auto& b) {
    return lessBy(compareText(a.source, b.source), compareText(orEmpty(a.deviceID), orEmpty(b.deviceID)));
  });
  std::stable_sort(snapshot.apps.begin(), snapshot.apps.end(), [](const auto& a, const auto& b) {
    return lessBy(compareText(a.deviceID, b.deviceID),
                  compareText(orEmpty(a.bundleIdentifier), orEmpty(b.bundleIdentifier)),
                  compareText(a.source, b.source), compareNumber(a.observedAt, b.observedAt),
                  compareText(orEmpty(a.appInstanceID), orEmpty(b.appInstanceID)));
  });
  std::stable_sort(snapshot.events.begin(), snapshot.events.end(), [](const auto& a, const auto& b) {
    // The start time leads, so events are stored chronologically; the key fields only order events
    // that start at the same instant.
    return lessBy(compareNumber(a.startedAt, b.startedAt), compareText(a.source, b.source),
                  compareText(a.deviceID, b.deviceID), compareText(a.sourceEventID, b.sourceEventID));
  });
}

}  // namespace tessaloom::activity
