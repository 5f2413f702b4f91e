// Decoding of one segment file of the activity store's App.InFocus stream.
//
// Two container layouts carry the records, both marked "SEGB":
// - the older one has the mark at byte 52, the used-data end in bytes 0-3, and a 32-byte
//   header (length, state, two timestamps, CRC-32) before each record, records starting
//   on 8-byte boundaries from byte 56;
// - the newer one has the mark at byte 0, the entry count in bytes 4-7, records from
//   byte 32 (CRC-32, 4 unread bytes, payload) and an index of 16-byte entries (end
//   offset from byte 32, state, timestamp) at the end of the file.
// Each payload is a protocol-buffers message for one app focus transition: field 1
// reason, 2 kind, 3 foreground, 4 time, 6 bundle identifier, 13 platform flag.
//
// The decoder is a pure function of the bytes and never throws: problems inside single
// records are counted and the walk goes on; a structural problem or a reached bound ends
// the walk and keeps what was decoded before it. Work is bounded by time (2.5 s of the
// decoding thread's CPU time, so that a busy machine never refuses a valid segment), by the
// number of entries and by the size of each payload.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom::activity {

struct BiomeDecodedFocusRecord {
  double rawCFAbsoluteTime = 0;  // seconds since 2001-01-01T00:00:00Z
  std::string bundleIdentifier;
  std::optional<int64_t> foreground;  // 0 or 1
  bool foregroundFieldPresent = false;
  std::optional<std::string> transitionReason;
  std::optional<uint64_t> kind;
  std::optional<uint64_t> platformFlag;
  std::vector<int64_t> unknownFieldNumbers;  // ascending, each once
  std::optional<double> storageTimestamp;
  std::optional<double> storageTimestamp2;  // older layout only
  int64_t state = 1;
  int64_t version = 1;  // 1 older layout, 2 newer layout
  int64_t fileIndex = 0;
  int64_t offset = 0;  // of the payload's first byte in the file

  bool operator==(const BiomeDecodedFocusRecord&) const = default;
};

struct BiomeFocusDecodeResult {
  std::vector<BiomeDecodedFocusRecord> records;
  std::string status;
  int64_t deletedRecordCount = 0;
  int64_t incompleteRecordCount = 0;
  int64_t malformedRecordCount = 0;
  int64_t invalidCRCCount = 0;
  int64_t bytesConsumed = 0;
  bool truncated = false;

  bool operator==(const BiomeFocusDecodeResult&) const = default;
};

namespace BiomeFocusDecoder {

inline constexpr std::string_view kStatusDecoded = "decoded_schema_unqualified";
inline constexpr std::string_view kStatusInvalidCRC = "invalid_crc";
inline constexpr std::string_view kStatusMalformedRecords = "malformed_records";
inline constexpr std::string_view kStatusIncompleteRecords = "incomplete_records";
inline constexpr std::string_view kStatusMalformedSegment = "malformed_segment";
inline constexpr std::string_view kStatusTruncatedSegment = "truncated_segment";
inline constexpr std::string_view kStatusBudgetExceeded = "decode_budget_exceeded";
inline constexpr std::string_view kStatusUnsupportedFormat = "unsupported_format";

inline constexpr uint64_t kDeadlineNanoseconds = 2'500'000'000;
inline constexpr int64_t kMaxIndexEntries = 250'000;
inline constexpr uint64_t kMaxOlderLayoutWork = 501'000;
inline constexpr size_t kMaxPayloadBytes = 1024 * 1024;
inline constexpr size_t kMaxPayloadStringBytes = 1024;
inline constexpr size_t kVarintByteBudget = 4096;

// Decodes one segment file. `fileIndex` is copied into every record. The decode stops
// with kStatusBudgetExceeded once it has used `budgetNanoseconds` of the thread's CPU time.
BiomeFocusDecodeResult decodeSegment(std::span<const uint8_t> bytes, int64_t fileIndex,
                                     uint64_t budgetNanoseconds = kDeadlineNanoseconds);

// Receives each record as the walk decodes it, in the order the walk keeps them.
using RecordSink = std::function<void(BiomeDecodedFocusRecord&&)>;

// The same decode, handing each record to `sink` as soon as it is decoded instead of
// keeping it in the result, whose `records` stay empty: a caller that converts the records
// holds one copy of them, never a second one of every record of the segment. A throw from
// `sink` ends the decode like running out of memory while keeping a record.
BiomeFocusDecodeResult decodeSegment(std::span<const uint8_t> bytes, int64_t fileIndex, uint64_t budgetNanoseconds,
                                     const RecordSink& sink);

// CRC-32 of zlib and IEEE 802.3 (reflected 0xEDB88320, initial and final complement).
uint32_t crc32(std::span<const uint8_t> bytes);

}  // namespace BiomeFocusDecoder

// The keyed JSON form: the field names as keys in field order, absent optionals left out.
std::string encodeJson(const BiomeDecodedFocusRecord& record);
std::string encodeJson(const BiomeFocusDecodeResult& result);

}  // namespace tessaloom::activity
