/*
 * Keeps one unfinished layout draft on disk in a private directory, with its icons in a separate
 * sidecar file. Both files are framed as magic, SHA-256 digest and JSON text, and each passes
 * through a temporary file and a rename. A save validates and encodes first, then stores the
 * sidecar, then the draft, reads both back as needed and last sweeps leftovers. Loading reverses
 * the path: permission checks, frame, depth check, parse, decode, validation. Trouble with the
 * draft is thrown as a store error, while trouble with icons on loading yields an empty set, since
 * a draft is usable without them.
 */
#include "TessaloomLayout/stores/DraftSnapshotStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/editor/LayoutValidator.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/model/LayoutJson.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/Sha256.h"
#include "platform/crypto/Uuid.h"
#include "platform/files/FileError.h"
#include "platform/files/PrivateFiles.h"
#include "platform/files/UniqueFd.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::stores {

using namespace model;

namespace fs = std::filesystem;
using json = nlohmann::json;
using Case = DraftSnapshotStoreError::Case;
using files::UniqueFd;

namespace {

// Both modes are compared exactly over the bits 07777, not as an upper limit. A directory of 0500
// or 02700 is refused just as 0755 is.
constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;
// The sweeps recognise leftovers by these three strings alone. If one changes, files written under
// the old spelling are no longer found or removed.
constexpr std::string_view kTemporaryPrefix = ".tmp-";
constexpr std::string_view kSidecarPrefix = "icons-";
constexpr std::string_view kSidecarSuffix = ".icons";
constexpr size_t kMaxJsonDepth = 64;

[[noreturn]] void fail(Case errorCase) { throw DraftSnapshotStoreError(errorCase); }

// ---- JSON ----

// Runs `decode`, turning every failure to read the JSON into `corruptSnapshot`.
template <class Decode>
auto decodingOrCorrupt(Decode&& decode) {
  // The order of the handlers matters: a store error keeps its own case, and running out of memory
  // is passed on because it says nothing about the file. What remains, such as a type error from
  // the JSON library, becomes corruptSnapshot.
  try {
    return decode();
  } catch (const DraftSnapshotStoreError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    fail(Case::corruptSnapshot);
  }
}

// The returned reference points into `object`, which has to outlive it. A key that holds null
// counts as present here and is left for the caller's type check.
const json& member(const json& object, const char* key) {
  if (!object.is_object()) fail(Case::corruptSnapshot);
  const auto found = object.find(key);
  if (found == object.end()) fail(Case::corruptSnapshot);
  return *found;
}

const std::string& textMember(const json& object, const char* key) {
  const json& value = member(object, key);
  if (!value.is_string()) fail(Case::corruptSnapshot);
  return value.get_ref<const std::string&>();
}

int64_t integerMember(const json& object, const char* key) {
  const json& value = member(object, key);
  // The parser stores non-negative integers as unsigned, so 1 takes this branch and -1 the one
  // below. 9223372036854775808 is one above INT64_MAX and is refused instead of wrapping to a
  // negative number.
  if (value.is_number_unsigned()) {
    const auto unsignedValue = value.get<uint64_t>();
    if (unsignedValue > static_cast<uint64_t>(INT64_MAX)) fail(Case::corruptSnapshot);
    return static_cast<int64_t>(unsignedValue);
  }
  // A float is refused even when it is whole, so 1.0 does not pass as schema version 1.
  if (!value.is_number_integer()) fail(Case::corruptSnapshot);
  return value.get<int64_t>();
}

std::vector<uint8_t> bytesMember(const json& object, const char* key) {
  auto decoded = base64::decodeStrict(textMember(object, key));
  if (!decoded) fail(Case::corruptSnapshot);
  return std::move(*decoded);
}

json iconsJson(const DraftIcons& icons) {
  // Starting from an explicit object makes an empty icon set encode as {} and not as null, which
  // iconsFromJson would refuse.
  json object = json::object();
  for (const auto& [bundleIdentifier, result] : icons) object[bundleIdentifier] = model::toJson<json>(result);
  return object;
}

DraftIcons iconsFromJson(const json& object) {
  if (!object.is_object()) fail(Case::corruptSnapshot);
  DraftIcons icons;
  for (const auto& [bundleIdentifier, result] : object.items())
    icons.emplace(bundleIdentifier, model::appIconResultFromJson<json>(result));
  return icons;
}

// The sidecar repeats the capture ID and the identity that its file name is hashed from, so
// loadIconsAt can check that the icons belong to the snapshot asking for them.
struct IconSidecar {
  std::string captureID;
  DeviceLayoutIdentity identity;
  DraftIcons icons;
};

json toJson(const IconSidecar& sidecar) {
  json object = json::object();
  object["captureID"] = sidecar.captureID;
  object["icons"] = iconsJson(sidecar.icons);
  object["identity"] = toJson(sidecar.identity);
  return object;
}

IconSidecar iconSidecarFromJson(const json& object) {
  return decodingOrCorrupt([&] {
    IconSidecar sidecar;
    sidecar.captureID = textMember(object, "captureID");
    sidecar.identity = deviceLayoutIdentityFromJson(member(object, "identity"));
    sidecar.icons = iconsFromJson(member(object, "icons"));
    return sidecar;
  });
}

// The encoder refuses numbers JSON cannot carry instead of writing them as null.
bool holdsNonFiniteNumber(const json& value) {
  if (value.is_number_float()) return !std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const json& element : value) {
      if (holdsNonFiniteNumber(element)) return true;
    }
  }
  return false;
}

