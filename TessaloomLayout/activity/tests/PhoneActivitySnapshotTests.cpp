/*
 * Drives a phone activity snapshot through validate, decode and encode, and compares the result
 * with an expected value or an expected error code. Helpers run a call and turn a thrown
 * ValidationError into an optional code, so success and refusal are checked in the same way.
 * Validation rows each damage a valid two-source snapshot, and rows with two faults fix which
 * check runs first. Decoding is tested for the JSON shapes and date forms it takes, and for the
 * validation that follows reading. Encoding is compared byte for byte with its compact JSON, then
 * read back to show that nothing changed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/activity/PhoneActivitySnapshot.h"
#include "test-support/ActivityFixtures.h"
#include "test-support/ThrownError.h"

namespace fx = tessaloom::testing;
using namespace tessaloom::activity;
using Snapshot = PhoneActivitySnapshot;
using Code = Snapshot::ValidationError::Case;
using Kind = Snapshot::EventKind;
using Completeness = Snapshot::Completeness;

namespace {

// 2024-03-05T07:08:09Z in seconds since 2001.
constexpr double kWhole = 731'315'289.0;
// NaN compares false with both bounds, so a date check written only as "below the earliest or
// above the latest" would let it through. The NaN rows guard against that.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// None when `run` returns; the code of a ValidationError otherwise.
std::optional<Code> failure(const std::function<void()>& run) {
  // The code is taken from the exception itself, so a test can tell which check refused the
  // snapshot and not merely that one did.
  return fx::thrownErrorCase<Snapshot::ValidationError>(run);
}

// Validation reports by throwing and returns nothing of interest here, so std::nullopt stands for
// a valid snapshot.
std::optional<Code> validationFailure(const Snapshot& snapshot) {
  return failure([&] { snapshot.validate(); });
}

// The decoded value is dropped because callers want only the outcome. That outcome covers both
// reading the JSON and validating what was read.
std::optional<Code> decodeFailure(std::string_view json) {
  return failure([&] { Snapshot::decode(json); });
}

// Encoding yields bytes. As a string they can be compared with raw literals and passed to the text
// form of decode.
std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Two valid sources of three records each.
Snapshot validSnapshot() {
  // The rows below index into this layout: sources[0] is "phone" with e1 to e3, sources[1] is
  // "export" with x1 to x3. Changing the order, the ids or the number of records would change what
  // those rows test.
  return fx::activitySnapshot({
      fx::activitySource("phone", {fx::activityRecord("e1", "com.example.mail", kWhole - 300),
                                   fx::activityRecord("e2", "com.example.mail", kWhole - 200, Kind::lostFocus),
                                   fx::activityRecord("e3", "com.example.maps", kWhole - 100)}),
      fx::activitySource("export", {fx::activityRecord("x1", "com.example.notes", kWhole - 300),
                                    fx::activityRecord("x2", "com.example.music", kWhole - 200),
                                    fx::activityRecord("x3", "com.example.notes", kWhole - 100)}),
  });
}

// The fill constructor of std::string repeats a single char, so multi-byte characters need this
// loop. The euro sign takes three bytes in UTF-8: 170 of them make 510 bytes and pass the 512-byte
// limit, 171 make 513 and fail. This shows that the limit counts bytes, not characters.
std::string repeat(std::string_view piece, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// Ids run s0, s1, s2 and so on, so they never repeat and only the number of sources can be at
// fault.
std::vector<Snapshot::Source> manySources(size_t count) {
  std::vector<Snapshot::Source> sources;
  for (size_t i = 0; i < count; ++i) sources.push_back(fx::activitySource("s" + std::to_string(i)));
  return sources;
}

// One row of the table: `change` damages a fresh valid snapshot in place, and `expected` is the
// code that validation must give, or std::nullopt where the changed snapshot must still pass.
struct ValidationCase {
  const char* name;
  std::function<void(Snapshot&)> change;
  std::optional<Code> expected;
};

// In the order of the checks; where a row names two faults, the earlier check wins.
const std::vector<ValidationCase> kValidationCases = {
    {"schema version 2 wins over every other fault",
     [](Snapshot& s) {
       // Four faults at once: the version, the import date, 65 sources and an empty id. Each
       // belongs to a different check, so the result proves that the version is looked at before
       // the other three.
       s.schemaVersion = 2;
       s.importedAt = kNaN;
       s.sources = manySources(65);
       s.sources[0].id = "";
     },
     Code::unsupportedSchemaVersion},
    {"schema version 0", [](Snapshot& s) { s.schemaVersion = 0; }, Code::unsupportedSchemaVersion},
    {"importedAt 1969-12-31T23:59:59Z", [](Snapshot& s) { s.importedAt = Snapshot::kEarliestDate - 1; },
     Code::invalidDate},
    {"importedAt 1970-01-01T00:00:00Z",
     [](Snapshot& s) {
       // The lower bound is inclusive: this value passes, while the row above, one second earlier,
       // fails. Without sources the import date alone decides the result.
       s.importedAt = Snapshot::kEarliestDate;
       s.sources.clear();
     },
     std::nullopt},
    {"importedAt 9999-12-31T23:59:59Z", [](Snapshot& s) { s.importedAt = Snapshot::kLatestDate; }, std::nullopt},
    {"importedAt a second after 9999", [](Snapshot& s) { s.importedAt = Snapshot::kLatestDate + 1; },
     Code::invalidDate},
    {"importedAt NaN", [](Snapshot& s) { s.importedAt = kNaN; }, Code::invalidDate},
    {"importedAt infinite", [](Snapshot& s) { s.importedAt = kInfinity; }, Code::invalidDate},
    {"bad importedAt wins over too many sources",
     [](Snapshot& s) {
       // Negative infinity lies below the lower bound, which complements the positive infinity of
       // the row before. The 65 sources show that the date is checked before the count.
       s.importedAt = -kInfinity;
       s.sources = manySources(65);
     },
     Code::invalidDate},
    {"64 sources", [](Snapshot& s) { s.sources = manySources(64); }, std::nullopt},
    {"65 sources, the first one faulty too",
     [](Snapshot& s) {
       // The blank provenance would give invalidSource, so tooManySources proves that the count is
       // checked before the sources are looked at one by one. The limit itself, 64, passes in the
       // row above.
       s.sources = manySources(65);
       s.sources[0].provenance = " ";
     },
     Code::tooManySources},
    {"no sources", [](Snapshot& s) { s.sources.clear(); }, std::nullopt},
    {"a source without records", [](Snapshot& s) { s.sources[1].records.clear(); }, std::nullopt},
    {"empty source id", [](Snapshot& s) { s.sources[0].id = ""; }, Code::invalidSource},
    {"source id of white space and newlines", [](Snapshot& s) { s.sources[0].id = " \t\r\n"; }, Code::invalidSource},
    {"source id of no-break spaces", [](Snapshot& s) { s.sources[0].id = "\u00a0\u2003"; }, Code::invalidSource},
    {"source id with spaces around text", [](Snapshot& s) { s.sources[0].id = "  phone  "; }, std::nullopt},
    {"source id of 512 ASCII bytes", [](Snapshot& s) { s.sources[0].id = std::string(512, 'a'); }, std::nullopt},
    {"source id of 513 ASCII bytes", [](Snapshot& s) { s.sources[0].id = std::string(513, 'a'); }, Code::invalidSource},
    {"source id of 170 three-byte characters", [](Snapshot& s) { s.sources[0].id = repeat("\u20ac", 170); },
     std::nullopt},
    {"source id of 171 three-byte characters", [](Snapshot& s) { s.sources[0].id = repeat("\u20ac", 171); },
     Code::invalidSource},
    {"provenance of only spaces", [](Snapshot& s) { s.sources[1].provenance = "    "; }, Code::invalidSource},
    {"provenance of 4096 bytes", [](Snapshot& s) { s.sources[1].provenance = std::string(4096, 'p'); }, std::nullopt},
    {"provenance of 4097 bytes", [](Snapshot& s) { s.sources[1].provenance = std::string(4097, 'p'); },
     Code::invalidSource},
    {"display name of 512 bytes", [](Snapshot& s) { s.sources[0].displayName = std::string(512, 'd'); }, std::nullopt},
    {"display name of 513 bytes", [](Snapshot& s) { s.sources[0].displayName = std::string(513, 'd'); },
     Code::invalidSource},
    {"empty display name", [](Snapshot& s) { s.sources[0].displayName = ""; }, Code::invalidSource},
    {"display name of newlines", [](Snapshot& s) { s.sources[0].displayName = "\n\n"; }, Code::invalidSource},
    {"blank provenance wins over a repeated id",
     [](Snapshot& s) {
       // Both faults are in the second source. Its own text is checked before its id is compared
       // with the ids already seen, so invalidSource is reported and not duplicateSourceID.
       s.sources[1].id = "phone";
       s.sources[1].provenance = "";
     },
     Code::invalidSource},
    {"two sources with one id", [](Snapshot& s) { s.sources[1].id = "phone"; }, Code::duplicateSourceID},
    {"canonically equivalent source ids",
     [](Snapshot& s) {
       // The two ids look the same but differ in bytes: the first ends in the single character
       // U+00E9 and takes 5 bytes, the second in a plain e with the combining accent U+0301 and
       // takes 6. A set keyed on raw bytes would accept both, so ids have to be compared by
       // canonical equivalence.
       s.sources[0].id = "Caf\u00e9";
       s.sources[1].id = "Cafe\u0301";
     },
     Code::duplicateSourceID},
    {"source ids differing in case", [](Snapshot& s) { s.sources[1].id = "PHONE"; }, std::nullopt},
    {"repeated id wins over a bad sync date",
     [](Snapshot& s) {
       // The order within a source continues here: the repeated id is reported before the sync
       // date is looked at.
       s.sources[1].id = "phone";
       s.sources[1].lastSyncedAt = kNaN;
     },
     Code::duplicateSourceID},
    {"lastSyncedAt equal to importedAt", [](Snapshot& s) { s.sources[0].lastSyncedAt = s.importedAt; }, std::nullopt},
    {"lastSyncedAt a second after importedAt", [](Snapshot& s) { s.sources[0].lastSyncedAt = s.importedAt + 1; },
     Code::invalidDate},
    {"lastSyncedAt before 1970", [](Snapshot& s) { s.sources[0].lastSyncedAt = Snapshot::kEarliestDate - 0.5; },
     Code::invalidDate},
    {"lastSyncedAt NaN", [](Snapshot& s) { s.sources[0].lastSyncedAt = kNaN; }, Code::invalidDate},
    {"empty event id", [](Snapshot& s) { s.sources[0].records[1].eventID = ""; }, Code::invalidRecord},
    {"event id of 513 bytes", [](Snapshot& s) { s.sources[0].records[1].eventID = std::string(513, 'e'); },
     Code::invalidRecord},
    {"event id of 512 bytes", [](Snapshot& s) { s.sources[0].records[1].eventID = std::string(512, 'e'); },
     std::nullopt},
    {"blank bundle identifier", [](Snapshot& s) { s.sources[0].records[1].bundleIdentifier = " "; },
     Code::invalidRecord},
    {"bundle identifier of 513 bytes",
     [](Snapshot& s) { s.sources[0].records[1].bundleIdentifier = std::string(513, 'b'); }, Code::invalidRecord},
    {"a record fault of the first source wins over a source fault of the second",
     [](Snapshot& s) {
       // A source is checked together with its records before the next source begins. Checking all
       // the source fields first and the records afterwards would report duplicateSourceID here.
       s.sources[0].records[2].bundleIdentifier = "";
       s.sources[1].id = "phone";
     },
     Code::invalidRecord},
    {"blank bundle identifier wins over a repeated event id",
     [](Snapshot& s) {
       // The record repeats the sequence used for sources: blank text is found before a repeated
       // id.
       s.sources[0].records[1].eventID = "e1";
       s.sources[0].records[1].bundleIdentifier = "";
     },
     Code::invalidRecord},
    {"two records of a source with one event id", [](Snapshot& s) { s.sources[0].records[2].eventID = "e1"; },
     Code::duplicateEventID},
    {"canonically equivalent event ids",
     [](Snapshot& s) {
       // Event ids follow the same equivalence rule as source ids: U+00C5 and A followed by the
       // combining ring U+030A count as one id.
       s.sources[0].records[0].eventID = "\u00c5";
       s.sources[0].records[2].eventID = "A\u030a";
     },
     Code::duplicateEventID},
    {"event ids equivalent to ASCII only canonically (Kelvin sign and K)",
     [](Snapshot& s) {
       // The Kelvin sign U+212A normalizes canonically to the ASCII letter K, so both ids become
       // "K1". A shortcut that keeps ASCII ids apart from the others, or compares raw bytes when
       // one side is ASCII, would miss this pair.
       s.sources[0].records[0].eventID = "K1";
       s.sources[0].records[2].eventID = "\u212a1";
     },
     Code::duplicateEventID},
    {"one event id in two sources", [](Snapshot& s) { s.sources[1].records[0].eventID = "e3"; }, std::nullopt},
    {"repeated event id wins over a bad timestamp",
     [](Snapshot& s) {
       // Within a record the timestamp comes last, after the identifiers and the search for a
       // repeated event id.
       s.sources[0].records[2].eventID = "e1";
       s.sources[0].records[2].timestamp = kNaN;
     },
     Code::duplicateEventID},
    {"timestamp NaN", [](Snapshot& s) { s.sources[1].records[2].timestamp = kNaN; }, Code::invalidDate},
    {"timestamp after 9999", [](Snapshot& s) { s.sources[1].records[2].timestamp = Snapshot::kLatestDate + 1; },
     Code::invalidDate},
    {"timestamps out of order and after importedAt",
     [](Snapshot& s) {
       // The first record is a day after the import and the third is at the earliest date. Record
       // timestamps need only lie within the overall date range, unlike lastSyncedAt, which may
       // not be later than importedAt.
       s.sources[0].records[0].timestamp = s.importedAt + 86400;
       s.sources[0].records[2].timestamp = Snapshot::kEarliestDate;
     },
     std::nullopt},
    {"sources of every completeness",
     [](Snapshot& s) {
       // Completeness does not affect validity, so a source marked missing may still hold records.
       // These are the two values that differ from the fixture's default.
       s.sources[0].completeness = Completeness::missing;
       s.sources[1].completeness = Completeness::incomplete;
     },
     std::nullopt},
};

TEST(PhoneActivitySnapshotValidation, ChecksInOrder) {
  // An assertion and not an expectation: if the unchanged snapshot were refused, the codes of the
  // rows below would say nothing about the changes they make.
  ASSERT_EQ(validationFailure(validSnapshot()), std::nullopt);
  for (const auto& c : kValidationCases) {
    // Each row starts from a new snapshot, so one row's damage cannot leak into the next.
    Snapshot snapshot = validSnapshot();
    c.change(snapshot);
    EXPECT_EQ(validationFailure(snapshot), c.expected) << c.name;
  }
}

TEST(PhoneActivitySnapshotValidation, RecordCapCountsEverySourceAndComesBeforeItsRecords) {
  // 100,000 + 60,000 + 40,000 gives exactly 200,000 records, which must pass, so the cap is
  // inclusive and applies to the sum over the sources.
  Snapshot snapshot =
      fx::activitySnapshot({fx::generatedActivitySource("a", 100'000), fx::generatedActivitySource("b", 60'000),
                            fx::generatedActivitySource("c", 40'000)});
  EXPECT_EQ(validationFailure(snapshot), std::nullopt);

  // The source that crosses the line is refused before any of its records is looked at.
  snapshot.sources[2].records.push_back(fx::activityRecord("", "", kNaN));
  // The total is now 200,001. The added record has blank identifiers and a NaN timestamp, so any
  // look at it would have given a different code.
  EXPECT_EQ(validationFailure(snapshot), Code::tooManyRecords);

  // A fault in a source before the line is still found first.
  snapshot.sources[1].records[5].eventID = " ";
  // The cap is a running total: after source "b" it stands at 160,000, so the records of "b" are
  // still checked and the blank id is found. Summing the counts of the sources up front would give
  // tooManyRecords instead.
  EXPECT_EQ(validationFailure(snapshot), Code::invalidRecord);
}

// The message is exactly the name of the case, with no text taken from the snapshot, so a log of
// the error does not reveal activity data.
TEST(PhoneActivitySnapshotValidation, ErrorNamesItsCaseOnly) {
  EXPECT_STREQ(Snapshot::ValidationError(Code::invalidDocument).what(), "invalidDocument");
  EXPECT_STREQ(Snapshot::ValidationError(Code::invalidAnalysisDate).what(), "invalidAnalysisDate");
}

// Every field, keys in any order, nulls and unknown keys; the unknown values hold the
// names of known keys to show that they are skipped whole.
TEST(PhoneActivitySnapshotDecoding, ReadsTheJsonForm) {
  const std::string json = R"({
    "sources": [
      {"records": [
         {"timestamp": "2024-03-05T07:08:09Z", "eventKind": "gainedFocus", "eventID": "e1",
          "bundleIdentifier": "com.example.mail", "note": {"eventID": null}},
         {"eventID": "e2", "bundleIdentifier": "com.example.mail", "eventKind": "lostFocus",
          "timestamp": "2024-03-05T07:08:09.5Z", "tags": [1, [2, {"a": true}], null]}
       ],
       "provenance": "Exported by hand", "id": "phone", "displayName": "Kim's phone",
       "lastSyncedAt": "2024-03-05T07:08:09-05:00", "completeness": "incomplete", "extra": 1.5},
      {"id": "export", "displayName": null, "lastSyncedAt": null, "records": [],
       "completeness": "missing", "provenance": "File"},
      {"id": "bare", "records": [], "completeness": "available", "provenance": "File"}
    ],
    "importedAt": "2024-03-05T16:08:09,123456789+02:00",
    "comment": {"sources": [1, 2, 3], "schemaVersion": "x"},
    "flags": [true, false],
    "schemaVersion": 1
  })";
  // The sync time 07:08:09-05:00 is 12:08:09 UTC, five hours after kWhole. A null displayName or
  // lastSyncedAt and a missing one both read as absent, as the sources "export" and "bare" show.
  Snapshot expected = fx::activitySnapshot({
      Snapshot::Source{"phone",
                       "Kim's phone",
                       kWhole + 5 * 3600,
                       {fx::activityRecord("e1", "com.example.mail", kWhole),
                        fx::activityRecord("e2", "com.example.mail", kWhole + 0.5, Kind::lostFocus)},
                       Completeness::incomplete,
                       "Exported by hand"},
      fx::activitySource("export", {}, Completeness::missing),
      fx::activitySource("bare"),
  });
  // 16:08:09+02:00 is 14:08:09 UTC, seven hours after kWhole. It has to be later than the sync
  // time of the first source, because decoding also validates and would otherwise refuse the
  // document.
  expected.importedAt = kWhole + 7 * 3600 + 0.123456789;
  // The fixture fills in a provenance of its own, so it is replaced by the text in the JSON before
  // the comparison.
  expected.sources[1].provenance = expected.sources[2].provenance = "File";
  EXPECT_EQ(Snapshot::decode(json), expected);
}

// The results are compared as exact doubles, without a tolerance. A reader must therefore arrive
// at the same double as whole seconds plus the fraction added once; summing the digits one at a
// time could end on a neighbouring value.
TEST(PhoneActivitySnapshotDecoding, DateForms) {
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"2024-03-05T07:08:09Z", kWhole},
      {"2024-03-05T07:08:09.5Z", kWhole + 0.5},
      {"2024-03-05T07:08:09.1Z", kWhole + 0.1},
      {"2024-03-05T09:08:09,123456789+02:00", kWhole + 0.123456789},
      {"2024-03-05T07:08:09-05:00", kWhole + 5 * 3600},
      {"1970-01-01T00:00:00Z", Snapshot::kEarliestDate},
      {"9999-12-31T23:59:59Z", Snapshot::kLatestDate},
  };
  for (const auto& c : cases) {
    // Without sources the document holds no other date, so a failure can only concern importedAt.
    const std::string json = std::string(R"({"schemaVersion": 1, "sources": [], "importedAt": ")") + c.text + R"("})";
    EXPECT_EQ(Snapshot::decode(json).importedAt, c.expected) << c.text;
  }
}

TEST(PhoneActivitySnapshotDecoding, AnythingButTheJsonFormIsAnInvalidDocument) {
  // A valid document with one placeholder replaced by each case's text.
  const std::string skeleton = R"({"schemaVersion": 1, "importedAt": "2024-03-05T07:08:09Z", "sources": [
      {"id": "phone", "records": [{"eventID": "e1", "bundleIdentifier": "com.example.mail",
        "timestamp": "2024-03-05T07:08:09Z", "eventKind": "gainedFocus"}],
       "completeness": "available", "provenance": "File"}]})";
  // Changes the first match in a copy and leaves the skeleton as it was. A pattern that is not
  // found records a failure, and std::string::replace then throws std::out_of_range, so a row
  // cannot silently test the unchanged document. Patterns for dates include the key because
  // importedAt and timestamp hold the same text.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string out = skeleton;
    const size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return out.replace(at, from.size(), to);
  };
  // The skeleton itself must decode; otherwise the rows could be refused for a reason they do not
  // name.
  ASSERT_EQ(decodeFailure(skeleton), std::nullopt);

  const struct {
    const char* name;
    // Apart from the rows about broken syntax, the text stays well-formed JSON so that only the
    // named fault is left. For that reason "missing records" renames the key, and "records null"
    // moves the old array to an unknown key. 18446744073709551616 is 2^64, one more than an
    // unsigned 64-bit integer holds, and 1e400 is beyond the range of a double.
    std::string json;
  } cases[] = {
      {"empty document", ""},
      {"white space only", "  \n"},
      {"JSON array", "[]"},
      {"JSON null", "null"},
      {"JSON text", R"("snapshot")"},
      {"empty object", "{}"},
      {"truncated", skeleton.substr(0, skeleton.size() - 1)},
      {"trailing text", skeleton + " x"},
      {"two documents", skeleton + skeleton},
      {"comment", "/* c */" + skeleton},
      {"invalid UTF-8 in a string", replaced("\"File\"", "\"F\xff\"")},
      {"missing schemaVersion", replaced(R"("schemaVersion": 1,)", "")},
      {"missing importedAt", replaced(R"("importedAt": "2024-03-05T07:08:09Z",)", "")},
      {"missing sources", R"({"schemaVersion": 1, "importedAt": "2024-03-05T07:08:09Z"})"},
      {"missing source id", replaced(R"("id": "phone",)", "")},
      {"missing records", replaced(R"("records": [)", R"("others": [)")},
      {"missing completeness", replaced(R"("completeness": "available",)", "")},
      {"missing provenance", replaced(R"(, "provenance": "File")", "")},
      {"missing eventID", replaced(R"("eventID": "e1",)", "")},
      {"missing bundleIdentifier", replaced(R"("bundleIdentifier": "com.example.mail",)", "")},
      {"missing timestamp", replaced(R"("timestamp": "2024-03-05T07:08:09Z", )", "")},
      {"missing eventKind", replaced(R"(, "eventKind": "gainedFocus")", "")},
      {"schemaVersion as text", replaced(R"("schemaVersion": 1)", R"("schemaVersion": "1")")},
      {"schemaVersion 1.5", replaced(R"("schemaVersion": 1)", R"("schemaVersion": 1.5)")},
      {"schemaVersion true", replaced(R"("schemaVersion": 1)", R"("schemaVersion": true)")},
      {"schemaVersion null", replaced(R"("schemaVersion": 1)", R"("schemaVersion": null)")},
      {"schemaVersion beyond 64 bits", replaced(R"("schemaVersion": 1)", R"("schemaVersion": 18446744073709551616)")},
      {"schemaVersion 1e400", replaced(R"("schemaVersion": 1)", R"("schemaVersion": 1e400)")},
      {"importedAt as a number", replaced(R"("importedAt": "2024-03-05T07:08:09Z")", R"("importedAt": 731315289)")},
      {"sources as an object", R"({"schemaVersion": 1, "importedAt": "2024-03-05T07:08:09Z", "sources": {}})"},
      {"sources null", R"({"schemaVersion": 1, "importedAt": "2024-03-05T07:08:09Z", "sources": null})"},
      {"a source as an array", R"({"schemaVersion": 1, "importedAt": "2024-03-05T07:08:09Z", "sources": [[]]})"},
      {"a source as text", R"({"schemaVersion": 1, "importedAt": "2024-03-05T07:08:09Z", "sources": ["phone"]})"},
      {"source id null", replaced(R"("id": "phone")", R"("id": null)")},
      {"source id a number", replaced(R"("id": "phone")", R"("id": 7)")},
      {"display name a number", replaced(R"("id": "phone",)", R"("id": "phone", "displayName": 7,)")},
      {"display name an object", replaced(R"("id": "phone",)", R"("id": "phone", "displayName": {},)")},
      {"records null", replaced(R"("records": [)", R"("records": null, "x": [)")},
      {"a record as text", replaced(R"("records": [)", R"("records": ["e0", )")},
      {"completeness unknown", replaced(R"("available")", R"("Available")")},
      {"provenance null", replaced(R"("provenance": "File")", R"("provenance": null)")},
      {"eventKind unknown", replaced(R"("gainedFocus")", R"("launched")")},
      {"eventKind null", replaced(R"("gainedFocus")", "null")},
      {"eventID a number", replaced(R"("eventID": "e1")", R"("eventID": 1)")},
      {"timestamp null", replaced(R"("timestamp": "2024-03-05T07:08:09Z")", R"("timestamp": null)")},
      {"timestamp a number", replaced(R"("timestamp": "2024-03-05T07:08:09Z")", R"("timestamp": 731315289)")},
      {"timestamp with a separator and no digit",
       replaced(R"("timestamp": "2024-03-05T07:08:09Z")", R"("timestamp": "2024-03-05T07:08:09.Z")")},
      {"timestamp with ten fraction digits",
       replaced(R"("timestamp": "2024-03-05T07:08:09Z")", R"("timestamp": "2024-03-05T07:08:09.1234567890Z")")},
      {"timestamp without time", replaced(R"("timestamp": "2024-03-05T07:08:09Z")", R"("timestamp": "2024-03-05")")},
      {"timestamp with a space for the T",
       replaced(R"("timestamp": "2024-03-05T07:08:09Z")", R"("timestamp": "2024-03-05 07:08:09Z")")},
      {"timestamp without zone",
       replaced(R"("timestamp": "2024-03-05T07:08:09Z")", R"("timestamp": "2024-03-05T07:08:09")")},
      {"lastSyncedAt unreadable", replaced(R"("id": "phone",)", R"("id": "phone", "lastSyncedAt": "yesterday",)")},
  };
  for (const auto& c : cases) {
    // The whole error is kept here, not just its code, because the message is checked too.
    const auto error = fx::thrownError<Snapshot::ValidationError>([&] { Snapshot::decode(c.json); });
    // The rows go on after a document that was wrongly accepted, but the empty optional must not
    // be dereferenced below.
    if (!error) {
      ADD_FAILURE() << c.name << ": decoded";
      continue;
    }
    // Syntax errors, wrong types, absent keys and unreadable dates all end in this one code, so
    // callers of decode need not handle the JSON library's exceptions for them.
    EXPECT_EQ(error->errorCase(), Code::invalidDocument) << c.name;
    EXPECT_STREQ(error->what(), "invalidDocument") << c.name;
  }
}

