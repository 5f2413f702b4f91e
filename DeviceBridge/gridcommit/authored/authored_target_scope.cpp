/*
 * Decides whether an authored target may be applied, by running a fixed series of checks that each
 * throw ApplyBridgeError on refusal. The profile's keys and operation names are settled first,
 * then the admission rules, then the reported grid. Folder locations derived from the profile feed
 * the source folder bindings, and both feed the structural candidate check. The pins' own grid is
 * compared last. Since the first failure ends the run, the order also decides which message a
 * request with several faults gets.
 */
#include "DeviceBridge/gridcommit/authored/authored_target_scope.h"

#include <array>
#include <optional>
#include <string_view>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/common/plain_equal.h"
#include "DeviceBridge/common/truthiness.h"
#include "DeviceBridge/gridcommit/authored/added_pages_and_widget_anchors.h"
#include "DeviceBridge/gridcommit/authored/folder_compaction.h"
#include "DeviceBridge/gridcommit/authored/library_preservation.h"
#include "DeviceBridge/gridcommit/authored/source_folder_bindings.h"
#include "DeviceBridge/gridcommit/authored/structural_candidate.h"
#include "DeviceBridge/gridcommit/entry/modern_payload.h"
#include "DeviceBridge/gridcommit/entry/request_baseline.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"
#include "DeviceBridge/gridcommit/targets/folder_locations.h"