// ---- frames ----

std::vector<uint8_t> encodeFrame(const json& value, std::string_view magic) {
  if (holdsNonFiniteNumber(value)) fail(Case::corruptSnapshot);
  std::string text;
  try {
    text = value.dump();
  } catch (const json::exception&) {
    fail(Case::corruptSnapshot);  // text that is not UTF-8
  }
  const crypto::Sha256Digest digest = crypto::sha256(text);
  std::vector<uint8_t> frame;
  // unframe finds the payload at kHeaderBytes but the digest at magic.size(). Each magic's length
  // plus the 32 digest bytes must therefore equal kHeaderBytes.
  frame.reserve(FileDraftSnapshotStore::kHeaderBytes + text.size());
  frame.insert(frame.end(), magic.begin(), magic.end());
  frame.insert(frame.end(), digest.begin(), digest.end());
  frame.insert(frame.end(), text.begin(), text.end());
  // The limit covers the header as well as the text and is the same one readIfPresent passes when
  // reading, so a frame too large to be loaded again is refused before it is written.
  if (frame.size() > FileDraftSnapshotStore::kMaxFileBytes) fail(Case::snapshotTooLarge);
  return frame;
}

bool beginsWith(const std::vector<uint8_t>& data, std::string_view prefix) {
  return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// The payload of a frame whose magic, length and digest are right.
std::string_view unframe(const std::vector<uint8_t>& data, std::string_view magic) {
  // The size test comes first so that the payload length below cannot wrap below zero. The
  // returned view points into `data`, so callers parse it while that buffer is still alive.
  if (data.size() < FileDraftSnapshotStore::kHeaderBytes || !beginsWith(data, magic)) fail(Case::corruptSnapshot);
  const std::string_view payload(reinterpret_cast<const char*>(data.data()) + FileDraftSnapshotStore::kHeaderBytes,
                                 data.size() - FileDraftSnapshotStore::kHeaderBytes);
  const crypto::Sha256Digest digest = crypto::sha256(payload);
  if (!std::equal(digest.begin(), digest.end(), data.begin() + magic.size())) fail(Case::corruptSnapshot);
  return payload;
}

// Whether arrays and objects nest deeper than `limit` anywhere in the text. The records
// of a draft file nest about a dozen levels deep; a file nested far deeper is refused
// before the parser builds anything from it.
bool nestsDeeperThan(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 64, the 64th open bracket is still accepted and the 65th ends the scan.
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth guard above keeps a stray closing bracket from wrapping the unsigned counter.
      // Such text passes this scan and is then refused by the parser.
      --depth;
    }
  }
  return false;
}

json parseJson(std::string_view text) {
  if (nestsDeeperThan(text, kMaxJsonDepth)) fail(Case::corruptSnapshot);
  // The last argument turns parser exceptions off, so malformed text comes back as a discarded
  // value, which the next line maps to corruptSnapshot.
  json parsed = json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded()) fail(Case::corruptSnapshot);
  return parsed;
}

