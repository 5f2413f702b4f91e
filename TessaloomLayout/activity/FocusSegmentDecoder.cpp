/*
 * Decodes one segment of focus records held in memory, in either of two binary layouts told apart
 * by where the mark SEGB stands. The public entry points share one routine, which runs a walk over
 * the layout; the walk finds each entry's bounds, checks the payload's CRC and turns the payload
 * into a record. Damage inside one payload is counted and the walk goes on, while damage to the
 * framing or a reached bound is thrown as a Failure and ends it. The walk fills the result as it
 * goes, so counts and records gathered before a stop stay in it. The status is settled last, from
 * the failure or else from the counts.
 */
#include "TessaloomLayout/activity/FocusSegmentDecoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/text/Utf16.h"
#include "platform/time/Iso8601.h"
#include "platform/time/ThreadCpuClock.h"

namespace tessaloom::activity {
namespace {

using namespace BiomeFocusDecoder;

// Why a walk or a payload stopped.
enum class Failure { malformed, incomplete, limit, unknown };

constexpr uint64_t kMaxUInt32 = 0xFFFF'FFFF;
// Payload times count seconds from 2001-01-01T00:00:00Z, so 1970 lies below zero.
constexpr double kEarliestTime = -iso8601::kSecondsFrom1970To2001;  // 1970-01-01T00:00:00Z
constexpr double kLatestTime = 252'423'993'599.0;                   // 9999-12-31T23:59:59Z

// The decode's time budget: the decoding thread's CPU time from when the decode starts.
// The walk looks at it at every step; the clock itself is read at every 64th look.
class Deadline {
 public:
  explicit Deadline(uint64_t budgetNanoseconds) : budget_(budgetNanoseconds, 64) {}

  void check() const {
    // Thrown as a limit, which record() passes on, so running out of time ends the whole walk
    // rather than spoiling one record.
    if (budget_.exhausted()) throw Failure::limit;
  }

