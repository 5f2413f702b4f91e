// The newest five Home Screens read from the phone, kept so that an older Read can be
// offered again and laid over the current one. Each saved Read is a directory of its own,
// named for its capture and phone, holding one draft file (FileDraftSnapshotStore) whose
// source and draft are both the Read's layout and whose icons are empty.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/Layout.h"

namespace tessaloom::stores {

// A saved Read as listed; derived from its file every time the store is listed.
struct RecentRead {
  std::string id;  // the directory name: "read-" + 64 lower-case hexadecimal digits
  std::string captureID;
  model::DeviceLayoutIdentity identity;
  double readAt = 0;  // the capture time, or the save time when the capture has none
  std::optional<std::string> deviceName;

  bool operator==(const RecentRead&) const = default;
};

class FileRecentReadStore {
 public:
  static constexpr size_t retainedReadLimit = 5;

  // Takes the root lexically normalised; touches nothing on disk.
  explicit FileRecentReadStore(const std::filesystem::path& root);

  const std::filesystem::path& root() const { return root_; }

  // Stores the Read (replacing an earlier save of the same capture and phone), prunes the
  // store to the newest five and returns those, newest save first. Throws
  // DraftSnapshotStoreError: `invalidSnapshot` for a layout that is no Read of a phone,
  // `invalidRoot` when the root cannot be created, `privateDirectoryRequired` when it is
  // not a directory of the effective user closed to group and others, and the draft
  // store's own errors unchanged. Nothing is pruned after a failure.
  std::vector<RecentRead> save(const model::Layout& read, double savedAt) const;

  // At most five Reads, newest save first. Never fails: unreadable entries are left out.
  std::vector<RecentRead> recentReads() const;

  // The layout of the Read `id` as captured. Throws DraftSnapshotStoreError:
  // `snapshotNotFound` for a malformed id or nothing stored, else the draft store's errors.
  model::Layout loadDraft(const std::string& id) const;

  // "read-" + SHA-256 of the capture identifier and the four identity strings joined by
  // NUL, as 64 lower-case hexadecimal digits.
  static std::string directoryName(const std::string& captureID, const model::DeviceLayoutIdentity& identity);
  // Begins with "read-", 69 bytes long, the rest lower-case hexadecimal digits.
  static bool isValidDirectoryName(std::string_view name);
  // The non-empty text under "DeviceName" of the capture metadata property list.
  static std::optional<std::string> deviceName(std::span<const uint8_t> captureMetadata);

 private:
  struct Entry {
    std::string name;
    std::optional<RecentRead> read;
  };

  // Every validly named entry: the readable ones newest save first (equal save times by
  // name), then the unreadable ones in listing order.
  std::vector<Entry> entries() const;

  std::filesystem::path root_;
};

}  // namespace tessaloom::stores
