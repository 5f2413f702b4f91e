#include "DeviceBridge/gridcommit/folders/folder_removal_general.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/common/plain_equal.h"
#include "DeviceBridge/common/python_strip.h"
#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/authored/page_bindings.h"
#include "DeviceBridge/gridcommit/entry/modern_payload.h"
#include "DeviceBridge/gridcommit/folders/folder_removal_grid.h"
#include "DeviceBridge/gridcommit/state/folder_children.h"
#include "DeviceBridge/gridcommit/state/inventory_checks.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/state/structural_folders.h"
#include "DeviceBridge/gridcommit/state/structural_identities.h"
#include "DeviceBridge/gridcommit/state/structural_projection.h"
#include "DeviceBridge/gridcommit/state/structural_snapshot.h"

namespace tessaloom::gridcommit::detail {

namespace {

const NameSet ALLOWED_OPERATIONS = {"appPlacement", "withinPageAppOrder", "crossPageAppMove", "folderCreationOrRemoval",
                                    "folderMembership"};
const NameSet REQUIRED_OPERATIONS = {"folderCreationOrRemoval", "folderMembership"};
const NameSet BINDING_KEYS = {"homePageID", "sourceFolderRawIndex", "folderDisplayName", "childBundleIdentifiers"};
const NameSet PIN_KEYS = {"appID", "pageID", "cellIndex"};

constexpr int64_t DEFAULT_FOLDER_SIDE = 3;
constexpr int64_t MAX_FOLDER_CAPACITY = 81;

[[noreturn]] void refuse(const char* message) { throw ApplyBridgeError(message); }

const plist::Array& home_lists(const plist::Value& state) { return *state.asArray(); }

const plist::Array& list_at(const plist::Array& lists, size_t index) { return *lists[index].asArray(); }

// ---- Where folders and apps stand on one state -------------------------------------------

// A Home position: the page position (0 is the first Home page) and the raw index on it.
struct HomePath {
  size_t page = 0;
  uint64_t raw = 0;
  auto operator<=>(const HomePath&) const = default;
};

// A folder record of a Home page, where it stands.
struct HomeFolder {
  HomePath path;
  const plist::Value* record = nullptr;
};

using HomeFolders = std::vector<HomeFolder>;

// The folder records of the Home pages, page by page and in raw order; the Dock's are
// never among them.
HomeFolders folders_in(const plist::Value& state) {
  const plist::Array& lists = home_lists(state);
  HomeFolders folders;
  for (size_t index = 1; index < lists.size(); ++index) {
    const plist::Array& page = list_at(lists, index);
    for (size_t raw = 0; raw < page.size(); ++raw) {
      if (is_folder_record(page[raw])) folders.push_back(HomeFolder{{index - 1, raw}, &page[raw]});
    }
  }
  return folders;
}

// How many times each app stands as a direct entry of a Home page. Refusals of
// `structural_app_identifier` pass unchanged.
std::unordered_map<std::string, size_t> direct_occurrences(const plist::Value& state) {
  const plist::Array& lists = home_lists(state);
  std::unordered_map<std::string, size_t> counts;
  for (size_t index = 1; index < lists.size(); ++index) {
    for (const plist::Value& entry : list_at(lists, index)) {
      if (std::optional<std::string> identity = structural_app_identifier(entry)) ++counts[std::move(*identity)];
    }
  }
  return counts;
}

// How many Home folders hold each app as a child (the folders `folders_in` gives for the
// state). Refusals of `folder_child_apps` (label "state") pass unchanged.
std::unordered_map<std::string, size_t> folder_occurrences(const HomeFolders& folders) {
  std::unordered_map<std::string, size_t> counts;
  for (const HomeFolder& folder : folders) {
    for (const auto& child : folder_child_apps(*folder.record, "state")) ++counts[child.identity];
  }
  return counts;
}

// The Dock's direct apps in Dock order, repeats kept. Refusals of
// `structural_app_identifier` pass unchanged.
std::vector<std::string> dock_occurrences(const plist::Value& state) {
  std::vector<std::string> apps;
  for (const plist::Value& entry : list_at(home_lists(state), 0)) {
    if (std::optional<std::string> identity = structural_app_identifier(entry)) apps.push_back(std::move(*identity));
  }
  return apps;
}

bool has_repeats(const std::vector<std::string>& apps) {
  std::unordered_set<std::string_view> seen;
  for (const std::string& app : apps) {
    if (!seen.insert(app).second) return true;
  }
  return false;
}

size_t count_of(const std::unordered_map<std::string, size_t>& counts, const std::string& app) {
  const auto found = counts.find(app);
  return found == counts.end() ? 0 : found->second;
}

// True when some element is not a valid bundle identifier.
bool has_invalid_child_identifier(const plist::Array& identifiers) {
  for (const plist::Value& identifier : identifiers) {
    if (!valid_inventory_bundle_identifier(identifier)) return true;
  }
  return false;
}

// True when some page of a folder's "iconLists" (an array of arrays) holds more entries,
// padding included, than `capacity`.
bool has_page_over_capacity(const plist::Value& icon_lists, int64_t capacity) {
  for (const plist::Value& page : *icon_lists.asArray()) {
    if (page.asArray()->size() > static_cast<size_t>(capacity)) return true;
  }
  return false;
}

// ---- The folders of one side, with what matching reads of them, each computed once ----

std::string bytes_of(const plist::Value& record) {
  const SerializedRecord bytes = structural_plist_bytes(record);
  return std::string(bytes.begin(), bytes.end());
}

class FolderSide {
 public:
  FolderSide(HomeFolders folders, std::string_view label)
      : folders_(std::move(folders)),
        label_(label),
        record_bytes_(folders_.size()),
        identity_bytes_(folders_.size()),
        children_(folders_.size()),
        children_read_(folders_.size(), false) {}

