/*
 * Checks how BiomeFocusDecoder turns the bytes of a SEGB segment into focus records, a status and
 * counts. Segments come in a newer layout, with an index behind the records, and an older one
 * walked record by record. Fixtures build a segment, a test bends a length, state, checksum or
 * payload field, and the decoder runs on the result. A bad checksum or payload costs one record
 * and the walk goes on, while a broken structure or a spent budget ends it, and records decoded up
 * to that point stay. The tests share no mutable state, so their order is free.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "TessaloomLayout/activity/FocusSegmentDecoder.h"
#include "test-support/ActivityStoreFixtures.h"

namespace tessaloom::activity {
namespace {

namespace tt = tessaloom::testing;
using tt::FocusPayload;
using tt::SegbRecord;

BiomeFocusDecodeResult decode(const std::vector<uint8_t>& bytes, int64_t fileIndex = 0) {
  return BiomeFocusDecoder::decodeSegment(bytes, fileIndex);
}

SegbRecord app(const std::string& bundle, double time = tt::kFocusTime) {
  FocusPayload p;
  p.bundle = bundle;
  p.time = time;
  return tt::focusRecord(p);
}

// Edits a payload that is valid by default, so a case breaks just what it names. Resetting an
// optional leaves the field out of the bytes.
std::vector<uint8_t> payloadWith(const std::function<void(FocusPayload&)>& edit) {
  FocusPayload p;
  edit(p);
  return tt::encodeFocusPayload(p);
}

// Bypasses the payload encoder, so broken bytes reach the decoder as they are. The CRC is left
// unset, and the tests below expect no checksum error for such a record.
SegbRecord rawRecord(std::vector<uint8_t> payload) {
  SegbRecord record;
  record.payload = std::move(payload);
  return record;
}

std::vector<std::string> bundlesOf(const BiomeFocusDecodeResult& result) {
  std::vector<std::string> out;
  for (const auto& r : result.records) out.push_back(r.bundleIdentifier);
  return out;
}

// memcpy allows an unaligned offset and stores host byte order, which is the file's order on a
// little-endian machine. The caller must keep offset + 4 within the buffer.
void putLE32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  std::memcpy(bytes.data() + offset, &value, 4);
}

// The nine digits are the customary check input of CRC-32. Another bit order or a missing final
// inversion would give a different number.
TEST(FocusSegmentDecoder, Crc32IsTheZlibChecksum) {
  const std::string check = "123456789";
  EXPECT_EQ(BiomeFocusDecoder::crc32({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0xCBF43926u);
  EXPECT_EQ(BiomeFocusDecoder::crc32({}), 0u);
}

// SEGB counts at offset 0 for the newer layout and at 52 for the older one. Input too short to
// hold a mark is unsupported too, not truncated.
TEST(FocusSegmentDecoder, BytesWithoutAKnownMarkAreUnsupported) {
  std::vector<uint8_t> sixty(60, 'A');
  std::memcpy(sixty.data() + 40, "SEGB", 4);  // neither at 0 nor at 52
  for (const auto& bytes : {std::vector<uint8_t>{'S', 'E', 'G'}, sixty, std::vector<uint8_t>{}}) {
    const auto result = decode(bytes);
    EXPECT_EQ(result.status, "unsupported_format");
    EXPECT_TRUE(result.records.empty());
    EXPECT_FALSE(result.truncated);
    EXPECT_EQ(result.bytesConsumed, 0);
  }
}

// A caller that takes the records as they are decoded gets exactly what the result would
// keep, in the same order, with the same counts and status; the result keeps none itself.
TEST(FocusSegmentDecoder, ASinkReceivesTheRecordsTheResultWouldKeep) {
  SegbRecord badCrc = app("com.example.crc");
  badCrc.crc = 0x12345678;
  SegbRecord deleted = app("com.example.deleted");
  deleted.state = 3;
  // 0xFF is a tag byte with its continuation bit set and nothing after it, so the payload fails as
  // an unfinished varint.
  const SegbRecord malformed = rawRecord({0xFF});
  std::vector<SegbRecord> many;
  for (int i = 0; i < 300; ++i) many.push_back(app("com.example.app" + std::to_string(i % 7), tt::kFocusTime + i));
  std::vector<uint8_t> cut = tt::newerSegb({app("com.example.a"), app("com.example.b")}).bytes();
  // Two index entries take 32 bytes, so cutting 40 also removes the end of the record area. The
  // resulting status is not fixed here; both ways of calling the decoder just have to agree.
  cut.resize(cut.size() - 40);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {"newer layout", tt::newerSegb(many).bytes()},
      {"newer layout with a bad CRC, a deleted and a malformed record",
       tt::newerSegb({app("com.example.a"), badCrc, deleted, malformed, app("com.example.b")}).bytes()},
      {"older layout", tt::olderSegb({app("com.example.a"), deleted, app("com.example.b")}).bytes},
      {"a cut newer segment", cut},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const BiomeFocusDecodeResult kept = decode(row.bytes, 3);
    std::vector<BiomeDecodedFocusRecord> handed;
    BiomeFocusDecodeResult streamed = BiomeFocusDecoder::decodeSegment(
        row.bytes, 3, BiomeFocusDecoder::kDeadlineNanoseconds,
        [&handed](BiomeDecodedFocusRecord&& record) { handed.push_back(std::move(record)); });
    // Checked before the next step fills this list, after which one comparison covers records,
    // order, counts and status.
    EXPECT_TRUE(streamed.records.empty());
    streamed.records = std::move(handed);
    EXPECT_EQ(streamed, kept);
  }
}

// ---------------------------------------------------------------------------------------
// Newer layout

TEST(FocusSegmentDecoder, NewerLayoutDecodesEveryField) {
  // This payload stores a foreground of 0 and the second one leaves the field out, so a stored
  // zero can be told from an absent value. Fractions such as .5 and .25 are exact in binary, which
  // allows comparing for equality.
  FocusPayload full;
  full.reason = "UserInteraction";
  full.kind = 7;
  full.foreground = 0;
  full.time = tt::kFocusTime + 0.5;
  full.bundle = "com.example.notes";
  full.platform = 2;
  tt::appendVarintField(full.extra, 5, 1);
  FocusPayload minimal;  // no reason, kind, platform or foreground
  minimal.foreground.reset();
  SegbRecord first = tt::focusRecord(full);
  first.timestamp = 100.25;
  SegbRecord second = tt::focusRecord(minimal);
  second.timestamp = 200.5;
  const tt::NewerSegb segment = tt::newerSegb({first, second});
  const auto bytes = segment.bytes();

  const auto result = decode(bytes, 3);
  EXPECT_EQ(result.status, "decoded_schema_unqualified");
  EXPECT_EQ(result.bytesConsumed, static_cast<int64_t>(bytes.size()));
  EXPECT_FALSE(result.truncated);
  ASSERT_EQ(result.records.size(), 2u);

  BiomeDecodedFocusRecord expected;
  expected.rawCFAbsoluteTime = tt::kFocusTime + 0.5;
  expected.bundleIdentifier = "com.example.notes";
  expected.foreground = 0;
  expected.foregroundFieldPresent = true;
  expected.transitionReason = "UserInteraction";
  expected.kind = 7;
  expected.platformFlag = 2;
  expected.unknownFieldNumbers = {5};
  expected.storageTimestamp = 100.25;
  expected.state = 1;
  expected.version = 2;
  expected.fileIndex = 3;
  // 32 bytes of file header and 8 bytes in front of the payload make 40. The offset points at the
  // payload, not at the start of its record.
  expected.offset = 40;
  EXPECT_EQ(result.records[0], expected);
  EXPECT_EQ(segment.payloadOffsets[0], 40);

  const auto& plain = result.records[1];
  EXPECT_EQ(plain.bundleIdentifier, "com.example.mail");
  EXPECT_FALSE(plain.foreground);
  EXPECT_FALSE(plain.foregroundFieldPresent);
  EXPECT_FALSE(plain.transitionReason || plain.kind || plain.platformFlag || plain.storageTimestamp2);
  EXPECT_EQ(plain.storageTimestamp, 200.5);
  EXPECT_EQ(plain.offset, segment.payloadOffsets[1]);
}

// With no entries the whole buffer still counts as consumed, 48 bytes and not just the 32 of the
// header. The older layout differs: it stops at its used-data end.
TEST(FocusSegmentDecoder, NewerLayoutWithoutEntriesIsDecodedAndFullyConsumed) {
  auto bytes = tt::newerSegb({}).bytes();
  bytes.resize(48, 0);  // trailing bytes before an empty index still count as consumed
  const auto result = decode(bytes);
  EXPECT_EQ(result.status, "decoded_schema_unqualified");
  EXPECT_TRUE(result.records.empty());
  EXPECT_EQ(result.bytesConsumed, 48);
}

// The status tells which check failed first. 250001 entries would not fit in 64 bytes either, yet
// the budget is reported, so that limit comes before the size. Three entries need 3 * 16 = 48
// bytes while 64 - 32 leaves 32, which makes the segment truncated. A negative count cannot come
// from a file cut short and is malformed.
TEST(FocusSegmentDecoder, NewerLayoutEntryCountBounds) {
  struct Case {
    const char* name;
    int32_t count;
    size_t size;
    const char* status;
    bool truncated;
    int64_t malformed;
    int64_t incomplete;
  };
  const Case cases[] = {
      {"over the entry budget", 250001, 64, "decode_budget_exceeded", true, 0, 0},
      {"more entries than fit", 3, 32 + 2 * 16, "truncated_segment", true, 0, 1},
      {"negative count", -1, 64, "malformed_segment", false, 1, 0},
      {"file shorter than its header", 0, 20, "truncated_segment", true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes(c.size, 0);
    std::memcpy(bytes.data(), "SEGB", 4);
    if (c.size >= 8) putLE32(bytes, 4, static_cast<uint32_t>(c.count));
    const auto result = decode(bytes);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.truncated, c.truncated);
    EXPECT_EQ(result.malformedRecordCount, c.malformed);
    EXPECT_EQ(result.incompleteRecordCount, c.incomplete);
  }
}

// Both entries claim the same bytes, and the later one replaces the earlier. The replaced entry is
// not counted either, so the first half expects no deleted record although a deleted entry is
// present.
TEST(FocusSegmentDecoder, OfTwoEntriesWithOneEndTheLaterInTheIndexIsDecoded) {
  // A deleted entry first in the index, a written one with the same end after it.
  tt::NewerSegb single = tt::newerSegb({app("com.example.b")});
  single.index.insert(single.index.begin(), tt::NewerSegb::IndexEntry{single.index[0].end, 3, 1.0});
  auto result = decode(single.bytes());
  EXPECT_EQ(result.status, "decoded_schema_unqualified");
  EXPECT_EQ(bundlesOf(result), std::vector<std::string>{"com.example.b"});
  EXPECT_EQ(result.deletedRecordCount, 0);

  single.index[0].state = 1;
  single.index[1].state = 3;
  result = decode(single.bytes());
  EXPECT_TRUE(result.records.empty());
  EXPECT_EQ(result.deletedRecordCount, 1);
}

// An entry stores where its record ends; the start follows from the end before it. The walk
// therefore needs the ends in ascending order. After the swap the index reads c, b, a, and the
// starts would be wrong without sorting.
TEST(FocusSegmentDecoder, NewerLayoutWalksEntriesInOrderOfTheirEnds) {
  tt::NewerSegb segment = tt::newerSegb({app("com.example.a"), app("com.example.b"), app("com.example.c")});
  std::swap(segment.index[0], segment.index[2]);
  const auto result = decode(segment.bytes());
  EXPECT_EQ(result.status, "decoded_schema_unqualified");
  EXPECT_EQ(bundlesOf(result), (std::vector<std::string>{"com.example.a", "com.example.b", "com.example.c"}));
}

// Capacity is checked as well as content, because the room is worked out from the index before
// decoding. Reserving for all nine entries here would be too much.
TEST(FocusSegmentDecoder, NewerLayoutKeepsRoomForTheWrittenEntriesOfItsIndexOnly) {
  // Five written records, one deleted, one incomplete, an unused entry and a deleted entry
  // sharing the end of the last record (which stands): room for exactly the five is kept.
  SegbRecord deleted = app("com.example.deleted");
  deleted.state = 3;
  SegbRecord incomplete = app("com.example.incomplete");
  incomplete.state = 4;
  tt::NewerSegb segment = tt::newerSegb({app("com.example.a"), deleted, app("com.example.b"), incomplete,
                                         app("com.example.c"), app("com.example.d"), app("com.example.e")});
  // Placed first, this entry loses to the written one of com.example.e, so it must cost neither
  // that record nor its room.
  segment.index.insert(segment.index.begin(), tt::NewerSegb::IndexEntry{segment.index.back().end, 3, 1.0});
  segment.index.push_back({0, 0, 0.0});
  const auto result = decode(segment.bytes());
  EXPECT_EQ(result.status, "incomplete_records");
  EXPECT_EQ(bundlesOf(result), (std::vector<std::string>{"com.example.a", "com.example.b", "com.example.c",
                                                         "com.example.d", "com.example.e"}));
  EXPECT_EQ(result.records.capacity(), 5u);

  // Many records: one allocation of the right size, not a doubling past it.
  const auto large = decode(tt::largeNewerSegment(1025, 32 + 1025));
  EXPECT_EQ(large.status, "decoded_schema_unqualified");
  EXPECT_EQ(large.records.size(), 1025u);
  // 1025 is one past 1024, so a vector that grows by doubling would end at 2048 and fail here.
  EXPECT_EQ(large.records.capacity(), 1025u);
}

// The bad record sits between two good ones, which shows that the walk resumes after it. truncated
// stays false because no bytes are lacking.
TEST(FocusSegmentDecoder, ABadChecksumIsCountedAndTheGoodRecordsKept) {
  for (bool older : {false, true}) {
    SCOPED_TRACE(older ? "older" : "newer");
    SegbRecord bad = app("com.example.bad");
    bad.crc = 0x12345678;
    const std::vector<SegbRecord> records = {app("com.example.a"), bad, app("com.example.c")};
    const auto result = decode(older ? tt::olderSegb(records).bytes : tt::newerSegb(records).bytes());
    EXPECT_EQ(result.status, "invalid_crc");
    EXPECT_EQ(result.invalidCRCCount, 1);
    EXPECT_EQ(bundlesOf(result), (std::vector<std::string>{"com.example.a", "com.example.c"}));
    EXPECT_FALSE(result.truncated);
  }
}

// A deleted record is a normal part of a segment and leaves the status alone, while an incomplete
// one changes it. Neither shows up in the records.
TEST(FocusSegmentDecoder, DeletedAndIncompleteEntriesAreCountedNotDecoded) {
  for (bool older : {false, true}) {
    SCOPED_TRACE(older ? "older" : "newer");
    SegbRecord deleted = app("com.example.deleted");
    deleted.state = 3;
    auto result = decode(older ? tt::olderSegb({app("com.example.a"), deleted}).bytes
                               : tt::newerSegb({app("com.example.a"), deleted}).bytes());
    EXPECT_EQ(result.status, "decoded_schema_unqualified");
    EXPECT_EQ(result.deletedRecordCount, 1);
    EXPECT_EQ(bundlesOf(result), std::vector<std::string>{"com.example.a"});

    SegbRecord incomplete = app("com.example.incomplete");
    incomplete.state = 4;
    result = decode(older ? tt::olderSegb({incomplete, app("com.example.a")}).bytes
                          : tt::newerSegb({incomplete, app("com.example.a")}).bytes());
    EXPECT_EQ(result.status, "incomplete_records");
    EXPECT_EQ(result.incompleteRecordCount, 1);
    EXPECT_EQ(bundlesOf(result), std::vector<std::string>{"com.example.a"});
  }
}

// End 0 with state 0 counts as incomplete. The state matters: on a written entry an end of 0 is
// malformed, as the test of ends outside the record area shows.
TEST(FocusSegmentDecoder, AnUnusedIndexEntryCountsAsIncomplete) {
  tt::NewerSegb segment = tt::newerSegb({app("com.example.a")});
  segment.index.push_back({0, 0, 0.0});
  const auto result = decode(segment.bytes());
  EXPECT_EQ(result.status, "incomplete_records");
  EXPECT_EQ(result.incompleteRecordCount, 1);
  EXPECT_EQ(result.records.size(), 1u);
}

// These values refuse the segment as a whole, where a bad payload would cost one record. The good
// record in front shows how far each layout got.
TEST(FocusSegmentDecoder, UnknownStatesAndNonFiniteTimestampsAreUnsupported) {
  for (bool older : {false, true}) {
    SCOPED_TRACE(older ? "older" : "newer");
    SegbRecord unknownState = app("com.example.x");
    unknownState.state = 2;
    SegbRecord infinite = app("com.example.y");
    infinite.timestamp = std::numeric_limits<double>::infinity();
    SegbRecord notANumber = app("com.example.z");
    notANumber.timestamp = std::numeric_limits<double>::quiet_NaN();
    for (const SegbRecord& bad : {unknownState, infinite, notANumber}) {
      const std::vector<SegbRecord> records = {app("com.example.a"), bad};
      const auto result = decode(older ? tt::olderSegb(records).bytes : tt::newerSegb(records).bytes());
      EXPECT_EQ(result.status, "unsupported_format");
      EXPECT_FALSE(result.truncated);
      // The older layout decodes as it walks; the newer reads its whole index first.
      EXPECT_EQ(result.records.size(), older ? 1u : 0u);
    }
  }
}

// Ends count from the start of the record area, so the 32 header bytes are taken off. 0 and 7
// leave less than the 8 bytes that precede a payload, areaEnd + 1 is one byte too far, and
// 0x80000000 would be negative as a signed 32-bit number.
TEST(FocusSegmentDecoder, NewerLayoutEntryEndsOutsideTheRecordAreaAreMalformed) {
  tt::NewerSegb segment = tt::newerSegb({app("com.example.a")});
  const uint32_t areaEnd = static_cast<uint32_t>(segment.head.size()) - 32;
  for (uint32_t end : {0u, 7u, areaEnd + 1, 0x80000000u}) {
    SCOPED_TRACE(end);
    segment.index[0].end = end;
    const auto result = decode(segment.bytes());
    EXPECT_EQ(result.status, "malformed_segment");
    EXPECT_EQ(result.malformedRecordCount, 1);
  }
}

TEST(FocusSegmentDecoder, NewerLayoutRecordShorterThanItsCrcIsMalformed) {
  // Two entries whose ends are 4 bytes apart: the second has no room for its CRC.
  tt::NewerSegb segment = tt::newerSegb({app("com.example.a")});
  // A longer area keeps the second end in bounds, so the test reaches the check on the record's
  // own length.
  segment.head.resize(segment.head.size() + 16, 0);
  segment.index.push_back({segment.index[0].end + 4, 1, 1.0});
  const auto result = decode(segment.bytes());
  EXPECT_EQ(result.status, "malformed_segment");
  EXPECT_EQ(bundlesOf(result), std::vector<std::string>{"com.example.a"});
}

// ---------------------------------------------------------------------------------------
// Older layout

TEST(FocusSegmentDecoder, OlderLayoutDecodesWithBothTimestamps) {
  SegbRecord first = app("com.example.a", 10);
  first.timestamp = 1.5;
  first.timestamp2 = 2.5;
  const tt::OlderSegb segment = tt::olderSegb({first, app("com.example.b", 20)});
  const auto result = decode(segment.bytes, 9);
  EXPECT_EQ(result.status, "decoded_schema_unqualified");
  ASSERT_EQ(result.records.size(), 2u);
  const auto& r = result.records[0];
  EXPECT_EQ(r.rawCFAbsoluteTime, 10);
  EXPECT_EQ(r.storageTimestamp, 1.5);
  EXPECT_EQ(r.storageTimestamp2, 2.5);
  EXPECT_EQ(r.version, 1);
  EXPECT_EQ(r.fileIndex, 9);
  // 56 bytes of file header and 32 of record header come before the first payload.
  EXPECT_EQ(r.offset, 88);
  EXPECT_EQ(result.records[1].offset, segment.payloadOffsets[1]);
  EXPECT_EQ(result.bytesConsumed, static_cast<int64_t>(segment.bytes.size()));
}

// The first four bytes of an older segment hold the end of its used data, counted from the start
// of the file. It may lie before the end of the file, but not inside the 56-byte header (55 is
// malformed) or beyond the file, which reads as a lost tail.
TEST(FocusSegmentDecoder, OlderLayoutUsedDataEnd) {
  auto empty = tt::olderSegb({}).bytes;
  ASSERT_EQ(empty.size(), 56u);
  empty.resize(100, 0xEE);  // bytes past the used-data end are not read
  auto result = decode(empty);
  EXPECT_EQ(result.status, "decoded_schema_unqualified");
  EXPECT_TRUE(result.records.empty());
  EXPECT_EQ(result.bytesConsumed, 56);

  auto bytes = tt::olderSegb({app("com.example.a")}).bytes;
  putLE32(bytes, 0, 55);
  result = decode(bytes);
  EXPECT_EQ(result.status, "malformed_segment");

  putLE32(bytes, 0, static_cast<uint32_t>(bytes.size() + 1));
  result = decode(bytes);
  EXPECT_EQ(result.status, "truncated_segment");
  EXPECT_TRUE(result.truncated);
}

TEST(FocusSegmentDecoder, APayloadRunningPastTheEndTruncatesAndKeepsEarlierRecords) {
  tt::OlderSegb segment = tt::olderSegb({app("com.example.a"), app("com.example.b")});
  // The second record claims 4 KiB of payload.
  putLE32(segment.bytes, static_cast<size_t>(segment.payloadOffsets[1]) - 32, 4096);
  auto result = decode(segment.bytes);
  EXPECT_EQ(result.status, "truncated_segment");
  EXPECT_TRUE(result.truncated);
  EXPECT_EQ(result.incompleteRecordCount, 1);
  EXPECT_EQ(bundlesOf(result), std::vector<std::string>{"com.example.a"});
  // Consumption stops at the header of the record that failed, 32 bytes before its payload.
  EXPECT_EQ(result.bytesConsumed, segment.payloadOffsets[1] - 32);

  // Fewer than 32 header bytes left before the used-data end.
  auto shortTail = tt::olderSegb({app("com.example.a")}).bytes;
  shortTail.resize(shortTail.size() + 16, 0);
  // The used-data end has to move with the added bytes. Left alone, the 16 zeros would lie past it
  // and be ignored.
  putLE32(shortTail, 0, static_cast<uint32_t>(shortTail.size()));
  result = decode(shortTail);
  EXPECT_EQ(result.status, "truncated_segment");
  EXPECT_EQ(result.records.size(), 1u);
}

// The length is read as signed, so 0xFFFFFFFF is -1 and malformed. One byte over 1 MiB also runs
// past this small segment, yet the budget is reported, so that limit is checked before the end of
// the data. The 4096 in the preceding test is within the limit and gives truncated_segment.
TEST(FocusSegmentDecoder, OlderLayoutRecordLengthBounds) {
  tt::OlderSegb segment = tt::olderSegb({app("com.example.a"), app("com.example.b")});
  const size_t header = static_cast<size_t>(segment.payloadOffsets[1]) - 32;
  putLE32(segment.bytes, header, 0xFFFFFFFF);  // -1
  auto result = decode(segment.bytes);
  EXPECT_EQ(result.status, "malformed_segment");
  EXPECT_EQ(result.records.size(), 1u);

  putLE32(segment.bytes, header, 1024 * 1024 + 1);
  result = decode(segment.bytes);
  EXPECT_EQ(result.status, "decode_budget_exceeded");
  EXPECT_TRUE(result.truncated);
  EXPECT_EQ(result.records.size(), 1u);
}

// The walk passes 250500 records and stops at the next one without counting it, which is why both
// cases expect the same number of deleted records. Empty deleted records spend the budget too.
TEST(FocusSegmentDecoder, OlderLayoutWorkBudgetStopsAtRecord250501) {
  SegbRecord empty;
  empty.state = 3;
  for (size_t count : {250'500u, 250'501u}) {
    SCOPED_TRACE(count);
    const auto result = decode(tt::olderSegb(std::vector<SegbRecord>(count, empty)).bytes);
    if (count == 250'500u) {
      EXPECT_EQ(result.status, "decoded_schema_unqualified");
      EXPECT_EQ(result.deletedRecordCount, 250'500);
    } else {
      EXPECT_EQ(result.status, "decode_budget_exceeded");
      EXPECT_TRUE(result.truncated);
      EXPECT_EQ(result.deletedRecordCount, 250'500);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Payloads

std::vector<uint8_t> withField(std::vector<uint8_t> payload, const std::vector<uint8_t>& extra) {
  payload.insert(payload.end(), extra.begin(), extra.end());
  return payload;
}

// Whatever rule a payload breaks, it adds one to malformedRecordCount and its neighbours survive.
// The cases run in both layouts, which must judge a payload alike.
TEST(FocusSegmentDecoder, MalformedPayloadsAreCountedAndTheWalkGoesOn) {
  const auto good = tt::encodeFocusPayload({});
  std::vector<uint8_t> field4Twice = good;
  // The good payload already has a time in field 4. A repeat is refused; the last value does not
  // win.
  tt::appendDoubleField(field4Twice, 4, 1.0);
  std::vector<uint8_t> elevenByteVarint = good;
  tt::appendTag(elevenByteVarint, 20, 0);
  // A 64-bit value needs at most ten bytes, so a varint that still continues after ten is refused
  // even though its bits are all zero.
  for (int i = 0; i < 10; ++i) elevenByteVarint.push_back(0x80);
  elevenByteVarint.push_back(0x00);
  std::vector<uint8_t> tenthByteTwo = good;
  tt::appendTag(tenthByteTwo, 20, 0);
  for (int i = 0; i < 9; ++i) tenthByteTwo.push_back(0x80);
  // Nine bytes hold 63 bits, so the tenth may add just bit 63. A 2 would set bit 64 and overflow.
  tenthByteTwo.push_back(0x02);
  std::vector<uint8_t> truncatedVarint = good;
  tt::appendTag(truncatedVarint, 20, 0);
  truncatedVarint.push_back(0x80);
  std::vector<uint8_t> stringTooLong = good;
  tt::appendBytesField(stringTooLong, 9, std::string(1025, 'a'));
  std::vector<uint8_t> unknownLengthPastEnd = good;
  tt::appendTag(unknownLengthPastEnd, 20, 2);
  tt::appendVarint(unknownLengthPastEnd, 5);
  unknownLengthPastEnd.push_back('x');

  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
  };
  // In the raw bytes a tag is the field number times 8 plus the wire type. 0x25 is field 4 as
  // 32-bit, 0x21 field 4 as 64-bit. 0xA3 0x01 decodes to 163, field 20 with type 3; 0xA1, 0xA5 and
  // 0xA6 give types 1, 5 and 6. The tag ending in 0x10 is 16 * 2^28 = 2^32, one too many. Times
  // are seconds from the start of 2001: -978307200 is the start of 1970 and 252423993600 that of
  // the year 10000.
  const std::vector<Case> cases = {
      {"empty payload", {}},
      {"field 4 twice", field4Twice},
      {"foreground 2", payloadWith([](FocusPayload& p) { p.foreground = 2; })},
      {"kind above 2^32-1", payloadWith([](FocusPayload& p) { p.kind = 0x1'0000'0000; })},
      {"platform above 2^32-1", payloadWith([](FocusPayload& p) { p.platform = 0x1'0000'0000; })},
      {"bundle with a space", payloadWith([](FocusPayload& p) { p.bundle = "com.example mail"; })},
      {"bundle with a non-ASCII byte", payloadWith([](FocusPayload& p) { p.bundle = "com.example.caf\u00E9"; })},
      {"empty bundle", payloadWith([](FocusPayload& p) { p.bundle = ""; })},
      {"bundle of 256 bytes", payloadWith([](FocusPayload& p) { p.bundle = std::string(256, 'a'); })},
      {"no bundle", payloadWith([](FocusPayload& p) { p.bundle.reset(); })},
      {"no time", payloadWith([](FocusPayload& p) { p.time.reset(); })},
      {"time not a number", payloadWith([](FocusPayload& p) { p.time = std::nan(""); })},
      {"time before 1970", payloadWith([](FocusPayload& p) { p.time = -978'307'200.5; })},
      {"time after 9999", payloadWith([](FocusPayload& p) { p.time = 252'423'993'600.0; })},
      {"reason with NUL", payloadWith([](FocusPayload& p) { p.reason = std::string("a\0b", 3); })},
      {"reason not UTF-8", payloadWith([](FocusPayload& p) { p.reason = "\xC3("; })},
      {"dropped string not UTF-8", withField(good,
                                             [] {
                                               std::vector<uint8_t> f;
                                               // 0xFF cannot occur in UTF-8. The text of field 10
                                               // is checked although no record keeps it.
                                               tt::appendBytesField(f, 10, "\xFF");
                                               return f;
                                             }())},
      {"string over 1024 bytes", stringTooLong},
      {"bundle as a varint", withField(payloadWith([](FocusPayload& p) { p.bundle = std::nullopt; }),
                                       [] {
                                         // The default bundle was removed first, so the wire type
                                         // is at fault here and not a repeated field.
                                         std::vector<uint8_t> f;
                                         tt::appendVarintField(f, 6, 1);
                                         return f;
                                       }())},
      {"time as 32-bit", withField(payloadWith([](FocusPayload& p) { p.time = std::nullopt; }), {0x25, 0, 0, 0, 0})},
      {"time cut short", withField(payloadWith([](FocusPayload& p) { p.time = std::nullopt; }), {0x21, 0, 0, 0})},
      {"field number 0", withField(good, {0x00, 0x01})},
      {"tag above 2^32-1", withField(good, {0x80, 0x80, 0x80, 0x80, 0x10, 0x00})},
      {"unknown field of wire type 3", withField(good, {0xA3, 0x01})},
      {"unknown field of wire type 6", withField(good, {0xA6, 0x01})},
      {"unknown 64-bit field cut short", withField(good, {0xA1, 0x01, 1, 2, 3})},
      {"unknown 32-bit field cut short", withField(good, {0xA5, 0x01, 1, 2})},
      {"unknown length past the end", unknownLengthPastEnd},
      {"varint of eleven bytes", elevenByteVarint},
      {"tenth varint byte above 1", tenthByteTwo},
      {"varint running past the end", truncatedVarint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool older : {false, true}) {
      const std::vector<SegbRecord> records = {app("com.example.a"), rawRecord(c.payload), app("com.example.c")};
      const auto result = decode(older ? tt::olderSegb(records).bytes : tt::newerSegb(records).bytes());
      EXPECT_EQ(result.status, "malformed_records");
      EXPECT_EQ(result.malformedRecordCount, 1);
      EXPECT_EQ(bundlesOf(result), (std::vector<std::string>{"com.example.a", "com.example.c"}));
    }
  }
}

// The counterpart to the malformed cases, with values right at the limits: 255 bundle bytes pass
// where 256 fail, 1024 string bytes where 1025 fail, and the last second of 9999 where one second
// more fails.
TEST(FocusSegmentDecoder, PayloadBoundaryValuesDecode) {
  std::vector<uint8_t> unknownFields = tt::encodeFocusPayload({});
  // The fields go in as 200, 5, 200, 7 and come out as 5, 7, 200: sorted, without repeats. An
  // unknown field may come twice, unlike the time.
  tt::appendVarintField(unknownFields, 200, 1);
  tt::appendBytesField(unknownFields, 5, "xyz");
  tt::appendDoubleField(unknownFields, 200, 1.0);                 // recorded once
  unknownFields.insert(unknownFields.end(), {0x3D, 1, 2, 3, 4});  // field 7, 32-bit
  std::vector<uint8_t> tenByteVarint = tt::encodeFocusPayload({});
  // All 64 bits set take nine bytes of 0xFF and a tenth of 0x01, the highest tenth byte allowed.
  tt::appendVarintField(tenByteVarint, 21, std::numeric_limits<uint64_t>::max());

  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    std::vector<int64_t> unknown;
  };
  const std::vector<Case> cases = {
      {"unknown fields 5, 7 and 200", unknownFields, {5, 7, 200}},
      {"ten-byte varint", tenByteVarint, {21}},
      {"earliest time", payloadWith([](FocusPayload& p) { p.time = -978'307'200.0; }), {}},
      {"latest time", payloadWith([](FocusPayload& p) { p.time = 252'423'993'599.0; }), {}},
      {"bundle of 255 bytes", payloadWith([](FocusPayload& p) { p.bundle = std::string(255, '~'); }), {}},
      {"string of 1024 bytes", payloadWith([](FocusPayload& p) { p.reason = std::string(1024, 'r'); }), {}},
      {"kind 2^32-1", payloadWith([](FocusPayload& p) { p.kind = 0xFFFF'FFFF; }), {}},
      {"fields in any order",
       [] {
         std::vector<uint8_t> p;
         tt::appendBytesField(p, 6, "com.example.mail");
         tt::appendVarintField(p, 3, 0);
         tt::appendDoubleField(p, 4, 1.0);
         return p;
       }(),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = decode(tt::newerSegb({rawRecord(c.payload)}).bytes());
    EXPECT_EQ(result.status, "decoded_schema_unqualified");
    ASSERT_EQ(result.records.size(), 1u);
    EXPECT_EQ(result.records[0].unknownFieldNumbers, c.unknown);
  }
}

TEST(FocusSegmentDecoder, VarintBudgetOfAPayloadIs4096Bytes) {
  // The plain payload reads 5 varint bytes (three tags, the foreground and the bundle's
  // length); 817 fields of 5 and one of 6 bring it to exactly 4096.
  std::vector<uint8_t> full = tt::encodeFocusPayload({});
  // 0x0FFFFFFF has 28 bits and takes four bytes, five with its tag: 817 * 5 = 4085. 1 << 28 needs
  // a 29th bit and so five bytes, six with the tag. 5 + 4085 + 6 = 4096.
  for (int i = 0; i < 817; ++i) tt::appendVarintField(full, 15, 0x0FFFFFFF);
  tt::appendVarintField(full, 15, uint64_t{1} << 28);
  EXPECT_EQ(decode(tt::newerSegb({rawRecord(full)}).bytes()).status, "decoded_schema_unqualified");

  std::vector<uint8_t> over = full;
  tt::appendVarintField(over, 15, 0);
  // Unlike a malformed payload, a spent budget ends the walk, so com.example.c is not reached and
  // nothing is counted as malformed.
  const auto result = decode(tt::newerSegb({app("com.example.a"), rawRecord(over), app("com.example.c")}).bytes());
  EXPECT_EQ(result.status, "decode_budget_exceeded");
  EXPECT_TRUE(result.truncated);
  EXPECT_EQ(bundlesOf(result), std::vector<std::string>{"com.example.a"});
  EXPECT_EQ(result.malformedRecordCount, 0);
}

// 200000 bytes in unknown field 30 pass, so the 1024-byte limit on strings does not apply to a
// field that is merely skipped.
TEST(FocusSegmentDecoder, ALargePayloadIsCheckedAndDecoded) {
  FocusPayload p;
  tt::appendBytesField(p.extra, 30, std::string(200'000, 'z'));
  const auto result = decode(tt::newerSegb({tt::focusRecord(p)}).bytes());
  EXPECT_EQ(result.status, "decoded_schema_unqualified");
  EXPECT_EQ(result.records.size(), 1u);
}

// The string alone fills 1 MiB, so its tag, its length and the other fields push the payload over
// the limit.
TEST(FocusSegmentDecoder, NewerLayoutPayloadOverOneMebibyteEndsTheWalk) {
  FocusPayload p;
  tt::appendBytesField(p.extra, 30, std::string(1024 * 1024, 'z'));
  const auto result = decode(tt::newerSegb({app("com.example.a"), tt::focusRecord(p)}).bytes());
  EXPECT_EQ(result.status, "decode_budget_exceeded");
  EXPECT_TRUE(result.truncated);
  EXPECT_EQ(bundlesOf(result), std::vector<std::string>{"com.example.a"});
}

// The text is compared byte for byte, so key order and number format are fixed too.
// transitionReason, kind, platformFlag and storageTimestamp2 are unset and have no key, while zero
// counts and false are written out.
TEST(FocusSegmentDecoder, KeyedFormWritesFieldsInOrderAndLeavesOutAbsentOnes) {
  BiomeFocusDecodeResult result;
  result.status = "invalid_crc";
  result.invalidCRCCount = 1;
  result.bytesConsumed = 96;
  BiomeDecodedFocusRecord r;
  r.rawCFAbsoluteTime = 1.5;
  r.bundleIdentifier = "com.example.mail";
  r.foreground = 1;
  r.foregroundFieldPresent = true;
  r.unknownFieldNumbers = {5};
  r.storageTimestamp = 2.0;
  r.version = 2;
  r.offset = 40;
  result.records.push_back(r);
  EXPECT_EQ(encodeJson(result),
            R"({"records":[{"rawCFAbsoluteTime":1.5,"bundleIdentifier":"com.example.mail","foreground":1,)"
            R"("foregroundFieldPresent":true,"unknownFieldNumbers":[5],"storageTimestamp":2.0,"state":1,)"
            R"("version":2,"fileIndex":0,"offset":40}],"status":"invalid_crc","deletedRecordCount":0,)"
            R"("incompleteRecordCount":0,"malformedRecordCount":0,"invalidCRCCount":1,"bytesConsumed":96,)"
            R"("truncated":false})");
}

}  // namespace
}  // namespace tessaloom::activity
