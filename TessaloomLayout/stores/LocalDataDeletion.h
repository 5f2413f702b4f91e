// The folder in which the application keeps everything it stores, and the deletion of
// that data when the owner asks for it. The deletion removes exactly the known entries,
// leaves anything else in place and reports it, and recreates "LocalEvidence" and
// "Recovery" as empty private directories.
#pragma once

#include <array>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/DomainError.h"

namespace tessaloom::stores::TessaloomLocalData {

// The entries the application owns, in the order they are removed: the read worker's
// captures, the draft store, the recent-reads store, the recovery store and the
// selected-device file.
inline constexpr std::array<std::string_view, 5> managedEntries = {
    "LocalEvidence", "Drafts", "Reads", "Recovery", "SelectedDevice.json",
};
// The managed directories that come back empty (mode 0700) after a deletion.
inline constexpr std::array<std::string_view, 2> recreatedDirectories = {"LocalEvidence", "Recovery"};

struct Outcome {
  std::vector<std::string> removed;     // managed entries removed, in the order of managedEntries
  std::vector<std::string> unexpected;  // other entries found and left in place, ascending

  bool operator==(const Outcome&) const = default;
};

// Has no text of its own: the caller words the message. `what()` names the case.
enum class DeletionErrorCase {
  unsafeRoot,     // the folder cannot be examined, is not a directory, or is not the user's
  removalFailed,  // a managed entry could not be examined or removed, or a directory not recreated
};

class DeletionError : public DomainError<DeletionErrorCase> {
 public:
  explicit DeletionError(Case errorCase) : DomainError(errorCase) {}
  const char* what() const noexcept override;
  bool operator==(const DeletionError& other) const noexcept { return errorCase() == other.errorCase(); }
};

// The application's data root (files::dataRootDirectory): $XDG_DATA_HOME/Tessaloom, else
// $HOME/.local/share/Tessaloom; none when neither gives a folder. Nothing is created or
// examined on disk.
std::optional<std::filesystem::path> rootDirectory();

// Deletes the managed entries inside `root` (see the file comment). A missing root is no
// error and gives an empty outcome; nothing is created then. The root must be a real
// directory (not a symbolic link) owned by the effective user, else unsafeRoot and
// nothing is touched. Every managed entry is tried; if any could not be examined (other
// than being absent) or removed, or a directory could not be recreated, the call throws
// removalFailed after the others are done. Symbolic links are removed as links, never
// followed. Throws DeletionError.
Outcome deleteAll(const std::filesystem::path& root);

}  // namespace tessaloom::stores::TessaloomLocalData

template <>
struct std::hash<tessaloom::stores::TessaloomLocalData::DeletionError> {
  size_t operator()(const tessaloom::stores::TessaloomLocalData::DeletionError& error) const noexcept {
    return std::hash<int>{}(static_cast<int>(error.errorCase()));
  }
};