 private:
  threadcpu::Budget budget_;
};

// An unsigned little-endian integer of `width` (1 to 8) bytes at `offset`.
uint64_t readLittleEndian(std::span<const uint8_t> bytes, uint64_t offset, unsigned width) {
  // The offset is compared first so that the subtraction cannot wrap below zero. The bytes 78 56
  // 34 12 read with width 4 give 0x12345678.
  if (offset > bytes.size() || width > bytes.size() - offset) throw Failure::incomplete;
  uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) value |= uint64_t{bytes[offset + i]} << (8 * i);
  return value;
}

// The four bytes are taken as two's complement: FF FF FF FF is -1, which the layout walks refuse
// as a negative count or length.
int32_t readInt32(std::span<const uint8_t> bytes, uint64_t offset) {
  return static_cast<int32_t>(static_cast<uint32_t>(readLittleEndian(bytes, offset, 4)));
}

double readDouble(std::span<const uint8_t> bytes, uint64_t offset) {
  return std::bit_cast<double>(readLittleEndian(bytes, offset, 8));
}

// A span too short to hold the mark at this offset is simply unmarked, not an error.
bool hasMark(std::span<const uint8_t> bytes, size_t offset) {
  return bytes.size() >= offset + 4 && std::memcmp(bytes.data() + offset, "SEGB", 4) == 0;
}

const std::array<uint32_t, 256>& crcTable() {
  // Built once, on first use; the language makes that initialization safe across threads. Entry n
  // is the remainder of the byte n after eight shifts of the reflected CRC-32 polynomial.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

// The CRC of a payload, looking at the deadline before every 4096th byte.
uint32_t payloadCrc(std::span<const uint8_t> payload, const Deadline& deadline) {
  const auto& table = crcTable();
  uint32_t c = 0xFFFF'FFFFu;
  for (size_t start = 0; start < payload.size(); start += 4096) {
    deadline.check();
    const size_t end = std::min(payload.size(), start + 4096);
    for (size_t i = start; i < end; ++i) c = table[(c ^ payload[i]) & 0xFF] ^ (c >> 8);
  }
  return c ^ 0xFFFF'FFFFu;
}

// The optionals keep an absent field apart from one written as 0. The unknown field numbers are
// sorted and free of duplicates.
struct Payload {
  double time = 0;
  std::string bundle;
  std::optional<int64_t> foreground;
  std::optional<std::string> reason;
  std::optional<uint64_t> kind;
  std::optional<uint64_t> platform;
  std::vector<int64_t> unknown;
};

// A cursor over one payload. It borrows the bytes, and the position never passes their end because
// every advance is checked first.
class PayloadReader {
 public:
  explicit PayloadReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool atEnd() const { return pos_ >= bytes_.size(); }
  size_t remaining() const { return bytes_.size() - pos_; }

  // Reads a base-128 number, low seven bits first, the high bit marking that more follow: AC 02 is
  // 0x2C + (2 << 7) = 300.
  uint64_t varint() {
    uint64_t value = 0;
    for (unsigned i = 0;; ++i) {
      if (i == 10 || atEnd()) throw Failure::malformed;
      // The count runs over the whole payload, not this one number, and passing it is a limit, so
      // it ends the walk.
      if (++varintBytes_ > kVarintByteBudget) throw Failure::limit;
      const uint8_t b = bytes_[pos_++];
      // Nine bytes already supply 63 bits, so the tenth can add only bit 63; a larger value would
      // overflow 64 bits.
      if (i == 9 && b > 1) throw Failure::malformed;
      value |= uint64_t{b & 0x7Fu} << (7 * i);
      if ((b & 0x80) == 0) return value;
    }
  }

  std::span<const uint8_t> take(uint64_t count) {
    // Compared as 64-bit values before the narrowing cast, so a huge declared length is refused
    // instead of being cut down to a small one.
    if (count > remaining()) throw Failure::malformed;
    auto out = bytes_.subspan(pos_, static_cast<size_t>(count));
    pos_ += static_cast<size_t>(count);
    return out;
  }

  // A length-delimited UTF-8 string of at most 1024 bytes without NUL.
  std::string string() {
    const uint64_t length = varint();
    if (length > remaining() || length > kMaxPayloadStringBytes) throw Failure::malformed;
    auto span = take(length);
    std::string s(span.begin(), span.end());
    if (s.find('\0') != std::string::npos || !text::isValidUtf8(s)) throw Failure::malformed;
    return s;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  size_t varintBytes_ = 0;
};

// Reads tagged fields in whatever order they come. Known fields may appear once and must have
// their expected wire type; others are skipped by wire type and only their numbers kept. A time
// and a bundle are required, the rest is optional.
Payload decodePayload(std::span<const uint8_t> bytes) {
  if (bytes.empty()) throw Failure::malformed;
  PayloadReader in(bytes);
  Payload p;
  std::optional<double> time;
  std::optional<std::string> bundle;
  uint32_t seen = 0;  // bit per known field number
  auto once = [&seen](uint64_t field) {
    // The shift stays within 32 bits because the known field numbers end at 13.
    const uint32_t bit = uint32_t{1} << field;
    if (seen & bit) throw Failure::malformed;
    seen |= bit;
  };
  auto expect = [](uint64_t wireType, uint64_t wanted) {
    if (wireType != wanted) throw Failure::malformed;
  };

  while (!in.atEnd()) {
    const uint64_t tag = in.varint();
    // A tag is the field number times 8 plus the wire type, so a tag below 8 would name field 0,
    // which is not valid. Tag 50 is field 6 with wire type 2.
    if (tag < 8 || tag > kMaxUInt32) throw Failure::malformed;
    const uint64_t field = tag >> 3;
    const uint64_t wireType = tag & 7;
    switch (field) {
      case 2:
      case 3:
      case 13: {
        once(field);
        expect(wireType, 0);
        const uint64_t v = in.varint();
        if (v > kMaxUInt32 || (field == 3 && v > 1)) throw Failure::malformed;
        if (field == 2) p.kind = v;
        if (field == 3) p.foreground = static_cast<int64_t>(v);
        if (field == 13) p.platform = v;
        break;
      }
      case 1:
      case 6:
      case 9:
      case 10: {
        once(field);
        expect(wireType, 2);
        std::string s = in.string();
        // Fields 9 and 10 pass the same checks as the other strings, but their text is not kept.
        if (field == 1) p.reason = std::move(s);
        if (field == 6) bundle = std::move(s);
        break;
      }
      case 4: {
        once(field);
        expect(wireType, 1);
        // take() has already refused a short field as malformed, so the read here cannot report
        // the segment as incomplete.
        time = std::bit_cast<double>(readLittleEndian(in.take(8), 0, 8));
        break;
      }
      default: {
        // The wire type alone tells how many bytes to pass over. Types without a case here give no
        // usable length, so the payload is refused.
        switch (wireType) {
          case 0: in.varint(); break;
          case 1: in.take(8); break;
          case 2: in.take(in.varint()); break;
          case 5: in.take(4); break;
          default: throw Failure::malformed;
        }
        const auto number = static_cast<int64_t>(field);
        // Inserting at the lower bound keeps the list sorted, and a repeated unknown field is
        // listed once: 20, 15, 20 leaves 15, 20.
        auto at = std::lower_bound(p.unknown.begin(), p.unknown.end(), number);
        if (at == p.unknown.end() || *at != number) p.unknown.insert(at, number);
        break;
      }
    }
  }

  if (!time || !std::isfinite(*time) || *time < kEarliestTime || *time > kLatestTime) throw Failure::malformed;
  // Tighter than the general string bound: at most 255 bytes, and below only printable ASCII
  // without spaces.
  if (!bundle || bundle->empty() || bundle->size() > 255) throw Failure::malformed;
  for (char c : *bundle) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x21 || b > 0x7E) throw Failure::malformed;
  }
  p.time = *time;
  p.bundle = std::move(*bundle);
  return p;
}

// Holds the state of one decode. The bytes, result and sink are borrowed and must outlive it.
class Walk {
 public:
  // Records go to `sink` when there is one, else into the result.
  Walk(std::span<const uint8_t> bytes, int64_t fileIndex, BiomeFocusDecodeResult& result, uint64_t budgetNanoseconds,
       const BiomeFocusDecoder::RecordSink* sink)
      : bytes_(bytes), fileIndex_(fileIndex), result_(result), deadline_(budgetNanoseconds), sink_(sink) {}

