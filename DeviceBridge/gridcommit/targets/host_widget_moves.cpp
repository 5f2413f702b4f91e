/*
 * Proves that two Home states differ only in where direct apps, supported small widgets and false
 * padding stand, and reports which of those widgets moved. Apps and custom widgets are first
 * matched by identity across the whole state, ignoring place. The widget moves are then worked out
 * from page and position, and last each page's remaining records are compared. The order matters:
 * later steps dereference look-ups and lists that the earlier checks have shown to exist.
 */
#include "DeviceBridge/gridcommit/targets/host_widget_moves.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/state/app_identities.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/targets/app_identity_walk.h"
#include "DeviceBridge/gridcommit/targets/host_pages.h"
#include "DeviceBridge/gridcommit/targets/widget_records.h"

namespace tessaloom::gridcommit::detail {

namespace {

// The record listed under `identity`; null when there is none.
const plist::Value* recordOf(const DirectAppRecords& apps, std::string_view identity) {
  const DirectAppPlacement* placement = apps.find(identity);
  return placement != nullptr ? placement->record : nullptr;
}

const plist::Value* recordOf(const WidgetListing& widgets, std::string_view identity) {
  const WidgetListing::Entry* entry = widgets.find(identity);
  return entry != nullptr ? entry->record : nullptr;
}

// These overloads, with the two of recordOf, let requireSameRecords treat both listing types
// alike, though one offers its entries through a method and the other as a field.
const std::vector<DirectAppRecords::Entry>& entriesOf(const DirectAppRecords& apps) { return apps.entries(); }
const std::vector<WidgetListing::Entry>& entriesOf(const WidgetListing& widgets) { return widgets.entries; }

// Both listings hold the same identities (else `membership`) and, under each identity of
// `before` in its order, typed-equal records (else `changed`).
template <class Listing>
void requireSameRecords(const Listing& before, const Listing& after, const char* membership, const char* changed) {
  // Equal sizes and a look-up in one direction are enough to show equal membership, provided no
  // identity stands twice in a listing; direct_app_records refuses such repeats.
  if (entriesOf(before).size() != entriesOf(after).size()) throw ApplyBridgeError(membership);
  for (const auto& entry : entriesOf(before)) {
    if (recordOf(after, entry.identity) == nullptr) throw ApplyBridgeError(membership);
  }
  // A second loop, so that membership is settled first: if A's record changed and a later B is
  // gone, the error is the membership one.
  for (const auto& entry : entriesOf(before)) {
    if (!common::typed_equal(*recordOf(before, entry.identity), *recordOf(after, entry.identity))) {
      throw ApplyBridgeError(changed);
    }
  }
}

// The custom widgets of a state, with the position of each among its page's custom
// widgets.
struct StateWidgets {
  CustomWidgetRecords records;
  std::unordered_map<std::string, size_t> positions;

  // Positions restart on every page: orders of [A, B] and [C] give A 0, B 1 and C 0. Apps and
  // other items between widgets do not count.
  explicit StateWidgets(const plist::Value& state) : records(custom_widget_records(state)) {
    for (const std::vector<std::string>& order : records.orders) {
      for (size_t position = 0; position < order.size(); ++position) positions.emplace(order[position], position);
    }
  }