  const HomeFolders& folders() const { return folders_; }
  size_t size() const { return folders_.size(); }
  const HomeFolder& operator[](size_t position) const { return folders_[position]; }

  // The serialised record: two records have the same bytes exactly when they are
  // typed-equal.
  const std::string& record_bytes(size_t position) {
    std::optional<std::string>& bytes = record_bytes_[position];
    if (!bytes) bytes = bytes_of(*folders_[position].record);
    return *bytes;
  }

  // The serialised record without "iconLists": its shell and its name together, so equal
  // bytes mean typed-equal shells and the same name (or none on both sides).
  const std::string& identity_bytes(size_t position) {
    std::optional<std::string>& bytes = identity_bytes_[position];
    if (!bytes) {
      plist::Dictionary identity;
      for (const auto& [key, value] : *folders_[position].record->asDictionary()) {
        if (key != "iconLists") identity.set(key, value);
      }
      bytes = bytes_of(plist::Value(std::move(identity)));
    }
    return *bytes;
  }

  // The folder's child map under the side's label; null when the child tree cannot be
  // read (the refusal is dropped).
  const FolderChildMap* children(size_t position) {
    if (!children_read_[position]) {
      children_read_[position] = true;
      try {
        children_[position] = folder_child_apps(*folders_[position].record, label_);
      } catch (const ApplyBridgeError&) {
        children_[position].reset();
      }
    }
    return children_[position] ? &*children_[position] : nullptr;
  }

 private:
  HomeFolders folders_;
  std::string_view label_;
  std::vector<std::optional<std::string>> record_bytes_;
  std::vector<std::optional<std::string>> identity_bytes_;
  std::vector<std::optional<FolderChildMap>> children_;
  std::vector<bool> children_read_;
};

// Folder positions grouped by their page and one serialised form, each group in order.
struct GroupKey {
  size_t page = 0;
  std::string_view bytes;
  bool operator==(const GroupKey&) const = default;
};

struct GroupKeyHash {
  size_t operator()(const GroupKey& key) const noexcept {
    return std::hash<std::string_view>{}(key.bytes) * 31 + std::hash<size_t>{}(key.page);
  }
};

using FolderGroups = std::unordered_map<GroupKey, std::vector<size_t>, GroupKeyHash>;

// ---- The validator ------------------------------------------------------------------------

// A removed-folder binding once its first checks have passed.
struct RemovedFolder {
  HomePath path;
  const plist::Dictionary* binding = nullptr;
};

// One of the profile's pins on a page: the app and its cell.
struct AppPin {
  std::string app;
  int64_t cell = 0;
};

class GeneralFolderRemoval {
 public:
  GeneralFolderRemoval(const plist::Value& baseline, const plist::Value& expected, const plist::Value& modern,
                       const plist::Value& profile, const plist::Dictionary& metrics, const plist::Value& inventory)
      : baseline_(baseline),
        expected_(expected),
        modern_(modern),
        profile_(profile),
        metrics_(metrics),
        inventory_(inventory) {}

