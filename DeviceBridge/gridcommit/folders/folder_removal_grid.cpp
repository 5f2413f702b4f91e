/*
 * Stops a folder removal whose metrics do not report the one supported Home grid, or a Dock
 * capacity that holds the Dock.
 */
#include "DeviceBridge/gridcommit/folders/folder_removal_grid.h"

#include <cstdint>
#include <optional>

#include "DeviceBridge/gridcommit/authored/page_bindings.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"

namespace tessaloom::gridcommit::detail {

void require_folder_removal_grid(const plist::Dictionary& metrics, const plist::Value& baseline) {
  const std::optional<uint64_t> dock_capacity = non_negative_integer(metrics.find("homeScreenIconDockMaxCount"));
  // The capacity is tested for presence before it is read; a Dock of four fits a capacity of 4,
  // five do not.
  if (exact_integer_field(metrics, "homeScreenIconRows") != REVIEWED_GRID_ROWS ||
      exact_integer_field(metrics, "homeScreenIconColumns") != REVIEWED_GRID_COLUMNS || !dock_capacity ||
      *dock_capacity == 0 || baseline.asArray()->front().asArray()->size() > *dock_capacity) {
    throw ApplyBridgeError(FOLDER_REMOVAL_GRID_MESSAGE);
  }
}

}  // namespace tessaloom::gridcommit::detail