  WidgetLocations locations() const {
    WidgetLocations result;
    for (const WidgetListing::Entry& entry : records.listing.entries) result.add(entry.identity, entry.page);
    return result;
  }
};

// What a Home page holds besides its direct apps and the baseline's supported small
// widgets: its other records, in order, and its false padding.
struct PageRecords {
  // Points into the state's own items, so the state must outlive this.
  std::vector<const plist::Value*> opaque;
  size_t padding = 0;
};

// A supported widget is recognised by identity alone here. That is enough because the widget
// records of both states were already found typed-equal. A custom widget outside the set falls
// through to the opaque records and so may not leave its page.
PageRecords pageRecords(const plist::Array& page, const NameSet& supported) {
  PageRecords result;
  for (const plist::Value& item : page) {
    if (direct_app_identifier(item)) continue;
    if (common::is_false_itself(item)) {
      ++result.padding;
      continue;
    }
    if (const plist::Dictionary* record = item.asDictionary(); record && is_text(record->find("iconType"), "custom")) {
      const plist::Value* display = record->find("displayIdentifier");
      const std::string* identity = display != nullptr ? display->asString() : nullptr;
      if (identity != nullptr && supported.contains(*identity)) continue;
    }
    result.opaque.push_back(&item);
  }
  return result;
}

// Padding is compared by count and opaque records by their order among themselves, not by slot.
// With F opaque and W a supported widget, [app, W, false, F] and [false, F, app] match: one
// padding and the list [F] in each.
bool samePageRecords(const PageRecords& before, const PageRecords& after) {
  if (before.padding != after.padding || before.opaque.size() != after.opaque.size()) return false;
  for (size_t position = 0; position < before.opaque.size(); ++position) {
    if (!common::typed_equal(*before.opaque[position], *after.opaque[position])) return false;
  }
  return true;
}

}  // namespace

WidgetMoveProjection validate_host_widget_projection(const plist::Value& baseline, const plist::Value& expected) {
  // Guards the unchecked asArray() and front() calls below, and lets one index serve both states
  // in the page loop.
  if (!same_page_count(baseline, expected)) throw ApplyBridgeError(WIDGET_TOPOLOGY_MESSAGE);
  const plist::Array& beforeLists = *baseline.asArray();
  const plist::Array& afterLists = *expected.asArray();
  if (!common::typed_equal(beforeLists.front(), afterLists.front())) throw ApplyBridgeError(WIDGET_DOCK_MESSAGE);

  const DirectAppRecords beforeApps = direct_app_records(baseline, "baseline");
  const DirectAppRecords afterApps = direct_app_records(expected, "requested state");
  // Only identity and record are compared, not the page, so apps may make room for a moved widget.
  requireSameRecords(beforeApps, afterApps, APP_ONLY_MEMBERSHIP_MESSAGE, APP_ONLY_RETAINED_RECORD_MESSAGE);

  const StateWidgets before(baseline);
  const StateWidgets after(expected);
  requireSameRecords(before.records.listing, after.records.listing, WIDGET_MEMBERSHIP_MESSAGE,
                     RETAINED_WIDGET_RECORD_MESSAGE);

  // Reading the baseline's records suffices, since each was just found typed-equal to its
  // counterpart in the expected state.
  WidgetMoveProjection projection;
  for (const WidgetListing::Entry& entry : before.records.listing.entries) {
    if (is_supported_small_widget(*entry.record)) projection.supported_widget_keys.insert(entry.identity);
  }
  NameSet knownApps = known_app_ids(baseline);
  knownApps.merge(known_app_ids(expected));
  for (const std::string& identity : projection.supported_widget_keys) {
    if (knownApps.contains(identity)) throw ApplyBridgeError(SMALL_WIDGET_APP_COLLISION_MESSAGE);
  }

  // The position test also marks widgets displaced by a neighbour. If page 0 holds [A, B] and A
  // goes to an empty page 1, B drops from position 1 to 0, so both count as moved and the affected
  // pages are 0 and 1. Swapping A and B marks both and affects page 0 alone. The find results need
  // no null check because membership was shown equal.
  for (const std::string& identity : projection.supported_widget_keys) {
    const int64_t beforePage = before.records.listing.find(identity)->page;
    const int64_t afterPage = after.records.listing.find(identity)->page;
    if (beforePage != afterPage || before.positions.at(identity) != after.positions.at(identity)) {
      projection.moved_widgets.insert(identity);
      projection.affected_pages.insert(beforePage);
      projection.affected_pages.insert(afterPage);
    }
  }

  // Starts at 1 because the Dock was compared whole above. This must follow the filling of the
  // supported keys, or each small widget would count as an opaque record and no move between pages
  // could pass.
  for (size_t element = 1; element < beforeLists.size(); ++element) {
    const PageRecords beforePage = pageRecords(*beforeLists[element].asArray(), projection.supported_widget_keys);
    const PageRecords afterPage = pageRecords(*afterLists[element].asArray(), projection.supported_widget_keys);
    if (!samePageRecords(beforePage, afterPage)) throw ApplyBridgeError(APP_ONLY_OPAQUE_MESSAGE);
  }

  // Covers every listed custom widget, not just the supported or moved ones.
  projection.before_widget_locations = before.locations();
  projection.after_widget_locations = after.locations();
  return projection;
}

}  // namespace tessaloom::gridcommit::detail
