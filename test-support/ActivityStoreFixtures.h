// Activity stores for tests, fuzz seeds and benchmarks: focus payloads in the
// protocol-buffers wire format, App.InFocus segment files of both container layouts with
// their CRCs, keyed-archive peer labels in binary and XML form, and the folders of a
// home directory that holds the store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace tessaloom::testing {

// 2024-03-04T00:00:00Z in seconds since 2001.
inline constexpr double kFocusTime = 731'203'200.0;

// ---------------------------------------------------------------------------------------
// Protocol-buffers wire format

void appendVarint(std::vector<uint8_t>& out, uint64_t value);
void appendTag(std::vector<uint8_t>& out, uint64_t field, unsigned wireType);
void appendVarintField(std::vector<uint8_t>& out, uint64_t field, uint64_t value);
void appendDoubleField(std::vector<uint8_t>& out, uint64_t field, double value);
void appendBytesField(std::vector<uint8_t>& out, uint64_t field, const std::string& bytes);

// The fields of one focus payload, written in the order 1, 2, 3, 4, 6, 13, then `extra`
// as it stands (already encoded fields). Absent fields are left out.
struct FocusPayload {
  std::optional<std::string> reason;
  std::optional<uint64_t> kind;
  std::optional<uint64_t> foreground = 1;
  std::optional<double> time = kFocusTime;
  std::optional<std::string> bundle = "com.example.mail";
  std::optional<uint64_t> platform;
  std::vector<uint8_t> extra;
};

std::vector<uint8_t> encodeFocusPayload(const FocusPayload& payload);

// ---------------------------------------------------------------------------------------
// Segment files

// One record of a segment: its payload, entry state and timestamps, and the CRC-32 that
// is written (the payload's own unless overridden).
struct SegbRecord {
  std::vector<uint8_t> payload;
  uint32_t state = 1;
  double timestamp = kFocusTime;
  double timestamp2 = kFocusTime + 1;  // older layout only
  std::optional<uint32_t> crc;
};

SegbRecord focusRecord(const FocusPayload& payload);

// A newer-layout segment ("SEGB" at 0): header, records and an index whose entries can be
// changed before the bytes are made.
struct NewerSegb {
  struct IndexEntry {
    uint32_t end = 0;  // payload end minus 32
    uint32_t state = 1;
    double timestamp = kFocusTime;
  };
  std::vector<uint8_t> head;  // the 32-byte header and the records
  std::vector<IndexEntry> index;
  std::vector<int64_t> payloadOffsets;   // of each record's payload in the file
  std::optional<int32_t> countOverride;  // the entry count written at bytes 4-7

  std::vector<uint8_t> bytes() const;
};

NewerSegb newerSegb(const std::vector<SegbRecord>& records);

// An older-layout segment ("SEGB" at 52), its used-data end after the last record.
struct OlderSegb {
  std::vector<uint8_t> bytes;
  std::vector<int64_t> payloadOffsets;
};

OlderSegb olderSegb(const std::vector<SegbRecord>& records);

// A newer-layout segment of `recordCount` gained and lost focus records of 20 apps, one
// second apart, each payload padded with an unknown field so that the whole file comes
// close to, and not above, `targetBytes`.
std::vector<uint8_t> largeNewerSegment(size_t recordCount, size_t targetBytes);

// ---------------------------------------------------------------------------------------
// Keyed-archive peer labels

enum class ArchiveForm { binary, xml };

// {"$archiver": "NSKeyedArchiver", "$objects": objects, "$top": {"ModifiedByDevice": modifiedBy},
//  "$version": 100000} in the given form.
std::vector<uint8_t> keyedArchive(const plist::Value& modifiedBy, const plist::Array& objects,
                                  ArchiveForm form = ArchiveForm::binary);

// An archive whose ModifiedByDevice is a UID reference to `name` at index 3 of four objects.
std::vector<uint8_t> deviceLabelArchive(const std::string& name, ArchiveForm form = ArchiveForm::binary);

// ---------------------------------------------------------------------------------------
// The store's folders in a home directory

// The folders under a home directory, created with mode 0700 when missing:
// Library/Biome/sync, and Library/Biome/streams/restricted/App.InFocus/remote/<token>.
std::filesystem::path makeSyncFolder(const std::filesystem::path& home);
std::filesystem::path makePeerStreamFolder(const std::filesystem::path& home, const std::string& token);

// Writes a segment file `name` of the peer `token`, creating its folders.
void writeSegment(const std::filesystem::path& home, const std::string& token, const std::string& name,
                  const std::vector<uint8_t>& bytes);

}  // namespace tessaloom::testing
