// Removal of the private work directories that Apply runs leave behind when they do not
// finish, and the two careful filesystem routines it rests on (the capture retention uses
// them too).
//
// A directory is removed only when everything about it proves it an abandoned work
// directory of this user: a directory (not a link) owned by the effective user with no
// group or other permission bits, older than the cutoff, holding nothing but allowed
// regular files of the user that are older than the cutoff, still the same directory once
// opened, and whose lock file, if present, no live run holds. Every refusal is silent and
// leaves everything in place.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom::model::StaleBridgeDirectorySweep {

// A work directory is this prefix followed by a UUID in canonical upper-case text.
inline constexpr std::string_view kWorkDirectoryPrefix = "Tessaloom-modern-apply-";

// Held with an exclusive flock by the running application while its worker runs.
inline constexpr std::string_view kLockFileName = "bridge.lock";

// Every name an Apply run may create in its work directory; the Apply transport writes
// no other. The worker modules ship as extension modules here ("*.so"), and a directory
// left by a run that still holds them must be removable too.
inline constexpr std::array<std::string_view, 11> kAllowedFileNames = {
    "request.plist",     "response.plist", "initial-packed-recovery-evidence.plist",
    "device-identifier", "gridcommit.py",  "gridscribe.py",
    "transport.py",      "gridcommit.so",  "gridscribe.so",
    "transport.so",      kLockFileName,
};

inline constexpr int64_t kMaximumAgeSeconds = 3600;
inline constexpr size_t kListingLimit = 16384;

// Removes the stale work directories inside `directoryPath` (the user's temporary
// directory). A directory is stale when it and everything in it is more than an hour
// older than `nowSecondsSince2001`. Answers the names removed, ascending; never throws.
std::vector<std::string> sweep(const std::string& directoryPath, double nowSecondsSince2001);

// The names in an open directory, except "." and "..", in the directory's own order;
// none when it cannot be read or holds more than `limit` names. dirFd is left open and
// its position is not relied upon.
std::optional<std::vector<std::string>> listDirectoryEntries(int dirFd, size_t limit);

// Removes the directory `name` inside parentFd under the rules above, comparing
// modification times against (cutoffSeconds, cutoffNanoseconds) since 1970. With a lock
// file name, a directory holding that file is removed only while an exclusive
// non-blocking flock on it can be taken. True only when the directory is gone.
bool removeStaleWorkDirectory(std::string_view name, int parentFd, std::span<const std::string_view> allowedNames,
                              int64_t cutoffSeconds, int64_t cutoffNanoseconds,
                              std::optional<std::string_view> lockFileName);

}  // namespace tessaloom::model::StaleBridgeDirectorySweep