  // A 32-byte header, then the entries, then an index of 16-byte items that closes the file. The
  // index is read first because it alone gives each entry's end, counted from byte 32; an entry
  // starts where the previous one's padding stops.
  void newerLayout() {
    const uint64_t size = bytes_.size();
    if (size < 32) throw Failure::incomplete;
    const int32_t count = readInt32(bytes_, 4);
    if (count < 0) throw Failure::malformed;
    if (count > kMaxIndexEntries) throw Failure::limit;
    // Checked before indexStart is computed, so the index cannot reach into the header. A file of
    // 100 bytes has room for (100 - 32) / 16 = 4 items, and then the index starts at byte 36.
    if (static_cast<uint64_t>(count) > (size - 32) / 16) throw Failure::incomplete;
    const uint64_t indexStart = size - 16 * static_cast<uint64_t>(count);

    struct Entry {
      int64_t end;
      uint32_t state;
      double timestamp;
      int64_t index;
    };
    std::vector<Entry> kept;
    kept.reserve(static_cast<size_t>(count));
    for (int64_t k = 0; k < count; ++k) {
      deadline_.check();
      const uint64_t at = indexStart + 16 * static_cast<uint64_t>(k);
      const auto end = static_cast<uint32_t>(readLittleEndian(bytes_, at, 4));
      const auto state = static_cast<uint32_t>(readLittleEndian(bytes_, at + 4, 4));
      const double timestamp = readDouble(bytes_, at + 8);
      // Must come before the state check, which would refuse the whole segment for state 0.
      if (end == 0 && state == 0) {
        ++result_.incompleteRecordCount;
        continue;
      }
      if ((state != 1 && state != 3 && state != 4) || !std::isfinite(timestamp)) throw Failure::unknown;
      if (state == 4) {
        ++result_.incompleteRecordCount;
        continue;
      }
      // An end of 2^31 or more turns negative here and fails the lower bound. That bound is 8
      // because each entry opens with 8 bytes before its payload.
      const int64_t signedEnd = static_cast<int32_t>(end);
      if (signedEnd < 8 || signedEnd > static_cast<int64_t>(indexStart) - 32) throw Failure::malformed;
      kept.push_back({signedEnd, state, timestamp, k});
    }
    // The index need not follow the order of the data, but the walk does. Index order breaks ties,
    // so which of several equal ends comes last is fixed.
    std::sort(kept.begin(), kept.end(),
              [](const Entry& a, const Entry& b) { return a.end != b.end ? a.end < b.end : a.index < b.index; });
    // Room for every record the walk below can keep: the written entries that stand for their
    // end. Their number is at most the index's count, which is bounded above both by the
    // entry limit and by the file's size, so a forged count reserves nothing beyond those.
    size_t standing = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
      if (kept[i].state == 1 && (i + 1 == kept.size() || kept[i + 1].end != kept[i].end)) ++standing;
    }
    if (sink_ == nullptr) result_.records.reserve(standing);