  void run() {
    check_profile_shape();
    if (!same_dock_and_page_count(baseline_, expected_)) refuse(FOLDER_REMOVAL_TOPOLOGY_MESSAGE);
    bind_pages();
    require_folder_removal_grid(metrics_, baseline_);
    read_folder_capacity();
    read_removed_folders();
    installed_ = inventory_by_identifier(inventory_);
    before_.emplace(folders_in(baseline_), "baseline");
    after_.emplace(folders_in(expected_), "requested");
    if (after_->size() + removed_.size() != before_->size()) refuse(GENERAL_REMOVAL_FOLDER_COUNT_MESSAGE);
    check_removed_folders();
    mark_removed_folders();
    match_exact_folders();
    match_candidate_folders();
    check_folder_matching();
    check_child_placement();
    read_app_pins();
    validate_structural_projection(
        baseline_, expected_, *fields_->find("baselinePageIDs"), *fields_->find("baselinePageIDs"),
        *fields_->find("operations"),
        StructuralProjectionOptions{.allow_retained_folder_membership_during_removal = true});
    check_modern_pins(require_bound_host_modern_pages(modern_, expected_, *bindings_, *page_ids_));
  }

 private:
  // The profile's keys and its operations: distinct names, all allowed, both required.
  void check_profile_shape() {
    fields_ = profile_.asDictionary();
    if (fields_ == nullptr || !has_exact_keys(*fields_, FOLDER_REMOVAL_GENERAL_APPLY_KEYS)) {
      refuse(FOLDER_REMOVAL_GENERAL_SCHEMA_MESSAGE);
    }
    const plist::Array* names = fields_->find("operations")->asArray();
    if (names == nullptr) refuse(FOLDER_REMOVAL_GENERAL_SCHEMA_MESSAGE);
    // Only strings can be allowed names; any other value, a list or a dictionary among
    // them, is refused here before it is compared with anything.
    for (const plist::Value& name : *names) {
      const std::string* text = name.asString();
      if (text == nullptr || !operations_.insert(*text).second || !ALLOWED_OPERATIONS.contains(*text)) {
        refuse(FOLDER_REMOVAL_GENERAL_SCHEMA_MESSAGE);
      }
    }
    for (const std::string& required : REQUIRED_OPERATIONS) {
      if (!operations_.contains(required)) refuse(FOLDER_REMOVAL_GENERAL_SCHEMA_MESSAGE);
    }
  }

  void bind_pages() {
    const PageBindings bound = unchanged_page_bindings(*fields_, baseline_, expected_, /*distinct_uuids=*/true);
    page_ids_ = bound.page_ids;
    bindings_ = bound.bindings;
    for (size_t page = 0; page < page_ids_->size(); ++page) {
      page_positions_.emplace(*(*page_ids_)[page].asString(), page);
    }
  }

  // The position of a page ID among the profile's; none for any other value.
  std::optional<size_t> page_position(const plist::Value* page_id) const {
    const std::string* text = page_id != nullptr ? page_id->asString() : nullptr;
    if (text == nullptr) return std::nullopt;
    const auto found = page_positions_.find(*text);
    if (found == page_positions_.end()) return std::nullopt;
    return found->second;
  }

  void read_folder_capacity() {
    auto side = [&](std::string_view key) -> std::optional<int64_t> {
      const plist::Value* value = metrics_.find(key);
      if (value == nullptr) return DEFAULT_FOLDER_SIDE;
      return common::exact_integer(*value);
    };
    const std::optional<int64_t> rows = side("homeScreenIconFolderRows");
    const std::optional<int64_t> columns = side("homeScreenIconFolderColumns");
    if (!rows || !columns || *rows <= 0 || *columns <= 0 || *rows > MAX_FOLDER_CAPACITY ||
        *columns > MAX_FOLDER_CAPACITY || *rows * *columns > MAX_FOLDER_CAPACITY) {
      refuse(GENERAL_REMOVAL_FOLDER_CAPACITY_MESSAGE);
    }
    folder_capacity_ = *rows * *columns;
  }

