#include "DeviceBridge/gridcommit/dock/dock_order.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/gridcommit/authored/page_bindings.h"
#include "DeviceBridge/gridcommit/authored/source_control_pins.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/state/structural_identities.h"

namespace tessaloom::gridcommit::detail {

namespace {

// Bounds of the Home grid the pins are packed on.
constexpr int64_t MAX_GRID_SIDE = 20;
constexpr int64_t MAX_GRID_CELLS = 256;

// One Dock list read as direct apps and padding.
struct DockSummary {
  // App identifier to its record in the Dock list.
  std::map<std::string, const plist::Value*, std::less<>> records;
  // The identifiers in Dock order.
  std::vector<std::string> order;
  // How many false entries the Dock holds.
  size_t padding = 0;
};

bool schemaHolds(const plist::Value& qualification) {
  const plist::Dictionary* fields = common::exact_dictionary(qualification);
  return fields != nullptr && has_exact_keys(*fields, DOCK_ORDER_QUALIFICATION_KEYS) &&
         is_text_list(fields->find("operations"), {"dockOrder"});
}

// The Dock's direct apps and padding; `duplicate` is the sentence for an app met twice.
DockSummary dockAppsAndPadding(const plist::Array& values, const char* duplicate) {
  DockSummary summary;
  for (const plist::Value& entry : values) {
    std::optional<std::string> identifier = structural_app_identifier(entry);
    if (identifier) {
      if (summary.records.contains(*identifier)) throw ApplyBridgeError(duplicate);
      summary.records.emplace(*identifier, &entry);
      summary.order.push_back(std::move(*identifier));
    } else if (common::is_false_itself(entry)) {
      ++summary.padding;
    } else {
      throw ApplyBridgeError(DOCK_ORDER_APP_ONLY_DOCK_MESSAGE);
    }
  }
  return summary;
}

// The same apps and padding count, each app's record unchanged, in a new order.
bool onlyOrderChanged(const DockSummary& before, const DockSummary& after) {
  if (before.records.size() != after.records.size()) return false;
  for (const auto& [identifier, record] : before.records) {
    if (!after.records.contains(identifier)) return false;
  }
  if (before.padding != after.padding || before.order == after.order) return false;
  for (const std::string& identifier : before.order) {
    if (!typed_equal(*before.records.find(identifier)->second, *after.records.find(identifier)->second)) return false;
  }
  return true;
}

}  // namespace

void validate_dock_order_qualification_candidate(const plist::Value& baseline, const plist::Value& expected,
                                                 const plist::Value& modern, const plist::Value& qualification,
                                                 const plist::Dictionary& metrics, bool require_full_reviewed_dock) {
  if (!schemaHolds(qualification)) throw ApplyBridgeError(DOCK_ORDER_SCHEMA_MESSAGE);
  if (!same_page_count(baseline, expected)) throw ApplyBridgeError(DOCK_ORDER_TOPOLOGY_MESSAGE);
  const plist::Array& before = *baseline.asArray();
  const plist::Array& after = *expected.asArray();

  const PageBindings bindings = unchanged_page_bindings(*qualification.asDictionary(), baseline, expected);
  const plist::Array& pageUuids =
      require_bound_host_modern_pages(modern, expected, *bindings.bindings, *bindings.page_ids);

  const std::optional<int64_t> rows = exact_integer_field(metrics, "homeScreenIconRows");
  const std::optional<int64_t> columns = exact_integer_field(metrics, "homeScreenIconColumns");
  if (!rows || !columns || *rows < 1 || *rows > MAX_GRID_SIDE || *columns < 1 || *columns > MAX_GRID_SIDE ||
      *rows * *columns > MAX_GRID_CELLS) {
    throw ApplyBridgeError(DOCK_ORDER_GRID_METRICS_MESSAGE);
  }
  if (require_full_reviewed_dock) {
    const std::optional<int64_t> capacity = exact_integer_field(metrics, "homeScreenIconDockMaxCount");
    if (*rows != REVIEWED_GRID_ROWS || *columns != REVIEWED_GRID_COLUMNS || capacity != REVIEWED_DOCK_CAPACITY ||
        before.front().asArray()->size() != REVIEWED_DOCK_APPS) {
      throw ApplyBridgeError(REVIEWED_DOCK_SHAPE_MESSAGE);
    }
  }

  const SourcePins pins = normalized_source_control_pins(expected, *bindings.page_ids, *rows, *columns);
  if (!pins_match_direct_home_apps(pins, expected)) throw ApplyBridgeError(DIRECT_HOME_APPS_DIFFER_MESSAGE);
  require_exact_page_app_pins(bound_page_metadata(modern), expected, *bindings.page_ids, pageUuids, pins, *rows,
                              *columns);

  const DockSummary beforeDock = dockAppsAndPadding(*before.front().asArray(), BASELINE_DUPLICATE_DOCK_APP_MESSAGE);
  const DockSummary afterDock = dockAppsAndPadding(*after.front().asArray(), REQUESTED_DUPLICATE_DOCK_APP_MESSAGE);
  const std::optional<int64_t> capacity = exact_integer_field(metrics, "homeScreenIconDockMaxCount");
  if (!capacity || *capacity < 1 || after.front().asArray()->size() > static_cast<uint64_t>(*capacity)) {
    throw ApplyBridgeError(DOCK_ORDER_CAPACITY_MESSAGE);
  }
  if (!onlyOrderChanged(beforeDock, afterDock)) throw ApplyBridgeError(DOCK_ORDER_MORE_THAN_ORDER_MESSAGE);
  if (require_full_reviewed_dock &&
      (beforeDock.order.size() != REVIEWED_DOCK_APPS || afterDock.order.size() != REVIEWED_DOCK_APPS ||
       beforeDock.padding != 0 || afterDock.padding != 0)) {
    throw ApplyBridgeError(REVIEWED_DOCK_APPS_MESSAGE);
  }
  for (size_t page = 1; page < before.size(); ++page) {
    if (!typed_equal(before[page], after[page])) throw ApplyBridgeError(DOCK_ORDER_HOME_PAGE_MESSAGE);
  }
}

}  // namespace tessaloom::gridcommit::detail
