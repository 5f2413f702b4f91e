// Reading the app-focus activity that the user's local activity store keeps for paired
// phones, as PhoneActivitySnapshot documents.
//
// The store lives in the home directory under Library/Biome and belongs to the operating
// system: it is only ever read, every value in it is untrusted, and nothing partial is
// returned. Discovery asks the sync database probe (Library/Biome/sync/sync.db) for the
// paired peers and labels them from their metadata; reading a source decodes the newest
// numbered segment file of the peer's App.InFocus stream
// (Library/Biome/streams/restricted/App.InFocus/remote/<peer token>/<digits>).
//
// Every folder is opened from "/" one component at a time without following links, every
// file read is bounded and checked to be the same file before and after, and every search
// has its own 10-second budget on the monotonic clock.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TessaloomLayout/activity/FocusSegmentDecoder.h"
#include "TessaloomLayout/activity/PhoneActivitySnapshot.h"
#include "activity-probe/ActivityProbe.h"
#include "platform/errors/DomainError.h"

namespace tessaloom::activity {

enum class PhoneActivityReadErrorCase {
  permissionRequired,
  sourceUnavailable,
  invalidSource,
  sourceChanged,
  unsupportedSource,
  resourceLimit,
  readFailed,
};

class PhoneActivityReadError : public DomainError<PhoneActivityReadErrorCase> {
 public:
  explicit PhoneActivityReadError(Case errorCase) noexcept : DomainError(errorCase) {}

  // EPERM, EACCES: permissionRequired; ENOENT: sourceUnavailable; ENOMEM, ENFILE, EMFILE,
  // EFBIG, ENOSPC: resourceLimit; ENOTDIR, ELOOP: unsupportedSource; others: readFailed.
  static PhoneActivityReadError fromErrno(int error) noexcept;

  // The sentence of the case.
  const char* description() const noexcept;
  const char* what() const noexcept override { return description(); }

  bool operator==(const PhoneActivityReadError& other) const noexcept { return errorCase() == other.errorCase(); }
};

const char* caseName(PhoneActivityReadError::Case errorCase);

// How activity is read: the store reader here, or a sample reader elsewhere.
class PhoneActivityReading {
 public:
  virtual ~PhoneActivityReading() = default;
  // The known sources, without records. Throws PhoneActivityReadError or
  // PhoneActivitySnapshot::ValidationError.
  virtual PhoneActivitySnapshot discoverSources() const = 0;
  // The known sources, the one named carrying its records. Throws as discoverSources.
  virtual PhoneActivitySnapshot readSnapshot(std::string_view sourceID) const = 0;
};

namespace BiomeActivityStore {

inline constexpr std::string_view kSourceIDPrefix = "biome-peer:";
inline constexpr size_t kMaxPeerTokenBytes = 128;
inline constexpr size_t kMaxPeers = 32;
inline constexpr uint64_t kSearchBudgetNanoseconds = 10'000'000'000;
inline constexpr size_t kMaxFolderEntries = 4096;
inline constexpr int64_t kMaxSegmentBytes = 16 * 1024 * 1024;
inline constexpr size_t kMaxReadBytes = 65536;
inline constexpr size_t kMaxRecords = 200'000;
inline constexpr size_t kMaxMetadataBlobBytes = 16384;
inline constexpr size_t kMaxMetadataBlobs = 64;
inline constexpr size_t kMaxMetadataBytes = 1024 * 1024;

inline constexpr std::string_view kDiscoveryProvenance =
    "Verified platform-2 Biome peer metadata; peer platform and physical-device attribution remain "
    "unqualified. No activity payload was read during discovery.";
inline constexpr std::string_view kNoSegmentProvenance =
    "No eligible numeric App.InFocus segment was observed for this selected peer. This does not establish "
    "zero activity.";

// 1 to 128 bytes of ASCII letters, digits, "-" and "_".
bool isValidPeerToken(std::string_view token);

// Numeric order of segment names; equal numbers fall back to string order (007 < 7).
bool segmentNameIsLess(std::string_view a, std::string_view b);

// The provenance of a source read from a segment.
std::string segmentProvenance(std::string_view segmentName, int64_t absentForegroundCount,
                              const BiomeFocusDecodeResult& result);

struct DiscoveredPeer {
  std::string peerToken;
  std::string sourceID;
  std::optional<std::string> displayName;

