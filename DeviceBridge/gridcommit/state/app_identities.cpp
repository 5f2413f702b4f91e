/*
 * Splits the elements of Home pages into direct apps, false paddings and opaque records, and uses
 * that split to decide whether a requested layout only moves apps. validate_app_only_projection
 * scans both states page by page: paddings and opaque records are compared within each page, while
 * apps gather in one map per state and are compared after the last page. An app may therefore
 * cross pages, but opaque records are held to theirs. The order of the checks decides which
 * refusal a caller sees.
 */
#include "DeviceBridge/gridcommit/state/app_identities.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/bounded_identity.h"
#include "DeviceBridge/gridcommit/state/inventory_checks.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"

namespace tessaloom::gridcommit::detail {

namespace {

// One state's direct apps by identity, in order of first appearance.
using DirectApps = plist::Dictionary;

// What one Home page holds besides its direct apps.
struct PageRest {
  std::vector<const plist::Value*> opaque;
  size_t falsePadding = 0;
};

// `apps` is shared by the calls for one state, so an identity met on an earlier page counts as a
// repeat here too. The opaque pointers refer into `page`, which must outlive the result.
PageRest scanPage(const plist::Array& page, DirectApps& apps, std::string_view side) {
  PageRest rest;
  for (const plist::Value& element : page) {
    if (std::optional<std::string> identity = direct_app_identifier(element)) {
      if (apps.contains(*identity)) {
        throw ApplyBridgeError("The " + std::string(side) + " has an ambiguous direct app placement.");
      }
      apps.set(std::move(*identity), element);
    } else if (common::is_false_itself(element)) {
      ++rest.falsePadding;
    } else {
      rest.opaque.push_back(&element);
    }
  }
  return rest;
}

}  // namespace

UnavailableSet unique_unavailable_ids(const plist::Value* list) {
  const plist::Array* elements = list ? list->asArray() : nullptr;
  if (elements == nullptr) throw ApplyBridgeError(UNAVAILABLE_LIST_MALFORMED_MESSAGE);
  UnavailableSet identifiers;
  for (const plist::Value& element : *elements) {
    // The validity test comes first because it proves the element is a string, which the
    // dereference after it needs. An empty array gives an empty set.
    if (!valid_inventory_bundle_identifier(element) || !identifiers.insert(*element.asString()).second) {
      throw ApplyBridgeError(UNAVAILABLE_LIST_MALFORMED_MESSAGE);
    }
  }
  return identifiers;
}

std::optional<std::string> direct_app_identifier(const plist::Value& element) {
  const plist::Dictionary* record = element.asDictionary();
  if (record == nullptr || record->contains("listType")) return std::nullopt;
  if (const plist::Value* iconType = record->find("iconType")) {
    const std::string* type = iconType->asString();
    if (type == nullptr || *type != "app") return std::nullopt;
  }
  const plist::Value* display = record->find("displayIdentifier");
  const std::string* identity = display ? display->asString() : nullptr;
  if (!is_bounded_identity(identity)) return std::nullopt;
  // Reached only once the display identifier has passed, so a bad bundle identifier throws just
  // for a record that would otherwise count as a direct app.
  if (const plist::Value* bundle = record->find("bundleIdentifier")) {
    if (!is_bounded_identity(bundle->asString())) throw ApplyBridgeError(INVALID_DIRECT_APP_BUNDLE_IDENTIFIER_MESSAGE);
  }
  return *identity;
}

void validate_app_only_projection(const plist::Value& baseline, const plist::Value& requested) {
  if (!valid_state(baseline) || !valid_state(requested) || baseline.asArray()->size() != requested.asArray()->size()) {
    throw ApplyBridgeError(APP_ONLY_TOPOLOGY_MESSAGE);
  }
  const plist::Array& baselineLists = *baseline.asArray();
  const plist::Array& requestedLists = *requested.asArray();
  if (!common::typed_equal(baselineLists.front(), requestedLists.front())) {
    throw ApplyBridgeError(APP_ONLY_DOCK_MESSAGE);
  }
  DirectApps baselineApps;
  DirectApps requestedApps;
  // Index 0 is the Dock, already compared whole. With baseline pages [A, false, F] and [B], where
  // F is opaque, the request [F, B, false] and [A] passes: each page keeps its padding count and
  // opaque sequence.
  for (size_t index = 1; index < baselineLists.size(); ++index) {
    const PageRest before = scanPage(*baselineLists[index].asArray(), baselineApps, "baseline");
    const PageRest after = scanPage(*requestedLists[index].asArray(), requestedApps, "requested");
    bool same = before.falsePadding == after.falsePadding && before.opaque.size() == after.opaque.size();
    for (size_t position = 0; same && position < before.opaque.size(); ++position) {
      same = common::typed_equal(*before.opaque[position], *after.opaque[position]);
    }
    if (!same) throw ApplyBridgeError(APP_ONLY_OPAQUE_MESSAGE);
  }
  if (baselineApps.size() != requestedApps.size()) throw ApplyBridgeError(APP_ONLY_MEMBERSHIP_MESSAGE);
  for (const auto& [identity, record] : baselineApps) {
    if (!requestedApps.contains(identity)) throw ApplyBridgeError(APP_ONLY_MEMBERSHIP_MESSAGE);
  }
  // Equal sizes and the loop above have settled that both maps hold the same identities, so find
  // cannot come back empty here. The separate pass lets a lost app be reported ahead of a changed
  // record.
  for (const auto& [identity, record] : baselineApps) {
    if (!common::typed_equal(record, *requestedApps.find(identity))) {
      throw ApplyBridgeError(APP_ONLY_RETAINED_RECORD_MESSAGE);
    }
  }
}

}  // namespace tessaloom::gridcommit::detail