    int64_t off = 32;
    for (size_t i = 0; i < kept.size(); ++i) {
      const Entry& entry = kept[i];
      // Of several entries with one end, the last in index order stands.
      if (i + 1 < kept.size() && kept[i + 1].end == entry.end) continue;
      // The entry must still have room for its 8 leading bytes after the previous padding. With
      // ends 21 and 24, the second starts at 56 and also ends at 56, so the segment is malformed.
      if (entry.end + 32 - off < 8) throw Failure::malformed;
      const auto crc = static_cast<uint32_t>(readLittleEndian(bytes_, static_cast<uint64_t>(off), 4));
      const int64_t payloadStart = off + 8;
      const int64_t payloadEnd = entry.end + 32;
      deadline_.check();
      if (payloadStart < 0 || payloadEnd < payloadStart || payloadEnd > static_cast<int64_t>(size)) {
        throw Failure::incomplete;
      }
      if (payloadEnd - payloadStart > static_cast<int64_t>(kMaxPayloadBytes)) throw Failure::limit;
      // A deleted entry is counted without checking its CRC, but it still moves the offset on for
      // the entry after it.
      if (entry.state == 3) {
        ++result_.deletedRecordCount;
      } else {
        record(payloadStart, payloadEnd, crc, entry.timestamp, std::nullopt, 2);
      }
      // Entries are padded to 4 bytes: end 21 puts the payload at bytes 40 to 53, exclusive, and
      // the next entry at 24 + 32 = 56.
      const int64_t next = (entry.end + 3) / 4 * 4 + 32;
      if (next > static_cast<int64_t>(indexStart)) throw Failure::incomplete;
      off = next;
      result_.bytesConsumed = off;
    }
    // Reaching the end means the index was used too, so the whole file counts as consumed.
    result_.bytesConsumed = static_cast<int64_t>(size);
  }

  // A 56-byte header whose first four bytes give the end of the used part, then entries that each
  // carry their own 32-byte header and length. There is no index, so each entry is found only
  // through the one before it.
  void olderLayout() {
    const uint64_t size = bytes_.size();
    const uint64_t usedEnd = readLittleEndian(bytes_, 0, 4);
    if (usedEnd < 56) throw Failure::malformed;
    if (usedEnd > size) throw Failure::incomplete;
    uint64_t pos = 56;
    while (pos < usedEnd) {
      // Each entry costs two units of work, one here and one after its header is read.
      step();
      if (usedEnd - pos < 32) throw Failure::incomplete;
      const int32_t length = readInt32(bytes_, pos);
      if (length < 0) throw Failure::malformed;
      if (static_cast<uint64_t>(length) > kMaxPayloadBytes) throw Failure::limit;
      const auto state = static_cast<uint32_t>(readLittleEndian(bytes_, pos + 4, 4));
      const uint64_t payloadStart = pos + 32;
      const uint64_t payloadEnd = payloadStart + static_cast<uint64_t>(length);
      if (payloadEnd > usedEnd) throw Failure::incomplete;
      const auto crc = static_cast<uint32_t>(readLittleEndian(bytes_, pos + 24, 4));
      const double timestamp1 = readDouble(bytes_, pos + 8);
      const double timestamp2 = readDouble(bytes_, pos + 16);
      step();
      if ((state != 1 && state != 3 && state != 4) || !std::isfinite(timestamp1) || !std::isfinite(timestamp2)) {
        throw Failure::unknown;
      }
      if (state == 4) {
        ++result_.incompleteRecordCount;
      } else {
        if (payloadEnd > size) throw Failure::incomplete;
        if (state == 3) {
          ++result_.deletedRecordCount;
        } else {
          record(static_cast<int64_t>(payloadStart), static_cast<int64_t>(payloadEnd), crc, timestamp1, timestamp2, 1);
        }
      }
      // Entries are padded to 8 bytes: one at 56 with 13 payload bytes spans 88 to 101, and the
      // next starts at 104.
      const uint64_t next = (payloadEnd + 7) / 8 * 8;
      if (next > usedEnd) throw Failure::incomplete;
      pos = next;
      result_.bytesConsumed = static_cast<int64_t>(pos);
    }
    // With no entries the used end is 56 and the loop never runs, so this line is what reports the
    // header as consumed.
    result_.bytesConsumed = static_cast<int64_t>(usedEnd);
  }