  // The bindings' own shape, each naming a page path and children no other binding names.
  void read_removed_folders() {
    const plist::Array* entries = fields_->find("removedFolders")->asArray();
    if (entries == nullptr || entries->empty()) refuse(GENERAL_REMOVAL_NO_FOLDERS_MESSAGE);
    std::set<HomePath> seen_paths;
    std::unordered_set<std::string_view> seen_children;
    for (const plist::Value& entry : *entries) {
      const plist::Dictionary* binding = entry.asDictionary();
      if (binding == nullptr || !has_exact_keys(*binding, BINDING_KEYS)) refuse(GENERAL_REMOVAL_BINDING_SCHEMA_MESSAGE);

      const std::optional<size_t> page = page_position(binding->find("homePageID"));
      const std::optional<uint64_t> raw = non_negative_integer(binding->find("sourceFolderRawIndex"));
      const std::string* name = binding->find("folderDisplayName")->asString();
      const plist::Array* children = binding->find("childBundleIdentifiers")->asArray();
      if (!page || !raw || name == nullptr || common::python_strip(*name).empty() || children == nullptr ||
          children->empty() || has_invalid_child_identifier(*children)) {
        refuse(GENERAL_REMOVAL_BINDING_INVALID_MESSAGE);
      }
      std::unordered_set<std::string_view> own;
      for (const plist::Value& child : *children) {
        if (!own.insert(*child.asString()).second) refuse(GENERAL_REMOVAL_BINDING_INVALID_MESSAGE);
      }

      const HomePath path{*page, *raw};
      bool shared = seen_paths.contains(path);
      for (const std::string_view child : own) shared = shared || seen_children.contains(child);
      if (shared) refuse(GENERAL_REMOVAL_BINDINGS_AMBIGUOUS_MESSAGE);
      seen_paths.insert(path);
      for (const plist::Value& child : *children) {
        seen_children.insert(*child.asString());
        removed_children_.push_back(child.asString());
      }
      removed_.push_back(RemovedFolder{path, binding});
    }
  }

  // Each bound path holds a unique Home folder of the bound name and children, within the
  // reported capacity, whose children are complete app records the inventory knows.
  void check_removed_folders() {
    for (const RemovedFolder& removed : removed_) {
      const plist::Array& before_page = list_at(home_lists(baseline_), removed.path.page + 1);
      if (removed.path.raw >= before_page.size()) refuse(GENERAL_REMOVAL_PATH_OUTSIDE_MESSAGE);
      const plist::Value& folder = before_page[removed.path.raw];
      const plist::Dictionary* record = folder.asDictionary();
      if (record == nullptr || !is_folder_record(*record) ||
          !is_text(record->find("displayName"), *removed.binding->find("folderDisplayName")->asString()) ||
          record->contains("unprovenIdentity")) {
        refuse(GENERAL_REMOVAL_SOURCE_MISMATCH_MESSAGE);
      }
      if (!exact_baseline_match(removed.path)) refuse(GENERAL_REMOVAL_SOURCE_AMBIGUOUS_MESSAGE);

      const FolderChildMap children = folder_child_apps(folder, "baseline");
      const plist::Array& bound = *removed.binding->find("childBundleIdentifiers")->asArray();
      bool same_order = children.size() == bound.size();
      for (size_t index = 0; same_order && index < bound.size(); ++index) {
        same_order = children.entries()[index].identity == *bound[index].asString();
      }
      if (!same_order) refuse(GENERAL_REMOVAL_CHILD_ORDER_MESSAGE);
      if (has_page_over_capacity(*record->find("iconLists"), folder_capacity_)) {
        refuse(GENERAL_REMOVAL_CHILD_PAGE_CAPACITY_MESSAGE);
      }
      for (const auto& [identity, child] : children) check_removed_child(identity, *child.record);
    }
  }

