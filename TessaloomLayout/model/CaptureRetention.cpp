/*
 * Decides which stored captures may go by narrowing step by step: the current id is validated, the
 * evidence folder and the current capture are opened, the capture file's modification time becomes
 * the cutoff, and the caller is asked which ids to keep. All of this happens before the first
 * removal, so an early return leaves the folder untouched. Deleting is left to
 * StaleBridgeDirectorySweep, which receives the open folder, the cutoff and the permitted file
 * names.
 */
#include "TessaloomLayout/model/CaptureRetention.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "TessaloomLayout/model/StaleBridgeDirectorySweep.h"
#include "platform/files/PrivateFiles.h"

namespace tessaloom::model::CustomizationCaptureRetention {

namespace {

using files::UniqueFd;

// An empty provider means there is nothing extra to keep, whereas one that throws gives nullopt.
// The caller must tell the two apart, because an unknown keep list has to stop the pruning.
std::optional<std::unordered_set<std::string>> askKeptIDs(const KeptCaptureIDsProvider& provider) {
  if (!provider) return std::unordered_set<std::string>{};
  try {
    const std::vector<std::string> ids = provider();
    return std::unordered_set<std::string>(ids.begin(), ids.end());
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

bool isCaptureID(std::string_view text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::vector<std::string> pruneOlderCaptures(const std::string& evidenceFolderPath, std::string_view currentCaptureID,
                                            const KeptCaptureIDsProvider& keptCaptureIDs) {
  if (!isCaptureID(currentCaptureID)) return {};

  UniqueFd evidence;
  try {
    evidence = files::openDirectory(evidenceFolderPath);
  } catch (...) {
    return {};
  }
  struct stat evidenceStat;
  // The mask 077 covers the group and other permission bits: 0700 leaves 0 and passes, 0750 leaves
  // 050 and ends the call.
  if (::fstat(evidence.get(), &evidenceStat) != 0 || !S_ISDIR(evidenceStat.st_mode) ||
      evidenceStat.st_uid != ::geteuid() || (evidenceStat.st_mode & 077) != 0)
    return {};

  const std::string currentName = std::string(kCaptureDirectoryPrefix) + std::string(currentCaptureID);
  // Opening relative to the descriptor just checked keeps the lookup in that same folder even if
  // its path is renamed meanwhile, and O_NOFOLLOW refuses a symbolic link in place of the capture
  // directory.
  const UniqueFd current(
      ::openat(evidence.get(), currentName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!current.valid()) return {};

  // The current capture's file dates the cutoff: only what is strictly older goes.
  struct stat captureStat;
  if (::fstatat(current.get(), std::string(kCaptureFileName).c_str(), &captureStat, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(captureStat.st_mode) || captureStat.st_uid != ::geteuid() || captureStat.st_size <= 0)
    return {};

  std::optional<std::unordered_set<std::string>> kept = askKeptIDs(keptCaptureIDs);
  if (!kept) return {};
  // The provider need not mention the current capture; adding it here makes the loop skip it.
  kept->insert(std::string(currentCaptureID));

  std::optional<std::vector<std::string>> names =
      StaleBridgeDirectorySweep::listDirectoryEntries(evidence.get(), kListingLimit);
  if (!names) return {};
  // Names are appended to the result in loop order, so this sort is what makes the answer
  // ascending.
  std::sort(names->begin(), names->end());

  std::vector<std::string> removed;
  for (const std::string& name : *names) {
    if (!name.starts_with(kCaptureDirectoryPrefix)) continue;
    const std::string id = name.substr(kCaptureDirectoryPrefix.size());
    if (!isCaptureID(id) || kept->contains(id)) continue;
    // A false answer just leaves the name out of the result, and the loop goes on with the next
    // directory.
    if (StaleBridgeDirectorySweep::removeStaleWorkDirectory(name, evidence.get(), kCaptureFileNames,
                                                            captureStat.st_mtim.tv_sec, captureStat.st_mtim.tv_nsec,
                                                            std::nullopt))
      removed.push_back(name);
  }
  return removed;
}

}  // namespace tessaloom::model::CustomizationCaptureRetention
