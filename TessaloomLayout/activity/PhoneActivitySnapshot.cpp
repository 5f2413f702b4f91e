/*
 * Converts activity snapshots between JSON and their in-memory form, and checks their contents.
 * Decoding streams parser events through a small state machine that fills the snapshot in place,
 * then runs validate() on the result. Encoding runs the same validation first and then builds a
 * document tree to print. The reader judges only structure, types and spellings, and decode()
 * reports its failures under one code; limits, duplicates and date ranges are left to validate(),
 * which throws a specific code for the first problem it meets.
 */
#include "TessaloomLayout/activity/PhoneActivitySnapshot.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <unordered_set>
#include <utility>

#include "platform/text/UnicodeText.h"
#include "platform/time/Iso8601.h"

namespace tessaloom::activity {
namespace {

using Snapshot = PhoneActivitySnapshot;
using SnapshotCode = Snapshot::ValidationError::Case;

[[noreturn]] void fail(SnapshotCode code) { throw Snapshot::ValidationError(code); }

// Not blank and at most maxBytes of UTF-8. Text that starts with a visible ASCII
// character cannot be blank, so only other text is scanned for white space.
bool isValidText(std::string_view text, size_t maxBytes) {
  if (text.empty() || text.size() > maxBytes) return false;
  const auto first = static_cast<unsigned char>(text.front());
  // A space, a control character, DEL or a non-ASCII byte in front takes the slower scan: " a"
  // passes after it, while "  " fails.
  return (first > 0x20 && first < 0x7f) || !text::isBlank(text);
}

// Identifiers are unique under canonical equivalence. ASCII text is its own canonical
// form, so it is hashed as it is, without normalising.
struct IdentifierHash {
  size_t operator()(std::string_view text) const {
    for (char c : text)
      if (static_cast<unsigned char>(c) >= 0x80) return text::canonicalHash(text);
    return std::hash<std::string_view>{}(text);
  }
};
using IdentifierSet = std::unordered_set<std::string_view, IdentifierHash, text::CanonicalEqual>;

// Reads the JSON form straight into the snapshot's values, without a document tree.
// Any deviation from the form stops the parse; the caller reports it as invalidDocument.
class SnapshotReader {
 public:
  // The snapshot is held by reference and must outlive the reader. After a failed parse it is left
  // partly filled, so it must not be used then.
  explicit SnapshotReader(Snapshot& snapshot) : snapshot_(snapshot) {}

  // The level becomes `done` when the root object closes, even if a required member was absent, so
  // the parse result has to be checked as well.
  bool finished() const { return level_ == Level::done; }

  // Null is accepted for the two optional members and for unknown keys. It clears the value of an
  // earlier repeated key: a displayName "A" followed by a displayName null ends with no name.
  bool null() {
    if (skipDepth_ > 0) return true;
    if (!expectingMemberValue()) return false;
    switch (field_) {
      case Field::unknown: return true;
      case Field::displayName: source().displayName.reset(); return true;
      case Field::lastSyncedAt: source().lastSyncedAt.reset(); return true;
      default: return false;
    }
  }

  // No known member takes a boolean, so one is tolerated only under an unknown key.
  bool boolean(bool) { return skipDepth_ > 0 || (expectingMemberValue() && field_ == Field::unknown); }

  bool number_integer(int64_t value) { return schemaVersion(value); }

  // The parser reports non-negative integers here and negative ones through number_integer, so an
  // ordinary schema version arrives by this route. Values above INT64_MAX would change in the cast
  // and are diverted first.
  bool number_unsigned(uint64_t value) {
    if (value > static_cast<uint64_t>(INT64_MAX)) return unreadableNumber();
    return schemaVersion(static_cast<int64_t>(value));
  }

  // The bound 9.2e18 lies just below 2^63, about 9.223e18, so the cast to a 64-bit integer is
  // always in range.
  bool number_float(double value, const std::string&) {
    // 1.0 is the integer 1 written another way; 1.5 is no integer.
    if (!(std::trunc(value) == value && std::fabs(value) < 9.2e18)) return unreadableNumber();
    return schemaVersion(static_cast<int64_t>(value));
  }

