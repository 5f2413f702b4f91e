/*
 * Binds each folder on the baseline's Home pages to one anchor of the witness and returns the page
 * identifier and cell for each local folder identity. The baseline is walked first, collecting the
 * app and widget keys and an observation of each folder. The witness's app and widget pins are
 * then checked against the baseline without those folders, and mark the occupied cells. Only then
 * are the anchors read, each matched to a folder by page and record and placed on a free cell. The
 * name check comes last, since it needs the child observations of all anchors.
 */
#include "DeviceBridge/gridcommit/targets/native_folder_anchors.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/common/typed_hash.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/bounded_identity.h"
#include "DeviceBridge/gridcommit/state/folder_children.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/state/structural_identities.h"
#include "DeviceBridge/gridcommit/targets/native_fixed_locations.h"
#include "DeviceBridge/gridcommit/targets/native_geometry_records.h"
#include "DeviceBridge/gridcommit/targets/widget_records.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::gridcommit::detail {

namespace {

const NameSet ANCHOR_KEYS = {"localFolderID", "pageID", "cellIndex", "rawRecord"};
constexpr std::string_view OBSERVED_CHILDREN_KEY = "observedChildAppIDs";

// Accepting a string_view lets lookups run without building a string. It works together with the
// transparent `std::equal_to<>`, and the standard gives equal text the same hash in both types.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// One folder of the baseline's Home pages, in page and slot order.
struct Observation {
  size_t page = 0;  // among the Home pages, from 0
  // Borrowed from the baseline, like the name and children below, so an observation must not
  // outlive it.
  const plist::Value* record = nullptr;
  const std::string* name = nullptr;
  const plist::Value* children = nullptr;  // "iconLists"
  NameSet child_app_ids;
};

// Every app and widget key of the baseline, each met once.
class AppWidgetIds {
 public:
  void add(const std::string& identifier) {
    // One set serves Dock apps, page apps, widgets and folder children, so an app that stands on a
    // page and also inside a folder is refused.
    if (!ids_.insert(identifier).second) throw ApplyBridgeError(NATIVE_DUPLICATE_KEY_MESSAGE);
  }
  bool contains(std::string_view identifier) const { return ids_.find(identifier) != ids_.end(); }

