/*
 * Builds the Privacy page's variable sentences and its delete confirmation. A folder and home are
 * reduced to comparable paths, then matched step by step, so shortening to "~" never depends on
 * raw string prefixes. Nothing here keeps state or changes the disk.
 */
#include "TessaloomApp/ui/shell/WorkspacePrivacyContent.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "TessaloomLayout/stores/SupportDiagnostics.h"

namespace tessaloom::ui::shell {

namespace fs = std::filesystem;

namespace {

// `path` without "." and ".." steps and without a trailing separator.
fs::path normalized(const fs::path& path) {
  fs::path result = path.lexically_normal();
  // A path ending in a separator has an empty last step, which would fail the comparison in
  // inside(): "/home/ann/" becomes "/home/ann". The root is left alone.
  if (!result.has_filename() && result.has_parent_path() && result != result.root_path()) {
    result = result.parent_path();
  }
  return result;
}

// The part of `folder` under `base` ("" for `base` itself); none when `folder` is not in it.
std::optional<fs::path> inside(const fs::path& folder, const fs::path& base) {
  // Every absolute path lies under the root, so a root home would turn "/etc" into "~/etc".
  if (base.empty() || !base.is_absolute() || base == base.root_path()) return std::nullopt;
  auto f = folder.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++f) {
    // Whole steps are compared, so "/home/anna" is not inside "/home/ann".
    if (f == folder.end() || *f != *b) return std::nullopt;
  }
  fs::path rest;
  for (; f != folder.end(); ++f) rest /= *f;
  return rest;
}

}  // namespace

std::string displayedDataFolder(const fs::path& folder, const std::optional<fs::path>& home) {
  const fs::path shown = normalized(folder);
  if (!home) return shown.string();
  std::vector<fs::path> homes{normalized(*home)};
  std::error_code error;
  // With "/home/ann" linked to "/data/ann", the folder "/data/ann/x" matches only this second form
  // and shows as "~/x". If resolving fails, the home as given is still tried.
  const fs::path resolved = fs::weakly_canonical(*home, error);
  if (!error && normalized(resolved) != homes.front()) homes.push_back(normalized(resolved));
  for (const fs::path& base : homes) {
    if (const std::optional<fs::path> rest = inside(shown, base)) {
      return rest->empty() ? std::string("~") : "~/" + rest->string();
    }
  }
  return shown.string();
}

std::optional<fs::path> userHomeFolder() {
  const char* home = std::getenv("HOME");
  // An empty HOME also fails here, since its first character is the terminator.
  if (home == nullptr || home[0] != '/') return std::nullopt;
  return fs::path(home);
}

std::string privacyDataFolderSentence(const std::optional<fs::path>& folder, const std::optional<fs::path>& home) {
  if (!folder) return "Tessaloom keeps these in its private folder:";
  return "Tessaloom keeps these in its private folder, " + displayedDataFolder(*folder, home) + ":";
}

std::string privacyQuestionsSentence() {
  return std::string("Questions about your data? Email ") + stores::TessaloomSupport::supportAddress + ".";
}

WorkspacePrivacyConfirmation WorkspacePrivacyConfirmation::make(const std::optional<std::string>& warning) {
  WorkspacePrivacyConfirmation confirmation;
  const std::string base(WorkspacePrivacyContent::confirmationMessage);
  if (warning) {
    confirmation.message = *warning + "\n\n" + base;
    confirmation.actionTitle = "Delete Anyway";
    confirmation.height = 500;
  } else {
    confirmation.message = base;
    confirmation.actionTitle = "Delete Data";
    confirmation.height = 380;
  }
  return confirmation;
}

}  // namespace tessaloom::ui::shell
