// What both folder-removal profiles require before they look at a folder: the same Dock
// and page count on both sides, and the reported 4-by-6 Home grid with a Dock capacity
// that holds the baseline Dock.
#pragma once

#include <cstdint>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* FOLDER_REMOVAL_TOPOLOGY_MESSAGE = "The folder removal changed Dock or page topology.";
inline constexpr const char* FOLDER_REMOVAL_GRID_MESSAGE = "The folder removal requires a valid 4-by-6 Home grid.";

// The Home grid both profiles pin on: 6 rows of 4 columns.
inline constexpr int64_t FOLDER_REMOVAL_GRID_ROWS = 6;
inline constexpr int64_t FOLDER_REMOVAL_GRID_COLUMNS = 4;
inline constexpr int64_t FOLDER_REMOVAL_GRID_CELLS = FOLDER_REMOVAL_GRID_ROWS * FOLDER_REMOVAL_GRID_COLUMNS;

// ApplyBridgeError FOLDER_REMOVAL_GRID_MESSAGE unless `metrics` report exactly
// FOLDER_REMOVAL_GRID_ROWS "homeScreenIconRows" and FOLDER_REMOVAL_GRID_COLUMNS
// "homeScreenIconColumns" (exact integers) and a "homeScreenIconDockMaxCount" (an integer
// of any width) of at least 1 and at least the length of the Dock of `baseline`, a valid
// state.
void require_folder_removal_grid(const plist::Dictionary& metrics, const plist::Value& baseline);

}  // namespace tessaloom::gridcommit::detail