 private:
  TextSet ids_;
};

// The folder observation of a Home page item that is a folder record. Its child apps enter
// `keys`.
Observation observe_folder(const plist::Value& item, size_t page, AppWidgetIds& keys) {
  const plist::Dictionary& record = *item.asDictionary();
  const plist::Value* name = record.find("displayName");
  const plist::Value* children = record.find("iconLists");
  const plist::Array* child_pages = children ? children->asArray() : nullptr;
  // The null tests come first, and the loop below stops at once when they fail, so the child list
  // is read only when it exists.
  bool malformed = name == nullptr || !name->isString() || child_pages == nullptr;
  for (size_t n = 0; !malformed && n < child_pages->size(); ++n) malformed = !(*child_pages)[n].isArray();
  if (malformed) throw ApplyBridgeError(NATIVE_FOLDER_MALFORMED_MESSAGE);
  Observation observation{page, &item, name->asString(), children, {}};
  for (const auto& child : folder_child_apps(item, "baseline")) {
    keys.add(child.identity);
    observation.child_app_ids.insert(child.identity);
  }
  return observation;
}

// A page item that is neither false nor a folder: a direct app or a widget of a known size.
void observe_item(const plist::Value& item, AppWidgetIds& keys) {
  if (std::optional<std::string> identity = structural_app_identifier(item)) {
    keys.add(*identity);
    return;
  }
  if (!known_widget_footprint(item)) throw ApplyBridgeError(NATIVE_UNKNOWN_WIDGET_MESSAGE);
  const plist::Value* display = item.asDictionary()->find("displayIdentifier");
  const std::string* identity = display ? display->asString() : nullptr;
  // A missing, non-text or empty identity gets its own message; one that is present but fails the
  // bounded test gets the next.
  if (identity == nullptr || identity->empty()) throw ApplyBridgeError(NATIVE_AMBIGUOUS_SMALL_WIDGET_MESSAGE);
  if (!is_bounded_identity(identity)) throw ApplyBridgeError(NATIVE_AMBIGUOUS_WIDGET_MESSAGE);
  keys.add(*identity);
}

// Refuses two folders whose child pages are equal type for type, wherever they stand.
// Grouped by hash first, so that only folders of one group are compared.
void require_distinct_children(const std::vector<Observation>& folders) {
  std::unordered_map<size_t, std::vector<size_t>> groups;
  for (size_t index = 0; index < folders.size(); ++index) {
    std::vector<size_t>& group = groups[common::typed_hash(*folders[index].children)];
    // An equal hash is only a hint, as different values can share one; the typed comparison
    // decides.
    for (size_t earlier : group) {
      if (common::typed_equal(*folders[earlier].children, *folders[index].children)) {
        throw ApplyBridgeError(NATIVE_FOLDERS_AMBIGUOUS_MESSAGE);
      }
    }
    group.push_back(index);
  }
}

// The baseline with its Home-page folders left out: the Dock as it is, padding kept.
plist::Value without_home_folders(const plist::Array& lists) {
  // One output list is built per input list, even when a page held only folders, so that page
  // numbers still match those of the baseline.
  plist::Array out;
  out.reserve(lists.size());
  out.push_back(lists[0]);
  for (size_t position = 1; position < lists.size(); ++position) {
    plist::Array page;
    for (const plist::Value& item : *lists[position].asArray()) {
      if (!is_folder_record(item)) page.push_back(item);
    }
    out.emplace_back(std::move(page));
  }
  return plist::Value(std::move(out));
}

// The cells of one Home page that something covers.
using PageOccupancy = std::vector<bool>;

// The child identities of an anchor's "observedChildAppIDs": a non-empty list of distinct
// bounded identities.
NameSet observed_children(const plist::Value& value) {
  const plist::Array* list = value.asArray();
  if (list == nullptr || list->empty()) throw ApplyBridgeError(NATIVE_CHILD_OBSERVATION_INVALID_MESSAGE);
  NameSet observed;
  for (const plist::Value& element : *list) {
    const std::string* identity = element.asString();
    // The insert both collects the identity and detects a repeat, so a list naming the same app
    // twice is refused instead of shrinking to one entry.
    if (!is_bounded_identity(identity) || !observed.insert(*identity).second) {
      throw ApplyBridgeError(NATIVE_CHILD_OBSERVATION_INVALID_MESSAGE);
    }
  }
  return observed;
}

// Folders whose names are equal after NFC must all carry child observations, and those
// must differ. Grouped by the normalised name, so that only one group's folders meet.
void require_told_apart(const std::vector<Observation>& folders, const std::vector<std::optional<NameSet>>& observed) {
  std::unordered_map<std::string, std::vector<size_t>> by_name;
  for (size_t index = 0; index < folders.size(); ++index) by_name[text::nfc(*folders[index].name)].push_back(index);
  for (const auto& [name, group] : by_name) {
    if (group.size() < 2) continue;
    std::set<NameSet> distinct;
    for (size_t index : group) {
      // Either failure ends the check: a folder without an observation, or one whose set is
      // already present. Two folders named alike with children {a} and {b} pass; leaving out one
      // of the two lists does not.
      if (!observed[index] || !distinct.insert(*observed[index]).second) {
        throw ApplyBridgeError(NATIVE_SAME_NAME_MESSAGE);
      }
    }
  }
}

}  // namespace

