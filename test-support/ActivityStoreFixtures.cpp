/*
 * Writes binary test input by hand: focus payloads in protobuf wire format, segments in two
 * layouts that hold them, keyed archives, and the folders and files they go into. A payload's
 * fields are encoded first, the bytes are wrapped in a record, and a segment builder adds
 * checksum, padding and offsets. The newer layout keeps its index apart from the record area until
 * bytes() joins them, so a test can alter either one before that; the older layout puts a header
 * in front of each payload.
 */
#include "test-support/ActivityStoreFixtures.h"

#include <sys/stat.h>

#include <bit>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "platform/plist/PlistCodec.h"
#include "test-support/TempDir.h"

namespace tessaloom::testing {
namespace {

// Bit by bit, independent of the decoder's table.
uint32_t crc32Of(const std::vector<uint8_t>& bytes) {
  // This is the reflected form of CRC-32: bits are taken lowest first and the register shifts
  // right, starting from all ones and inverted at the end.
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

void appendLE(std::vector<uint8_t>& out, uint64_t value, size_t width) {
  // Lowest byte first: 0x0102 with width 4 is written as 02 01 00 00.
  for (size_t i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void appendDouble(std::vector<uint8_t>& out, double value) { appendLE(out, std::bit_cast<uint64_t>(value), 8); }

void padTo(std::vector<uint8_t>& out, size_t alignment) {
  while (out.size() % alignment != 0) out.push_back(0);
}

size_t varintLength(uint64_t value) {
  // Starts at one because zero still takes a byte; must agree with appendVarint, which writes 300
  // in two.
  size_t n = 1;
  while (value >= 0x80) value >>= 7, ++n;
  return n;
}

std::filesystem::path makeFolders(const std::filesystem::path& path) {
  std::filesystem::path current;
  for (const auto& part : path) {
    current /= part;
    // mkdir creates a single level, hence the walk from the top. An existing folder is accepted,
    // so that several streams can share their parents.
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::system_error(errno, std::generic_category(), "mkdir " + current.string());
    }
  }
  return path;
}

}  // namespace

void appendVarint(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 0x80) {
    // The low seven bits go first, with the high bit set while more follow; the cast drops the
    // rest. 300 becomes AC 02.
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

void appendTag(std::vector<uint8_t>& out, uint64_t field, unsigned wireType) {
  // The low three bits hold the wire type: field 13 with type 0 is 0x68. Fields up to 15 fit in
  // one byte.
  appendVarint(out, field << 3 | wireType);
}

void appendVarintField(std::vector<uint8_t>& out, uint64_t field, uint64_t value) {
  appendTag(out, field, 0);
  appendVarint(out, value);
}

void appendDoubleField(std::vector<uint8_t>& out, uint64_t field, double value) {
  appendTag(out, field, 1);
  appendDouble(out, value);
}

void appendBytesField(std::vector<uint8_t>& out, uint64_t field, const std::string& bytes) {
  appendTag(out, field, 2);
  appendVarint(out, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> encodeFocusPayload(const FocusPayload& p) {
  std::vector<uint8_t> out;
  // A field that is not set is left out altogether, which differs from one set to zero. `extra` is
  // appended as raw bytes, so it must already be encoded.
  if (p.reason) appendBytesField(out, 1, *p.reason);
  if (p.kind) appendVarintField(out, 2, *p.kind);
  if (p.foreground) appendVarintField(out, 3, *p.foreground);
  if (p.time) appendDoubleField(out, 4, *p.time);
  if (p.bundle) appendBytesField(out, 6, *p.bundle);
  if (p.platform) appendVarintField(out, 13, *p.platform);
  out.insert(out.end(), p.extra.begin(), p.extra.end());
  return out;
}

SegbRecord focusRecord(const FocusPayload& payload) {
  SegbRecord record;
  record.payload = encodeFocusPayload(payload);
  return record;
}

std::vector<uint8_t> NewerSegb::bytes() const {
  std::vector<uint8_t> out = head;
  // The override lets a test state a count that disagrees with the index.
  const auto count = countOverride ? static_cast<uint32_t>(*countOverride) : static_cast<uint32_t>(index.size());
  // Needs at least eight bytes in `head`. Only the copy is changed, so bytes() can be called again
  // after further edits.
  std::memcpy(out.data() + 4, &count, 4);  // little-endian host
  for (const IndexEntry& entry : index) {
    appendLE(out, entry.end, 4);
    appendLE(out, entry.state, 4);
    appendDouble(out, entry.timestamp);
  }
  return out;
}

NewerSegb newerSegb(const std::vector<SegbRecord>& records) {
  NewerSegb segment;
  segment.head = {'S', 'E', 'G', 'B'};
  // The 32-byte header stays zero after the magic until bytes() fills in the count.
  segment.head.resize(32, 0);
  for (const SegbRecord& record : records) {
    if (record.state == 4) {
      // An incomplete entry holds no bytes in the record area.
      segment.index.push_back({0, 4, record.timestamp});
      // Keeps the offsets in step with the records, one entry for each.
      segment.payloadOffsets.push_back(-1);
      continue;
    }
    // The checksum covers the payload alone, not the padding, unless the record brings its own.
    // With the four zero bytes it forms an 8-byte prefix.
    appendLE(segment.head, record.crc.value_or(crc32Of(record.payload)), 4);
    appendLE(segment.head, 0, 4);
    segment.payloadOffsets.push_back(static_cast<int64_t>(segment.head.size()));
    segment.head.insert(segment.head.end(), record.payload.begin(), record.payload.end());
    // The end is counted from behind the header and taken before padding: a first payload of 10
    // bytes ends at 18, while the next record starts at 20.
    segment.index.push_back({static_cast<uint32_t>(segment.head.size() - 32), record.state, record.timestamp});
    padTo(segment.head, 4);
  }
  return segment;
}

OlderSegb olderSegb(const std::vector<SegbRecord>& records) {
  OlderSegb segment;
  std::vector<uint8_t>& out = segment.bytes;
  // With the magic the header is 56 bytes, a multiple of 8. Record headers are 32 bytes, so after
  // padding every payload starts on a multiple of 8, the first at 88.
  out.resize(52, 0);
  out.insert(out.end(), {'S', 'E', 'G', 'B'});
  for (const SegbRecord& record : records) {
    appendLE(out, record.payload.size(), 4);
    appendLE(out, record.state, 4);
    appendDouble(out, record.timestamp);
    appendDouble(out, record.timestamp2);
    appendLE(out, record.crc.value_or(crc32Of(record.payload)), 4);
    appendLE(out, 0, 4);
    segment.payloadOffsets.push_back(static_cast<int64_t>(out.size()));
    out.insert(out.end(), record.payload.begin(), record.payload.end());
    padTo(out, 8);
  }
  // Only known once all records are written, so it is patched into the first four bytes last; it
  // includes the header and the final padding.
  const auto usedEnd = static_cast<uint32_t>(out.size());
  std::memcpy(out.data(), &usedEnd, 4);
  return segment;
}

std::vector<uint8_t> largeNewerSegment(size_t recordCount, size_t targetBytes) {
  if (recordCount == 0) return newerSegb({}).bytes();
  // The target must be at least 32, since the subtraction is unsigned.
  const size_t budget = (targetBytes - 32) / recordCount;  // bytes per record, index entry included
  std::vector<SegbRecord> records;
  records.reserve(recordCount);
  for (size_t i = 0; i < recordCount; ++i) {
    FocusPayload p;
    p.reason = "appLaunch";
    p.kind = 1;
    p.foreground = i % 2 == 0 ? 1 : 0;
    p.time = kFocusTime + static_cast<double>(i);
    p.bundle = "com.example.app" + std::to_string(i % 20);
    // The padded size is 8 bytes of prefix, the payload with the extra field, rounding up to 4,
    // and 16 bytes of index entry. With a budget of 200 and a base of 50, `pad` starts at 118: 178
    // bytes round to 180, and 196 fits. The loop trims `pad` when a longer length varint or the
    // rounding goes over.
    const size_t base = encodeFocusPayload(p).size();
    // Field 15 (one tag byte) of `pad` bytes, as long as the record still fits the budget.
    size_t pad = budget > base + 32 ? budget - base - 32 : 0;
    while (pad > 0 && (8 + base + 1 + varintLength(pad) + pad + 3) / 4 * 4 + 16 > budget) --pad;
    if (pad > 0) appendBytesField(p.extra, 15, std::string(pad, 'x'));
    records.push_back(focusRecord(p));
  }
  return newerSegb(records).bytes();
}

std::vector<uint8_t> keyedArchive(const plist::Value& modifiedBy, const plist::Array& objects, ArchiveForm form) {
  const plist::Value archive(plist::Dictionary{
      {"$archiver", "NSKeyedArchiver"},
      {"$objects", objects},
      {"$top", plist::Dictionary{{"ModifiedByDevice", modifiedBy}}},
      {"$version", plist::Value::integer(100000)},
  });
  return form == ArchiveForm::binary ? plist::writeBinary(archive) : plist::writeXml(archive);
}

std::vector<uint8_t> deviceLabelArchive(const std::string& name, ArchiveForm form) {
  const plist::Array objects = {
      "$null",
      plist::Dictionary{{"$classname", "AppLaunchMetadata"}},
      "AppLaunch",
      name,
  };
  // The uid is an index into `objects`, where 3 is the name; reordering the array would change
  // what the archive points to.
  return keyedArchive(plist::Value(plist::Uid{3}), objects, form);
}

std::filesystem::path makeSyncFolder(const std::filesystem::path& home) {
  return makeFolders(home / "Library" / "Biome" / "sync");
}

std::filesystem::path makePeerStreamFolder(const std::filesystem::path& home, const std::string& token) {
  return makeFolders(home / "Library" / "Biome" / "streams" / "restricted" / "App.InFocus" / "remote" / token);
}

void writeSegment(const std::filesystem::path& home, const std::string& token, const std::string& name,
                  const std::vector<uint8_t>& bytes) {
  // The folders are made on the way, so a fresh home works, and further segments can be added
  // under the same token.
  writeFile(makePeerStreamFolder(home, token) / name, std::string(bytes.begin(), bytes.end()));
}

}  // namespace tessaloom::testing
