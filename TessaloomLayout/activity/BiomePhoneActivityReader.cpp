/*
 * Reads app focus activity from the Biome store in a home directory and turns it into validated
 * snapshots. Discovery probes the sync database for peers; reading one source probes again, picks
 * that peer's newest numeric segment file and decodes its records. Folders are opened one path
 * component at a time without following links, and a segment must match its listed identity before
 * and after it is read. The C probe hands metadata back through a callback that collects it in a
 * box the reader checks afterwards. Time budgets bound the probe, segment search and decode
 * stages, and expected failures surface as PhoneActivityReadError cases.
 */
#include "TessaloomLayout/activity/BiomePhoneActivityReader.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "TessaloomLayout/activity/PeerLabelDecoding.h"
#include "platform/files/UniqueFd.h"
#include "platform/time/Iso8601.h"
#include "platform/time/MonotonicClock.h"

namespace tessaloom::activity {

using Case = PhoneActivityReadError::Case;
using files::UniqueFd;

// Sorts system errors by what the owner could do about them. ENOTDIR and ELOOP are what opening
// reports when a path component is not a folder or is a link that must not be followed, so they
// mean an unsupported path and not a failed read.
PhoneActivityReadError PhoneActivityReadError::fromErrno(int error) noexcept {
  switch (error) {
    case EPERM:
    case EACCES: return PhoneActivityReadError(Case::permissionRequired);
    case ENOENT: return PhoneActivityReadError(Case::sourceUnavailable);
    case ENOMEM:
    case ENFILE:
    case EMFILE:
    case EFBIG:
    case ENOSPC: return PhoneActivityReadError(Case::resourceLimit);
    case ENOTDIR:
    case ELOOP: return PhoneActivityReadError(Case::unsupportedSource);
    default: return PhoneActivityReadError(Case::readFailed);
  }
}

// The switch has no default, so a compiler can warn when a new case lacks a text. The final return
// covers a value outside the enum.
const char* PhoneActivityReadError::description() const noexcept {
  switch (errorCase()) {
    case Case::permissionRequired: return "Tessaloom does not have permission to read the local activity source.";
    case Case::sourceUnavailable: return "The local activity source is unavailable.";
    case Case::invalidSource: return "The selected activity source is no longer available.";
    case Case::sourceChanged: return "The activity source changed while it was being read.";
    case Case::unsupportedSource: return "The local activity source has an unsupported format or path.";
    case Case::resourceLimit: return "The activity source exceeded a safe read limit.";
    case Case::readFailed: return "The local activity source could not be read.";
  }
  return "The local activity source could not be read.";
}

const char* caseName(PhoneActivityReadError::Case errorCase) {
  switch (errorCase) {
    case Case::permissionRequired: return "permissionRequired";
    case Case::sourceUnavailable: return "sourceUnavailable";
    case Case::invalidSource: return "invalidSource";
    case Case::sourceChanged: return "sourceChanged";
    case Case::unsupportedSource: return "unsupportedSource";
    case Case::resourceLimit: return "resourceLimit";
    case Case::readFailed: return "readFailed";
  }
  return "unknown";
}

namespace BiomeActivityStore {
namespace {

[[noreturn]] void fail(Case errorCase) { throw PhoneActivityReadError(errorCase); }
[[noreturn]] void failWithErrno(int error) { throw PhoneActivityReadError::fromErrno(error); }

// O_NOFOLLOW guards only the last component of a path, which is why openDirectory opens each
// folder separately with these flags.
constexpr int kFolderFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
// O_NONBLOCK keeps the open from hanging if the name turns out to be a pipe; the file type is
// checked on the descriptor afterwards.
constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;

bool isAllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Still the regular file that was listed: same device, inode, size and times.
bool sameFile(const struct stat& now, const struct stat& listed) {
  // The change time is compared as well as the modification time, because a program can set the
  // latter back after rewriting a file, while doing so updates the former.
  return S_ISREG(now.st_mode) && now.st_dev == listed.st_dev && now.st_ino == listed.st_ino &&
         now.st_size == listed.st_size && sameTime(now.st_mtim, listed.st_mtim) &&
         sameTime(now.st_ctim, listed.st_ctim);
}

// A stat of a listed name without following links; a vanished or replaced-by-link name
// means the folder changed under us.
struct stat statEntry(int directoryFd, const char* name) {
  struct stat st {};
  if (::fstatat(directoryFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ELOOP) fail(Case::sourceChanged);
    failWithErrno(error);
  }
  return st;
}

// Fills the whole buffer, whose size the caller took from the file's stat, or throws.
void readFully(int fd, std::vector<uint8_t>& buffer, uint64_t deadline) {
  size_t done = 0;
  while (done < buffer.size()) {
    // Checked before each chunk, so a single pread is the most that can run past the deadline.
    if (monotonic::hasPassed(deadline)) fail(Case::resourceLimit);
    const size_t want = std::min(kMaxReadBytes, buffer.size() - done);
    const ssize_t n = ::pread(fd, buffer.data() + done, want, static_cast<off_t>(done));
    if (n < 0) {
      // An interrupted read moved nothing forward, so the same offset is tried again, after
      // another look at the deadline.
      if (errno == EINTR) continue;
      failWithErrno(errno);
    }
    // End of file before the buffer is full means the file has shrunk since its size was taken.
    if (n == 0) fail(Case::sourceChanged);
    done += static_cast<size_t>(n);
  }
}

}  // namespace

// A token becomes a folder name in latestSegment, so slashes, dots and NUL bytes must not get
// through; this set of characters excludes them.
bool isValidPeerToken(std::string_view token) {
  if (token.empty() || token.size() > kMaxPeerTokenBytes) return false;
  return std::all_of(token.begin(), token.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// Orders digit strings by value without converting them, so a name of any length cannot overflow.
// Leading zeros are dropped, then the shorter one is smaller, then the text decides: "9" comes
// before "10" because one digit is fewer than two. "007" and "7" are equal in value, so the full
// text breaks the tie and puts "007" first. A name of zeros only becomes empty and sorts lowest.
bool segmentNameIsLess(std::string_view a, std::string_view b) {
  std::string_view x = a.substr(std::min(a.find_first_not_of('0'), a.size()));
  std::string_view y = b.substr(std::min(b.find_first_not_of('0'), b.size()));
  if (x.size() != y.size()) return x.size() < y.size();
  if (x != y) return x < y;
  return a < b;
}

// Spells out how the segment was interpreted and what the decoder had to leave out, so the limits
// of the data travel with the snapshot. The absent flags are counted by the caller while it
// receives the records.
std::string segmentProvenance(std::string_view segmentName, int64_t absentForegroundCount,
                              const BiomeFocusDecodeResult& result) {
  std::string s = "One latest numeric App.InFocus segment (";
  s += segmentName;
  s += "); partial coverage. ";
  s += "SEGB/protobuf and AppLaunch mappings are provisional; foreground 1 is treated as gain, and foreground 0 "
       "or absent is treated as loss. ";
  s += "Absent foreground flags: " + std::to_string(absentForegroundCount);
  s += "; deleted entries: " + std::to_string(result.deletedRecordCount);
  s += "; malformed: " + std::to_string(result.malformedRecordCount);
  s += "; invalid CRC: " + std::to_string(result.invalidCRCCount);
  s += "; incomplete: " + std::to_string(result.incompleteRecordCount);
  s += "; truncated: ";
  s += result.truncated ? "true" : "false";
  s += ". ";
  s += "Peer token and ModifiedByDevice label do not verify paired-phone identity or event origin.";
  return s;
}

void recordMetadata(MetadataCaptureBox& box, const char* peerID, const void* blob, int32_t length) {
  MetadataCapture& capture = box.value;
  // Looks at no more than one byte past the limit, so an unterminated id is not overrun. The extra
  // byte also makes an overlong id come out too long and be refused, instead of being cut to a
  // valid token.
  const std::string_view token(peerID, ::strnlen(peerID, kMaxPeerTokenBytes + 1));
  // A negative length becomes zero only so that the conversion is well defined; the condition
  // below still refuses it.
  const auto size = static_cast<size_t>(std::max<int32_t>(length, 0));
  // Every limit is tested before anything is copied. A null blob is accepted only with length zero
  // and is then kept as an empty one.
  const bool accepted = !monotonic::hasPassed(capture.deadline) && isValidPeerToken(token) && length >= 0 &&
                        size <= kMaxMetadataBlobBytes && (size == 0 || blob != nullptr) &&
                        capture.blobCount < kMaxMetadataBlobs && capture.totalBytes + size <= kMaxMetadataBytes;
  // One refused blob marks the whole capture, and probeSyncDatabase then fails instead of
  // returning labels based on part of the metadata.
  if (!accepted) {
    capture.invalidCallback = true;
    return;
  }
  const auto* bytes = static_cast<const uint8_t*>(blob);
  capture.blobsByPeer[std::string(token)].emplace_back(bytes, bytes + size);
  // Raised only after the copy has succeeded, so a failed allocation leaves the totals matching
  // what is stored.
  capture.totalBytes += size;
  ++capture.blobCount;
}

// Opens a folder below `home` and returns a descriptor that the caller must close.
int openDirectory(std::string_view home, const std::vector<std::string>& components) {
  // A NUL byte would cut the path short when it is handed to the system as a C string, so it is
  // refused here.
  if (home.empty() || home.front() != '/' || home.find('\0') != std::string_view::npos) fail(Case::unsupportedSource);
  std::vector<std::string> path;
  // Splits at slashes and skips empty parts, so "/Users//me/" gives "Users" and "me". The loop
  // ends because the last step sets start to one past the length.
  for (size_t start = 0; start <= home.size();) {
    const size_t slash = std::min(home.find('/', start), home.size());
    if (slash > start) path.emplace_back(home.substr(start, slash - start));
    start = slash + 1;
  }
  path.insert(path.end(), components.begin(), components.end());
  if (path.empty()) fail(Case::unsupportedSource);
  // All names, from the home path and the fixed part alike, are checked before anything is opened;
  // ".." would lead back up the tree. The explicit length of 2 keeps the NUL byte in the set of
  // forbidden characters.
  for (const std::string& component : path) {
    if (component.empty() || component == "." || component == ".." ||
        component.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
      fail(Case::unsupportedSource);
    }
  }

  // Starting at the root and opening each name relative to its parent applies the no-follow rule
  // to every step, not just the last.
  UniqueFd fd(::open("/", kFolderFlags));
  if (!fd.valid()) failWithErrno(errno);
  for (const std::string& component : path) {
    UniqueFd next(::openat(fd.get(), component.c_str(), kFolderFlags));
    if (!next.valid()) failWithErrno(errno);
    fd = std::move(next);
  }
  return fd.release();
}

// Lists the files whose names are all digits, each with its stat, in the order the folder returns
// them. Links, unexpected folders and special files make the whole listing fail.
std::vector<SegmentFile> listSegmentFiles(int directoryFd, uint64_t deadline) {
  // closedir also closes the descriptor the stream was made from, so the stream gets a duplicate
  // and the caller's stays open for the later stat and open calls.
  const int duplicate = ::fcntl(directoryFd, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) failWithErrno(errno);
  DIR* stream = ::fdopendir(duplicate);
  if (stream == nullptr) {
    // Saved first, because closing the duplicate may change errno. The duplicate has to be closed
    // by hand here, as no stream took it over.
    const int error = errno;
    ::close(duplicate);
    failWithErrno(error);
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> closer(stream, &::closedir);
  ::rewinddir(stream);  // the duplicate shares the folder descriptor's position

  std::vector<SegmentFile> files;
  size_t entries = 0;
  while (true) {
    if (monotonic::hasPassed(deadline)) fail(Case::resourceLimit);
    // readdir returns null both at the end and on an error; clearing errno beforehand is what
    // tells the two apart.
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      if (errno != 0) failWithErrno(errno);
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    // Counts entries of every kind except "." and "..", so the limit bounds the work even in a
    // folder without any segments.
    if (++entries > kMaxFolderEntries) fail(Case::resourceLimit);
    const struct stat st = statEntry(directoryFd, entry->d_name);
    if (S_ISLNK(st.st_mode)) fail(Case::unsupportedSource);
    // "tombstone" is the one subfolder that may be there, and it is not entered.
    if (S_ISDIR(st.st_mode)) {
      if (name == "tombstone") continue;
      fail(Case::unsupportedSource);
    }
    if (!S_ISREG(st.st_mode)) fail(Case::unsupportedSource);
    // Other regular files are passed over without an error. The stat is kept so that
    // readSegmentFile can tell whether the file is still the same one.
    if (isAllDigits(name)) files.push_back(SegmentFile{std::string(name), st});
  }
  return files;
}

std::vector<uint8_t> readSegmentFile(int directoryFd, const SegmentFile& file, uint64_t deadline) {
  UniqueFd fd(::openat(directoryFd, file.name.c_str(), kFileFlags));
  if (!fd.valid()) {
    // The name was just listed, so finding it gone or turned into a link means the folder changed,
    // which the general errno mapping would report differently.
    const int error = errno;
    if (error == ENOENT || error == ELOOP) fail(Case::sourceChanged);
    failWithErrno(error);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) failWithErrno(errno);
  // Compares the opened file with the listing, which catches a replacement made between the two.
  if (!sameFile(st, file.info)) fail(Case::sourceChanged);
  // Bounds the size before it is used to allocate the buffer.
  if (st.st_size < 1 || st.st_size > kMaxSegmentBytes) fail(Case::resourceLimit);

  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  readFully(fd.get(), bytes, deadline);

  // Checked again after the read, because a writer may have changed the file while its bytes were
  // being copied.
  if (::fstat(fd.get(), &st) != 0) failWithErrno(errno);
  if (!sameFile(st, file.info)) fail(Case::sourceChanged);
  // The descriptor still refers to the old file if the name has been given to a new one, so the
  // name is looked up once more as well.
  if (!sameFile(statEntry(directoryFd, file.name.c_str()), file.info)) fail(Case::sourceChanged);
  return bytes;
}

}  // namespace BiomeActivityStore

using namespace BiomeActivityStore;

namespace {

// Seconds counted from 2001, the same starting point as the CFAbsoluteTime values used for the
// record timestamps.
double now() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(sinceEpoch).count() - iso8601::kSecondsFrom1970To2001;
}

// Every peer starts out as missing and without records; readSnapshot later replaces just the
// selected one.
std::vector<PhoneActivitySnapshot::Source> discoverySources(const std::vector<DiscoveredPeer>& peers) {
  std::vector<PhoneActivitySnapshot::Source> sources;
  sources.reserve(peers.size());
  for (const DiscoveredPeer& peer : peers) {
    PhoneActivitySnapshot::Source source;
    source.id = peer.sourceID;
    source.displayName = peer.displayName;
    source.completeness = PhoneActivitySnapshot::Completeness::missing;
    source.provenance = std::string(kDiscoveryProvenance);
    sources.push_back(std::move(source));
  }
  return sources;
}

// Both public reads return through here, so each snapshot is stamped and then validated with its
// sources already in place.
PhoneActivitySnapshot validatedSnapshot(std::vector<PhoneActivitySnapshot::Source> sources) {
  PhoneActivitySnapshot snapshot;
  snapshot.schemaVersion = PhoneActivitySnapshot::kSchemaVersion;
  snapshot.importedAt = now();
  snapshot.sources = std::move(sources);
  snapshot.validate();
  return snapshot;
}

}  // namespace

BiomePhoneActivityReader::BiomePhoneActivityReader(std::optional<std::string> homeDirectoryOverride)
    : homeDirectoryOverride_(std::move(homeDirectoryOverride)) {}

// Lets the caller supply the probe function and the time budgets; the other constructor keeps the
// defaults.
BiomePhoneActivityReader::BiomePhoneActivityReader(std::optional<std::string> homeDirectoryOverride, Seams seams)
    : homeDirectoryOverride_(std::move(homeDirectoryOverride)), seams_(seams) {}

// An override is returned as given, and openDirectory does the checking of its form.
std::string BiomePhoneActivityReader::homeDirectory() const {
  if (homeDirectoryOverride_) return *homeDirectoryOverride_;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // getpwuid_r returns its error instead of setting errno, and reports an unknown user as success
  // with a null result, so both are tested. The folder name lies inside `buffer` and is copied
  // into the returned string before the buffer goes away.
  const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
  if (error == EACCES || error == EPERM) fail(Case::permissionRequired);
  if (error != 0 || found == nullptr || found->pw_dir == nullptr) fail(Case::sourceUnavailable);
  return found->pw_dir;
}

// Checks that the file looks like an SQLite database, lets the C probe read the peers, then
// validates everything the probe returned before using it.
std::vector<DiscoveredPeer> BiomePhoneActivityReader::probeSyncDatabase() const {
  const std::string home = homeDirectory();
  // One deadline covers opening the file, the probe with its callbacks and the decoding of the
  // labels.
  const uint64_t deadline = monotonic::deadlineAfter(seams_.probeBudgetNanoseconds);
  const UniqueFd folder(openDirectory(home, {"Library", "Biome", "sync"}));
  const UniqueFd database(::openat(folder.get(), "sync.db", O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!database.valid()) throw PhoneActivityReadError::fromErrno(errno);

  struct stat st {};
  if (::fstat(database.get(), &st) != 0) throw PhoneActivityReadError::fromErrno(errno);
  if (!S_ISREG(st.st_mode) || st.st_size < 16) fail(Case::unsupportedSource);
  char header[16];
  ssize_t n;
  do {
    n = ::pread(database.get(), header, sizeof header, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw PhoneActivityReadError::fromErrno(errno);
  // The file had at least 16 bytes a moment ago, so a short read means it was cut in the meantime.
  if (n != static_cast<ssize_t>(sizeof header)) fail(Case::sourceChanged);
  // The 16 compared bytes include the NUL that ends the SQLite header, which is why this is a
  // memory comparison and not a string one.
  if (std::memcmp(header, "SQLite format 3\0", 16) != 0) fail(Case::unsupportedSource);

  const auto result = std::make_unique<biome_probe_result>();  // value-initialised: zero-filled
  MetadataCaptureBox box;
  // Set before the probe starts, because recordMetadata refuses every blob that arrives after the
  // deadline.
  box.value.deadline = deadline;
  const int status = seams_.probe(database.get(), folder.get(), result.get(), &biome_metadata_callback, &box);
  // Comes before all other checks: the callback also marks the capture as invalid when memory runs
  // out, and that mark alone would be reported as a resource limit.
  if (box.outOfMemory) std::rethrow_exception(box.outOfMemory);

  if (monotonic::hasPassed(deadline)) fail(Case::resourceLimit);
  if (status != BIOME_PROBE_STATUS_OK) {
    // A changed file is recognised by the error name, ahead of the status, so it is reported as
    // changed whatever status came with it.
    const std::string_view name(result->error_name, ::strnlen(result->error_name, sizeof result->error_name));
    if (name == "source_identity_changed" || name == "source_identity_mismatch") fail(Case::sourceChanged);
    switch (status) {
      case BIOME_PROBE_STATUS_BAD_INPUT:
      case BIOME_PROBE_STATUS_REFUSED: fail(Case::unsupportedSource);
      case BIOME_PROBE_STATUS_NOT_READ_ONLY: fail(Case::permissionRequired);
      case BIOME_PROBE_STATUS_BUDGET: fail(Case::resourceLimit);
      default: fail(Case::readFailed);
    }
  }
  // Reached only when the probe itself succeeded. A blob refused for its form or its size ends up
  // here alike.
  if (box.value.invalidCallback) fail(Case::resourceLimit);

  const int32_t count = result->peer_count;
  if (count < 0 || static_cast<size_t>(count) > kMaxPeers) fail(Case::unsupportedSource);
  std::vector<DiscoveredPeer> peers;
  for (int32_t i = 0; i < count; ++i) {
    const char* slot = biome_probe_result_peer_id(result.get(), i);
    if (slot == nullptr) fail(Case::unsupportedSource);
    // Reads one byte past the limit, as in recordMetadata, so an overlong token is refused and not
    // shortened.
    const std::string token(slot, ::strnlen(slot, kMaxPeerTokenBytes + 1));
    if (!isValidPeerToken(token)) fail(Case::unsupportedSource);
    // Source IDs are built from the token, so a repeated token would give two sources the same ID.
    // The nested loop stays small because the count was checked against kMaxPeers.
    for (const DiscoveredPeer& seen : peers) {
      if (seen.peerToken == token) fail(Case::unsupportedSource);
    }
    // A peer without any metadata still gets listed; this empty list is passed to the label
    // decoding in that case.
    static const std::vector<std::vector<uint8_t>> kNoBlobs;
    const auto blobs = box.value.blobsByPeer.find(token);
    auto label =
        PeerLabelDecoding::peerDisplayName(blobs == box.value.blobsByPeer.end() ? kNoBlobs : blobs->second, deadline);
    peers.push_back(DiscoveredPeer{token, std::string(kSourceIDPrefix) + token, std::move(label)});
  }
  return peers;
}

// Returns nothing when the peer has no folder or its folder holds no numeric files. Other problems
// are thrown.
std::optional<BiomePhoneActivityReader::Segment> BiomePhoneActivityReader::latestSegment(
    std::string_view peerToken) const {
  // Checked here as well as in readSnapshot, because the token becomes part of a path below.
  if (!isValidPeerToken(peerToken)) fail(Case::invalidSource);
  const uint64_t deadline = monotonic::deadlineAfter(seams_.segmentSearchBudgetNanoseconds);
  UniqueFd folder;
  try {
    folder.reset(openDirectory(homeDirectory(), {"Library", "Biome", "streams", "restricted", "App.InFocus", "remote",
                                                 std::string(peerToken)}));
  } catch (const PhoneActivityReadError& error) {
    // Only an unavailable source counts as having no segment; a refused permission or a link in
    // the path must still reach the caller.
    if (error.errorCase() == Case::sourceUnavailable) return std::nullopt;
    throw;
  }
  const std::vector<SegmentFile> files = listSegmentFiles(folder.get(), deadline);
  if (files.empty()) return std::nullopt;
  // Newest means the highest number in the name, not the latest file time, so "10" is chosen over
  // "9".
  const SegmentFile& newest = *std::max_element(
      files.begin(), files.end(), [](const auto& a, const auto& b) { return segmentNameIsLess(a.name, b.name); });
  // Judged from the listing, before the file is opened, so an empty file and an oversized one get
  // different errors.
  if (newest.info.st_size < 1) fail(Case::unsupportedSource);
  if (newest.info.st_size > kMaxSegmentBytes) fail(Case::resourceLimit);
  return Segment{newest.name, readSegmentFile(folder.get(), newest, deadline)};
}

PhoneActivitySnapshot BiomePhoneActivityReader::discoverSources() const {
  return validatedSnapshot(discoverySources(probeSyncDatabase()));
}

// Returns all the discovered sources, with only the requested one filled in. The ID must be the
// prefix followed by a valid token, the form that probeSyncDatabase produces.
PhoneActivitySnapshot BiomePhoneActivityReader::readSnapshot(std::string_view sourceID) const {
  if (!sourceID.starts_with(kSourceIDPrefix)) fail(Case::invalidSource);
  const std::string_view token = sourceID.substr(kSourceIDPrefix.size());
  if (!isValidPeerToken(token)) fail(Case::invalidSource);

  // Probed anew on every call, so an ID from an earlier discovery is refused once its peer is no
  // longer listed.
  const std::vector<DiscoveredPeer> peers = probeSyncDatabase();
  if (std::none_of(peers.begin(), peers.end(), [&](const DiscoveredPeer& p) { return p.peerToken == token; })) {
    fail(Case::invalidSource);
  }

  std::optional<Segment> segment;
  try {
    segment = latestSegment(token);
  } catch (const PhoneActivityReadError& error) {
    // Treated like a peer without a segment, so the snapshot reports the source as missing instead
    // of failing.
    if (error.errorCase() != Case::sourceUnavailable) throw;
  }

  std::vector<PhoneActivitySnapshot::Source> sources = discoverySources(peers);
  // Points into `sources`, so nothing may be added to or removed from that list until the finished
  // source has been moved into place.
  const auto selected =
      std::find_if(sources.begin(), sources.end(), [&](const auto& source) { return source.id == sourceID; });
  if (selected == sources.end()) fail(Case::invalidSource);

  PhoneActivitySnapshot::Source source;
  source.id = selected->id;
  source.displayName = selected->displayName;
  if (!segment) {
    source.completeness = PhoneActivitySnapshot::Completeness::missing;
    source.provenance = std::string(kNoSegmentProvenance);
    *selected = std::move(source);
    return validatedSnapshot(std::move(sources));
  }

  // Each record becomes the snapshot's as the decoder hands it over; past the record limit
  // they are only counted, and the read fails once the decode ends.
  int64_t absentForeground = 0;
  size_t decodedCount = 0;
  // The offset completes the ID: segment "42" of a source and a record at offset 128 give the
  // source's ID followed by ":42:128". Reading the same segment again therefore yields the same
  // IDs.
  const std::string eventPrefix = source.id + ":" + segment->name + ":";
  const BiomeFocusDecodeResult decoded = BiomeFocusDecoder::decodeSegment(
      segment->bytes, 0, seams_.segmentDecodeBudgetNanoseconds, [&](BiomeDecodedFocusRecord&& r) {
        // Counted even when not kept, so the check after the decode sees the overflow while memory
        // stays bounded.
        if (++decodedCount > kMaxRecords) return;
        if (!r.foregroundFieldPresent) ++absentForeground;
        PhoneActivitySnapshot::Record record;
        record.eventID = eventPrefix + std::to_string(r.offset);
        record.bundleIdentifier = std::move(r.bundleIdentifier);
        record.timestamp = r.rawCFAbsoluteTime;
        // Any value other than 1 becomes lost focus, as the provenance text explains; absent flags
        // are counted separately just above.
        record.eventKind = r.foreground == 1 ? PhoneActivitySnapshot::EventKind::gainedFocus
                                             : PhoneActivitySnapshot::EventKind::lostFocus;
        source.records.push_back(std::move(record));
      });
  if (decodedCount > kMaxRecords) fail(Case::resourceLimit);
  // Records with the same time are ordered by event ID, so the result does not depend on the sort.
  // The IDs compare as text, which puts offset 1000 ahead of offset 200.
  std::sort(source.records.begin(), source.records.end(), [](const auto& a, const auto& b) {
    return a.timestamp != b.timestamp ? a.timestamp < b.timestamp : a.eventID < b.eventID;
  });
  // Deleted records do not count against completeness; they appear only in the provenance. One
  // malformed, incomplete or failed-checksum record is enough to mark the source incomplete.
  const bool clean = decoded.status == BiomeFocusDecoder::kStatusDecoded && decoded.incompleteRecordCount == 0 &&
                     decoded.malformedRecordCount == 0 && decoded.invalidCRCCount == 0 && !decoded.truncated;
  source.completeness =
      clean ? PhoneActivitySnapshot::Completeness::available : PhoneActivitySnapshot::Completeness::incomplete;
  source.provenance = segmentProvenance(segment->name, absentForeground, decoded);
  *selected = std::move(source);
  return validatedSnapshot(std::move(sources));
}

}  // namespace tessaloom::activity

extern "C" void biome_metadata_callback(const char* peer_id, const void* blob, int32_t length, void* context) {
  // Without a context there is no box to mark, so the call is dropped; a null id is dropped as
  // well.
  if (peer_id == nullptr || context == nullptr) return;
  auto& box = *static_cast<tessaloom::activity::BiomeActivityStore::MetadataCaptureBox*>(context);
  // Nothing may unwind through the probe's C frames. Out of memory is kept for the reader
  // to rethrow once the probe returns; any other blob that cannot be kept invalidates the
  // capture like any other refused one.
  try {
    tessaloom::activity::BiomeActivityStore::recordMetadata(box, peer_id, blob, length);
  } catch (const std::bad_alloc&) {
    // The exception has to be captured inside this handler. probeSyncDatabase rethrows it as soon
    // as the probe has returned.
    box.outOfMemory = std::current_exception();
    box.value.invalidCallback = true;
  } catch (...) {
    box.value.invalidCallback = true;
  }
}