// A framed draft file, or a legacy envelope: {"schemaVersion": 1, "payload": Base64 of
// the snapshot's JSON, "checksum": Base64 of its SHA-256}.
LocalDraftSnapshot decodeDraftFile(const std::vector<uint8_t>& data) {
  // The magic alone decides the format. Data that does not begin with it is parsed as a legacy
  // envelope, so a file with a damaged magic ends as corrupt there.
  if (beginsWith(data, FileDraftSnapshotStore::kDraftMagic))
    return localDraftSnapshotFromJson(parseJson(unframe(data, FileDraftSnapshotStore::kDraftMagic)));

  const json envelope = parseJson(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  return decodingOrCorrupt([&] {
    // This is the envelope's version. The snapshot inside the payload carries its own, which
    // validate checks after decoding.
    if (integerMember(envelope, "schemaVersion") != 1) fail(Case::corruptSnapshot);
    const std::vector<uint8_t> payload = bytesMember(envelope, "payload");
    const std::vector<uint8_t> checksum = bytesMember(envelope, "checksum");
    const crypto::Sha256Digest digest = crypto::sha256(payload);
    // Passing both ends of the checksum makes a digest of any length other than 32 bytes compare
    // unequal instead of being read past its end.
    if (!std::equal(digest.begin(), digest.end(), checksum.begin(), checksum.end())) fail(Case::corruptSnapshot);
    return localDraftSnapshotFromJson(
        parseJson(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size())));
  });
}

// ---- files ----

// A real directory of mode exactly 0700, opened without following a link.
UniqueFd requirePrivateDirectory(const fs::path& path) {
  struct stat st;
  // lstat looks at the entry itself, so a root that is a link is refused as invalidRoot even when
  // it leads to a private directory.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) fail(Case::invalidRoot);
  if ((st.st_mode & 07777) != kDirectoryMode) fail(Case::privateDirectoryRequired);
  // The entry may be replaced between lstat and open, so O_NOFOLLOW refuses a link again and fstat
  // repeats the type and mode checks on what was really opened. Callers then address files
  // relative to this descriptor, which stays with the same directory if the path is later renamed.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) fail(errno == ELOOP || errno == ENOTDIR ? Case::invalidRoot : Case::ioFailure);
  if (::fstat(fd.get(), &st) != 0) fail(Case::ioFailure);
  if (!S_ISDIR(st.st_mode) || (st.st_mode & 07777) != kDirectoryMode) fail(Case::privateDirectoryRequired);
  return fd;
}

// True when a regular file of mode exactly 0600 is there; false when nothing is (a
// dangling link counts as nothing) and that is allowed.
bool requirePrivateFile(int dirFd, const std::string& name, bool missingAllowed) {
  struct stat st;
  // This first look follows links, the second does not. A link to an existing file passes here and
  // ends below as symlinkDetected, the case that directories and other non-regular entries also
  // get.
  if (::fstatat(dirFd, name.c_str(), &st, 0) != 0) {
    if (errno != ENOENT && errno != ELOOP) fail(Case::ioFailure);
    if (missingAllowed) return false;
    fail(Case::snapshotNotFound);
  }
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    fail(Case::symlinkDetected);
  if ((st.st_mode & 07777) != kFileMode) fail(Case::privateFileRequired);
  return true;
}

std::optional<std::vector<uint8_t>> readIfPresent(int dirFd, const std::string& name) {
  // A missing file is an ordinary result and gives nullopt. An entry that is there but is a link,
  // has another mode or exceeds the size limit throws.
  if (!requirePrivateFile(dirFd, name, true)) return std::nullopt;
  try {
    const files::FileCheck check{.requireOwner = false, .requireSingleLink = false, .exactMode = kFileMode};
    return files::readFileAt(dirFd, name, FileDraftSnapshotStore::kMaxFileBytes, check);
  } catch (const files::FileError& error) {
    fail(error.errorCase() == files::FileErrorCode::TooLarge ? Case::snapshotTooLarge : Case::ioFailure);
  }
}

