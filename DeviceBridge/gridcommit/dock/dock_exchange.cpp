#include "DeviceBridge/gridcommit/dock/dock_exchange.h"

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

using Identifiers = NameSet;

// One Dock list of direct apps.
struct DockApps {
  std::map<std::string, const plist::Value*, std::less<>> records;
  std::vector<std::string> order;
};

// The one Home slot whose records differ.
struct HomeSlotChange {
  const plist::Value* before = nullptr;
  const plist::Value* after = nullptr;
};

bool schemaHolds(const plist::Value& qualification) {
  const plist::Dictionary* fields = common::exact_dictionary(qualification);
  return fields != nullptr && has_exact_keys(*fields, DOCK_EXCHANGE_QUALIFICATION_KEYS) &&
         is_text_list(fields->find("operations"), {"appPlacement", "dockMembership"});
}

// The Dock's apps; `refusal` is the sentence for an entry that is no direct app or repeats
// one.
DockApps dockApps(const plist::Array& values, const char* refusal) {
  DockApps apps;
  for (const plist::Value& entry : values) {
    std::optional<std::string> identifier = structural_app_identifier(entry);
    if (!identifier || apps.records.contains(*identifier)) throw ApplyBridgeError(refusal);
    apps.records.emplace(*identifier, &entry);
    apps.order.push_back(std::move(*identifier));
  }
  return apps;
}

// The single Home slot that differs. The page shapes are checked on every page, also
// after differing slots were found.
HomeSlotChange singleHomeSlotChange(const plist::Array& before, const plist::Array& after) {
  HomeSlotChange change;
  size_t differences = 0;
  for (size_t page = 1; page < before.size(); ++page) {
    const plist::Array* beforePage = common::exact_array(before[page]);
    const plist::Array* afterPage = common::exact_array(after[page]);
    if (beforePage == nullptr || afterPage == nullptr || beforePage->size() != afterPage->size()) {
      throw ApplyBridgeError(DOCK_EXCHANGE_PAGE_SHAPE_MESSAGE);
    }
    for (size_t slot = 0; slot < beforePage->size(); ++slot) {
      if (typed_equal((*beforePage)[slot], (*afterPage)[slot])) continue;
      if (differences++ == 0) change = HomeSlotChange{&(*beforePage)[slot], &(*afterPage)[slot]};
    }
  }
  if (differences != 1) throw ApplyBridgeError(DOCK_EXCHANGE_HOME_SLOT_MESSAGE);
  return change;
}

// The identifiers of `left` that `right` lacks.
Identifiers without(const Identifiers& left, const Identifiers& right) {
  Identifiers rest;
  for (const std::string& identifier : left) {
    if (!right.contains(identifier)) rest.insert(identifier);
  }
  return rest;
}

Identifiers keysOf(const DockApps& dock) {
  Identifiers keys;
  for (const auto& [identifier, record] : dock.records) keys.insert(identifier);
  return keys;
}

}  // namespace