  // Values are copied, not moved, out of the parser's buffer: the copy is one allocation
  // of the right size and the buffer keeps its capacity for the next token.
  bool string(std::string& value) {
    if (skipDepth_ > 0) return true;
    if (!expectingMemberValue()) return false;
    switch (field_) {
      case Field::unknown: return true;
      case Field::importedAt: return date(value, snapshot_.importedAt);
      case Field::id: source().id = value; return true;
      case Field::displayName: source().displayName = value; return true;
      case Field::lastSyncedAt: {
        double date = 0;
        // `this->` is needed because the local double hides the method of the same name. Parsing
        // into the local leaves the optional untouched when the text is no date.
        if (!this->date(value, date)) return false;
        source().lastSyncedAt = date;
        return true;
      }
      case Field::completeness:
        // The spellings are matched exactly and must stay the same as those rawValue() writes, or
        // encoded snapshots could not be read back.
        if (value == "available")
          source().completeness = Snapshot::Completeness::available;
        else if (value == "missing")
          source().completeness = Snapshot::Completeness::missing;
        else if (value == "incomplete")
          source().completeness = Snapshot::Completeness::incomplete;
        else
          return false;
        return true;
      case Field::provenance: source().provenance = value; return true;
      case Field::eventID: record().eventID = value; return true;
      case Field::bundleIdentifier: record().bundleIdentifier = value; return true;
      case Field::timestamp: return date(value, record().timestamp);
      case Field::eventKind:
        if (value == "gainedFocus")
          record().eventKind = Snapshot::EventKind::gainedFocus;
        else if (value == "lostFocus")
          record().eventKind = Snapshot::EventKind::lostFocus;
        else
          return false;
        return true;
      // A string given for the schema version, for `sources` or for `records` is the wrong type.
      default: return false;
    }
  }

  bool binary(nlohmann::json::binary_t&) { return false; }

  // Inside a skipped value only the depth is counted. Elsewhere an object is the root, an element
  // of one of the two arrays, or the value of a member that may be skipped.
  bool start_object(size_t) {
    if (skipDepth_ > 0) return ++skipDepth_, true;
    switch (level_) {
      case Level::start:
        level_ = Level::root;
        seen_ = 0;
        return true;
      case Level::sources:
        // The new element goes in before its members arrive, because source() and record() address
        // the last element. Resetting `seen_` loses nothing: start_array has already saved the
        // enclosing object's bits.
        snapshot_.sources.emplace_back();
        level_ = Level::source;
        seen_ = 0;
        return true;
      case Level::records:
        source().records.emplace_back();
        level_ = Level::record;
        seen_ = 0;
        return true;
      default: return skipUnknownContainer();
    }
  }

  // Closing an object steps back to its container and fails if a required member never appeared.
  // The two optional members, displayName and lastSyncedAt, are not demanded. `seen_` still holds
  // the closed object's bits afterwards; end_array restores the outer ones.
  bool end_object() {
    if (skipDepth_ > 0) return --skipDepth_, true;
    switch (level_) {
      case Level::root: level_ = Level::done; return hasAll({Field::schemaVersion, Field::importedAt, Field::sources});
      case Level::source:
        level_ = Level::sources;
        return hasAll({Field::id, Field::records, Field::completeness, Field::provenance});
      case Level::record:
        level_ = Level::records;
        return hasAll({Field::eventID, Field::bundleIdentifier, Field::timestamp, Field::eventKind});
      default: return false;
    }
  }

  bool start_array(size_t) {
    if (skipDepth_ > 0) return ++skipDepth_, true;
    if (level_ == Level::root && field_ == Field::sources) {
      snapshot_.sources.clear();  // a repeated key replaces the earlier value
      // The array's own bit is set before the mask is saved, so it survives the restore. With
      // schemaVersion (bit 1) and importedAt (bit 2) read, `seen_` is 6; adding sources (bit 3)
      // makes 14, which end_array puts back after the sources have used `seen_` for themselves.
      seen_ |= bit(Field::sources);
      rootSeen_ = seen_;
      level_ = Level::sources;
      return true;
    }
    if (level_ == Level::source && field_ == Field::records) {
      source().records.clear();
      seen_ |= bit(Field::records);
      sourceSeen_ = seen_;
      level_ = Level::records;
      return true;
    }
    // An array directly inside `sources` or `records` ends here too and is refused, since an
    // element must be an object.
    return skipUnknownContainer();
  }