// Writes `data` to a fresh ".tmp-" file, flushes it and renames it over `name`, then
// flushes the directory. The temporary gets mode 0600 before any byte is written, so
// one left behind by a killed writer is a private file that the sweeps remove.
void writeAtomically(int dirFd, const std::vector<uint8_t>& data, const std::string& name) {
  // Checks the target before anything is written: it must be absent or already a private regular
  // file. An existing entry of another kind or mode is refused, not replaced.
  requirePrivateFile(dirFd, name, true);

  std::string temporaryName;
  try {
    temporaryName = std::string(kTemporaryPrefix) + crypto::Uuid::random().text();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    fail(Case::ioFailure);
  }
  try {
    files::TemporaryFile temporary(dirFd, temporaryName);
    temporary.setMode(kFileMode);
    temporary.write(data);
    // The contents are flushed before the rename. Otherwise a crash could leave the final name
    // pointing at a file whose bytes never reached the disk.
    temporary.sync();
    requirePrivateFile(dirFd, temporaryName, false);
    temporary.renameOver(name);
    // The descriptor now names the target.
    temporary.setMode(kFileMode);
    // The rename is a change to the directory, so the directory needs its own flush before the new
    // name can be relied on after a crash.
    files::fsyncDirectory(dirFd);
  } catch (const files::FileError&) {
    fail(Case::ioFailure);
  }
}

// The draft file's own name must match neither pattern, because save sweeps right after writing
// it.
bool isSweepable(std::string_view name) {
  if (name.starts_with(kTemporaryPrefix)) return true;
  return name.starts_with(kSidecarPrefix) && name.ends_with(kSidecarSuffix);
}

// Removes private temporaries and sidecars except `keep`; entries that are not private
// regular files (mode 0600) stay where they are. Reports nothing.
void sweep(int dirFd, const std::optional<std::string>& keep) {
  files::sweepLeftoverFilesAt(
      dirFd, [&keep](std::string_view name) { return isSweepable(name) && !(keep && name == *keep); },
      files::FileCheck{.requireOwner = false, .requireSingleLink = false, .exactMode = kFileMode});
}

std::optional<LocalDraftSnapshot> loadStoredAt(int dirFd, const std::string& filename) {
  // Decoding and validation are separate steps: JSON that cannot be read is reported as corrupt,
  // while readable JSON whose parts contradict each other is reported by validate as
  // invalidSnapshot.
  const auto data = readIfPresent(dirFd, filename);
  if (!data) return std::nullopt;
  LocalDraftSnapshot snapshot = decodeDraftFile(*data);
  FileDraftSnapshotStore::validate(snapshot);
  return snapshot;
}

DraftIcons loadIconsAt(int dirFd, const LocalDraftSnapshot& snapshot) {
  // A missing, damaged, oversized or mismatched sidecar gives an empty set. Running out of memory
  // is still thrown, so it is not mistaken for a draft without icons.
  try {
    const auto data = readIfPresent(dirFd, FileDraftSnapshotStore::sidecarName(snapshot));
    if (!data) return {};
    IconSidecar sidecar = iconSidecarFromJson(parseJson(unframe(*data, FileDraftSnapshotStore::kIconsMagic)));
    if (sidecar.captureID != snapshot.captureID || !(sidecar.identity == snapshot.identity) ||
        sidecar.icons.size() > FileDraftSnapshotStore::kMaxIcons)
      return {};
    return std::move(sidecar.icons);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return {};
  }
}

// Takes both snapshots by value because it clears their icons before comparing. A framed draft is
// read back without icons, so a direct comparison with a fully loaded snapshot would fail.
bool sameIgnoringIcons(LocalDraftSnapshot a, LocalDraftSnapshot b) {
  a.icons.clear();
  b.icons.clear();
  return a == b;
}

// A layout from which no device state can be derived counts as not matching.
bool isStateOf(const model::Layout& layout, const DeviceLayoutIdentity& identity) {
  const std::optional<DeviceLayoutState> state = model::tryCapturedDeviceLayoutState(layout);
  return state && state->identity == identity;
}

}  // namespace