void validate_dock_exchange_candidate(const plist::Value& baseline, const plist::Value& expected,
                                      const plist::Value& modern, const plist::Value& qualification,
                                      const plist::Dictionary& metrics) {
  if (!schemaHolds(qualification)) throw ApplyBridgeError(DOCK_EXCHANGE_SCHEMA_MESSAGE);
  if (!same_page_count(baseline, expected)) throw ApplyBridgeError(DOCK_EXCHANGE_TOPOLOGY_MESSAGE);
  const plist::Array& before = *baseline.asArray();
  const plist::Array& after = *expected.asArray();
  const plist::Array& beforeDockList = *before.front().asArray();
  const plist::Array& afterDockList = *after.front().asArray();

  const PageBindings bindings = unchanged_page_bindings(*qualification.asDictionary(), baseline, expected);
  const plist::Array& beforeIds = *bindings.page_ids;
  const plist::Array& pageUuids = require_bound_host_modern_pages(modern, expected, *bindings.bindings, beforeIds);

  if (exact_integer_field(metrics, "homeScreenIconRows") != REVIEWED_GRID_ROWS ||
      exact_integer_field(metrics, "homeScreenIconColumns") != REVIEWED_GRID_COLUMNS ||
      exact_integer_field(metrics, "homeScreenIconDockMaxCount") != REVIEWED_DOCK_CAPACITY ||
      beforeDockList.size() != REVIEWED_DOCK_APPS || afterDockList.size() != REVIEWED_DOCK_APPS) {
    throw ApplyBridgeError(REVIEWED_DOCK_EXCHANGE_SHAPE_MESSAGE);
  }

  const DockApps beforeDock = dockApps(beforeDockList, BASELINE_DOCK_APPS_MESSAGE);
  const DockApps afterDock = dockApps(afterDockList, REQUESTED_DOCK_APPS_MESSAGE);

  std::optional<size_t> dockIndex;
  size_t dockDifferences = 0;
  for (size_t slot = 0; slot < REVIEWED_DOCK_APPS; ++slot) {
    if (typed_equal(beforeDockList[slot], afterDockList[slot])) continue;
    ++dockDifferences;
    dockIndex = slot;
  }
  if (dockDifferences != 1) throw ApplyBridgeError(DOCK_EXCHANGE_DOCK_SLOT_MESSAGE);

  const HomeSlotChange home = singleHomeSlotChange(before, after);
  const plist::Value& beforeDockRecord = beforeDockList[*dockIndex];
  const plist::Value& afterDockRecord = afterDockList[*dockIndex];
  const std::optional<std::string> outgoingHomeId = structural_app_identifier(*home.before);
  const std::optional<std::string> incomingDockId = structural_app_identifier(beforeDockRecord);
  if (!outgoingHomeId || !incomingDockId || structural_app_identifier(*home.after) != incomingDockId ||
      structural_app_identifier(afterDockRecord) != outgoingHomeId || !typed_equal(afterDockRecord, *home.before) ||
      !typed_equal(beforeDockRecord, *home.after)) {
    throw ApplyBridgeError(DOCK_EXCHANGE_RECORDS_MESSAGE);
  }

  const Identifiers beforeHomeIds = structural_home_app_identifiers(baseline);
  const Identifiers afterHomeIds = structural_home_app_identifiers(expected);
  const Identifiers outgoing{*outgoingHomeId};
  const Identifiers incoming{*incomingDockId};
  const Identifiers beforeDockIds = keysOf(beforeDock);
  const Identifiers afterDockIds = keysOf(afterDock);
  bool sameOrderElsewhere = true;
  for (size_t slot = 0; slot < REVIEWED_DOCK_APPS; ++slot) {
    if (slot != *dockIndex && beforeDock.order[slot] != afterDock.order[slot]) sameOrderElsewhere = false;
  }
  if (without(beforeHomeIds, afterHomeIds) != outgoing || without(afterHomeIds, beforeHomeIds) != incoming ||
      without(beforeDockIds, afterDockIds) != incoming || without(afterDockIds, beforeDockIds) != outgoing ||
      !sameOrderElsewhere) {
    throw ApplyBridgeError(DOCK_EXCHANGE_MEMBERSHIP_MESSAGE);
  }

  const SourcePins sourcePins =
      normalized_source_control_pins(baseline, beforeIds, REVIEWED_GRID_ROWS, REVIEWED_GRID_COLUMNS);
  const SourcePins targetPins =
      normalized_source_control_pins(expected, beforeIds, REVIEWED_GRID_ROWS, REVIEWED_GRID_COLUMNS);
  const auto outgoingPin = sourcePins.find(*outgoingHomeId);
  if (outgoingPin == sourcePins.end() || sourcePins.contains(*incomingDockId)) {
    throw ApplyBridgeError(DOCK_EXCHANGE_SOURCE_PIN_MESSAGE);
  }
  SourcePins requiredPins = sourcePins;
  const SourcePin incomingPin = outgoingPin->second;
  requiredPins.erase(*outgoingHomeId);
  requiredPins.emplace(*incomingDockId, incomingPin);
  if (targetPins != requiredPins) throw ApplyBridgeError(DOCK_EXCHANGE_INCOMING_PIN_MESSAGE);

  require_exact_page_app_pins(bound_page_metadata(modern), expected, beforeIds, pageUuids, targetPins,
                              REVIEWED_GRID_ROWS, REVIEWED_GRID_COLUMNS);
}

}  // namespace tessaloom::gridcommit::detail
