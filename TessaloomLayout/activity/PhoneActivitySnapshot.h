// The normalised document of app-focus activity: per source (one phone or one export),
// the focus events of apps by bundle identifier, whether the source's data is complete,
// and where it came from. Whatever produced a snapshot, it is validated before use.
//
// JSON form (schema version 1), keys sorted when written, unknown keys ignored when read:
//   {"importedAt": date, "schemaVersion": 1, "sources": [
//     {"completeness": "available" | "missing" | "incomplete", "displayName"?: text,
//      "id": text, "lastSyncedAt"?: date, "provenance": text,
//      "records": [{"bundleIdentifier": text, "eventID": text,
//                   "eventKind": "gainedFocus" | "lostFocus", "timestamp": date}]}]}
// Dates are ISO 8601 internet date-times (written with six fraction digits in UTC); the
// optional keys may also be null when read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/DomainError.h"
#include "platform/time/Iso8601.h"

namespace tessaloom::activity {

struct UsageActivityAnalysis;

struct PhoneActivitySnapshot {
  enum class EventKind { gainedFocus, lostFocus };
  enum class Completeness { available, missing, incomplete };

  struct Record {
    std::string eventID;  // unique within its source
    std::string bundleIdentifier;
    double timestamp = 0;  // seconds since 2001-01-01T00:00:00Z
    EventKind eventKind = EventKind::gainedFocus;

    bool operator==(const Record&) const = default;
  };

  struct Source {
    std::string id;  // unique within the snapshot
    std::optional<std::string> displayName;
    std::optional<double> lastSyncedAt;  // seconds since 2001
    std::vector<Record> records;         // in the order given
    Completeness completeness = Completeness::available;
    std::string provenance;  // for people

    bool operator==(const Source&) const = default;
  };

  enum class ValidationErrorCase {
    invalidDocument,
    documentTooLarge,
    unsupportedSchemaVersion,
    tooManySources,
    tooManyRecords,
    invalidSnapshot,  // raised by the workspace when it refuses an import
    duplicateSourceID,
    invalidSource,
    duplicateEventID,
    invalidRecord,
    invalidDate,
    // Raised by provisionalAnalysis.
    sourceNotFound,
    sourceUnavailable,
    sourceIncomplete,
    insufficientActivity,
    invalidAnalysisDate,
  };

  // The first failure of a check; no payload and no sentence, the caller words it.
  // `what()` names the case, for logs only.
  struct ValidationError : DomainError<ValidationErrorCase> {
    explicit ValidationError(Case errorCase) noexcept : DomainError(errorCase) {}
    const char* what() const noexcept override;
    bool operator==(const ValidationError& other) const noexcept { return errorCase() == other.errorCase(); }
  };

  static constexpr int64_t kSchemaVersion = 1;
  static constexpr size_t kMaxDocumentBytes = 32 * 1024 * 1024;
  static constexpr size_t kMaxSources = 64;
  static constexpr size_t kMaxRecords = 200'000;  // summed over all sources
  static constexpr size_t kMaxIdentifierBytes = 512;
  static constexpr size_t kMaxProvenanceBytes = 4096;
  // The dates accepted: 1970-01-01T00:00:00Z to 9999-12-31T23:59:59Z, in seconds since 2001.
  static constexpr double kEarliestDate = -iso8601::kSecondsFrom1970To2001;
  static constexpr double kLatestDate = 253'402'300'799.0 - iso8601::kSecondsFrom1970To2001;

  int64_t schemaVersion = kSchemaVersion;
  double importedAt = 0;  // seconds since 2001
  std::vector<Source> sources;

  bool operator==(const PhoneActivitySnapshot&) const = default;

  // Throws the first failing check as ValidationError, in this order: schema version,
  // importedAt, source count; then per source: its texts (invalidSource), its id's
  // uniqueness, lastSyncedAt (a valid date not after importedAt), the running record
  // total; then per record: its texts (invalidRecord), its event id's uniqueness within
  // the source, its timestamp.
  void validate() const;

  // Reads the JSON form and validates it. A document over 32 MiB is refused unread
  // (documentTooLarge); anything that is not the JSON form (malformed JSON, a missing key,
  // a wrong type, an unknown raw string, a date the codec refuses) is invalidDocument.
  static PhoneActivitySnapshot decode(std::span<const uint8_t> json);
  static PhoneActivitySnapshot decode(std::string_view json);

  // Validates, then writes the JSON form with sorted keys. Text that is not UTF-8 makes
  // the JSON writer throw its own error; output over 32 MiB is documentTooLarge.
  std::vector<uint8_t> encode() const;

  // Interprets the source `sourceID` as usage of an unverified substitute phone and runs
  // the usage analysis over its gained-focus records in the 30 days before analysisDate.
  // Throws ValidationError (the snapshot's own, then invalidAnalysisDate, sourceNotFound,
  // sourceUnavailable, sourceIncomplete, insufficientActivity) or UsageAnalysisError.
  UsageActivityAnalysis provisionalAnalysis(std::string_view sourceID, double analysisDate) const;

  // A finite date from 1970-01-01T00:00:00Z to 9999-12-31T23:59:59Z (seconds since 2001).
  static bool isValidDate(double date) noexcept;
};

inline constexpr std::string_view kProvisionalDeviceIDPrefix = "provisional-phone-activity:";
inline constexpr std::string_view kProvisionalDeviceProvenance =
    "Provisional imported-source interpretation; physical iPhone identity is unverified";

const char* rawValue(PhoneActivitySnapshot::EventKind kind);
const char* rawValue(PhoneActivitySnapshot::Completeness completeness);
const char* caseName(PhoneActivitySnapshot::ValidationError::Case code);

}  // namespace tessaloom::activity