TEST(PhoneActivitySnapshotDecoding, ValidatesWhatItRead) {
  // The version is inserted as a bare JSON token, which lets callers try spellings such as 1.0 and
  // 1e0. The identifier is put between quotes without escaping, so it must not contain quotes or
  // backslashes.
  const auto document = [](std::string_view schemaVersion, std::string_view bundleIdentifier) {
    return std::string(R"({"schemaVersion": )") + std::string(schemaVersion) +
           R"(, "importedAt": "2024-03-05T07:08:09Z", "sources": [{"id": "phone", "completeness": "available",
           "provenance": "File", "records": [{"eventID": "e1", "eventKind": "gainedFocus",
           "timestamp": "2024-03-05T07:08:09Z", "bundleIdentifier": ")" +
           std::string(bundleIdentifier) + R"("}]}]})";
  };
  // Both values have the right JSON type, so reading succeeds and validation decides. With two
  // faults present, its order holds here too: the version comes first.
  EXPECT_EQ(decodeFailure(document("2", " ")), Code::unsupportedSchemaVersion);
  EXPECT_EQ(decodeFailure(document("1", " ")), Code::invalidRecord);
  EXPECT_EQ(decodeFailure(document("1", "com.example.mail")), std::nullopt);
  // 1.0 and 1e0 are the integer 1 written another way.
  EXPECT_EQ(decodeFailure(document("1.0", "com.example.mail")), std::nullopt);
  EXPECT_EQ(decodeFailure(document("1e0", "com.example.mail")), std::nullopt);
  EXPECT_EQ(decodeFailure(document("2.0", "com.example.mail")), Code::unsupportedSchemaVersion);
  // A negative version is still an integer, so it is read and then refused as unsupported, not as
  // an invalid document.
  EXPECT_EQ(decodeFailure(document("-1", "com.example.mail")), Code::unsupportedSchemaVersion);
}