FolderAnchorBindings validate_native_folder_anchors(const plist::Value& native_geometry, const plist::Value& baseline,
                                                    const plist::Value& baseline_page_ids, const plist::Value& rows,
                                                    const plist::Value& columns) {
  const plist::Dictionary* witness = native_geometry.asDictionary();
  if (witness == nullptr) throw ApplyBridgeError(NATIVE_WITNESS_SHAPE_MESSAGE);
  // The tree must be accepted before its lists are dereferenced; the code below takes the Dock at
  // index 0 and an array at each position for granted.
  if (!valid_state(baseline)) throw ApplyBridgeError(NATIVE_BASELINE_TREE_MESSAGE);
  const std::optional<NativeGrid> grid = native_grid(&rows, &columns);
  if (!grid) throw ApplyBridgeError(NATIVE_ANCHOR_GRID_MESSAGE);
  const plist::Array& lists = *baseline.asArray();
  // The first list is the Dock, so five lists call for four page identifiers.
  const plist::Array& baseline_ids =
      *structural_page_ids(baseline_page_ids, static_cast<int64_t>(lists.size()) - 1, "baseline").asArray();
  static const plist::Array no_anchors;
  const plist::Value* anchors_value = witness->find("folderAnchors");
  // An absent list acts as an empty one, which passes only for a baseline without Home folders; a
  // value of another kind gives null and is refused.
  const plist::Array* anchors = anchors_value ? anchors_value->asArray() : &no_anchors;
  if (anchors == nullptr) throw ApplyBridgeError(NATIVE_ANCHOR_LIST_MESSAGE);

  // The baseline's keys and folders.
  AppWidgetIds keys;
  for (const plist::Value& item : *lists[0].asArray()) {
    if (is_folder_record(item)) throw ApplyBridgeError(NATIVE_DOCK_FOLDER_MESSAGE);
    if (std::optional<std::string> identity = structural_app_identifier(item)) {
      keys.add(*identity);
    } else if (!common::is_false_itself(item)) {
      throw ApplyBridgeError(NATIVE_ORDINARY_PAGES_MESSAGE);
    }
  }
  std::vector<Observation> folders;
  for (size_t position = 1; position < lists.size(); ++position) {
    for (const plist::Value& item : *lists[position].asArray()) {
      if (common::is_false_itself(item)) continue;
      if (is_folder_record(item)) {
        // Page numbers leave out the Dock: list 1 is Home page 0.
        folders.push_back(observe_folder(item, position - 1, keys));
      } else {
        observe_item(item, keys);
      }
    }
  }
  require_distinct_children(folders);
  // With equal counts and no folder matched twice, accepting every anchor below also proves that
  // no folder is left over, so `matched` needs no final scan.
  if (anchors->size() != folders.size()) throw ApplyBridgeError(NATIVE_ANCHOR_COUNT_MESSAGE);

  // The cells the witness's app and widget pins cover.
  const plist::Value flat = without_home_folders(lists);
  // Folders are removed first because the pin check demands exactly the direct apps and widgets of
  // a page; a folder's own cell comes from its anchor.
  const NativeGeometryRecords records = native_geometry_records(flat, "baseline");
  const PinLocations locations = validate_native_fixed_locations(witness->find("fixedLocations"), records, *grid);
  const auto cell_count = static_cast<size_t>(grid->rows * grid->columns);
  std::vector<PageOccupancy> occupied(baseline_ids.size(), PageOccupancy(cell_count, false));
  for (const auto& location : locations) {
    const NativeWidget* widget = records.widgets.find(location.identity);
    const Footprint footprint = widget ? widget->footprint : Footprint{1, 1};
    if (widget != nullptr && !grid->holds_widgets()) throw ApplyBridgeError(NATIVE_WIDGET_GRID_MESSAGE);
    // No edge test is needed here, because the pin check has already refused footprints that cross
    // the page.
    const int64_t row = location.value.cell / grid->columns;
    const int64_t column = location.value.cell % grid->columns;
    for (int64_t r = row; r < row + footprint.height; ++r) {
      for (int64_t c = column; c < column + footprint.width; ++c) {
        occupied[static_cast<size_t>(location.value.page)][static_cast<size_t>(r * grid->columns + c)] = true;
      }
    }
  }

  // Each anchor binds one baseline folder, found by its page and the hash of its record.
  std::unordered_map<std::string_view, size_t> page_positions;
  for (size_t page = 0; page < baseline_ids.size(); ++page)
    page_positions.emplace(*baseline_ids[page].asString(), page);
  // A multimap, since two different records may hash alike.
  std::unordered_multimap<size_t, size_t> folders_by_hash;
  for (size_t index = 0; index < folders.size(); ++index) {
    folders_by_hash.emplace(common::typed_hash(*folders[index].record), index);
  }
  TextSet local_ids;
  std::vector<bool> matched(folders.size(), false);
  std::vector<std::optional<NameSet>> observed(folders.size());
  FolderAnchorBindings bindings;
  for (const plist::Value& anchor_value : *anchors) {
    const plist::Dictionary* anchor = anchor_value.asDictionary();
    // The exact key test guarantees the four required fields, which are dereferenced below without
    // a null test.
    if (anchor == nullptr || !has_exact_keys(*anchor, ANCHOR_KEYS, OBSERVED_CHILDREN_KEY)) {
      throw ApplyBridgeError(NATIVE_ANCHOR_SCHEMA_MESSAGE);
    }
    const std::string* local_id = anchor->find("localFolderID")->asString();
    if (!is_bounded_identity(local_id)) throw ApplyBridgeError(NATIVE_ANCHOR_IDENTITY_INVALID_MESSAGE);
    // A local identity must differ from those of earlier anchors and from every baseline app and
    // widget key, including those in the Dock and inside folders.
    if (local_ids.find(*local_id) != local_ids.end() || keys.contains(*local_id)) {
      throw ApplyBridgeError(NATIVE_ANCHOR_IDENTITY_AMBIGUOUS_MESSAGE);
    }
    local_ids.insert(*local_id);

    const std::string* page_id = anchor->find("pageID")->asString();
    const auto page = page_id ? page_positions.find(*page_id) : page_positions.end();
    if (page == page_positions.end()) throw ApplyBridgeError(NATIVE_ANCHOR_PAGE_MESSAGE);
    const std::optional<int64_t> cell = common::exact_integer(*anchor->find("cellIndex"));
    if (!cell || *cell < 0 || *cell >= static_cast<int64_t>(cell_count)) {
      throw ApplyBridgeError(NATIVE_ANCHOR_CELL_MESSAGE);
    }
    const plist::Value decoded = decode(*anchor->find("rawRecord"), NATIVE_ANCHOR_RECORD_LABEL);
    if (!is_folder_record(decoded)) throw ApplyBridgeError(NATIVE_ANCHOR_RECORD_MESSAGE);

    std::optional<size_t> match;
    size_t match_count = 0;
    const auto [first, last] = folders_by_hash.equal_range(common::typed_hash(decoded));
    for (auto candidate = first; candidate != last; ++candidate) {
      const Observation& folder = folders[candidate->second];
      // The hash narrows the candidates; page and typed equality confirm them, so a right record
      // with the wrong page finds nothing.
      if (folder.page == page->second && common::typed_equal(*folder.record, decoded)) {
        ++match_count;
        match = candidate->second;
      }
    }
    // The count is tested first, so `match` is read only when it holds a value. A second anchor
    // for the same folder fails on `matched`.
    if (match_count != 1 || matched[*match]) throw ApplyBridgeError(NATIVE_ANCHOR_UNBOUND_MESSAGE);
    matched[*match] = true;

    if (const plist::Value* listed = anchor->find(OBSERVED_CHILDREN_KEY)) {
      NameSet children = observed_children(*listed);
      // The observation must be complete: for a folder holding a and b, an anchor that lists only
      // a is refused.
      if (children != folders[*match].child_app_ids) throw ApplyBridgeError(NATIVE_CHILD_OBSERVATION_MISMATCH_MESSAGE);
      observed[*match] = std::move(children);
    }

    // This is a proxy into the page's occupancy, so assigning true to it marks the cell for later
    // anchors. A folder takes one cell whatever the grid.
    std::vector<bool>::reference taken = occupied[page->second][static_cast<size_t>(*cell)];
    if (taken) throw ApplyBridgeError(NATIVE_FOLDER_OVERLAP_MESSAGE);
    taken = true;
    bindings.add(*local_id, FolderAnchorBinding{*page_id, *cell});
  }

  require_told_apart(folders, observed);
  return bindings;
}

}  // namespace tessaloom::gridcommit::detail
