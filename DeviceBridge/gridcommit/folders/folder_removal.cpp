/*
 * Checks that a proposed Home layout differs from the baseline just by dissolving one two-app
 * folder into direct apps on the same page. The check object takes the layouts, profile, metrics
 * and inventory by reference, and its run method works through a fixed chain of steps that ends at
 * the first refusal, thrown as an exception. Early steps parse the profile and store page, folder
 * and child details in members; later steps read those members without testing them again, so the
 * order of steps matters. The affected page is compared piece by piece, the other pages whole, and
 * the pins last against the modern state.
 */
#include "DeviceBridge/gridcommit/folders/folder_removal.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/common/python_strip.h"
#include "DeviceBridge/gridcommit/authored/page_bindings.h"
#include "DeviceBridge/gridcommit/authored/source_control_pins.h"
#include "DeviceBridge/gridcommit/folders/folder_removal_grid.h"
#include "DeviceBridge/gridcommit/state/identity_map.h"
#include "DeviceBridge/gridcommit/state/inventory_checks.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/state/structural_identities.h"
#include "DeviceBridge/gridcommit/state/structural_projection.h"

namespace tessaloom::gridcommit::detail {

namespace {

using common::exact_array;
using common::exact_dictionary;
using common::exact_integer;
using common::exact_string;
using plist::Array;
using plist::Dictionary;
using plist::Value;

// Never returns, so code after a failed test can dereference what the test covered.
[[noreturn]] void refuse(const char* message) { throw ApplyBridgeError(message); }

// The key check runs first, so the lookup of "operations" finds a value. The same guarantee lets
// later steps dereference their field lookups directly.
bool has_removal_schema(const Value& profile) {
  const Dictionary* fields = exact_dictionary(profile);
  return fields != nullptr && has_exact_keys(*fields, FOLDER_REMOVAL_APPLY_KEYS) &&
         is_text_list(fields->find("operations"), {"appPlacement", "folderCreationOrRemoval", "folderMembership"});
}

// The direct apps of one side of the affected page, in page order, and its padding count.
struct AffectedPageApps {
  // Values point into the page array that was read, so that array must outlive this result.
  IdentityMap<const Value*> apps;
  size_t padding = 0;
};

// Surviving folders of the affected baseline page by raw index.
using SurvivingFolders = std::map<size_t, const Value*>;

// Splits the affected page `page` into its direct apps and its false padding, skipping the
// entry at `omit_folder_index` and every surviving folder still at its raw index.
AffectedPageApps affected_page_apps_and_padding(const Array& page, const SurvivingFolders& surviving,
                                                std::string_view label,
                                                std::optional<size_t> omit_folder_index = std::nullopt) {
  AffectedPageApps result;
  for (size_t raw = 0; raw < page.size(); ++raw) {
    const Value& entry = page[raw];
    // An empty optional equals no index, so a call without the argument omits nothing.
    if (raw == omit_folder_index) continue;
    // A folder is skipped only when both its index and its record match. One that moved or changed
    // falls through to the app reading below.
    if (const auto folder = surviving.find(raw); folder != surviving.end() && typed_equal(entry, *folder->second))
      continue;
    std::optional<std::string> identifier = structural_app_identifier(entry);
    if (!identifier) {
      // An entry without an app identifier may only be false itself, which counts as padding.
      if (!common::is_false_itself(entry)) refuse(FOLDER_REMOVAL_UNSUPPORTED_ENTRY_MESSAGE);
      ++result.padding;
      continue;
    }
    // Adding fails on a repeated identifier, so each app in the result stands once. The size
    // comparisons in compare_affected_pages depend on that.
    if (!result.apps.add(std::move(*identifier), &entry))
      throw ApplyBridgeError("The " + std::string(label) + " page" + DUPLICATE_DIRECT_APP_SUFFIX);
  }
  return result;
}

// The checks of one call, in the order they run; the first refusal ends the call.
class FolderRemovalCheck {
 public:
  FolderRemovalCheck(const Value& baseline, const Value& expected, const Value& modern, const Value& profile,
                     const Dictionary& metrics, const Value& inventory)
      : baseline_(baseline),
        expected_(expected),
        modern_(modern),
        profile_(profile),
        metrics_(metrics),
        inventory_(inventory) {}

