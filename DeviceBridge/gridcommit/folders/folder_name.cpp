#include "DeviceBridge/gridcommit/folders/folder_name.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/common/python_strip.h"
#include "DeviceBridge/gridcommit/authored/page_bindings.h"
#include "DeviceBridge/gridcommit/authored/source_control_pins.h"
#include "DeviceBridge/gridcommit/state/folder_children.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/state/structural_projection.h"

namespace tessaloom::gridcommit::detail {

namespace {

constexpr std::string_view DISPLAY_NAME_KEY = "displayName";

// The one operation this profile grants, as the profile and the structural check name it.
plist::Value folderNameOperations() { return plist::Value(plist::Array{plist::Value("folderName")}); }

// Typed equality of two records with `skipped` left out of both.
bool typedEqualApartFrom(const plist::Dictionary& left, const plist::Dictionary& right, std::string_view skipped) {
  const size_t leftKeys = left.size() - (left.contains(skipped) ? 1 : 0);
  const size_t rightKeys = right.size() - (right.contains(skipped) ? 1 : 0);
  if (leftKeys != rightKeys) return false;
  for (const auto& [key, value] : left) {
    if (key == skipped) continue;
    const plist::Value* other = right.find(key);
    if (other == nullptr || !typed_equal(value, *other)) return false;
  }
  return true;
}

// A rename of two differing folder records: only the name changed, both names are text,
// the new one is not blank, and the folder holds child apps.
void requireRename(const plist::Value& before, const plist::Value& after) {
  const plist::Dictionary* old = common::exact_dictionary(before);
  const plist::Dictionary* renamed = common::exact_dictionary(after);
  if (old == nullptr || renamed == nullptr || !is_folder_record(*old) || !is_folder_record(*renamed)) {
    throw ApplyBridgeError(FOLDER_NAME_OTHER_RECORD_MESSAGE);
  }
  const plist::Value* oldName = old->find(DISPLAY_NAME_KEY);
  const plist::Value* newName = renamed->find(DISPLAY_NAME_KEY);
  const std::string* oldText = oldName != nullptr ? common::exact_string(*oldName) : nullptr;
  const std::string* newText = newName != nullptr ? common::exact_string(*newName) : nullptr;
  if (!typedEqualApartFrom(*old, *renamed, DISPLAY_NAME_KEY) || oldText == nullptr || newText == nullptr ||
      *oldText == *newText || common::python_strip(*newText).empty()) {
    throw ApplyBridgeError(FOLDER_NAME_MORE_THAN_NAME_MESSAGE);
  }
  if (folder_child_apps(before, "baseline").empty()) throw ApplyBridgeError(FOLDER_NAME_EMPTY_FOLDER_MESSAGE);
}

}  // namespace

void validate_folder_name_only_change(const plist::Value& baseline, const plist::Value& expected) {
  if (!same_dock_and_page_count(baseline, expected)) throw ApplyBridgeError(FOLDER_NAME_DOCK_TOPOLOGY_MESSAGE);
  const plist::Array& before = *baseline.asArray();
  const plist::Array& after = *expected.asArray();
  int64_t renames = 0;
  for (size_t position = 1; position < before.size(); ++position) {
    const plist::Array& oldPage = *before[position].asArray();
    const plist::Array& newPage = *after[position].asArray();
    if (oldPage.size() != newPage.size()) throw ApplyBridgeError(FOLDER_NAME_ARRAY_LENGTH_MESSAGE);
    for (size_t index = 0; index < oldPage.size(); ++index) {
      if (typed_equal(oldPage[index], newPage[index])) continue;
      requireRename(oldPage[index], newPage[index]);
      ++renames;
    }
  }
  if (renames != 1) throw ApplyBridgeError(FOLDER_NAME_ONE_RENAME_MESSAGE);
}

void validate_folder_name_qualification_candidate(const plist::Value& baseline, const plist::Value& expected,
                                                  const plist::Value& modern, const plist::Value& qualification,
                                                  const plist::Dictionary& metrics) {
  const plist::Dictionary* profile = common::exact_dictionary(qualification);
  if (profile == nullptr || !has_exact_keys(*profile, FOLDER_NAME_QUALIFICATION_KEYS) ||
      !is_text_list(profile->find("operations"), {"folderName"})) {
    throw ApplyBridgeError(FOLDER_NAME_SCHEMA_MESSAGE);
  }
  // The request check hands over states of the right shape; anything else is refused here.
  const plist::Array* before = common::exact_array(baseline);
  const plist::Array* after = common::exact_array(expected);
  if (before == nullptr || after == nullptr || before->size() != after->size()) {
    throw ApplyBridgeError(FOLDER_NAME_PAGE_TOPOLOGY_MESSAGE);
  }

  const PageBindings bindings = unchanged_page_bindings(*profile, baseline, expected);
  const plist::Array& pageIds = *bindings.page_ids;
  validate_folder_name_only_change(baseline, expected);
  const plist::Value& pageIdList = *profile->find("baselinePageIDs");
  validate_structural_projection(baseline, expected, pageIdList, pageIdList, folderNameOperations());
  const plist::Array& pageUuids = require_bound_host_modern_pages(modern, expected, *bindings.bindings, pageIds);

  const std::optional<int64_t> rows = exact_integer_field(metrics, "homeScreenIconRows");
  const std::optional<int64_t> columns = exact_integer_field(metrics, "homeScreenIconColumns");
  const std::optional<int64_t> dockCapacity = exact_integer_field(metrics, "homeScreenIconDockMaxCount");
  if (!rows || !columns || !dockCapacity || *rows != REVIEWED_GRID_ROWS || *columns != REVIEWED_GRID_COLUMNS ||
      *dockCapacity <= 0 || after->front().asArray()->size() > static_cast<uint64_t>(*dockCapacity)) {
    throw ApplyBridgeError(FOLDER_NAME_METRICS_MESSAGE);
  }

  const SourcePins pins = normalized_source_control_pins(expected, pageIds, *rows, *columns);
  if (!pins_match_direct_home_apps(pins, expected)) throw ApplyBridgeError(DIRECT_HOME_APPS_DIFFER_MESSAGE);
  require_exact_page_app_pins(bound_page_metadata(modern), expected, pageIds, pageUuids, pins, *rows, *columns);
}

}  // namespace tessaloom::gridcommit::detail