  // True when the baseline folder at `path` has no typed-equal twin among the baseline's
  // Home folders.
  bool exact_baseline_match(const HomePath& path) {
    if (baseline_groups_.empty()) {
      for (size_t position = 0; position < before_->size(); ++position) {
        baseline_groups_[before_->record_bytes(position)].push_back(position);
      }
    }
    const auto at = before_position(path);
    const std::vector<size_t>& matches = baseline_groups_.at(before_->record_bytes(at));
    return matches.size() == 1 && (*before_)[matches.front()].path == path;
  }

  size_t before_position(const HomePath& path) {
    if (before_by_path_.empty()) {
      for (size_t position = 0; position < before_->size(); ++position) {
        before_by_path_.emplace((*before_)[position].path, position);
      }
    }
    return before_by_path_.at(path);
  }

  void check_removed_child(const std::string& identity, const plist::Value& child) const {
    const std::string* version = complete_app_version(child, identity);
    if (version == nullptr) refuse(GENERAL_REMOVAL_CHILD_RECORD_MESSAGE);
    if (!installed_at_version(installed_, identity, *version)) refuse(GENERAL_REMOVAL_CHILD_INVENTORY_MESSAGE);
  }

  // Each removed folder is one baseline Home folder (its path was shown to hold one).
  void mark_removed_folders() {
    removed_positions_.assign(before_->size(), false);
    matched_before_.assign(before_->size(), false);
    matched_after_.assign(after_->size(), false);
    for (const RemovedFolder& removed : removed_) {
      const size_t position = before_position(removed.path);
      removed_positions_[position] = true;
      matched_before_[position] = true;
    }
  }

  void match(size_t before, size_t after) {
    matched_before_[before] = true;
    matched_after_[after] = true;
    retained_pairs_.emplace_back(before, after);
  }

  // Every folder left in the baseline finds the one requested folder on its page with a
  // typed-equal record, if there is one; two are ambiguous.
  void match_exact_folders() {
    FolderGroups requested;
    for (size_t position = 0; position < after_->size(); ++position) {
      requested[GroupKey{(*after_)[position].path.page, after_->record_bytes(position)}].push_back(position);
    }
    for (size_t position = 0; position < before_->size(); ++position) {
      if (removed_positions_[position]) continue;
      const auto group = requested.find(GroupKey{(*before_)[position].path.page, before_->record_bytes(position)});
      if (group == requested.end()) continue;
      std::optional<size_t> found;
      for (const size_t candidate : group->second) {
        if (matched_after_[candidate]) continue;
        if (found) refuse(GENERAL_REMOVAL_RETAINED_RECORD_AMBIGUOUS_MESSAGE);
        found = candidate;
      }
      if (found) match(position, *found);
    }
  }

  // Every requested folder still unmatched finds the one baseline folder it can be the
  // retained form of: on the same page, the same record apart from its children, at least
  // one child in common and every common child at the same folder page and slot. The
  // baseline folders are reached through their children, never pair by pair.
  void match_candidate_folders() {
    struct Holder {
      size_t position;
      ChildPosition at;
    };
    std::unordered_map<std::string_view, std::vector<Holder>> holders;
    for (size_t position = 0; position < before_->size(); ++position) {
      if (matched_before_[position]) continue;
      const FolderChildMap* children = before_->children(position);
      if (children == nullptr) continue;
      for (const auto& child : *children) holders[child.identity].push_back(Holder{position, child.value.position});
    }

    for (size_t position = 0; position < after_->size(); ++position) {
      if (matched_after_[position]) continue;
      const FolderChildMap* children = after_->children(position);
      if (children == nullptr) continue;
      const GroupKey key{(*after_)[position].path.page, after_->identity_bytes(position)};
      // Baseline folder -> whether every common child seen so far kept its place.
      std::unordered_map<size_t, bool> verdicts;
      for (const auto& child : *children) {
        const auto found = holders.find(child.identity);
        if (found == holders.end()) continue;
        for (const Holder& holder : found->second) {
          if (matched_before_[holder.position]) continue;
          if ((*before_)[holder.position].path.page != key.page ||
              before_->identity_bytes(holder.position) != key.bytes) {
            continue;
          }
          const bool kept = holder.at == child.value.position;
          const auto [verdict, added] = verdicts.emplace(holder.position, kept);
          if (!added) verdict->second = verdict->second && kept;
        }
      }
      std::optional<size_t> found;
      for (const auto& [candidate, kept] : verdicts) {
        if (!kept) continue;
        if (found) refuse(GENERAL_REMOVAL_RETAINED_IDENTITY_AMBIGUOUS_MESSAGE);
        found = candidate;
      }
      if (found) match(*found, position);
    }
  }