  void run() {
    if (!has_removal_schema(profile_)) refuse(FOLDER_REMOVAL_SCHEMA_MESSAGE);
    fields_ = exact_dictionary(profile_);
    // Equal page counts let later steps index both states with the same positions.
    if (!same_dock_and_page_count(baseline_, expected_)) refuse(FOLDER_REMOVAL_TOPOLOGY_MESSAGE);
    const PageBindings bound = unchanged_page_bindings(*fields_, baseline_, expected_, /*distinct_uuids=*/true);
    page_ids_ = bound.page_ids;
    bindings_ = bound.bindings;
    // Needs the page IDs bound just above, and supplies the page, raw index and name that
    // select_source_folder uses.
    read_targets();
    require_folder_removal_grid(metrics_, baseline_);
    select_source_folder();
    require_children();
    require_unique_source();
    collect_surviving_folders();
    compare_affected_pages();
    validate_structural_projection(baseline_, expected_, *fields_->find("baselinePageIDs"),
                                   *fields_->find("baselinePageIDs"), *fields_->find("operations"));
    require_unrelated_pages();
    require_pins();
  }

 private:
  // List 0 is the Dock, so page position 0 is list 1. The position must be a page of the state,
  // since nothing is checked here.
  const Array& home_page(const Value& state, size_t position) const {
    return *exact_array((*exact_array(state))[position + 1]);
  }

  void read_targets() {
    const std::string* home_page_id = exact_string(*fields_->find("homePageID"));
    if (home_page_id == nullptr) refuse(FOLDER_REMOVAL_TARGETS_MESSAGE);
    std::optional<size_t> home;
    // The position of the ID in the profile's list is also the position of the Home page.
    for (size_t position = 0; position < page_ids_->size(); ++position) {
      if (is_text(&(*page_ids_)[position], *home_page_id)) home = position;
    }
    if (!home) refuse(FOLDER_REMOVAL_TARGETS_MESSAGE);
    home_index_ = *home;
    home_page_id_ = home_page_id;

    // Any integer that is not negative passes here, however large; one past the page is
    // refused when the path is read.
    raw_index_ = non_negative_integer(fields_->find("sourceFolderRawIndex"));
    if (!raw_index_) refuse(FOLDER_REMOVAL_TARGETS_MESSAGE);

    const std::string* name = exact_string(*fields_->find("folderDisplayName"));
    // Stripping serves only the blank test, so a name of spaces is refused. The name is kept
    // unstripped for matching the folder.
    if (name == nullptr || common::python_strip(*name).empty()) refuse(FOLDER_REMOVAL_TARGETS_MESSAGE);
    folder_name_ = name;

    const Array* children = exact_array(*fields_->find("childBundleIdentifiers"));
    if (children == nullptr || children->size() != 2) refuse(FOLDER_REMOVAL_TARGETS_MESSAGE);
    for (const Value& child : *children) {
      if (!valid_inventory_bundle_identifier(child)) refuse(FOLDER_REMOVAL_TARGETS_MESSAGE);
    }
    child_ids_ = {exact_string((*children)[0]), exact_string((*children)[1])};
    if (*child_ids_[0] == *child_ids_[1]) refuse(FOLDER_REMOVAL_TARGETS_MESSAGE);

    const Dictionary* pins = exact_dictionary(*fields_->find("childTargetPins"));
    // With the two identifiers already known to differ, a size of two and both keys present leave
    // no room for an extra pin.
    if (pins == nullptr || pins->size() != 2 || !pins->contains(*child_ids_[0]) || !pins->contains(*child_ids_[1]))
      refuse(FOLDER_REMOVAL_TARGETS_MESSAGE);
    for (size_t child = 0; child < 2; ++child) {
      const std::optional<int64_t> cell = exact_integer(*pins->find(*child_ids_[child]));
      if (!cell || *cell < 0 || *cell >= REVIEWED_GRID_CELLS) refuse(FOLDER_REMOVAL_TARGETS_MESSAGE);
      child_cells_[child] = *cell;
    }
    // Two apps cannot share one cell of the page.
    if (child_cells_[0] == child_cells_[1]) refuse(FOLDER_REMOVAL_TARGETS_MESSAGE);
  }