 private:
  // One unit of the older layout's work budget, and a look at the clock.
  void step() {
    if (++work_ > kMaxOlderLayoutWork) throw Failure::limit;
    deadline_.check();
  }

  // A written entry: its CRC is checked and its payload decoded; a problem in it is
  // counted, except a reached bound, which ends the walk.
  void record(int64_t start, int64_t end, uint32_t crc, double timestamp, std::optional<double> timestamp2,
              int64_t version) {
    const auto payload = bytes_.subspan(static_cast<size_t>(start), static_cast<size_t>(end - start));
    // Checked before decoding, so a payload that fails is counted once, as a bad CRC, and never
    // also as malformed.
    if (payloadCrc(payload, deadline_) != crc) {
      ++result_.invalidCRCCount;
      return;
    }
    Payload p;
    try {
      p = decodePayload(payload);
    } catch (Failure failure) {
      if (failure == Failure::limit) throw;
      ++result_.malformedRecordCount;
      return;
    }
    BiomeDecodedFocusRecord r;
    r.rawCFAbsoluteTime = p.time;
    r.bundleIdentifier = std::move(p.bundle);
    r.foreground = p.foreground;
    r.foregroundFieldPresent = p.foreground.has_value();
    r.transitionReason = std::move(p.reason);
    r.kind = p.kind;
    r.platformFlag = p.platform;
    r.unknownFieldNumbers = std::move(p.unknown);
    r.storageTimestamp = timestamp;
    r.storageTimestamp2 = timestamp2;
    // Both walks handle the other states themselves, so only state 1 arrives here.
    r.state = 1;
    r.version = version;
    r.fileIndex = fileIndex_;
    // The offset of the payload itself, past the entry's leading bytes.
    r.offset = start;
    if (sink_ != nullptr) {
      (*sink_)(std::move(r));
    } else {
      result_.records.push_back(std::move(r));
    }
  }

  std::span<const uint8_t> bytes_;
  int64_t fileIndex_;
  BiomeFocusDecodeResult& result_;
  Deadline deadline_;
  const BiomeFocusDecoder::RecordSink* sink_;
  uint64_t work_ = 0;
};

// Declared ahead because the public functions below call it before its definition; both unnamed
// blocks are the same namespace.
BiomeFocusDecodeResult decodeInto(std::span<const uint8_t> bytes, int64_t fileIndex, uint64_t budgetNanoseconds,
                                  const BiomeFocusDecoder::RecordSink* sink);

}  // namespace

