// Where the application keeps what it stores for the user: the per-user data folder of the
// XDG base directory rules, and the application's own folder inside it.
#pragma once

#include <filesystem>
#include <optional>

namespace tessaloom::files {

// The name of the application's own folder inside the user's data folder.
inline constexpr const char* kDataRootFolderName = "Tessaloom";

// The user's data folder: $XDG_DATA_HOME, else $HOME/.local/share. A variable that is
// unset, empty or not an absolute path is skipped (as the XDG base directory rules say);
// none when neither gives a folder. Nothing is created or examined on disk.
std::optional<std::filesystem::path> userDataDirectory();

// userDataDirectory()/"Tessaloom": the folder that holds everything the application
// stores. None when there is no user data folder. Nothing is created or examined on disk.
std::optional<std::filesystem::path> dataRootDirectory();

}  // namespace tessaloom::files