  // Restores the enclosing object's mask, so that its members before and after the array count
  // together in the final hasAll() check.
  bool end_array() {
    if (skipDepth_ > 0) return --skipDepth_, true;
    if (level_ == Level::sources) {
      level_ = Level::root;
      seen_ = rootSeen_;
      return true;
    }
    if (level_ == Level::records) {
      level_ = Level::source;
      seen_ = sourceSeen_;
      return true;
    }
    return false;
  }

  bool key(std::string& name) {
    // Keys inside a skipped value are ignored, so they cannot be mistaken for members of the
    // object around it.
    if (skipDepth_ > 0) return true;
    field_ = fieldNamed(name);
    return true;
  }

  // Returning false ends the parse without an exception; the position and message are dropped.
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // The levels descend from root to record and climb back the same way as containers close. In
  // `sources` and `records` the reader is between elements, where only an object or the end of the
  // array is accepted.
  enum class Level { start, root, sources, source, records, record, done };
  // The enumerators serve as bit positions in a 32-bit mask, so there can be at most 32 of them.
  // `unknown` takes bit 0, which no hasAll() call asks for.
  enum class Field {
    unknown,
    schemaVersion,
    importedAt,
    sources,
    id,
    displayName,
    lastSyncedAt,
    records,
    completeness,
    provenance,
    eventID,
    bundleIdentifier,
    timestamp,
    eventKind,
  };

  static uint32_t bit(Field field) { return 1u << static_cast<int>(field); }

  // The same name means different things at different levels: "id" is a member of a source but
  // unknown in the root or in a record. Unknown names are tolerated, so extra members do not make
  // a document unreadable.
  Field fieldNamed(std::string_view name) const {
    switch (level_) {
      case Level::root:
        if (name == "schemaVersion") return Field::schemaVersion;
        if (name == "importedAt") return Field::importedAt;
        if (name == "sources") return Field::sources;
        break;
      case Level::source:
        if (name == "id") return Field::id;
        if (name == "displayName") return Field::displayName;
        if (name == "lastSyncedAt") return Field::lastSyncedAt;
        if (name == "records") return Field::records;
        if (name == "completeness") return Field::completeness;
        if (name == "provenance") return Field::provenance;
        break;
      case Level::record:
        if (name == "eventID") return Field::eventID;
        if (name == "bundleIdentifier") return Field::bundleIdentifier;
        if (name == "timestamp") return Field::timestamp;
        if (name == "eventKind") return Field::eventKind;
        break;
      default: break;
    }
    return Field::unknown;
  }

  // A scalar is only ever a member's value: the root and the elements of the two
  // arrays must be objects. Marks the member as present.
  bool expectingMemberValue() {
    // Refuses a bare scalar as the whole document, such as 5, and scalars as array elements, such
    // as a `sources` value of [1].
    if (level_ != Level::root && level_ != Level::source && level_ != Level::record) return false;
    seen_ |= bit(field_);
    return true;
  }

  bool hasAll(std::initializer_list<Field> fields) const {
    for (Field f : fields)
      if (!(seen_ & bit(f))) return false;
    return true;
  }

  // An object or array as the value of an unknown member is skipped whole; as the value
  // of a known member it is the wrong type.
  bool skipUnknownContainer() {
    if (level_ != Level::root && level_ != Level::source && level_ != Level::record) return false;
    // Keeps a known member from being skipped silently, for example an object given as `id`.
    if (field_ != Field::unknown) return false;
    // Counts the container just opened, whose end brings the depth back to 0. For an unknown
    // member with the value [{}] the depth runs 1, 2, 1, 0.
    skipDepth_ = 1;
    return true;
  }

  // Common end of the three number callbacks, as the schema version is the one known member that
  // takes a number. Whether the version is supported is decided later by validate().
  bool schemaVersion(int64_t value) {
    if (skipDepth_ > 0) return true;
    if (!expectingMemberValue()) return false;
    if (field_ == Field::unknown) return true;
    if (field_ != Field::schemaVersion) return false;
    snapshot_.schemaVersion = value;
    return true;
  }

  // A number that cannot be the schema version: fine under an unknown key only.
  bool unreadableNumber() {
    if (skipDepth_ > 0) return true;
    return expectingMemberValue() && field_ == Field::unknown;
  }