TEST(PhoneActivitySnapshotDecoding, DocumentSizeBoundIsInclusiveAndCheckedFirst) {
  const std::string valid = R"({"schemaVersion": 1, "importedAt": "2024-03-05T07:08:09Z", "sources": []})";
  std::string atBound = valid;
  // Spaces after the closing brace are plain JSON white space, so the padding changes the size of
  // the document and nothing else.
  atBound.resize(Snapshot::kMaxDocumentBytes, ' ');
  EXPECT_EQ(decodeFailure(atBound), std::nullopt);

  atBound.push_back(' ');
  EXPECT_EQ(decodeFailure(atBound), Code::documentTooLarge);
  // Not read at all: what would otherwise be an invalid document is refused for its size.
  EXPECT_EQ(decodeFailure(std::string(Snapshot::kMaxDocumentBytes + 1, 'x')), Code::documentTooLarge);

  const std::vector<uint8_t> bytes(Snapshot::kMaxDocumentBytes + 1, '[');
  // The overload for bytes must apply the same bound before parsing. Parsed, this input would open
  // a nested array with each byte.
  EXPECT_EQ(failure([&] { Snapshot::decode(std::span<const uint8_t>(bytes)); }), Code::documentTooLarge);
}

TEST(PhoneActivitySnapshotEncoding, WritesSortedKeysAndLeavesAbsentOptionalsOut) {
  Snapshot snapshot = fx::activitySnapshot({
      Snapshot::Source{"phone",
                       "Kim's phone",
                       kWhole + 0.25,
                       {fx::activityRecord("e1", "com.example.mail", kWhole, Kind::lostFocus)},
                       Completeness::incomplete,
                       "File"},
      fx::activitySource("export", {}, Completeness::missing),
  });
  // Encoding refuses an invalid snapshot, so the import must not be earlier than the sync time at
  // kWhole + 0.25.
  snapshot.importedAt = kWhole + 1;
  // The output has no white space, and object keys are in alphabetical order while sources keep
  // the order of the snapshot. The second source has neither displayName nor lastSyncedAt, and
  // their keys are left out instead of being written as null.
  EXPECT_EQ(text(snapshot.encode()),
            R"({"importedAt":"2024-03-05T07:08:10.000000Z","schemaVersion":1,"sources":[)"
            R"({"completeness":"incomplete","displayName":"Kim's phone","id":"phone",)"
            R"("lastSyncedAt":"2024-03-05T07:08:09.250000Z","provenance":"File","records":[)"
            R"({"bundleIdentifier":"com.example.mail","eventID":"e1","eventKind":"lostFocus",)"
            R"("timestamp":"2024-03-05T07:08:09.000000Z"}]},)"
            R"({"completeness":"missing","id":"export","provenance":"Fixture export","records":[]}]})");
}

