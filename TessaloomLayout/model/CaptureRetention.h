// Removal of older Read captures from the reader's evidence folder once a newer Read has
// been stored.
//
// Each Read leaves "customization-<capture id>" holding "customization.plist" and, while
// the worker writes, ".customization.partial". Only directories provably older than the
// current capture, private to the user and holding nothing but capture files are
// removed, and never one whose id the caller keeps. Every failed check removes nothing.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom::model::CustomizationCaptureRetention {

inline constexpr std::string_view kCaptureDirectoryPrefix = "customization-";
inline constexpr std::string_view kCaptureFileName = "customization.plist";
inline constexpr std::string_view kPartialCaptureFileName = ".customization.partial";
inline constexpr std::array<std::string_view, 2> kCaptureFileNames = {kCaptureFileName, kPartialCaptureFileName};
inline constexpr size_t kListingLimit = 4096;

// Exactly 32 characters, each a digit or a lower-case "a" to "f".
bool isCaptureID(std::string_view text);

// Answers the capture ids to keep whatever their age; it may fail by throwing.
using KeptCaptureIDsProvider = std::function<std::vector<std::string>()>;

// Removes the capture directories in `evidenceFolderPath` that are older than the
// current capture's "customization.plist" and not kept (the current capture always is).
// Answers the names of the directories removed, ascending; never throws.
std::vector<std::string> pruneOlderCaptures(const std::string& evidenceFolderPath, std::string_view currentCaptureID,
                                            const KeptCaptureIDsProvider& keptCaptureIDs);

}  // namespace tessaloom::model::CustomizationCaptureRetention