  bool date(std::string_view text, double& out) const {
    const auto parsed = codec_.parse(text);
    if (!parsed) return false;
    out = *parsed;
    return true;
  }

  // Usable only once an element has been added, as back() on an empty vector is undefined. The
  // level checks ensure this before a member's value is stored.
  Snapshot::Source& source() { return snapshot_.sources.back(); }
  Snapshot::Record& record() { return snapshot_.sources.back().records.back(); }

  Snapshot& snapshot_;
  iso8601::ISO8601DateCodec codec_;
  Level level_ = Level::start;
  Field field_ = Field::unknown;
  int skipDepth_ = 0;  // nesting inside a skipped value
  uint32_t seen_ = 0;  // members present in the object being read
  uint32_t rootSeen_ = 0;
  uint32_t sourceSeen_ = 0;
};

}  // namespace

// caseName() returns string literals, so the pointer stays valid and nothing is allocated in this
// noexcept function.
const char* PhoneActivitySnapshot::ValidationError::what() const noexcept { return caseName(errorCase()); }

bool PhoneActivitySnapshot::isValidDate(double date) noexcept {
  // NaN fails both comparisons; infinities fall outside the range.
  return date >= kEarliestDate && date <= kLatestDate;
}

// The order of the checks decides which code is thrown when several things are wrong. Each count
// is checked before the elements it covers are examined, which bounds the work.
void PhoneActivitySnapshot::validate() const {
  if (schemaVersion != kSchemaVersion) fail(SnapshotCode::unsupportedSchemaVersion);
  if (!isValidDate(importedAt)) fail(SnapshotCode::invalidDate);
  if (sources.size() > kMaxSources) fail(SnapshotCode::tooManySources);

  // Both sets hold views into the snapshot's own strings, which do not change while this const
  // method runs.
  IdentifierSet sourceIDs;
  sourceIDs.reserve(sources.size());
  IdentifierSet eventIDs;
  size_t recordTotal = 0;
  for (const Source& source : sources) {
    // An absent display name is fine, but one that is present must not be blank or too long.
    if (!isValidText(source.id, kMaxIdentifierBytes) || !isValidText(source.provenance, kMaxProvenanceBytes) ||
        (source.displayName && !isValidText(*source.displayName, kMaxIdentifierBytes)))
      fail(SnapshotCode::invalidSource);
    if (!sourceIDs.insert(source.id).second) fail(SnapshotCode::duplicateSourceID);
    // A sync time equal to the import time is allowed; a later one is not. `importedAt` has
    // already passed its range check, so the comparison is never made against NaN.
    if (source.lastSyncedAt && (!isValidDate(*source.lastSyncedAt) || *source.lastSyncedAt > importedAt))
      fail(SnapshotCode::invalidDate);
    // The limit covers the records of all sources together, not those of one source.
    recordTotal += source.records.size();
    if (recordTotal > kMaxRecords) fail(SnapshotCode::tooManyRecords);

    // Event identifiers need to be unique only within their source, so the set starts empty for
    // each one.
    eventIDs.clear();
    eventIDs.reserve(source.records.size());
    for (const Record& record : source.records) {
      if (!isValidText(record.eventID, kMaxIdentifierBytes) ||
          !isValidText(record.bundleIdentifier, kMaxIdentifierBytes))
        fail(SnapshotCode::invalidRecord);
      if (!eventIDs.insert(record.eventID).second) fail(SnapshotCode::duplicateEventID);
      if (!isValidDate(record.timestamp)) fail(SnapshotCode::invalidDate);
    }
  }
}

PhoneActivitySnapshot PhoneActivitySnapshot::decode(std::string_view json) {
  // Refuses an oversized document before the parser sees it.
  if (json.size() > kMaxDocumentBytes) fail(SnapshotCode::documentTooLarge);
  PhoneActivitySnapshot snapshot;
  SnapshotReader reader(snapshot);
  bool read = false;
  try {
    // The parser is strict by default, so anything but white space after the root object fails the
    // parse.
    read = nlohmann::json::sax_parse(json.begin(), json.end(), &reader);
  } catch (const nlohmann::json::exception&) {
    read = false;
  }
  if (!read || !reader.finished()) fail(SnapshotCode::invalidDocument);
  // The reader accepts any schema version and blank text, so the snapshot may be returned only
  // after this check.
  snapshot.validate();
  return snapshot;
}

PhoneActivitySnapshot PhoneActivitySnapshot::decode(std::span<const uint8_t> json) {
  return decode(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
}

// Validating first means that an invalid snapshot throws before any JSON is built.
std::vector<uint8_t> PhoneActivitySnapshot::encode() const {
  validate();
  const iso8601::ISO8601DateCodec codec;
  nlohmann::json sourcesJson = nlohmann::json::array();
  for (const Source& source : sources) {
    nlohmann::json recordsJson = nlohmann::json::array();
    // The JSON type has no reserve() of its own, so the underlying array is reached directly to
    // avoid repeated reallocation.
    recordsJson.get_ref<nlohmann::json::array_t&>().reserve(source.records.size());
    for (const Record& record : source.records) {
      // The library turns a braced list of pairs that each start with a string into an object, not
      // an array of arrays.
      recordsJson.push_back({
          {"eventID", record.eventID},
          {"bundleIdentifier", record.bundleIdentifier},
          {"timestamp", codec.format(record.timestamp)},
          {"eventKind", rawValue(record.eventKind)},
      });
    }
    nlohmann::json sourceJson = {
        {"id", source.id},
        {"records", std::move(recordsJson)},
        {"completeness", rawValue(source.completeness)},
        {"provenance", source.provenance},
    };
    // Absent optionals are left out, not written as null; the reader takes both forms as no value.
    if (source.displayName) sourceJson["displayName"] = *source.displayName;
    if (source.lastSyncedAt) sourceJson["lastSyncedAt"] = codec.format(*source.lastSyncedAt);
    sourcesJson.push_back(std::move(sourceJson));
  }
  // nlohmann::json keeps object keys sorted.
  const nlohmann::json root = {
      {"schemaVersion", schemaVersion},
      {"importedAt", codec.format(importedAt)},
      {"sources", std::move(sourcesJson)},
  };
  const std::string text = root.dump();
  // The same limit as in decode(), so no document is handed out that decode() would refuse for its
  // size.
  if (text.size() > kMaxDocumentBytes) fail(SnapshotCode::documentTooLarge);
  return std::vector<uint8_t>(text.begin(), text.end());
}

const char* rawValue(PhoneActivitySnapshot::EventKind kind) {
  switch (kind) {
    case PhoneActivitySnapshot::EventKind::gainedFocus: return "gainedFocus";
    case PhoneActivitySnapshot::EventKind::lostFocus: return "lostFocus";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast; the reader
  // accepts no empty spelling.
  return "";
}

const char* rawValue(PhoneActivitySnapshot::Completeness completeness) {
  switch (completeness) {
    case PhoneActivitySnapshot::Completeness::available: return "available";
    case PhoneActivitySnapshot::Completeness::missing: return "missing";
    case PhoneActivitySnapshot::Completeness::incomplete: return "incomplete";
  }
  return "";
}

// The switch has no default label, which lets compilers warn when an enumerator is added without a
// name here. The final return serves values outside the enumeration.
const char* caseName(PhoneActivitySnapshot::ValidationError::Case code) {
  switch (code) {
    case SnapshotCode::invalidDocument: return "invalidDocument";
    case SnapshotCode::documentTooLarge: return "documentTooLarge";
    case SnapshotCode::unsupportedSchemaVersion: return "unsupportedSchemaVersion";
    case SnapshotCode::tooManySources: return "tooManySources";
    case SnapshotCode::tooManyRecords: return "tooManyRecords";
    case SnapshotCode::invalidSnapshot: return "invalidSnapshot";
    case SnapshotCode::duplicateSourceID: return "duplicateSourceID";
    case SnapshotCode::invalidSource: return "invalidSource";
    case SnapshotCode::duplicateEventID: return "duplicateEventID";
    case SnapshotCode::invalidRecord: return "invalidRecord";
    case SnapshotCode::invalidDate: return "invalidDate";
    case SnapshotCode::sourceNotFound: return "sourceNotFound";
    case SnapshotCode::sourceUnavailable: return "sourceUnavailable";
    case SnapshotCode::sourceIncomplete: return "sourceIncomplete";
    case SnapshotCode::insufficientActivity: return "insufficientActivity";
    case SnapshotCode::invalidAnalysisDate: return "invalidAnalysisDate";
  }
  return "unknown";
}

}  // namespace tessaloom::activity
