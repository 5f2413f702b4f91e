// What both folder-removal profiles require before they look at a folder: the same Dock
// and page count on both sides, and the reported 4-by-6 Home grid with a Dock capacity
// that holds the baseline Dock.
#pragma once

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* FOLDER_REMOVAL_TOPOLOGY_MESSAGE = "The folder removal changed Dock or page topology.";
inline constexpr const char* FOLDER_REMOVAL_GRID_MESSAGE = "The folder removal requires a valid 4-by-6 Home grid.";

// ApplyBridgeError FOLDER_REMOVAL_GRID_MESSAGE unless `metrics` report exactly
// REVIEWED_GRID_ROWS "homeScreenIconRows" and REVIEWED_GRID_COLUMNS
// "homeScreenIconColumns" (exact integers) and a "homeScreenIconDockMaxCount" (an integer
// of any width) of at least 1 and at least the length of the Dock of `baseline`, a valid
// state.
void require_folder_removal_grid(const plist::Dictionary& metrics, const plist::Value& baseline);

}  // namespace tessaloom::gridcommit::detail