  // Every baseline folder removed by a binding or retained, every requested folder
  // retained, and each retained folder changed only as the operations grant.
  void check_folder_matching() const {
    for (size_t position = 0; position < before_->size(); ++position) {
      if (!matched_before_[position]) refuse(GENERAL_REMOVAL_UNBOUND_FOLDER_MESSAGE);
    }
    for (size_t position = 0; position < after_->size(); ++position) {
      if (!matched_after_[position]) refuse(GENERAL_REMOVAL_FOLDER_INTRODUCED_MESSAGE);
    }
    for (const auto& [before, after] : retained_pairs_) {
      validate_structural_folder(*(*before_)[before].record, *(*after_)[after].record, operations_);
    }
  }

  // Each child of a removed folder was in exactly one Home folder and nowhere else, and
  // lands exactly once: as a direct Home app or in a retained folder.
  void check_child_placement() {
    const std::unordered_map<std::string, size_t> before_direct = direct_occurrences(baseline_);
    after_direct_ = direct_occurrences(expected_);
    const std::unordered_map<std::string, size_t> before_folder = folder_occurrences(before_->folders());
    const std::unordered_map<std::string, size_t> after_folder = folder_occurrences(after_->folders());
    const std::vector<std::string> before_dock = dock_occurrences(baseline_);
    const std::vector<std::string> after_dock = dock_occurrences(expected_);
    if (has_repeats(before_dock) || has_repeats(after_dock)) refuse(GENERAL_REMOVAL_DOCK_DUPLICATES_MESSAGE);
    const std::unordered_set<std::string_view> before_docked(before_dock.begin(), before_dock.end());
    const std::unordered_set<std::string_view> after_docked(after_dock.begin(), after_dock.end());

    for (const std::string* child : removed_children_) {
      if (count_of(before_direct, *child) != 0 || count_of(before_folder, *child) != 1 ||
          before_docked.contains(*child) || count_of(after_direct_, *child) + count_of(after_folder, *child) != 1 ||
          after_docked.contains(*child)) {
        refuse(GENERAL_REMOVAL_CHILD_PLACEMENT_MESSAGE);
      }
    }
  }

  // The profile's pins: one per app, on a profile page, in the 4-by-6 grid, no two in one
  // cell, and exactly the direct apps of the requested Home pages.
  void read_app_pins() {
    const plist::Array* entries = fields_->find("fixedAppLocations")->asArray();
    if (entries == nullptr) refuse(GENERAL_REMOVAL_PINS_INVALID_MESSAGE);
    std::set<std::pair<size_t, int64_t>> occupied;
    for (const plist::Value& entry : *entries) {
      const plist::Dictionary* pin = entry.asDictionary();
      if (pin == nullptr || !has_exact_keys(*pin, PIN_KEYS)) refuse(GENERAL_REMOVAL_PIN_SCHEMA_MESSAGE);
      const std::string* app = pin->find("appID")->asString();
      if (app == nullptr || pinned_apps_.contains(*app)) refuse(GENERAL_REMOVAL_PIN_INVALID_MESSAGE);
      const std::optional<size_t> page = page_position(pin->find("pageID"));
      const std::optional<int64_t> cell = common::exact_integer(*pin->find("cellIndex"));
      if (!page || !cell || *cell < 0 || *cell >= REVIEWED_GRID_CELLS) refuse(GENERAL_REMOVAL_PIN_INVALID_MESSAGE);
      if (!occupied.emplace(*page, *cell).second) refuse(GENERAL_REMOVAL_PINS_OVERLAP_MESSAGE);
      pinned_apps_.insert(*app);
      page_pins_[*page].push_back(AppPin{*app, *cell});
    }
    if (pinned_apps_.size() != after_direct_.size()) refuse(GENERAL_REMOVAL_PIN_SET_INCOMPLETE_MESSAGE);
    for (const std::string& app : pinned_apps_) {
      if (!after_direct_.contains(app)) refuse(GENERAL_REMOVAL_PIN_SET_INCOMPLETE_MESSAGE);
    }
  }