TEST(PhoneActivitySnapshotEncoding, DatesCarrySixFractionDigits) {
  // Fractions are rounded to the nearest microsecond, not cut off: .9999996 carries into the next
  // second, where cutting would give 09.999999, and .0000004 falls to zero. The earliest date is
  // negative, as dates count from 2001, so the split into seconds and fraction must also work
  // below zero.
  const struct {
    double date;
    const char* expected;
  } cases[] = {
      {kWhole + 0.1, "2024-03-05T07:08:09.100000Z"},
      {kWhole + 0.9999996, "2024-03-05T07:08:10.000000Z"},
      {kWhole + 0.0000004, "2024-03-05T07:08:09.000000Z"},
      {kWhole + 0.123456, "2024-03-05T07:08:09.123456Z"},
      {Snapshot::kEarliestDate, "1970-01-01T00:00:00.000000Z"},
      {Snapshot::kLatestDate, "9999-12-31T23:59:59.000000Z"},
  };
  for (const auto& c : cases) {
    Snapshot snapshot = fx::activitySnapshot();
    snapshot.importedAt = c.date;
    EXPECT_EQ(text(snapshot.encode()),
              std::string(R"({"importedAt":")") + c.expected + R"(","schemaVersion":1,"sources":[]})")
        << c.expected;
  }
}

TEST(PhoneActivitySnapshotEncoding, RoundTrips) {
  Snapshot snapshot = validSnapshot();
  // The fractions 0.5, 0.25 and 0.75 are exact both in binary and in six decimal digits, so the
  // equality below can be strict. The import also stays later than the sync time set below, as
  // validation requires.
  snapshot.importedAt = kWhole + 0.5;
  snapshot.sources[0].displayName = "Kim\u2019s phone";
  snapshot.sources[0].lastSyncedAt = kWhole + 0.25;
  snapshot.sources[0].completeness = Completeness::incomplete;
  snapshot.sources[1].records[1].timestamp = kWhole - 0.75;
  // The newline and the quotes must be escaped on writing and restored on reading; the curly
  // apostrophe in the display name does the same for text beyond ASCII.
  snapshot.sources[1].provenance = "Line one\nline \"two\"";
  EXPECT_EQ(Snapshot::decode(text(snapshot.encode())), snapshot);

  // Read, written and read again, a tenth of a second stays what was read.
  const Snapshot read =
      Snapshot::decode(R"({"schemaVersion": 1, "importedAt": "2024-03-05T07:08:09.1Z", "sources": []})");
  // A tenth has no exact binary form, but near this date neighbouring doubles are about 0.00000012
  // seconds apart. That is finer than a microsecond, so writing six digits gives back .100000 and
  // reading it yields the same double.
  EXPECT_EQ(read.importedAt, kWhole + 0.1);
  EXPECT_EQ(text(read.encode()), R"({"importedAt":"2024-03-05T07:08:09.100000Z","schemaVersion":1,"sources":[]})");
  EXPECT_EQ(Snapshot::decode(read.encode()), read);
}

TEST(PhoneActivitySnapshotEncoding, Refusals) {
  Snapshot invalid = validSnapshot();
  invalid.sources[1].records[0].eventID = "";
  // Encoding validates first and passes on the same code, so an invalid snapshot is never turned
  // into a document.
  EXPECT_EQ(failure([&] { invalid.encode(); }), Code::invalidRecord);

  // Valid, but its JSON form is above the document bound: 33,000 records with 1,024
  // bytes of identifiers each.
  Snapshot large = fx::activitySnapshot({fx::generatedActivitySource("phone", 33'000, 500)});
  // 512 bytes is the longest identifier that validation accepts. The identifiers alone come to
  // 33,000 × 1,024 = 33,792,000 bytes, before keys, dates and punctuation are added.
  for (auto& record : large.sources[0].records) record.bundleIdentifier.resize(512, 'b');
  // Shows that the refusal below comes from the size of the output and not from a fault in the
  // snapshot.
  EXPECT_EQ(validationFailure(large), std::nullopt);
  EXPECT_EQ(failure([&] { large.encode(); }), Code::documentTooLarge);

  // Text that is not UTF-8 cannot be written; the JSON writer's own error is passed on.
  Snapshot notUtf8 = validSnapshot();
  // The byte 0xFF never occurs in UTF-8. Callers of encode must therefore expect a second type of
  // exception besides ValidationError, whereas decode reports such a byte as invalidDocument.
  notUtf8.sources[0].provenance = "F\xff";
  EXPECT_THROW(notUtf8.encode(), nlohmann::json::type_error);
}

}  // namespace
