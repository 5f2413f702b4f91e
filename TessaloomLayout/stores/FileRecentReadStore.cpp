/*
 * Keeps saved Reads on disk, one directory per capture and phone, and holds nothing in memory but
 * the root path. A save writes one draft file through FileDraftSnapshotStore, lists the root
 * afresh and deletes what falls outside the newest five. Listing and pruning both rest on
 * entries(), which loads every validly named directory and checks its content against its name.
 * That name is a digest of the capture and phone, so it serves as the Read's id, as the key under
 * which a repeated save replaces the earlier one, and as the check on what was loaded.
 */
#include "TessaloomLayout/stores/FileRecentReadStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/stores/DraftSnapshotStore.h"
#include "platform/crypto/Sha256.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::stores {

using namespace model;

namespace fs = std::filesystem;
using Case = DraftSnapshotStoreError::Case;

namespace {

constexpr std::string_view kDirectoryPrefix = "read-";
// Five characters of "read-" plus the 64 hexadecimal digits of a SHA-256 digest.
constexpr size_t kDirectoryNameBytes = 69;

[[noreturn]] void failRecentRead(Case errorCase) { throw DraftSnapshotStoreError(errorCase); }

// A directory (not a link to one) of the effective user with no permission bit for
// group or others.
bool isPrivateDirectory(const fs::path& path) {
  struct stat st;
  // lstat judges a link itself and not its target, so a link to a private directory is refused.
  // The mask 077 lets 0700 pass and refuses 0750.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool isLowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

FileRecentReadStore::FileRecentReadStore(const fs::path& root) : root_(standardized(root)) {}

std::string FileRecentReadStore::directoryName(const std::string& captureID, const DeviceLayoutIdentity& identity) {
  std::string joined = captureID;
  // The NUL keeps the boundaries between parts, so "ab" with "c" and "a" with "bc" hash
  // differently. Changing the order or the separator would make stored directories fail the name
  // check in entries(), and the next save would then delete them.
  for (const std::string* part : {&identity.identifier, &identity.model, &identity.osVersion, &identity.osBuild}) {
    joined.push_back('\0');
    joined += *part;
  }
  return std::string(kDirectoryPrefix) + crypto::sha256Hex(joined);
}

bool FileRecentReadStore::isValidDirectoryName(std::string_view name) {
  // The length is tested first, which keeps the iterator past the prefix in range. With only
  // hexadecimal digits after the prefix, a valid name holds no slash or dot.
  return name.size() == kDirectoryNameBytes && name.starts_with(kDirectoryPrefix) &&
         std::all_of(name.begin() + kDirectoryPrefix.size(), name.end(), isLowerHexDigit);
}

std::optional<std::string> FileRecentReadStore::deviceName(std::span<const uint8_t> captureMetadata) {
  try {
    const plist::Value metadata = plist::read(captureMetadata);
    const plist::Dictionary* dictionary = metadata.asDictionary();
    const plist::Value* name = dictionary ? dictionary->find("DeviceName") : nullptr;
    const std::string* text = name ? name->asString() : nullptr;
    if (text && !text->empty()) return *text;
  } catch (const plist::PlistError&) {
  }
  return std::nullopt;
}

std::vector<FileRecentReadStore::Entry> FileRecentReadStore::entries() const {
  if (!isPrivateDirectory(root_)) return {};
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (isValidDirectoryName(name)) names.push_back(std::move(name));
  }
  // A listing that breaks off yields nothing, so save does not prune from a partial list.
  if (error) return {};

  struct Readable {
    double savedAt;
    Entry entry;
  };
  std::vector<Readable> readable;
  std::vector<Entry> unreadable;
  for (const std::string& name : names) {
    std::optional<LocalDraftSnapshot> snapshot;
    try {
      snapshot = FileDraftSnapshotStore(root_ / name).load();
    } catch (const std::bad_alloc&) {
      // Running out of memory says nothing about the file; counted as unreadable, a good Read
      // would be deleted by the next prune.
      throw;
    } catch (const std::exception&) {
    }
    // A directory renamed to another valid name loads but no longer matches its digest, so it
    // counts as unreadable.
    if (!snapshot || directoryName(snapshot->captureID, snapshot->identity) != name) {
      unreadable.push_back(Entry{name, std::nullopt});
      continue;
    }
    const auto& provenance = snapshot->source.acquisition;
    RecentRead read;
    read.id = name;
    read.captureID = snapshot->captureID;
    read.identity = snapshot->identity;
    read.readAt = provenance && provenance->capturedAt ? *provenance->capturedAt : snapshot->savedAt;
    if (provenance) read.deviceName = deviceName(provenance->captureMetadata.span());
    readable.push_back(Readable{snapshot->savedAt, Entry{name, std::move(read)}});
  }

  std::sort(readable.begin(), readable.end(), [](const Readable& a, const Readable& b) {
    // Order follows the save time, not the readAt shown, so an old capture saved again moves to
    // the front.
    if (a.savedAt != b.savedAt) return a.savedAt > b.savedAt;
    return a.entry.name < b.entry.name;
  });
  std::vector<Entry> result;
  result.reserve(readable.size() + unreadable.size());
  for (Readable& r : readable) result.push_back(std::move(r.entry));
  for (Entry& e : unreadable) result.push_back(std::move(e));
  return result;
}

std::vector<RecentRead> FileRecentReadStore::recentReads() const {
  std::vector<RecentRead> reads;
  for (Entry& entry : entries()) {
    if (entry.read && reads.size() < retainedReadLimit) reads.push_back(std::move(*entry.read));
  }
  return reads;
}

std::vector<RecentRead> FileRecentReadStore::save(const model::Layout& read, double savedAt) const {
  if (!read.acquisition) failRecentRead(Case::invalidSnapshot);
  const std::string& captureID = read.acquisition->captureID;
  const std::optional<DeviceLayoutState> state = model::tryCapturedDeviceLayoutState(read);
  if (!state) failRecentRead(Case::invalidSnapshot);
  const DeviceLayoutIdentity& identity = state->identity;

  if (!existsAt(root_) && !createPrivateDirectories(root_)) failRecentRead(Case::invalidRoot);
  // Checked even when the root already existed: existsAt follows links, so a linked root gets this
  // far and is refused here.
  if (!isPrivateDirectory(root_)) failRecentRead(Case::privateDirectoryRequired);

  LocalDraftSnapshot snapshot;
  snapshot.schemaVersion = 1;
  snapshot.savedAt = savedAt;
  snapshot.captureID = captureID;
  snapshot.identity = identity;
  snapshot.source = read;
  snapshot.draft = read;
  FileDraftSnapshotStore((root_ / directoryName(captureID, identity)).lexically_normal()).save(snapshot);

  // Listed after the write so that the new Read competes too: with five stored, a sixth pushes out
  // the one with the oldest savedAt, which may be the new one itself.
  std::vector<Entry> listed = entries();
  std::vector<RecentRead> retained;
  for (const Entry& entry : listed) {
    if (entry.read && retained.size() < retainedReadLimit) retained.push_back(*entry.read);
  }

  // Everything else goes: stale and unreadable Read directories of ours, and links in
  // their place (the link itself, never its target). Anything else is left alone.
  for (const Entry& entry : listed) {
    const bool kept =
        std::any_of(retained.begin(), retained.end(), [&](const RecentRead& r) { return r.id == entry.name; });
    if (kept) continue;
    const fs::path path = root_ / entry.name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    // The new Read is already stored, so a failed removal does not fail the save; what remains is
    // considered again at the next one.
    std::error_code ignored;
    if (S_ISLNK(st.st_mode)) {
      fs::remove(path, ignored);
    } else if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) {
      fs::remove_all(path, ignored);
    }
  }
  return retained;
}

model::Layout FileRecentReadStore::loadDraft(const std::string& id) const {
  // Checked before the id becomes part of a path, so that an id such as "../x" cannot lead outside
  // the root.
  if (!isValidDirectoryName(id)) failRecentRead(Case::snapshotNotFound);
  const auto snapshot = FileDraftSnapshotStore((root_ / id).lexically_normal()).load();
  if (!snapshot) failRecentRead(Case::snapshotNotFound);
  return snapshot->source;
}

}  // namespace tessaloom::stores
