#include "DeviceBridge/gridcommit/dock/dock_exchange.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/common/plain_equal.h"
#include "DeviceBridge/gridcommit/authored/page_bindings.h"
#include "DeviceBridge/gridcommit/authored/source_control_pins.h"
#include "DeviceBridge/gridcommit/entry/modern_payload.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/state/structural_identities.h"

namespace tessaloom::gridcommit::detail {

namespace {

using Identifiers = std::set<std::string, std::less<>>;

// The one reviewed shape: a 6 x 4 Home grid and a Dock of four apps.
constexpr int64_t REVIEWED_ROWS = 6;
constexpr int64_t REVIEWED_COLUMNS = 4;
constexpr int64_t REVIEWED_DOCK_CAPACITY = 4;
constexpr size_t REVIEWED_DOCK_ENTRIES = 4;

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

bool metricIs(const plist::Dictionary& metrics, std::string_view key, int64_t wanted) {
  const plist::Value* value = metrics.find(key);
  const std::optional<int64_t> number = value != nullptr ? common::exact_integer(*value) : std::nullopt;
  return number == wanted;
}

bool hasExactKeys(const plist::Dictionary& dictionary, const NameSet& keys) {
  if (dictionary.size() != keys.size()) return false;
  for (const auto& [key, value] : dictionary) {
    if (!keys.contains(key)) return false;
  }
  return true;
}

bool schemaHolds(const plist::Value& qualification) {
  const plist::Dictionary* fields = common::exact_dictionary(qualification);
  if (fields == nullptr || !hasExactKeys(*fields, DOCK_EXCHANGE_QUALIFICATION_KEYS)) return false;
  const plist::Value* operations = fields->find("operations");
  const plist::Value granted(plist::Array{plist::Value("appPlacement"), plist::Value("dockMembership")});
  return operations != nullptr && common::plain_equal(*operations, granted);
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

Identifiers homeAppIdentifiers(const plist::Array& state) {
  Identifiers identifiers;
  for (size_t page = 1; page < state.size(); ++page) {
    for (const plist::Value& record : *state[page].asArray()) {
      if (std::optional<std::string> identifier = structural_app_identifier(record)) {
        identifiers.insert(std::move(*identifier));
      }
    }
  }
  return identifiers;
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

const plist::Dictionary& listMetadata(const plist::Value& modern) {
  // The modern payload check has required a dictionary of pages here.
  const plist::Value* metadata =
      modern.asDictionary() != nullptr ? modern.asDictionary()->find("listMetadata") : nullptr;
  if (metadata == nullptr || metadata->asDictionary() == nullptr) throw ApplyBridgeError(MODERN_ARCHIVE_SHAPE_MESSAGE);
  return *metadata->asDictionary();
}

}  // namespace

void validate_dock_exchange_candidate(const plist::Value& baseline, const plist::Value& expected,
                                      const plist::Value& modern, const plist::Value& qualification,
                                      const plist::Dictionary& metrics) {
  if (!schemaHolds(qualification)) throw ApplyBridgeError(DOCK_EXCHANGE_SCHEMA_MESSAGE);
  if (!valid_state(baseline) || !valid_state(expected) || baseline.asArray()->size() != expected.asArray()->size()) {
    throw ApplyBridgeError(DOCK_EXCHANGE_TOPOLOGY_MESSAGE);
  }
  const plist::Array& before = *baseline.asArray();
  const plist::Array& after = *expected.asArray();
  const plist::Array& beforeDockList = *before.front().asArray();
  const plist::Array& afterDockList = *after.front().asArray();

  const PageBindings bindings = unchanged_page_bindings(*qualification.asDictionary(), baseline, expected);
  const plist::Array& beforeIds = *bindings.page_ids;
  const plist::Array& pageUuids = require_bound_host_modern_pages(modern, expected, *bindings.bindings, beforeIds);

  if (!metricIs(metrics, "homeScreenIconRows", REVIEWED_ROWS) ||
      !metricIs(metrics, "homeScreenIconColumns", REVIEWED_COLUMNS) ||
      !metricIs(metrics, "homeScreenIconDockMaxCount", REVIEWED_DOCK_CAPACITY) ||
      beforeDockList.size() != REVIEWED_DOCK_ENTRIES || afterDockList.size() != REVIEWED_DOCK_ENTRIES) {
    throw ApplyBridgeError(REVIEWED_DOCK_EXCHANGE_SHAPE_MESSAGE);
  }

  const DockApps beforeDock = dockApps(beforeDockList, BASELINE_DOCK_APPS_MESSAGE);
  const DockApps afterDock = dockApps(afterDockList, REQUESTED_DOCK_APPS_MESSAGE);

  std::optional<size_t> dockIndex;
  size_t dockDifferences = 0;
  for (size_t slot = 0; slot < REVIEWED_DOCK_ENTRIES; ++slot) {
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

  const Identifiers beforeHomeIds = homeAppIdentifiers(before);
  const Identifiers afterHomeIds = homeAppIdentifiers(after);
  const Identifiers outgoing{*outgoingHomeId};
  const Identifiers incoming{*incomingDockId};
  const Identifiers beforeDockIds = keysOf(beforeDock);
  const Identifiers afterDockIds = keysOf(afterDock);
  bool sameOrderElsewhere = true;
  for (size_t slot = 0; slot < REVIEWED_DOCK_ENTRIES; ++slot) {
    if (slot != *dockIndex && beforeDock.order[slot] != afterDock.order[slot]) sameOrderElsewhere = false;
  }
  if (without(beforeHomeIds, afterHomeIds) != outgoing || without(afterHomeIds, beforeHomeIds) != incoming ||
      without(beforeDockIds, afterDockIds) != incoming || without(afterDockIds, beforeDockIds) != outgoing ||
      !sameOrderElsewhere) {
    throw ApplyBridgeError(DOCK_EXCHANGE_MEMBERSHIP_MESSAGE);
  }

  const SourcePins sourcePins = normalized_source_control_pins(baseline, beforeIds, REVIEWED_ROWS, REVIEWED_COLUMNS);
  const SourcePins targetPins = normalized_source_control_pins(expected, beforeIds, REVIEWED_ROWS, REVIEWED_COLUMNS);
  const auto outgoingPin = sourcePins.find(*outgoingHomeId);
  if (outgoingPin == sourcePins.end() || sourcePins.contains(*incomingDockId)) {
    throw ApplyBridgeError(DOCK_EXCHANGE_SOURCE_PIN_MESSAGE);
  }
  SourcePins requiredPins = sourcePins;
  const SourcePin incomingPin = outgoingPin->second;
  requiredPins.erase(*outgoingHomeId);
  requiredPins.emplace(*incomingDockId, incomingPin);
  if (targetPins != requiredPins) throw ApplyBridgeError(DOCK_EXCHANGE_INCOMING_PIN_MESSAGE);

  require_exact_page_app_pins(listMetadata(modern), expected, beforeIds, pageUuids, targetPins, REVIEWED_ROWS,
                              REVIEWED_COLUMNS);
}

}  // namespace tessaloom::gridcommit::detail