  // Every page of the modern metadata carries a fixed map holding each app pinned on that
  // page at its pinned cell, and every pinned app is confirmed so.
  void check_modern_pins(const plist::Array& page_uuids) const {
    std::unordered_map<std::string_view, size_t> uuid_positions;
    for (size_t page = 0; page < page_uuids.size(); ++page) {
      uuid_positions.emplace(*page_uuids[page].asString(), page);
    }
    size_t confirmed = 0;
    for (const auto& [uuid, value] : bound_page_metadata(modern_)) {
      const plist::Dictionary* page_metadata = value.asDictionary();
      if (page_metadata == nullptr) refuse(GENERAL_REMOVAL_METADATA_MALFORMED_MESSAGE);
      // The modern payload check has refused metadata of a page it does not list.
      const auto position = uuid_positions.find(uuid);
      if (position == uuid_positions.end()) refuse(METADATA_UNKNOWN_PAGE_MESSAGE);
      const plist::Value* supplied_value = page_metadata->find("fixedLocations");
      const plist::Dictionary* supplied = supplied_value != nullptr ? supplied_value->asDictionary() : nullptr;
      if (supplied == nullptr) refuse(GENERAL_REMOVAL_METADATA_NO_FIXED_MAP_MESSAGE);
      const auto pins = page_pins_.find(position->second);
      if (pins == page_pins_.end()) continue;
      for (const AppPin& pin : pins->second) {
        // Plain equality, as the profile is written: the modern payload check has already
        // required every pin to be an integer cell of its grid.
        const plist::Value* cell = supplied->find(pin.app);
        if (cell == nullptr || !common::plain_equal(*cell, plist::Value::integer(pin.cell))) {
          refuse(GENERAL_REMOVAL_MODERN_PINS_DIFFER_MESSAGE);
        }
      }
      confirmed += pins->second.size();
    }
    if (confirmed != after_direct_.size()) refuse(GENERAL_REMOVAL_METADATA_INCOMPLETE_MESSAGE);
  }

  const plist::Value& baseline_;
  const plist::Value& expected_;
  const plist::Value& modern_;
  const plist::Value& profile_;
  const plist::Dictionary& metrics_;
  const plist::Value& inventory_;

  const plist::Dictionary* fields_ = nullptr;
  NameSet operations_;
  const plist::Array* page_ids_ = nullptr;
  const plist::Dictionary* bindings_ = nullptr;
  std::unordered_map<std::string_view, size_t> page_positions_;
  int64_t folder_capacity_ = 0;

  std::vector<RemovedFolder> removed_;
  std::vector<const std::string*> removed_children_;  // inside the profile
  InventoryMap installed_;

  std::optional<FolderSide> before_;
  std::optional<FolderSide> after_;
  std::map<HomePath, size_t> before_by_path_;
  std::unordered_map<std::string_view, std::vector<size_t>> baseline_groups_;
  std::vector<bool> removed_positions_;
  std::vector<bool> matched_before_;
  std::vector<bool> matched_after_;
  std::vector<std::pair<size_t, size_t>> retained_pairs_;

  std::unordered_map<std::string, size_t> after_direct_;
  std::unordered_set<std::string> pinned_apps_;
  std::unordered_map<size_t, std::vector<AppPin>> page_pins_;
};

}  // namespace

void validate_folder_removal_general_apply_candidate(const plist::Value& baseline, const plist::Value& expected,
                                                     const plist::Value& modern, const plist::Value& profile,
                                                     const plist::Dictionary& metrics, const plist::Value& inventory) {
  GeneralFolderRemoval(baseline, expected, modern, profile, metrics, inventory).run();
}

}  // namespace tessaloom::gridcommit::detail