  bool operator==(const DiscoveredPeer&) const = default;
};

struct SegmentFile {
  std::string name;
  struct stat info;
};

// The blobs the probe hands over, collected under the bounds above.
struct MetadataCapture {
  std::map<std::string, std::vector<std::vector<uint8_t>>> blobsByPeer;
  size_t totalBytes = 0;
  size_t blobCount = 0;
  bool invalidCallback = false;
  uint64_t deadline = 0;
};

struct MetadataCaptureBox {
  MetadataCapture value;
  // Running out of memory in the callback, rethrown once the probe has returned: it cannot
  // unwind through the probe's C frames, and it is no refusal of the blob.
  std::exception_ptr outOfMemory;
};

// Keeps one blob, or marks the capture invalid and keeps nothing.
void recordMetadata(MetadataCaptureBox& box, const char* peerID, const void* blob, int32_t length);

// Opens the folder reached from `home` through `components`, each step without following
// links; the caller owns the returned descriptor. Throws PhoneActivityReadError.
int openDirectory(std::string_view home, const std::vector<std::string>& components);

// The numbered regular files of an open peer folder. Throws PhoneActivityReadError.
std::vector<SegmentFile> listSegmentFiles(int directoryFd, uint64_t deadline);

// The bytes of a listed file that is still the file listed. Throws PhoneActivityReadError.
std::vector<uint8_t> readSegmentFile(int directoryFd, const SegmentFile& file, uint64_t deadline);

// Test seams: the probe called and the time each probe, each segment search and each
// segment decode may take.
struct Seams {
  int (*probe)(int, int, biome_probe_result*, biome_metadata_callback_fn, void*) = &biome_sync_db_probe;
  uint64_t probeBudgetNanoseconds = kSearchBudgetNanoseconds;
  uint64_t segmentSearchBudgetNanoseconds = kSearchBudgetNanoseconds;
  uint64_t segmentDecodeBudgetNanoseconds = BiomeFocusDecoder::kDeadlineNanoseconds;
};

}  // namespace BiomeActivityStore

class BiomePhoneActivityReader final : public PhoneActivityReading {
 public:
  // Without an override the home directory is the real user's entry in the password
  // database.
  explicit BiomePhoneActivityReader(std::optional<std::string> homeDirectoryOverride = std::nullopt);
  BiomePhoneActivityReader(std::optional<std::string> homeDirectoryOverride, BiomeActivityStore::Seams seams);

  const std::optional<std::string>& homeDirectoryOverride() const { return homeDirectoryOverride_; }

  PhoneActivitySnapshot discoverSources() const override;
  PhoneActivitySnapshot readSnapshot(std::string_view sourceID) const override;

  // The peers the sync database reports, labelled, in the probe's order.
  std::vector<BiomeActivityStore::DiscoveredPeer> probeSyncDatabase() const;

  struct Segment {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  // The newest numbered segment of the peer, or none when the peer has no folder or no
  // numbered file.
  std::optional<Segment> latestSegment(std::string_view peerToken) const;

  // The home directory read under: the override, or the home field of the real user's entry
  // in the password database (looked up with a 16384-byte work buffer). Throws
  // permissionRequired for a lookup error of EACCES or EPERM, sourceUnavailable for any other
  // error, a missing entry or a missing home field.
  std::string homeDirectory() const;

 private:
  std::optional<std::string> homeDirectoryOverride_;
  BiomeActivityStore::Seams seams_;
};

}  // namespace tessaloom::activity

extern "C" {
// The probe's metadata callback: `context` is a BiomeActivityStore::MetadataCaptureBox.
// Calls without a peer or a context are ignored.
void biome_metadata_callback(const char* peer_id, const void* blob, int32_t length, void* context);
}

template <>
struct std::hash<tessaloom::activity::PhoneActivityReadError> {
  size_t operator()(const tessaloom::activity::PhoneActivityReadError& error) const noexcept {
    return std::hash<int>()(static_cast<int>(error.errorCase()));
  }
};
