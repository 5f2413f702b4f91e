/*
 * Holds a draft Home screen against geometry captured from its baseline and returns `modern`
 * itself when everything agrees. The main function first settles that witness, request and grid
 * belong together, then lists the records of both states without page folders, finds out which
 * apps arrive, and gathers the target pins of `modern` in one map. That map feeds the folder
 * occupancy check and the search for moved apps and widgets, and the changes found decide which
 * operation tags must be declared. Order matters: the first broken rule picks the error, and later
 * steps index page lists that earlier steps prepared.
 */
#include "DeviceBridge/gridcommit/targets/native_geometry_witness.h"

#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "DeviceBridge/common/plain_equal.h"
#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/state/app_identities.h"
#include "DeviceBridge/gridcommit/state/bounded_identity.h"
#include "DeviceBridge/gridcommit/state/folder_children.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/state/structural_identities.h"
#include "DeviceBridge/gridcommit/targets/checked_fields.h"
#include "DeviceBridge/gridcommit/targets/folder_target_occupancy.h"
#include "DeviceBridge/gridcommit/targets/native_fixed_locations.h"
#include "DeviceBridge/gridcommit/targets/native_folder_anchors.h"
#include "DeviceBridge/gridcommit/targets/native_geometry_records.h"

namespace tessaloom::gridcommit::detail {

namespace {

// The `find` results for these keys are used below without a null check, so `has_exact_keys` must
// pass before any of them is read. The folder anchors stay out of this set because a witness may
// lack them, a case `returned_folder_children` handles.
const NameSet WITNESS_KEYS = {"sourceCaptureID", "baselineIconState", "baselinePageIDs", "fixedLocations",
                              "changedAppIDs"};
constexpr std::string_view FOLDER_ANCHORS_KEY = "folderAnchors";
constexpr std::string_view FOLDER_MEMBERSHIP_GRANT = "folderMembership";
constexpr std::string_view WIDGET_PLACEMENT_GRANT = "widgetPlacement";

using AppPages = std::unordered_map<std::string, size_t>;  // app identity to Home page index
using TextSet = std::unordered_set<std::string>;

// A new state of the Dock as it is and each Home page without its folders. It checks
// nothing; a state that is not a list of lists breaks the form it is given in.
plist::Value without_folders(const plist::Value& state) {
  const plist::Array* lists = state.asArray();
  if (lists == nullptr || lists->empty()) throw std::invalid_argument("a Home state is not a list of lists");
  plist::Array out;
  out.reserve(lists->size());
  for (size_t position = 0; position < lists->size(); ++position) {
    const plist::Array* items = (*lists)[position].asArray();
    if (items == nullptr) throw std::invalid_argument("a Home state is not a list of lists");
    // The Dock is copied whole, folders included, so whatever stands there is judged by the Dock
    // rule of `native_geometry_records` and is not dropped silently.
    if (position == 0) {
      out.emplace_back(*items);
      continue;
    }
    plist::Array page;
    for (const plist::Value& item : *items) {
      if (!is_folder_record(item)) page.push_back(item);
    }
    // A page that held nothing but folders is still added as an empty list. Page indexes in the
    // flat state therefore equal those of the original, which every later lookup of a page
    // identifier by index relies on.
    out.emplace_back(std::move(page));
  }
  return plist::Value(std::move(out));
}

// Each direct Home app to the last Home page that holds it.
AppPages pages_by_app(const NativeGeometryRecords& records) {
  AppPages pages;
  for (size_t page = 0; page < records.page_apps.size(); ++page) {
    // A later page overwrites an earlier one: an app on pages 0 and 2 is recorded as standing on
    // page 2.
    for (const auto& app : records.page_apps[page]) pages[app.identity] = page;
  }
  return pages;
}

// Needs a list that holds only text, as neither dereference is checked. It is called only on what
// `structural_page_ids` returned.
std::vector<std::string> texts_of(const plist::Value& ids) {
  std::vector<std::string> out;
  for (const plist::Value& id : *ids.asArray()) out.push_back(*id.asString());
  return out;
}

// The "changedAppIDs" list as a set of distinct bounded identities.
TextSet changed_apps(const plist::Value& value) {
  const plist::Array* list = value.asArray();
  if (list == nullptr) throw ApplyBridgeError(WITNESS_CHANGED_LIST_MESSAGE);
  TextSet changed;
  for (const plist::Value& element : *list) {
    const std::string* identity = element.asString();
    // The insert reports a repeated identity, so [a, b, a] is refused with the same message as an
    // element that is not text. The bounds test comes first because it has to stop a null
    // `identity` before the dereference.
    if (!is_bounded_identity(identity) || !changed.insert(*identity).second) {
      throw ApplyBridgeError(WITNESS_CHANGED_LIST_MESSAGE);
    }
  }
  return changed;
}

// The newly direct apps that leave an anchored folder bound to a target folder that no
// longer holds them, as the one unchanged copy of their record on the draft pages.
TextSet returned_folder_children(const plist::Dictionary& witness, const plist::Array& folder_locations,
                                 const TextSet& newly_direct, const NativeGeometryRecords& after) {
  // The pointers lead into `folder_locations`, which outlives this call. If two bindings name the
  // same local folder, the later one wins. A local identifier that is not text gets no entry,
  // since the anchors are looked up by text.
  std::unordered_map<std::string, const plist::Value*> target_folders_by_local;
  for (const plist::Value& binding : folder_locations) {
    const plist::Value& local = checked_field(binding, "localFolderID");
    require_hashable(local);
    const plist::Value& record = checked_field(binding, "record");
    if (const std::string* text = local.asString()) target_folders_by_local[*text] = &record;
  }
  TextSet returned;
  const plist::Value* anchors = witness.find(FOLDER_ANCHORS_KEY);
  // Without anchors nothing can be shown to come from a folder, so the empty result makes the
  // caller refuse every newly direct app.
  if (anchors == nullptr) return returned;
  for (const plist::Value& anchor : *anchors->asArray()) {
    const auto target_folder = target_folders_by_local.find(checked_text(checked_field(anchor, "localFolderID")));
    if (target_folder == target_folders_by_local.end()) continue;
    const plist::Value source_folder = decode(checked_field(anchor, "rawRecord"), NATIVE_ANCHOR_RECORD_LABEL);
    const FolderChildMap source_children = folder_child_apps(source_folder, "baseline");
    const FolderChildMap target_children = folder_child_apps(*target_folder->second, "draft");
    for (const auto& child : source_children) {
      // A child counts only if it has really left: it is newly direct on the draft pages and the
      // target folder no longer holds it. An app that stays in the folder and also shows up on a
      // page is passed over, and the caller then refuses it unless another anchor explains it.
      if (!newly_direct.contains(child.identity) || target_children.contains(child.identity)) continue;
      const plist::Value* target_record = nullptr;
      size_t target_count = 0;
      for (const auto& apps : after.page_apps) {
        if (const plist::Value* const* record = apps.find(child.identity)) {
          target_record = *record;
          ++target_count;
        }
      }
      // The count is tested first, which also ensures that `target_record` is set before it is
      // dereferenced. An app placed on pages 1 and 3 gives a count of 2 and is not accepted;
      // neither is a single copy whose record differs from the one in the folder.
      if (target_count == 1 && common::typed_equal(*child.value.record, *target_record))
        returned.insert(child.identity);
    }
  }
  return returned;
}

// The direct app identities of each Home page of `state`, in item order, by page identifier.
std::map<std::string, std::vector<std::string>> page_orders(const plist::Value& state,
                                                            const std::vector<std::string>& page_ids) {
  std::map<std::string, std::vector<std::string>> orders;
  const plist::Array& lists = *state.asArray();
  // The offset of one skips the Dock: with lists [Dock, A, B], identifier 0 goes with A and
  // identifier 1 with B. The loop ends at the shorter of the two sequences. A page without apps
  // still gets an entry, with an empty order.
  for (size_t page = 0; page < page_ids.size() && page + 1 < lists.size(); ++page) {
    std::vector<std::string>& order = orders[page_ids[page]];
    for (const plist::Value& item : *lists[page + 1].asArray()) {
      if (std::optional<std::string> identity = direct_app_identifier(item)) order.push_back(std::move(*identity));
    }
  }
  return orders;
}

// True when the apps standing on a page both before and after keep their relative order.
bool same_shared_order(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  // Apps found on one side only are filtered out before comparing. From [a, b, c] to [x, a, c]
  // both sides shrink to [a, c], so the order holds; from [a, b, c] to [c, a] they become [a, c]
  // and [c, a], so it does not.
  const TextSet before_set(before.begin(), before.end());
  const TextSet after_set(after.begin(), after.end());
  std::vector<std::string_view> before_shared;
  std::vector<std::string_view> after_shared;
  for (const std::string& app : before) {
    if (after_set.contains(app)) before_shared.push_back(app);
  }
  for (const std::string& app : after) {
    if (before_set.contains(app)) after_shared.push_back(app);
  }
  return before_shared == after_shared;
}

// The metadata of a draft page: the entry of `metadata` under the page's identifier; none
// when the identifier is not text or has no entry.
const plist::Value* page_detail(const plist::Dictionary& metadata, const plist::Array& page_ids, size_t page) {
  if (page >= page_ids.size()) throw std::invalid_argument("a draft page has no modern page identifier");
  const plist::Value& page_id = page_ids[page];
  require_hashable(page_id);
  const std::string* text = page_id.asString();
  // Null is no error here: the caller then uses an empty pin map, which passes only for a page
  // that requires no pins.
  return text ? metadata.find(*text) : nullptr;
}

}  // namespace

const plist::Value& validate_structural_native_geometry(const plist::Value& native_geometry,
                                                        const plist::Value& baseline_raw, const plist::Value& baseline,
                                                        const plist::Value& expected,
                                                        const plist::Value& baseline_page_ids,
                                                        const plist::Value& draft_page_ids, const plist::Value& modern,
                                                        const plist::Value& metrics, const NameSet& operations,
                                                        const plist::Array& folder_locations) {
  // The witness itself.
  const plist::Dictionary* witness = native_geometry.asDictionary();
  if (witness == nullptr || !has_exact_keys(*witness, WITNESS_KEYS, FOLDER_ANCHORS_KEY)) {
    throw ApplyBridgeError(WITNESS_SCHEMA_MESSAGE);
  }
  if (!is_bounded_identity(witness->find("sourceCaptureID")->asString())) {
    throw ApplyBridgeError(WITNESS_CAPTURE_ID_MESSAGE);
  }
  const plist::Value& witness_raw = *witness->find("baselineIconState");
  if (!witness_raw.isData()) throw ApplyBridgeError(WITNESS_BASELINE_INVALID_MESSAGE);
  const plist::Value witness_baseline = decode(witness_raw, WITNESS_BASELINE_LABEL);
  const plist::Value request_baseline = decode(baseline_raw, REQUEST_BASELINE_LABEL);
  // The two comparisons tie three trees together: the decoded request, the `baseline` passed in
  // and the decoded witness. After this, `baseline` can stand for all of them, and neither decoded
  // copy is read again.
  if (!common::typed_equal(request_baseline, baseline) || !common::typed_equal(witness_baseline, request_baseline)) {
    throw ApplyBridgeError(WITNESS_BASELINE_STALE_MESSAGE);
  }
  const plist::Value& page_binding = *witness->find("baselinePageIDs");
  if (!page_binding.isArray() || !common::typed_equal(page_binding, baseline_page_ids)) {
    throw ApplyBridgeError(WITNESS_PAGE_BINDING_STALE_MESSAGE);
  }
  const plist::Dictionary* metric_fields = metrics.asDictionary();
  if (metric_fields == nullptr) throw std::invalid_argument("the grid metrics are not a dictionary");
  const std::optional<NativeGrid> grid =
      native_grid(metric_fields->find("homeScreenIconRows"), metric_fields->find("homeScreenIconColumns"));
  if (!grid) throw ApplyBridgeError(WITNESS_GRID_METRICS_MESSAGE);
  // The anchors are checked on `baseline` with its folders still in place. The bindings that come
  // back are kept for the occupancy check further down.
  const FolderAnchorBindings source_folder_bindings =
      validate_native_folder_anchors(native_geometry, baseline, baseline_page_ids, plist::Value::integer(grid->rows),
                                     plist::Value::integer(grid->columns));

  // The native records and pins before, and the changed apps the witness lists.
  const plist::Value baseline_flat = without_folders(baseline);
  const plist::Value expected_flat = without_folders(expected);
  // Both flat states are named locals for a reason: `before` and `after` hold record pointers into
  // them and are used until late in the function. Passing a temporary here would leave those
  // pointers dangling.
  const NativeGeometryRecords before = native_geometry_records(baseline_flat, "baseline");
  const NativeGeometryRecords after = native_geometry_records(expected_flat, "draft");
  const PinLocations before_locations = validate_native_fixed_locations(witness->find("fixedLocations"), before, *grid);
  const TextSet changed_set = changed_apps(*witness->find("changedAppIDs"));

  // Where each app stands, and which arrive on the Home pages.
  const std::vector<std::string> draft_ids =
      texts_of(structural_page_ids(draft_page_ids, static_cast<int64_t>(expected.asArray()->size()) - 1, "draft"));
  // The count passed on leaves out the Dock, so a baseline of four lists stands for three pages.
  const std::vector<std::string> baseline_ids = texts_of(
      structural_page_ids(baseline_page_ids, static_cast<int64_t>(baseline.asArray()->size()) - 1, "baseline"));
  const AppPages before_page_by_app = pages_by_app(before);
  const AppPages after_page_by_app = pages_by_app(after);
  // Only apps on draft pages can be listed as changed. An app that goes from a page into the Dock
  // or a folder must not be in the list, and the comparison with the actual changes below follows
  // the same rule.
  for (const std::string& app : changed_set) {
    if (!after_page_by_app.contains(app)) throw ApplyBridgeError(WITNESS_CHANGED_APP_ABSENT_MESSAGE);
  }
  TextSet arriving;  // from the Dock, then the newly direct apps
  TextSet newly_direct;
  // An app from the baseline Dock has a known origin and only needs to be marked as changed. One
  // found in neither the baseline Dock nor on a baseline page must first be traced to a folder.
  for (const auto& [app, page] : after_page_by_app) {
    if (before.dock_apps.contains(app)) {
      arriving.insert(app);
    } else if (!before_page_by_app.contains(app)) {
      newly_direct.insert(app);
    }
  }
  TextSet returned;
  // Without the folder grant `returned` stays empty, so the loop after this refuses the first
  // newly direct app it meets, even one that did come out of an anchored folder.
  if (!newly_direct.empty() && operations.contains(FOLDER_MEMBERSHIP_GRANT)) {
    returned = returned_folder_children(*witness, folder_locations, newly_direct, after);
  }
  for (const std::string& app : newly_direct) {
    if (!returned.contains(app)) throw ApplyBridgeError(WITNESS_APP_FROM_NOWHERE_MESSAGE);
  }
  arriving.insert(newly_direct.begin(), newly_direct.end());
  for (const std::string& app : arriving) {
    if (!changed_set.contains(app)) throw ApplyBridgeError(WITNESS_ARRIVAL_UNMARKED_MESSAGE);
  }
  // Identities are unique within each map, so equal sizes plus containment in one direction prove
  // equal sets. {a, b} against {a, c} fails on the missing member, {a} against {a, b} on the size.
  bool same_widgets = after.widgets.size() == before.widgets.size();
  for (const auto& widget : after.widgets) same_widgets = same_widgets && before.widgets.contains(widget.identity);
  if (!same_widgets) throw ApplyBridgeError(WITNESS_WIDGET_MEMBERSHIP_MESSAGE);

  // The target pins of every draft page.
  const plist::Array* page_ids = checked_field(modern, "listUniqueIdentifiers").asArray();
  const plist::Dictionary* metadata = checked_field(modern, "listMetadata").asDictionary();
  if (page_ids == nullptr || metadata == nullptr) throw std::invalid_argument("the modern page metadata is malformed");
  struct FolderPins {
    std::unordered_set<std::string> keys;
    bool unmatched = false;  // a pin key that is not text, which no pin map names
  };
  std::unordered_map<int64_t, FolderPins> folder_pins_by_page;
  for (const plist::Value& binding : folder_locations) {
    // All fields are read before the page index is judged, so a binding skipped for its index
    // still has its pin key and cell index looked up.
    const std::optional<int64_t> page = whole_number(checked_field(binding, "pageIndex"));
    const plist::Value& pin_key = checked_field(binding, "pinKey");
    require_hashable(pin_key);
    (void)checked_field(binding, "cellIndex");
    if (!page) continue;  // equal to no draft page index
    FolderPins& pins = folder_pins_by_page[*page];
    if (const std::string* text = pin_key.asString()) {
      pins.keys.insert(*text);
    } else {
      pins.unmatched = true;
    }
  }
  const plist::Value rows_value = plist::Value::integer(grid->rows);
  const plist::Value columns_value = plist::Value::integer(grid->columns);
  // Takes the place of the pin map when a page has no metadata, so the comparisons below need no
  // special case for it.
  static const plist::Dictionary no_pins;
  TargetPins after_locations;
  for (size_t page = 0; page < draft_ids.size(); ++page) {
    const plist::Value* detail = page_detail(*metadata, *page_ids, page);
    const plist::Dictionary* fixed = &no_pins;
    if (detail != nullptr) {
      fixed = checked_field(*detail, "fixedLocations").asDictionary();
      if (fixed == nullptr) throw std::invalid_argument("a modern pin map is not a dictionary");
      // Cells are later compared as plain numbers with the witness's pins. That makes sense only
      // if both were counted on the same grid, so a pin map made for other row or column counts is
      // refused before its cells are used.
      if (!common::plain_equal(checked_field(*detail, "fixedLocationsGridRows"), rows_value) ||
          !common::plain_equal(checked_field(*detail, "fixedLocationsGridColumns"), columns_value)) {
        throw ApplyBridgeError(WITNESS_TARGET_GRID_MESSAGE);
      }
    }
    std::unordered_set<std::string> required;
    // This index is in range only while `draft_ids` has no more entries than `expected` has pages,
    // which is the count that was given to `structural_page_ids`.
    for (const auto& app : after.page_apps[page]) required.insert(app.identity);
    for (const auto& widget : after.widgets) {
      if (widget.value.page == static_cast<int64_t>(page)) required.insert(widget.identity);
    }
    const auto folder_pins = folder_pins_by_page.find(static_cast<int64_t>(page));
    if (folder_pins != folder_pins_by_page.end())
      required.insert(folder_pins->second.keys.begin(), folder_pins->second.keys.end());
    // Again size plus one-way containment proves equality. Apps a and b with a bound folder f
    // require three pins: {a, b} fails on the size and {a, b, x} on x. A folder key that is not
    // text cannot enter the set of required names, so its flag fails the page directly.
    bool exact = fixed->size() == required.size() &&
                 (folder_pins == folder_pins_by_page.end() || !folder_pins->second.unmatched);
    for (const auto& [key, cell] : *fixed) exact = exact && required.contains(key);
    if (!exact) throw ApplyBridgeError(WITNESS_TARGET_PINS_MESSAGE);
    // The pin keeps the address of the cell inside `modern`, so the loop has to bind by reference;
    // with a copy, the pointer would outlive what it points to.
    for (const auto& [key, cell] : *fixed) after_locations.set(key, TargetPin{draft_ids[page], &cell});
  }
  // This needs the pins of all draft pages at once, so it cannot move into the loop above.
  validate_structural_folder_target_occupancy(native_geometry, baseline, expected, draft_ids, grid->rows, grid->columns,
                                              source_folder_bindings, folder_locations, after_locations, after,
                                              operations);

  // Every app whose logical page or cell changed is listed, and no other.
  TextSet actual_changed_apps;
  for (const auto& [app, page] : after_page_by_app) {
    const auto baseline_page = before_page_by_app.find(app);
    // With no baseline page there is no source pin to compare, so arrivals from the Dock or a
    // folder count as changed whatever their cell.
    if (baseline_page == before_page_by_app.end()) {
      actual_changed_apps.insert(app);
      continue;
    }
    const TargetPin* target = after_locations.find(app);
    const PinLocation* source = before_locations.find(app);
    if (target == nullptr || source == nullptr) throw std::invalid_argument("a direct app has no pin");
    // Pages are compared by identifier, not by index. If pages [P, Q] become [Q, P], an app that
    // stays on Q at cell 5 goes from index 1 to index 0, yet both sides name Q and the app is
    // unchanged.
    if (target->page_id != baseline_ids[baseline_page->second] ||
        !common::plain_equal(*target->cell, plist::Value::integer(source->cell))) {
      actual_changed_apps.insert(app);
    }
  }
  if (actual_changed_apps != changed_set) throw ApplyBridgeError(WITNESS_PIN_DELTAS_MESSAGE);

  // A widget that moves needs its grant.
  bool widget_moved = false;
  for (const auto& widget : before.widgets) {
    const TargetPin* target = after_locations.find(widget.identity);
    const PinLocation* source = before_locations.find(widget.identity);
    if (source == nullptr) throw std::invalid_argument("a widget has no pin");
    // The tests run left to right, so a missing target counts as a move and is never dereferenced.
    // A missing source, in contrast, ends the call above, even when an earlier widget has already
    // been found to move.
    widget_moved = widget_moved || target == nullptr ||
                   target->page_id != baseline_ids[static_cast<size_t>(widget.value.page)] ||
                   !common::plain_equal(*target->cell, plist::Value::integer(source->cell));
  }
  // The grant is required when a widget moves, but declaring it while none moves is not refused
  // here. The app tags below are stricter and must match exactly.
  if (widget_moved && !operations.contains(WIDGET_PLACEMENT_GRANT))
    throw ApplyBridgeError(WITNESS_WIDGET_GRANT_MESSAGE);

  // The app operation tags are exactly those the changes need.
  NameSet required_app_operations;
  // A single changed app is enough, whether it arrived, switched pages or only took another cell.
  if (!actual_changed_apps.empty()) required_app_operations.insert("appPlacement");
  const auto baseline_page_orders = page_orders(baseline, baseline_ids);
  const auto draft_page_orders = page_orders(expected, draft_ids);
  for (const auto& [page_id, order] : baseline_page_orders) {
    const auto draft_order = draft_page_orders.find(page_id);
    // A baseline page missing from the draft has no order left to keep and is skipped. Apps that
    // leave or join a page do not call for this tag by themselves; only a swap among those that
    // stay does.
    if (draft_order != draft_page_orders.end() && !same_shared_order(order, draft_order->second)) {
      required_app_operations.insert("withinPageAppOrder");
    }
  }
  for (const auto& [app, page] : after_page_by_app) {
    const auto baseline_page = before_page_by_app.find(app);
    // Arrivals have no baseline page and so never count as a move between pages. An app going from
    // page P to page Q needs this tag and "appPlacement" too, because its page identifier differs
    // in the comparison of pins above.
    if (baseline_page != before_page_by_app.end() && baseline_ids[baseline_page->second] != draft_ids[page]) {
      required_app_operations.insert("crossPageAppMove");
    }
  }
  NameSet declared_app_operations;
  for (const std::string& operation : operations) {
    // Operations outside the default set are left out of the comparison, so declaring one of them
    // neither satisfies nor breaks the rule that follows.
    if (DEFAULT_LAYOUT_OPERATIONS.contains(operation)) declared_app_operations.insert(operation);
  }
  // Sets are compared whole, so a tag declared without need is refused just like a missing one. If
  // nothing changed for the apps, no default operation may be declared.
  if (declared_app_operations != required_app_operations) throw ApplyBridgeError(WITNESS_APP_OPERATIONS_MESSAGE);
  // This is a reference to the caller's own argument, so it is valid only as long as that object
  // lives.
  return modern;
}

}  // namespace tessaloom::gridcommit::detail