namespace tessaloom::gridcommit::detail {

namespace {

constexpr std::string_view CAPTURED_HOME_ICON_STATE_KEY = "capturedHomeIconState";

// Operations that admit a target on their own.
constexpr std::array<std::string_view, 7> SELF_ADMITTING_OPERATIONS = {
    "dockOrder",    "dockMembership",  "folderChildOrder",        "appLibraryMembership",
    "pageTopology", "widgetPlacement", "existingFolderPlacement",
};

// The operation names of a non-empty array of distinct allowed names.
std::optional<NameSet> checkedOperations(const plist::Value& value) {
  // Returns nothing for any malformed list, leaving the caller to choose the message.
  const plist::Array* operations = common::exact_array(value);
  if (operations == nullptr || operations->empty()) return std::nullopt;
  NameSet names;
  for (const plist::Value& operation : *operations) {
    const std::string* name = common::exact_string(operation);
    if (name == nullptr ||
        (!DEFAULT_LAYOUT_OPERATIONS.contains(*name) && !ORDINARY_AUTHORED_TARGET_OPERATIONS.contains(*name))) {
      return std::nullopt;
    }
    names.insert(*name);
  }
  // The set drops repeats, so a size difference reveals them: "dockOrder" listed twice gives one
  // name for two entries and is refused.
  if (names.size() != operations->size()) return std::nullopt;
  return names;
}

// Meant for keys that the exact key check has already required; a missing one is therefore a
// programming error, thrown as std::out_of_range rather than as a refusal.
const plist::Value& field(const plist::Dictionary& profile, std::string_view key) {
  const plist::Value* value = profile.find(key);
  if (value == nullptr) throw std::out_of_range("an authored target profile key is missing");
  return *value;
}

// An absent value or one that is not an exact integer counts as unequal, so callers can pass the
// result of a find directly.
bool isIntegerEqualTo(const plist::Value* value, int64_t wanted) {
  const std::optional<int64_t> number = value != nullptr ? common::exact_integer(*value) : std::nullopt;
  return number && *number == wanted;
}

// Rows 6, columns 4 and a positive Dock capacity that the expected Dock keeps to.
void requireReviewedGrid(const plist::Dictionary& metrics, const plist::Value& expected) {
  const plist::Value* dockLimit = metrics.find("homeScreenIconDockMaxCount");
  const std::optional<int64_t> capacity = dockLimit != nullptr ? common::exact_integer(*dockLimit) : std::nullopt;
  // The conditions run in order: capacity is known to be present and positive before it is cast to
  // unsigned, where a negative number would turn into a huge limit. With a capacity of 4, a Dock
  // of 5 entries is refused. The expected state must already be a non-empty list whose first
  // element is a list, since both are dereferenced unchecked.
  if (!isIntegerEqualTo(metrics.find("homeScreenIconRows"), 6) ||
      !isIntegerEqualTo(metrics.find("homeScreenIconColumns"), 4) || !capacity || *capacity <= 0 ||
      expected.asArray()->front().asArray()->size() > static_cast<uint64_t>(*capacity)) {
    throw ApplyBridgeError(AUTHORED_TARGET_GRID_MESSAGE);
  }
}

// Every page's pins were computed for the reported grid. The structural trial has read
// each page detail already; one without both grid keys is refused here all the same.
void requirePinGrid(const plist::Value& modern, int64_t rows, int64_t columns) {
  // The payload is dereferenced without a check because authored_target_preserves_library has
  // already refused anything that is not a dictionary.
  const plist::Value* metadata = modern.asDictionary()->find("listMetadata");
  const plist::Dictionary* pages = metadata != nullptr ? metadata->asDictionary() : nullptr;
  if (pages == nullptr) throw ApplyBridgeError(AUTHORED_TARGET_PIN_GRID_MESSAGE);
  const plist::Value reportedRows = plist::Value::integer(rows);
  const plist::Value reportedColumns = plist::Value::integer(columns);
  for (const auto& [page, value] : *pages) {
    const plist::Dictionary* detail = value.asDictionary();
    const plist::Value* pinRows = detail != nullptr ? detail->find("fixedLocationsGridRows") : nullptr;
    const plist::Value* pinColumns = detail != nullptr ? detail->find("fixedLocationsGridColumns") : nullptr;
    if (pinRows == nullptr || pinColumns == nullptr || !common::plain_equal(*pinRows, reportedRows) ||
        !common::plain_equal(*pinColumns, reportedColumns)) {
      throw ApplyBridgeError(AUTHORED_TARGET_PIN_GRID_MESSAGE);
    }
  }
}

}  // namespace

// Library preservation widens the scope: any one default layout operation is then enough.
// Otherwise a self-admitting operation is needed, or the folder pair at the end.
bool ordinary_authored_target_scope(const NameSet& operations, bool preserves_library) {
  if (preserves_library) {
    for (const std::string& name : DEFAULT_LAYOUT_OPERATIONS) {
      if (operations.contains(name)) return true;
    }
  }
  for (std::string_view name : SELF_ADMITTING_OPERATIONS) {
    if (operations.contains(name)) return true;
  }
  // These two count only together: "folderCreationOrRemoval" alone gives false here, and adding
  // "folderMembership" gives true.
  return operations.contains("folderCreationOrRemoval") && operations.contains("folderMembership");
}

// A missing or falsy "ignored" entry means no preservation; only a payload of the wrong kind is
// refused.
bool authored_target_preserves_library(const plist::Value& modern) {
  const plist::Dictionary* payload = common::exact_dictionary(modern);
  if (payload == nullptr) throw ApplyBridgeError(MODERN_ARCHIVE_SHAPE_MESSAGE);
  const plist::Value* ignored = payload->find("ignored");
  return ignored != nullptr && common::truthy(*ignored);
}

void validate_authored_target_request(const plist::Value& profile, const plist::Dictionary& device,
                                      const plist::Value& baseline, const plist::Value& expected,
                                      const plist::Value& modern, const plist::Dictionary& metrics,
                                      const plist::Value& inventory, bool authored_target_apply_profile) {
  const plist::Dictionary* fields = common::exact_dictionary(profile);
  if (fields == nullptr || !has_exact_keys(*fields, AUTHORED_TARGET_APPLY_KEYS, CAPTURED_HOME_ICON_STATE_KEY))
    throw ApplyBridgeError(AUTHORED_TARGET_SCHEMA_MESSAGE);

  const plist::Value& operationsValue = field(*fields, "operations");
  const std::optional<NameSet> operations = checkedOperations(operationsValue);
  if (!operations) throw ApplyBridgeError(AUTHORED_TARGET_OPERATIONS_MESSAGE);
  bool structural = false;
  for (const std::string& name : *operations)
    structural = structural || ORDINARY_AUTHORED_TARGET_OPERATIONS.contains(name);
  const bool preservesLibrary = authored_target_preserves_library(modern);
  // Default layout operations alone pass this point only when the payload preserves the library.
  // The next test is narrower: a structural name can pass here and still lack admission, as one
  // half of the folder pair does.
  if (!structural && !preservesLibrary) throw ApplyBridgeError(AUTHORED_TARGET_NO_STRUCTURAL_OPERATION_MESSAGE);
  if (!authored_target_apply_profile || !ordinary_authored_target_scope(*operations, preservesLibrary)) {
    throw ApplyBridgeError(AUTHORED_TARGET_NO_ADMISSION_MESSAGE);
  }

  require_reported_page_limit(metrics, baseline, expected);
  requireReviewedGrid(metrics, expected);
  // requireReviewedGrid has just proved that both metrics exist and are exact integers, so the
  // dereferences here depend on running after it.
  const plist::Value& rows = *metrics.find("homeScreenIconRows");
  const plist::Value& columns = *metrics.find("homeScreenIconColumns");
  const int64_t gridRows = *common::exact_integer(rows);
  const int64_t gridColumns = *common::exact_integer(columns);

  const plist::Value& baselinePageIds = field(*fields, "baselinePageIDs");
  const plist::Value& draftPageIds = field(*fields, "draftPageIDs");
  const plist::Value& sourceBindings = field(*fields, "sourceFolderRecordBindings");
  // Kept as a local because the bindings, the compaction check and the candidate options all use
  // this one derived list.
  const plist::Array folderLocations = validate_structural_folder_locations(&field(*fields, "fixedFolderLocations"),
                                                                            expected, draftPageIds, rows, columns);
  // Null when the profile leaves this key out; the other profile fields are read through field,
  // which throws instead.
  const plist::Value* captured = fields->find(CAPTURED_HOME_ICON_STATE_KEY);
  validate_library_preservation(device, baseline, expected, inventory, modern, captured, *operations);
  validate_ordinary_authored_added_pages(baseline, expected, baselinePageIds, draftPageIds);
  validate_ordinary_authored_widget_anchors(expected, modern, draftPageIds, gridRows, gridColumns);
  const AuthoredFolderBindings bindings = validate_authored_target_source_folder_bindings(
      sourceBindings, baseline, expected, baselinePageIds, draftPageIds, folderLocations, *operations,
      field(*fields, "capturedSourceFolderRecordBindings"));
  validate_ordinary_authored_folder_compaction(sourceBindings, folderLocations, *operationsValue.asArray(), metrics);

  StructuralCandidateOptions options;
  options.structural_trial = true;
  // The options hold pointers to folderLocations and to part of bindings, so both locals must stay
  // alive and unchanged until the candidate check returns.
  options.folder_locations = &folderLocations;
  options.grid_rows = rows;
  options.grid_columns = columns;
  options.explicit_folder_matches = bindings.explicit_matches;
  options.restored_captured_folder_records = &bindings.restored_captured_folder_records;
  // Set whatever preservesLibrary says; that flag only affects admission above.
  options.library_preservation = true;
  options.allow_trailing_false_normalization = true;
  validate_structural_candidate(baseline, expected, modern, baselinePageIds, draftPageIds, operationsValue, options);

  requirePinGrid(modern, gridRows, gridColumns);
}

}  // namespace tessaloom::gridcommit::detail
