// The owner's edit of the current Read, kept on disk so that it survives quitting the
// application: one framed file, "latest.draft", holds the Read as captured, the edited
// layout, the phone's identity and the capture identifier; the capture's app icons live
// beside it in a sidecar written once per capture and phone.
//
// The store trusts nothing on disk. Its directory must be a real directory of mode
// exactly 0700, every file it reads a regular file of mode exactly 0600; every write goes
// through a ".tmp-" file that is flushed and then renamed over the target; every file
// carries a SHA-256 digest of its content; and every snapshot is validated when it is
// saved and again when it is read. Temporaries left behind by an interrupted write are
// never read, only swept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "TessaloomLayout/model/AppIcons.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/Layout.h"
#include "platform/errors/DomainError.h"

namespace tessaloom::stores {

// App icons keyed by bundle identifier.
using DraftIcons = std::map<std::string, model::AppIconResult>;

struct LocalDraftSnapshot {
  int64_t schemaVersion = 1;
  double savedAt = 0;     // seconds since 2001-01-01T00:00:00Z
  std::string captureID;  // equals the captureID of `source`'s provenance
  model::DeviceLayoutIdentity identity;
  model::Layout source;  // the Read as captured
  model::Layout draft;   // the owner's edit of it
  DraftIcons icons;

  bool operator==(const LocalDraftSnapshot&) const = default;
};

enum class DraftSnapshotStoreErrorCase {
  invalidSnapshot,
  invalidRoot,
  symlinkDetected,
  privateDirectoryRequired,
  privateFileRequired,
  snapshotTooLarge,
  corruptSnapshot,
  wrongDevice,
  snapshotNotFound,
  ioFailure,
};

class DraftSnapshotStoreError : public DomainError<DraftSnapshotStoreErrorCase> {
 public:
  explicit DraftSnapshotStoreError(Case errorCase) noexcept : DomainError(errorCase) {}

  // The sentence shown to the owner.
  std::string_view description() const noexcept;
  const char* what() const noexcept override;

  bool operator==(const DraftSnapshotStoreError& other) const noexcept { return errorCase() == other.errorCase(); }
};

// The case's name as written above, e.g. "corruptSnapshot".
std::string_view caseName(DraftSnapshotStoreError::Case errorCase) noexcept;

// What the draft persistence and the recent-reads store need of a draft store. All calls
// are synchronous, throw DraftSnapshotStoreError, and keep no state between calls.
class DraftSnapshotStore {
 public:
  virtual ~DraftSnapshotStore() = default;

  // Stores the snapshot, replacing any stored one.
  virtual void save(const LocalDraftSnapshot& snapshot) const = 0;
  // The stored snapshot with its icons; none when nothing is stored.
  virtual std::optional<LocalDraftSnapshot> load() const = 0;
  // As load, but a stored snapshot of another identity or capture is `wrongDevice`.
  virtual std::optional<LocalDraftSnapshot> loadMatching(const model::DeviceLayoutIdentity& identity,
                                                         const std::string& captureID) const = 0;
  // Removes the stored snapshot only when it equals `snapshot`, icons not compared.
  virtual void removeIfStored(const LocalDraftSnapshot& snapshot) const = 0;
  // Removes whatever snapshot is stored.
  virtual void removeAll() const = 0;

  // load, then removeIfStored with what it found.
  void discardStored() const;
};

class FileDraftSnapshotStore final : public DraftSnapshotStore {
 public:
  static constexpr const char* kFilename = "latest.draft";
  static constexpr std::string_view kDraftMagic = "LMDRAFT2";
  static constexpr std::string_view kIconsMagic = "LMICONS2";
  static constexpr size_t kHeaderBytes = 40;
  static constexpr size_t kMaxFileBytes = 64 * 1024 * 1024;
  static constexpr size_t kMaxIcons = 10'000;
  static constexpr size_t kMaxOpaqueStateBytes = 16 * 1024 * 1024;

  // Takes the root lexically normalised; touches nothing on disk.
  explicit FileDraftSnapshotStore(const std::filesystem::path& root);

  const std::filesystem::path& root() const { return root_; }
  const std::string& filename() const { return filename_; }

  void save(const LocalDraftSnapshot& snapshot) const override;
  std::optional<LocalDraftSnapshot> load() const override;
  std::optional<LocalDraftSnapshot> loadMatching(const model::DeviceLayoutIdentity& identity,
                                                 const std::string& captureID) const override;
  void removeIfStored(const LocalDraftSnapshot& snapshot) const override;
  void removeAll() const override;

  // The snapshot exactly as "latest.draft" holds it, without the sidecar's icons.
  std::optional<LocalDraftSnapshot> loadStored() const;
  // The icons of the sidecar that belongs to `snapshot`; empty on any failure.
  DraftIcons loadIcons(const LocalDraftSnapshot& snapshot) const;

  // Throws the first refusal: `invalidSnapshot` for a wrong schema version, a blank or
  // mismatching capture identifier, a source or draft that is no Read of `identity` or
  // that fails the structural check; `snapshotTooLarge` for more than 10,000 icons or an
  // opaque state over 16 MiB.
  static void validate(const LocalDraftSnapshot& snapshot);
  // "icons-" + SHA-256 of captureID and the four identity strings joined by NUL, as 64
  // lower-case hexadecimal digits, + ".icons".
  static std::string sidecarName(const LocalDraftSnapshot& snapshot);

 private:
  std::filesystem::path root_;
  std::string filename_;
};

// The JSON form of a snapshot, keys sorted when dumped. Decoding requires every key,
// ignores unknown ones and throws DraftSnapshotStoreError(corruptSnapshot) on any
// missing or malformed value.
nlohmann::json toJson(const LocalDraftSnapshot& snapshot);
LocalDraftSnapshot localDraftSnapshotFromJson(const nlohmann::json& json);

// Creates the missing directories of `path`, each with mode 0700; false when one cannot
// be made or something other than a directory stands in the way.
bool createPrivateDirectories(const std::filesystem::path& path);

// Whether anything exists at the path, links followed. Only a missing entry counts as
// nothing; any other failure leaves the checks that follow to report it.
bool existsAt(const std::filesystem::path& path);

// A store root as the draft stores keep it: lexically normal, without a trailing slash.
std::filesystem::path standardized(const std::filesystem::path& root);

}  // namespace tessaloom::stores

template <>
struct std::hash<tessaloom::stores::DraftSnapshotStoreError> {
  size_t operator()(const tessaloom::stores::DraftSnapshotStoreError& error) const noexcept {
    return std::hash<int>{}(static_cast<int>(error.errorCase()));
  }
};