  void select_source_folder() {
    const Array& page = home_page(baseline_, home_index_);
    // The bound is tested on the 64-bit value before the cast, so a huge index cannot wrap into
    // range. A page of 5 entries accepts 0 to 4.
    if (!raw_index_ || *raw_index_ >= page.size()) refuse(FOLDER_REMOVAL_SOURCE_PATH_MESSAGE);
    source_index_ = static_cast<size_t>(*raw_index_);
    source_ = &page[source_index_];

    const Array* children = minimal_folder_page(*source_, *folder_name_);
    if (children == nullptr || children->size() != 2) refuse(FOLDER_REMOVAL_SOURCE_FOLDER_MESSAGE);
    children_ = {&(*children)[0], &(*children)[1]};
  }

  void require_children() const {
    for (size_t child = 0; child < 2; ++child) {
      // Order counts: a profile listing A, B refuses a folder holding B, A. A child without an
      // identifier is an empty optional and never matches.
      if (structural_app_identifier(*children_[child]) != *child_ids_[child])
        refuse(FOLDER_REMOVAL_CHILD_ORDER_MESSAGE);
    }
    const InventoryMap installed = inventory_by_identifier(inventory_);
    for (size_t child = 0; child < 2; ++child) {
      const std::string& identifier = *child_ids_[child];
      const std::string* version = complete_app_version(*children_[child], identifier);
      if (version == nullptr) refuse(FOLDER_REMOVAL_CHILD_RECORD_MESSAGE);
      // The version comes from the child's own record, so an app installed at another version is
      // refused.
      if (!installed_at_version(installed, identifier, *version)) refuse(FOLDER_REMOVAL_CHILD_INVENTORY_MESSAGE);
    }
  }

  // Counts folders equal to the source over all Home pages, the source included, so the only
  // passing count is one. An identical folder on another page gives two and is refused.
  void require_unique_source() const {
    const Array& lists = *exact_array(baseline_);
    size_t matches = 0;
    bool selected_matches = false;
    // Adding one to the position leaves out the Dock and avoids underflow on an empty list.
    for (size_t position = 0; position + 1 < lists.size(); ++position) {
      const Array& page = home_page(baseline_, position);
      for (size_t raw = 0; raw < page.size(); ++raw) {
        if (!is_folder_record(page[raw]) || !typed_equal(page[raw], *source_)) continue;
        ++matches;
        if (position == home_index_ && raw == source_index_) selected_matches = true;
      }
    }
    if (matches != 1 || !selected_matches) refuse(FOLDER_REMOVAL_SOURCE_AMBIGUOUS_MESSAGE);
  }

  // Indexes are not shifted for the removed entry. With the source at 2 and another folder at 5,
  // the expected page must still hold that folder at 5, not 4.
  void collect_surviving_folders() {
    const Array& before = home_page(baseline_, home_index_);
    const Array& after = home_page(expected_, home_index_);
    for (size_t raw = 0; raw < before.size(); ++raw) {
      if (raw != source_index_ && is_folder_record(before[raw])) surviving_.emplace(raw, &before[raw]);
    }
    for (const auto& [raw, folder] : surviving_) {
      if (raw >= after.size() || !typed_equal(after[raw], *folder)) refuse(FOLDER_REMOVAL_SURVIVING_FOLDER_MESSAGE);
    }
  }