uint32_t BiomeFocusDecoder::crc32(std::span<const uint8_t> bytes) {
  const auto& table = crcTable();
  uint32_t c = 0xFFFF'FFFFu;
  for (uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFF'FFFFu;
}

BiomeFocusDecodeResult BiomeFocusDecoder::decodeSegment(std::span<const uint8_t> bytes, int64_t fileIndex,
                                                        uint64_t budgetNanoseconds) {
  return decodeInto(bytes, fileIndex, budgetNanoseconds, nullptr);
}

// The sink gets each record as soon as it is decoded, so it may have received records from a
// segment whose final status is a failure. The result's own list stays empty. A standard exception
// thrown by the sink ends the decode as a malformed segment.
BiomeFocusDecodeResult BiomeFocusDecoder::decodeSegment(std::span<const uint8_t> bytes, int64_t fileIndex,
                                                        uint64_t budgetNanoseconds, const RecordSink& sink) {
  return decodeInto(bytes, fileIndex, budgetNanoseconds, &sink);
}

namespace {

BiomeFocusDecodeResult decodeInto(std::span<const uint8_t> bytes, int64_t fileIndex, uint64_t budgetNanoseconds,
                                  const BiomeFocusDecoder::RecordSink* sink) {
  using namespace BiomeFocusDecoder;
  BiomeFocusDecodeResult result;
  result.status = kStatusDecoded;
  Walk walk(bytes, fileIndex, result, budgetNanoseconds, sink);
  try {
    // The mark at the start is tried first, so a file marked in both places is read in the newer
    // layout. Empty input has neither mark and is an unsupported format.
    if (hasMark(bytes, 0)) {
      walk.newerLayout();
    } else if (bytes.size() >= 56 && hasMark(bytes, 52)) {
      walk.olderLayout();
    } else {
      throw Failure::unknown;
    }
  } catch (Failure failure) {
    switch (failure) {
      case Failure::malformed:
        result.status = kStatusMalformedSegment;
        ++result.malformedRecordCount;
        break;
      case Failure::incomplete:
        result.status = kStatusTruncatedSegment;
        result.truncated = true;
        ++result.incompleteRecordCount;
        break;
      case Failure::limit:
        result.status = kStatusBudgetExceeded;
        result.truncated = true;
        break;
      case Failure::unknown: result.status = kStatusUnsupportedFormat; break;
    }
    // Returns here so that the counts below cannot replace the status of the failure.
    return result;
  } catch (const std::exception&) {
    // Out of memory while keeping records: the segment is reported as unreadable.
    result.status = kStatusMalformedSegment;
    ++result.malformedRecordCount;
    return result;
  }
  // One status stands for the whole segment, worst kind first: two bad CRCs and one malformed
  // record give the CRC status, with both counts still reported.
  if (result.invalidCRCCount >= 1) {
    result.status = kStatusInvalidCRC;
  } else if (result.malformedRecordCount >= 1) {
    result.status = kStatusMalformedRecords;
  } else if (result.incompleteRecordCount >= 1) {
    result.status = kStatusIncompleteRecords;
  }
  return result;
}

// Absent optionals are left out rather than written as null, and the ordered object keeps the keys
// in the order assigned here.
nlohmann::ordered_json recordJson(const BiomeDecodedFocusRecord& r) {
  nlohmann::ordered_json j;
  j["rawCFAbsoluteTime"] = r.rawCFAbsoluteTime;
  j["bundleIdentifier"] = r.bundleIdentifier;
  if (r.foreground) j["foreground"] = *r.foreground;
  j["foregroundFieldPresent"] = r.foregroundFieldPresent;
  if (r.transitionReason) j["transitionReason"] = *r.transitionReason;
  if (r.kind) j["kind"] = *r.kind;
  if (r.platformFlag) j["platformFlag"] = *r.platformFlag;
  j["unknownFieldNumbers"] = r.unknownFieldNumbers;
  if (r.storageTimestamp) j["storageTimestamp"] = *r.storageTimestamp;
  if (r.storageTimestamp2) j["storageTimestamp2"] = *r.storageTimestamp2;
  j["state"] = r.state;
  j["version"] = r.version;
  j["fileIndex"] = r.fileIndex;
  j["offset"] = r.offset;
  return j;
}

}  // namespace

// dump() throws on text that is not UTF-8. Decoded records have had their strings checked; a
// record built by hand needs the same.
std::string encodeJson(const BiomeDecodedFocusRecord& record) { return recordJson(record).dump(); }

std::string encodeJson(const BiomeFocusDecodeResult& result) {
  nlohmann::ordered_json j;
  // Set explicitly so that a result without records is written as an empty array, not null.
  j["records"] = nlohmann::ordered_json::array();
  for (const auto& r : result.records) j["records"].push_back(recordJson(r));
  j["status"] = result.status;
  j["deletedRecordCount"] = result.deletedRecordCount;
  j["incompleteRecordCount"] = result.incompleteRecordCount;
  j["malformedRecordCount"] = result.malformedRecordCount;
  j["invalidCRCCount"] = result.invalidCRCCount;
  j["bytesConsumed"] = result.bytesConsumed;
  j["truncated"] = result.truncated;
  return j.dump();
}

}  // namespace tessaloom::activity