bool existsAt(const fs::path& path) {
  struct stat st;
  // Only a missing entry or a non-directory along the path counts as absent. Other failures, such
  // as denied access, return true so that the following open reports them instead of the store
  // appearing empty. A dangling link also counts as absent.
  if (::stat(path.c_str(), &st) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

fs::path standardized(const fs::path& root) {
  fs::path normal = root.lexically_normal();
  // "dir/" would make lstat look through a final link.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

// Creates the missing directories of `path`, each with mode 0700.
bool createPrivateDirectories(const fs::path& path) {
  fs::path partial;
  for (const fs::path& component : path) {
    partial /= component;
    // For "/a/b" the first component is "/", which is skipped; "/a" and "/a/b" follow in turn.
    if (partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), mode_t{0700}) == 0) {
      // mkdir applies the process umask, which may clear owner bits, so the mode is set again
      // explicitly.
      if (::chmod(partial.c_str(), mode_t{0700}) != 0) return false;
      continue;
    }
    if (errno != EEXIST) return false;
    struct stat st;
    // Directories that already exist keep their mode, and stat lets a link to a directory pass as
    // an intermediate step. The root itself is held to the stricter test in
    // requirePrivateDirectory.
    if (::stat(partial.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

// ---- errors ----

std::string_view DraftSnapshotStoreError::description() const noexcept {
  // There is no default label, here or in caseName, so a compiler that checks enum switches can
  // point out a newly added case that has no text yet.
  switch (errorCase()) {
    case Case::invalidSnapshot: return "The saved Tessaloom draft is invalid.";
    case Case::invalidRoot: return "The Tessaloom draft store is unavailable.";
    case Case::symlinkDetected: return "The Tessaloom draft store contains an unexpected symbolic link.";
    case Case::privateDirectoryRequired: return "The Tessaloom draft store is not private.";
    case Case::privateFileRequired: return "The saved Tessaloom draft is not a private regular file.";
    case Case::snapshotTooLarge: return "The saved Tessaloom draft is too large.";
    case Case::corruptSnapshot: return "The saved Tessaloom draft is corrupt.";
    case Case::wrongDevice: return "The saved Tessaloom draft belongs to a different iPhone.";
    case Case::snapshotNotFound: return "No saved Tessaloom draft was found.";
    case Case::ioFailure: return "The saved Tessaloom draft could not be read or written safely.";
  }
  return "";
}

// Every description is a string literal, so the view is null-terminated.
const char* DraftSnapshotStoreError::what() const noexcept { return description().data(); }

std::string_view caseName(DraftSnapshotStoreError::Case errorCase) noexcept {
  switch (errorCase) {
    case Case::invalidSnapshot: return "invalidSnapshot";
    case Case::invalidRoot: return "invalidRoot";
    case Case::symlinkDetected: return "symlinkDetected";
    case Case::privateDirectoryRequired: return "privateDirectoryRequired";
    case Case::privateFileRequired: return "privateFileRequired";
    case Case::snapshotTooLarge: return "snapshotTooLarge";
    case Case::corruptSnapshot: return "corruptSnapshot";
    case Case::wrongDevice: return "wrongDevice";
    case Case::snapshotNotFound: return "snapshotNotFound";
    case Case::ioFailure: return "ioFailure";
  }
  return "unknown";
}

// ---- JSON of a snapshot ----

json toJson(const LocalDraftSnapshot& snapshot) {
  json object = json::object();
  object["captureID"] = snapshot.captureID;
  object["draft"] = model::toJson<json>(snapshot.draft);
  // The member is written even when empty, because the decoder requires it. Drafts written by save
  // hold {} here, their icons being in the sidecar.
  object["icons"] = iconsJson(snapshot.icons);
  object["identity"] = toJson(snapshot.identity);
  object["savedAt"] = snapshot.savedAt;
  object["schemaVersion"] = snapshot.schemaVersion;
  object["source"] = model::toJson<json>(snapshot.source);
  return object;
}

LocalDraftSnapshot localDraftSnapshotFromJson(const json& object) {
  return decodingOrCorrupt([&] {
    LocalDraftSnapshot snapshot;
    snapshot.schemaVersion = integerMember(object, "schemaVersion");
    const json& savedAt = member(object, "savedAt");
    if (!savedAt.is_number()) fail(Case::corruptSnapshot);
    // Any JSON number is accepted, so a whole value stored without a fraction also reads as a
    // double. The version read above is only stored here; validate decides whether it is
    // supported.
    snapshot.savedAt = savedAt.get<double>();
    snapshot.captureID = textMember(object, "captureID");
    snapshot.identity = deviceLayoutIdentityFromJson(member(object, "identity"));
    snapshot.source = model::layoutFromJson<json>(member(object, "source"));
    snapshot.draft = model::layoutFromJson<json>(member(object, "draft"));
    snapshot.icons = iconsFromJson(member(object, "icons"));
    return snapshot;
  });
}

// ---- the protocol ----

void DraftSnapshotStore::discardStored() const {
  // Goes through load, so a draft that cannot be decoded makes this throw and stays stored. The
  // file store's removeAll unlinks without decoding.
  if (const auto stored = load()) removeIfStored(*stored);
}

// ---- the file store ----

FileDraftSnapshotStore::FileDraftSnapshotStore(const fs::path& root)
    : root_(standardized(root)), filename_(kFilename) {}

// Runs before every save and after every load of the file store. The source must come from the
// capture the snapshot names, and both source and draft must describe the same device identity.
void FileDraftSnapshotStore::validate(const LocalDraftSnapshot& snapshot) {
  if (snapshot.schemaVersion != 1 || text::isBlank(snapshot.captureID)) fail(Case::invalidSnapshot);
  if (!snapshot.source.acquisition || snapshot.source.acquisition->captureID != snapshot.captureID)
    fail(Case::invalidSnapshot);
  if (!isStateOf(snapshot.source, snapshot.identity)) fail(Case::invalidSnapshot);
  if (!isStateOf(snapshot.draft, snapshot.identity)) fail(Case::invalidSnapshot);
  using editor::LayoutValidator::validateStructure;
  // Both layouts are checked at the editing stage, and a single reported problem is enough to
  // refuse the snapshot.
  if (!validateStructure(snapshot.source, editor::ValidationStage::editing).empty() ||
      !validateStructure(snapshot.draft, editor::ValidationStage::editing).empty())
    fail(Case::invalidSnapshot);
  if (snapshot.icons.size() > kMaxIcons || snapshot.source.opaqueState.size() > kMaxOpaqueStateBytes ||
      snapshot.draft.opaqueState.size() > kMaxOpaqueStateBytes)
    fail(Case::snapshotTooLarge);
}

std::string FileDraftSnapshotStore::sidecarName(const LocalDraftSnapshot& snapshot) {
  // The parts are separated by a zero byte so that "ab","c" and "a","bc" do not hash alike.
  // Hashing also keeps characters such as "/" in the capture ID out of the file name. Changing the
  // parts or their order means existing sidecars are no longer found, and their drafts load
  // without icons.
  std::string joined = snapshot.captureID;
  for (const std::string* part : {&snapshot.identity.identifier, &snapshot.identity.model, &snapshot.identity.osVersion,
                                  &snapshot.identity.osBuild}) {
    joined.push_back('\0');
    joined += *part;
  }
  return std::string(kSidecarPrefix) + crypto::sha256Hex(joined) + std::string(kSidecarSuffix);
}

void FileDraftSnapshotStore::save(const LocalDraftSnapshot& snapshot) const {
  // Validation and encoding come before any disk access, so a snapshot that is refused here leaves
  // the stored draft untouched and creates no directory.
  validate(snapshot);
  LocalDraftSnapshot withoutIcons = snapshot;
  withoutIcons.icons.clear();
  const std::vector<uint8_t> frame = encodeFrame(toJson(withoutIcons), kDraftMagic);

  // Root preparation: an existing root must already be private; a missing one is created.
  UniqueFd dir;
  if (existsAt(root_)) {
    dir = requirePrivateDirectory(root_);
  } else {
    if (!createPrivateDirectories(root_)) fail(Case::invalidRoot);
    // createPrivateDirectories leaves the mode of a directory it finds in place, so the root's
    // mode is set here in case it appeared after the check above. A failure reaches the caller as
    // files::FileError, not as a case of this store.
    if (::chmod(root_.c_str(), kDirectoryMode) != 0)
      throw files::FileError(files::FileErrorCode::Io, "chmod", root_.string(), errno);
    dir = requirePrivateDirectory(root_);
  }

  // The sidecar is complete on disk before the draft file that needs it.
  std::optional<std::string> sidecar;
  if (!snapshot.icons.empty()) {
    sidecar = sidecarName(snapshot);
    bool intact = false;
    try {
      // The name depends only on capture and identity, so saving further edits of the same draft
      // finds the sidecar already there and skips rewriting it. Any store error while reading it
      // just means it is written anew, though writeAtomically still refuses a link or a wrong
      // mode.
      if (const auto existing = readIfPresent(dir.get(), *sidecar)) {
        unframe(*existing, kIconsMagic);  // only the frame is checked, not the icons
        intact = true;
      }
    } catch (const DraftSnapshotStoreError&) {
    }
    if (!intact) {
      const IconSidecar record{snapshot.captureID, snapshot.identity, snapshot.icons};
      writeAtomically(dir.get(), encodeFrame(toJson(record), kIconsMagic), *sidecar);
      // loadIconsAt answers failure with an empty set. The icons are known to be non-empty here,
      // so a failed read always shows up as a difference.
      if (loadIconsAt(dir.get(), snapshot) != snapshot.icons) {
        ::unlinkat(dir.get(), sidecar->c_str(), 0);
        fail(Case::corruptSnapshot);
      }
    }
  }

  writeAtomically(dir.get(), frame, filename_);
  // Reads the file through the same decoding and validation a later load uses, so success means
  // the draft can be loaded again. The comparison uses the copy without icons, which is what was
  // written.
  const auto readBack = loadStoredAt(dir.get(), filename_);
  if (!readBack || !sameIgnoringIcons(*readBack, withoutIcons)) fail(Case::corruptSnapshot);
  // Sidecars of earlier captures go only after the new draft is in place, so an interruption
  // before that leaves the old draft with its icons. Saving a snapshot with no icons keeps no
  // sidecar at all, so a result of loadStored needs its icons filled in before it is saved again.
  sweep(dir.get(), sidecar);
}

// Reads the draft file alone. For a framed draft the icons are empty, and loadIcons can fetch them
// separately.
std::optional<LocalDraftSnapshot> FileDraftSnapshotStore::loadStored() const {
  if (!existsAt(root_)) return std::nullopt;
  const UniqueFd dir = requirePrivateDirectory(root_);
  return loadStoredAt(dir.get(), filename_);
}

DraftIcons FileDraftSnapshotStore::loadIcons(const LocalDraftSnapshot& snapshot) const {
  // The root check can also throw, so it sits inside the try: an unusable store gives no icons,
  // just as a bad sidecar does.
  try {
    if (!existsAt(root_)) return {};
    const UniqueFd dir = requirePrivateDirectory(root_);
    return loadIconsAt(dir.get(), snapshot);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return {};
  }
}

std::optional<LocalDraftSnapshot> FileDraftSnapshotStore::load() const {
  if (!existsAt(root_)) return std::nullopt;
  const UniqueFd dir = requirePrivateDirectory(root_);
  auto snapshot = loadStoredAt(dir.get(), filename_);
  // A legacy file carries its icons inline.
  if (snapshot && snapshot->icons.empty()) snapshot->icons = loadIconsAt(dir.get(), *snapshot);
  return snapshot;
}

std::optional<LocalDraftSnapshot> FileDraftSnapshotStore::loadMatching(const DeviceLayoutIdentity& identity,
                                                                       const std::string& captureID) const {
  auto snapshot = load();
  if (!snapshot) return std::nullopt;
  // wrongDevice also covers a draft from the same device but another capture. No stored draft is
  // not an error and gives nullopt.
  if (!(snapshot->identity == identity) || snapshot->captureID != captureID) fail(Case::wrongDevice);
  return snapshot;
}

void FileDraftSnapshotStore::removeIfStored(const LocalDraftSnapshot& snapshot) const {
  if (!existsAt(root_)) return;
  const UniqueFd dir = requirePrivateDirectory(root_);
  const auto stored = loadStoredAt(dir.get(), filename_);
  // Everything except the icons must be equal, including savedAt, so a caller holding an older
  // snapshot does not remove a draft that was saved since.
  if (!stored || !sameIgnoringIcons(*stored, snapshot)) return;
  // The draft goes before its sidecar. If the process stops in between, what remains is an unused
  // sidecar that the next sweep removes, not a draft that has lost its icons.
  if (::unlinkat(dir.get(), filename_.c_str(), 0) != 0) fail(Case::ioFailure);
  sweep(dir.get(), std::nullopt);
}

void FileDraftSnapshotStore::removeAll() const {
  if (!existsAt(root_)) return;
  const UniqueFd dir = requirePrivateDirectory(root_);
  // Unlinks without reading, so a corrupt draft can be cleared too. A file that is already gone is
  // fine, and the sweep still runs; the directory itself stays.
  if (::unlinkat(dir.get(), filename_.c_str(), 0) != 0 && errno != ENOENT) fail(Case::ioFailure);
  sweep(dir.get(), std::nullopt);
}

}  // namespace tessaloom::stores