  // Membership is settled before records are compared, because the lookups in the last two loops
  // are dereferenced without a test. For baseline apps A, B and children C, D, an expected order
  // of A, C, B, D passes: four members match, and without the children A, B remains.
  void compare_affected_pages() const {
    const AffectedPageApps before =
        affected_page_apps_and_padding(home_page(baseline_, home_index_), surviving_, "baseline", source_index_);
    const AffectedPageApps after =
        affected_page_apps_and_padding(home_page(expected_, home_index_), surviving_, "expected");
    // Only the number of padding entries must agree; their positions may differ.
    if (before.padding != after.padding) refuse(FOLDER_REMOVAL_PADDING_MESSAGE);

    const auto is_child = [this](std::string_view identifier) {
      return identifier == *child_ids_[0] || identifier == *child_ids_[1];
    };
    // A child that is already direct in the baseline merges here. With apps A, C and children C, D
    // the set has three members, but then just A survives against two baseline apps, and the order
    // check refuses.
    std::set<std::string_view> joined{*child_ids_[0], *child_ids_[1]};
    for (const auto& entry : before.apps) joined.insert(entry.identity);
    // Neither side has repeats, so equal size plus containment proves equal sets.
    bool same_members = joined.size() == after.apps.size();
    for (const auto& entry : after.apps) same_members = same_members && joined.contains(entry.identity);
    if (!same_members) refuse(FOLDER_REMOVAL_MEMBERSHIP_MESSAGE);

    std::vector<std::string_view> survivors;
    for (const auto& entry : after.apps) {
      if (!is_child(entry.identity)) survivors.push_back(entry.identity);
    }
    bool same_order = survivors.size() == before.apps.size();
    for (size_t index = 0; same_order && index < survivors.size(); ++index)
      same_order = survivors[index] == before.apps.entries()[index].identity;
    if (!same_order) refuse(FOLDER_REMOVAL_ORDER_MESSAGE);

    for (const auto& entry : before.apps) {
      if (!typed_equal(**after.apps.find(entry.identity), *entry.value)) refuse(FOLDER_REMOVAL_SURVIVING_APP_MESSAGE);
    }
    // The child must keep the exact record it had inside the source folder.
    for (size_t child = 0; child < 2; ++child) {
      if (!typed_equal(**after.apps.find(*child_ids_[child]), *children_[child]))
        refuse(FOLDER_REMOVAL_CHILD_CHANGED_MESSAGE);
    }
  }

  void require_unrelated_pages() const {
    const Array& before = *exact_array(baseline_);
    const Array& after = *exact_array(expected_);
    for (size_t position = 0; position + 1 < before.size(); ++position) {
      // The affected page is left out because compare_affected_pages has already judged it.
      if (position != home_index_ && !typed_equal(before[position + 1], after[position + 1]))
        refuse(FOLDER_REMOVAL_UNRELATED_PAGE_MESSAGE);
    }
  }

  void require_pins() const {
    SourcePins pins = normalized_source_control_pins(baseline_, *page_ids_, REVIEWED_GRID_ROWS, REVIEWED_GRID_COLUMNS);
    // Baseline pins are the starting point; the two children are then set to their profile cells
    // on the source page, replacing any pin already held under their identifiers.
    for (size_t child = 0; child < 2; ++child)
      pins.insert_or_assign(*child_ids_[child], SourcePin{*home_page_id_, child_cells_[child]});

    if (!pins_match_direct_home_apps(pins, expected_)) refuse(FOLDER_REMOVAL_PIN_COVERAGE_MESSAGE);

    const Array& page_uuids = require_bound_host_modern_pages(modern_, expected_, *bindings_, *page_ids_);
    if (!modern_metadata_pins_exactly(modern_, expected_, *page_ids_, page_uuids, pins, REVIEWED_GRID_ROWS,
                                      REVIEWED_GRID_COLUMNS))
      refuse(FOLDER_REMOVAL_FIXED_LOCATIONS_MESSAGE);
  }

  // References to the caller's arguments, which must outlive this object.
  const Value& baseline_;
  const Value& expected_;
  const Value& modern_;
  const Value& profile_;
  const Dictionary& metrics_;
  const Value& inventory_;

  // The pointers below own nothing and stay null until run fills them.
  const Dictionary* fields_ = nullptr;
  const Array* page_ids_ = nullptr;
  const Dictionary* bindings_ = nullptr;
  size_t home_index_ = 0;
  const std::string* home_page_id_ = nullptr;
  std::optional<uint64_t> raw_index_;
  const std::string* folder_name_ = nullptr;
  // This array, the cells and the child records share one index: slot 0 is the first child in
  // each.
  std::array<const std::string*, 2> child_ids_{};
  std::array<int64_t, 2> child_cells_{};
  size_t source_index_ = 0;
  const Value* source_ = nullptr;
  std::array<const Value*, 2> children_{};
  // Keyed by baseline raw index, and used to skip folders on both sides of the comparison.
  SurvivingFolders surviving_;
};

}  // namespace

// Each call builds a fresh check, so no parsed state carries over to the next.
void validate_folder_removal_apply_candidate(const Value& baseline, const Value& expected, const Value& modern,
                                             const Value& profile, const Dictionary& metrics, const Value& inventory) {
  FolderRemovalCheck(baseline, expected, modern, profile, metrics, inventory).run();
}

}  // namespace tessaloom::gridcommit::detail
