/*
 * Checks a proposed move of one app between a Home page and a folder on that same page, in either
 * direction, and throws ApplyBridgeError with a message for the first rule that fails. The entry
 * function checks the profile's form and hands over to a checker object, which compares the state
 * before, the state after, the modern payload, the grid metrics and the app inventory. Its steps
 * store what they derive in members, and later steps use those without checking again, so their
 * order is part of the logic. Returning normally is the only sign of acceptance.
 */
#include "DeviceBridge/gridcommit/folders/folder_intake.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/common/plain_equal.h"
#include "DeviceBridge/common/python_strip.h"
#include "DeviceBridge/common/python_uuid.h"
#include "DeviceBridge/gridcommit/authored/page_bindings.h"
#include "DeviceBridge/gridcommit/authored/source_control_pins.h"
#include "DeviceBridge/gridcommit/state/inventory_checks.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/state/structural_identities.h"
#include "DeviceBridge/gridcommit/state/structural_projection.h"

namespace tessaloom::gridcommit::detail {

namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

// A non-negative integer.
std::optional<int64_t> rawIndex(const Value& value) {
  // A value that is negative or no integer gives none, so the caller's later conversion to size_t
  // can't turn -1 into a huge index.
  const std::optional<int64_t> number = common::exact_integer(value);
  return number && *number >= 0 ? number : std::nullopt;
}

// Changes only A to Z and does not depend on the locale; other bytes stay as they are.
std::string asciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Needs every entry to hold a value, since it dereferences each one; requireChildRecords tests for
// missing identifiers first.
bool hasDuplicate(const std::vector<std::optional<std::string>>& identifiers) {
  std::unordered_set<std::string> seen;
  for (const std::optional<std::string>& identifier : identifiers) {
    if (!seen.insert(*identifier).second) return true;
  }
  return false;
}

enum class Direction { HomeToFolder, FolderToHome };

// One call of the validator: its arguments, the profile's fields and the values the steps
// derive, read by the step functions below. Nothing outlives the call.
class FolderIntakeCheck {
 public:
  // Keeps references only, and the members set later point into the same values, so the arguments
  // must outlive the object.
  FolderIntakeCheck(const Value& baseline, const Value& expected, const Value& modern, const Dictionary& profile,
                    const Dictionary& metrics, const Value& inventory, Direction direction)
      : baseline_(baseline),
        expected_(expected),
        modern_(modern),
        profile_(profile),
        metrics_(metrics),
        inventory_(inventory),
        direction_(direction) {}

  // The order is required. requireSourcePath sets the indexes that requireRawPath uses to find the
  // pages, the folder steps take their records from those pages, and requireTailMove needs the
  // identifiers collected from the children. Moving a step up can make it read a null pointer or
  // an index that nobody has checked.
  void run() {
    requireTopology();
    // Fills bindings_, from which pageIds() reads, so it has to come before requireSourcePath
    // looks up the Home page.
    bindings_ = unchanged_page_bindings(profile_, baseline_, expected_, /*distinct_uuids=*/true);
    requireSourcePath();
    requireGrid();
    requireRawPath();
    requireFolderShells();
    requireFolderPages();
    requireChildRecords();
    requireTailMove();
    requireKeptShellAndChildren();
    requireUnrelatedArrays();
    requireOneBoundFolder(baseline_, *beforeFolder_, FOLDER_INTAKE_SOURCE_AMBIGUOUS_MESSAGE);
    requireOneBoundFolder(expected_, *afterFolder_, FOLDER_INTAKE_REQUESTED_AMBIGUOUS_MESSAGE);
    // The app must be there once on each side: as a direct entry on one and inside the folder on
    // the other. A second copy anywhere on the Home pages would leave it unclear which one moved.
    if (app_occurrences(baseline_) != 1 || app_occurrences(expected_) != 1) {
      throw ApplyBridgeError(FOLDER_INTAKE_MOVED_APP_COUNT_MESSAGE);
    }
    requireInventory();
    requirePins();
    // The same list is passed for before and after, because this kind of change neither adds,
    // removes nor reorders pages.
    const Value& pageIdList = *profile_.find("baselinePageIDs");
    validate_structural_projection(baseline_, expected_, pageIdList, pageIdList, *profile_.find("operations"));
    // Sets payload_, which the three steps after it dereference.
    requireModernShape();
    requireModernArrays();
    requirePageUuids();
    requirePageMetadata();
  }

 private:
  bool homeToFolder() const { return direction_ == Direction::HomeToFolder; }
  const Array& pageIds() const { return *bindings_.page_ids; }
  // Element 0 of a state is the dock and Home page n is element n + 1. The state must be an array;
  // that is not checked here.
  const Array& lists(const Value& state) const { return *state.asArray(); }

  void requireTopology() const {
    if (!same_dock_and_page_count(baseline_, expected_)) throw ApplyBridgeError(FOLDER_INTAKE_TOPOLOGY_MESSAGE);
  }

  // Turns the profile's description of the move into typed members. They are assigned only after
  // the whole condition has passed, so no later step sees a half-filled path.
  void requireSourcePath() {
    const std::string* homePage = common::exact_string(*profile_.find("homePageID"));
    std::optional<size_t> home;
    // If the page identifier is not text the loop does not run, `home` stays empty and the profile
    // is refused below, as it is when no page matches.
    for (size_t index = 0; homePage != nullptr && index < pageIds().size(); ++index) {
      if (is_text(&pageIds()[index], *homePage)) {
        home = index;
        break;
      }
    }
    const std::optional<int64_t> folderRaw = rawIndex(*profile_.find("folderRawIndex"));
    const std::optional<int64_t> sourceRaw = rawIndex(*profile_.find("sourceRawIndex"));
    const Value& app = *profile_.find("appBundleIdentifier");
    const std::optional<int64_t> slot = common::exact_integer(*profile_.find("folderChildSlotIndex"));
    const std::string* folderName = common::exact_string(*profile_.find("folderDisplayName"));
    // The child page must be 0, so only a folder's first page is handled. The slot must be at
    // least 1 because it equals the number of children that stay, and the folder is never left
    // empty. A name made up only of white space is refused too.
    if (!home || !folderRaw || !sourceRaw || common::exact_string(app) == nullptr ||
        !valid_inventory_bundle_identifier(app) || exact_integer_field(profile_, "folderChildPageIndex") != 0 ||
        !slot || *slot < 1 || folderName == nullptr || common::python_strip(*folderName).empty()) {
      throw ApplyBridgeError(FOLDER_INTAKE_SOURCE_PATH_MESSAGE);
    }
    home_ = *home;
    folderRaw_ = static_cast<size_t>(*folderRaw);
    sourceRaw_ = static_cast<size_t>(*sourceRaw);
    app_ = *common::exact_string(app);
    slot_ = static_cast<size_t>(*slot);
    folderName_ = *folderName;
  }

  // The limits used further on, such as the grid given to the pin functions, are fixed values, so
  // a phone that reports other dimensions has to be refused here.
  void requireGrid() const {
    if (exact_integer_field(metrics_, "homeScreenIconRows") != REVIEWED_GRID_ROWS ||
        exact_integer_field(metrics_, "homeScreenIconColumns") != REVIEWED_GRID_COLUMNS ||
        exact_integer_field(metrics_, "homeScreenIconDockMaxCount") != REVIEWED_DOCK_CAPACITY ||
        lists(baseline_).front().asArray()->size() != REVIEWED_DOCK_APPS) {
      throw ApplyBridgeError(FOLDER_INTAKE_GRID_MESSAGE);
    }
  }

  void requireRawPath() {
    // The dock comes first, hence the + 1: with home_ 2 the page is element 3.
    beforePage_ = lists(baseline_)[home_ + 1].asArray();
    afterPage_ = lists(expected_)[home_ + 1].asArray();
    // The raw source index refers to the side where the app lies directly on the Home page: before
    // the move when it goes into the folder, after the move when it comes out.
    const Array& sourcePage = homeToFolder() ? *beforePage_ : *afterPage_;
    // The folder must come before the app. With the folder at 2 and the app at 5, taking the app
    // away or adding it leaves the folder at 2, which is why one folder index can serve both
    // sides.
    if (folderRaw_ >= beforePage_->size() || folderRaw_ >= afterPage_->size() || sourceRaw_ >= sourcePage.size() ||
        folderRaw_ >= sourceRaw_) {
      throw ApplyBridgeError(FOLDER_INTAKE_RAW_PATH_MESSAGE);
    }
    // Points at the app's record on the Home page, which lies in the baseline or the expected
    // state depending on the direction.
    moved_ = &sourcePage[sourceRaw_];
  }

  // Both sides hold at the folder's raw index a minimal folder of the profile's name.
  void requireFolderShells() {
    beforeFolder_ = &(*beforePage_)[folderRaw_];
    afterFolder_ = &(*afterPage_)[folderRaw_];
    // The result is the array of the folder's children, or null when the record does not have the
    // required form.
    beforeChildren_ = minimal_folder_page(*beforeFolder_, folderName_);
    afterChildren_ = minimal_folder_page(*afterFolder_, folderName_);
    if (beforeChildren_ == nullptr || afterChildren_ == nullptr) throw ApplyBridgeError(FOLDER_INTAKE_SHELL_MESSAGE);
  }

  void requireFolderPages() const {
    // An empty child page is treated like one with a gap. Later steps rely on this when they take
    // the last child.
    bool hole = beforeChildren_->empty() || afterChildren_->empty();
    for (const Array* children : {beforeChildren_, afterChildren_}) {
      for (const Value& child : *children) hole = hole || common::is_false_itself(child);
    }
    if (hole) throw ApplyBridgeError(FOLDER_INTAKE_CHILD_PAGE_MESSAGE);
  }

  // The identifier of an app record whose display and bundle identifiers agree and whose
  // "bundleVersion" is non-empty text; none for anything else.
  std::optional<std::string> complete_app(const Value& item) const {
    // An app without a usable version counts as no app at all, because the inventory check has to
    // compare versions.
    std::optional<std::string> identifier = structural_app_identifier(item);
    if (!identifier || complete_app_version(item, *identifier) == nullptr) return std::nullopt;
    return identifier;
  }

  // Keeps the identifiers in the order of the children, so the same index in both lists means the
  // same child.
  void requireChildRecords() {
    for (const Value& child : *beforeChildren_) beforeIds_.push_back(complete_app(child));
    for (const Value& child : *afterChildren_) afterIds_.push_back(complete_app(child));
    bool incomplete = false;
    for (const auto* ids : {&beforeIds_, &afterIds_}) {
      for (const std::optional<std::string>& id : *ids) incomplete = incomplete || !id;
    }
    // The test for missing identifiers must stand first: hasDuplicate dereferences every entry,
    // and the short circuit keeps it from running on a list with gaps.
    if (incomplete || hasDuplicate(beforeIds_) || hasDuplicate(afterIds_)) {
      throw ApplyBridgeError(FOLDER_INTAKE_CHILD_RECORD_MESSAGE);
    }
  }

  // Each direction's rules, read from the side the app leaves (`from`) to the side it
  // reaches (`to`).
  void requireTailMove() const {
    // "Kept" is the folder without the app and "full" the folder with it, so both directions share
    // one set of rules. Into a folder of 3 children: kept 3, full 4, slot 3, the app appended
    // last. Out of a folder of 4, the same numbers hold with the sides exchanged.
    const size_t beforeCount = beforeChildren_->size();
    const size_t afterCount = afterChildren_->size();
    const bool into = homeToFolder();
    const size_t keptCount = into ? beforeCount : afterCount;
    const size_t fullCount = into ? afterCount : beforeCount;
    const std::vector<std::optional<std::string>>& keptIds = into ? beforeIds_ : afterIds_;
    const std::vector<std::optional<std::string>>& fullIds = into ? afterIds_ : beforeIds_;
    const Array& pageWith = into ? *beforePage_ : *afterPage_;
    const Array& pageWithout = into ? *afterPage_ : *beforePage_;
    const Array& fullChildren = into ? *afterChildren_ : *beforeChildren_;

    // Both ranges say the same thing: the folder has 1 to 8 children without the app and 2 to 9
    // with it.
    const bool countInRange = into ? (beforeCount >= 1 && beforeCount <= 8) : (beforeCount >= 2 && beforeCount <= 9);
    bool holds = countInRange && fullCount == keptCount + 1 && slot_ == keptCount;
    if (holds) {
      // Appending the app to the kept identifiers must give exactly the full list, which rules out
      // a reordered or exchanged child as well as a wrong position.
      std::vector<std::optional<std::string>> appended = keptIds;
      appended.emplace_back(app_);
      holds = appended == fullIds;
    }
    // The app must be the last entry of its Home page, and that page one longer than on the other
    // side. With 6 entries its index is 5 and the other side has 5, so nothing else moves to fill
    // a gap.
    holds = holds && sourceRaw_ == pageWith.size() - 1 && pageWith.size() == pageWithout.size() + 1;
    // The record is compared as a whole, not only by identifier: the app must arrive unaltered.
    holds = holds && complete_app(*moved_) == app_ && typed_equal(*moved_, fullChildren.back());
    if (!holds) {
      throw ApplyBridgeError(into ? FOLDER_INTAKE_TAIL_APPEND_MESSAGE : FOLDER_INTAKE_TAIL_REMOVAL_MESSAGE);
    }
  }

  void requireKeptShellAndChildren() const {
    const Array& kept = homeToFolder() ? *beforeChildren_ : *afterChildren_;
    const Array& full = homeToFolder() ? *afterChildren_ : *beforeChildren_;
    bool unchanged = true;
    // Runs over the shorter list; requireTailMove has already shown that the other has one entry
    // more, so the index is in range in both.
    for (size_t index = 0; unchanged && index < kept.size(); ++index) unchanged = typed_equal(kept[index], full[index]);
    const Dictionary& before = *beforeFolder_->asDictionary();
    const Dictionary& after = *afterFolder_->asDictionary();
    // The children are compared above and differ by design, so of the folder's own fields only
    // these two are compared.
    for (std::string_view key : {"listType", "displayName"}) {
      unchanged = unchanged && typed_equal(*before.find(key), *after.find(key));
    }
    if (!unchanged) throw ApplyBridgeError(FOLDER_INTAKE_SHELL_CHANGED_MESSAGE);
  }

  void requireUnrelatedArrays() const {
    const Array& before = lists(baseline_);
    const Array& after = lists(expected_);
    for (size_t position = 0; position < before.size(); ++position) {
      // Every list other than the affected page, the dock included, has to be identical on both
      // sides.
      if (position != home_ + 1) {
        if (!typed_equal(before[position], after[position]))
          throw ApplyBridgeError(FOLDER_INTAKE_UNRELATED_ARRAY_MESSAGE);
        continue;
      }
      // On the affected page only the common length is compared; what exceeds it is the moved app
      // at the end. With 6 and 5 entries, indexes 0 to 4 are compared, except the folder's own.
      const size_t shared = std::min(beforePage_->size(), afterPage_->size());
      for (size_t index = 0; index < shared; ++index) {
        if (index != folderRaw_ && !typed_equal((*beforePage_)[index], (*afterPage_)[index])) {
          throw ApplyBridgeError(FOLDER_INTAKE_DISPLACED_MESSAGE);
        }
      }
    }
  }

  // Exactly one folder record of the state's Home pages is typed-equal to `folder`: the
  // one at the profile's page and raw index.
  void requireOneBoundFolder(const Value& state, const Value& folder, const char* message) const {
    const Array& all = lists(state);
    size_t found = 0;
    // Starts at 1 to leave out the dock.
    for (size_t position = 1; position < all.size(); ++position) {
      const Array& page = *all[position].asArray();
      for (size_t index = 0; index < page.size(); ++index) {
        if (!is_folder_record(page[index]) || !typed_equal(page[index], folder)) continue;
        // Fails at once on a second match or on a match in another place. A twin of the folder
        // elsewhere would make it unclear which one the profile means.
        if (++found > 1 || position != home_ + 1 || index != folderRaw_) throw ApplyBridgeError(message);
      }
    }
    // Reached with 0 when nothing matched, which must fail as well.
    if (found != 1) throw ApplyBridgeError(message);
  }

  // How many entries of the state's Home pages, at any folder depth, are the moved app.
  // The pending entries are taken from the end, as a stack.
  int64_t app_occurrences(const Value& state) const {
    // Holds pointers into the state instead of copies. The explicit stack follows nested folders
    // without recursion, and the order of visits does not affect the count.
    std::vector<const Value*> pending;
    const Array& all = lists(state);
    for (size_t position = 1; position < all.size(); ++position) {
      for (const Value& entry : *all[position].asArray()) pending.push_back(&entry);
    }
    int64_t count = 0;
    while (!pending.empty()) {
      const Value& entry = *pending.back();
      pending.pop_back();
      // An entry without an app identifier gives none, which never equals the app, so gaps and
      // folders without one are passed over.
      if (structural_app_identifier(entry) == app_) ++count;
      if (!is_folder_record(entry)) continue;
      const Value* pages = entry.asDictionary()->find("iconLists");
      const Array* folderPages = pages != nullptr ? common::exact_array(*pages) : nullptr;
      // Each page is checked before any is opened, because the loop below dereferences them
      // without a test. A malformed folder ends the check instead of being counted as holding no
      // app.
      bool wellFormed = folderPages != nullptr;
      for (size_t index = 0; wellFormed && index < folderPages->size(); ++index) {
        wellFormed = common::exact_array((*folderPages)[index]) != nullptr;
      }
      if (!wellFormed) throw ApplyBridgeError(FOLDER_INTAKE_NESTED_FOLDER_MESSAGE);
      for (const Value& page : *folderPages) {
        for (const Value& child : *page.asArray()) pending.push_back(&child);
      }
    }
    return count;
  }

  void requireInventory() const {
    const InventoryMap installed = inventory_by_identifier(inventory_);
    // Every record here has passed `complete_app`, so it has a version.
    const auto installedAsRecorded = [&](const std::string& identifier, const Value& homeRecord) {
      const std::string* version = complete_app_version(homeRecord, identifier);
      return version != nullptr && installed_at_version(installed, identifier, *version);
    };
    // The children that stay are checked first and the moved app on its own afterwards, so that
    // each case has its own message.
    const Array& kept = homeToFolder() ? *beforeChildren_ : *afterChildren_;
    const std::vector<std::optional<std::string>>& keptIds = homeToFolder() ? beforeIds_ : afterIds_;
    // Both lists were filled from the same children in the same order, so one index fits both.
    for (size_t index = 0; index < kept.size(); ++index) {
      if (!installedAsRecorded(*keptIds[index], kept[index]))
        throw ApplyBridgeError(FOLDER_INTAKE_CHILD_INVENTORY_MESSAGE);
    }
    if (!installedAsRecorded(app_, *moved_)) throw ApplyBridgeError(FOLDER_INTAKE_MOVED_INVENTORY_MESSAGE);
  }

  void requirePins() {
    const SourcePins before =
        normalized_source_control_pins(baseline_, pageIds(), REVIEWED_GRID_ROWS, REVIEWED_GRID_COLUMNS);
    // Stored in a member because requirePageMetadata compares the payload with these pins later.
    afterPins_ = normalized_source_control_pins(expected_, pageIds(), REVIEWED_GRID_ROWS, REVIEWED_GRID_COLUMNS);
    std::vector<std::string> removed;
    for (const auto& [identifier, pin] : before) {
      const auto after = afterPins_.find(identifier);
      if (after == afterPins_.end()) {
        removed.push_back(identifier);
      } else if (identifier != app_ && !(after->second == pin)) {
        throw ApplyBridgeError(FOLDER_INTAKE_STATIONARY_PIN_MESSAGE);
      }
    }
    std::vector<std::string> added;
    for (const auto& [identifier, pin] : afterPins_) {
      if (!before.contains(identifier)) added.push_back(identifier);
    }
    // An app inside a folder has no pin of its own here, so moving it in must remove exactly its
    // pin and add none, and moving it out must do the reverse.
    const std::vector<std::string> onlyTheApp{app_};
    if (homeToFolder() && (removed != onlyTheApp || !added.empty())) {
      throw ApplyBridgeError(FOLDER_INTAKE_INTO_MEMBERSHIP_MESSAGE);
    }
    if (!homeToFolder() && (added != onlyTheApp || !removed.empty())) {
      throw ApplyBridgeError(FOLDER_INTAKE_OUT_MEMBERSHIP_MESSAGE);
    }
  }

  void requireModernShape() {
    payload_ = common::exact_dictionary(modern_);
    // Dereferences payload_ and relies on the key being there. It is called only after the null
    // test and the exact key check in the condition below, whose order must therefore stay.
    const auto member = [&](std::string_view key) { return payload_->find(key); };
    if (payload_ == nullptr || !has_exact_keys(*payload_, MODERN_ROOT_KEYS) ||
        common::exact_array(*member("iconLists")) == nullptr || common::exact_array(*member("buttonBar")) == nullptr ||
        common::exact_array(*member("listUniqueIdentifiers")) == nullptr ||
        common::exact_dictionary(*member("listMetadata")) == nullptr) {
      throw ApplyBridgeError(FOLDER_INTAKE_MODERN_SCHEMA_MESSAGE);
    }
  }

  // The modern form of one entry: false kept, a folder copied with its pages converted,
  // a plain app record reduced to its identifier, every other record kept.
  Value modern_leaf(const Value& value) const {
    // A gap keeps its place, since dropping it would shift every entry behind it.
    if (common::is_false_itself(value)) return value;
    const Dictionary* record = common::exact_dictionary(value);
    if (record == nullptr) throw ApplyBridgeError(FOLDER_INTAKE_LEAF_FORM_MESSAGE);
    if (is_folder_record(*record)) {
      const Value* pages = record->find("iconLists");
      const Array* folderPages = pages != nullptr ? common::exact_array(*pages) : nullptr;
      bool wellFormed = folderPages != nullptr;
      for (size_t index = 0; wellFormed && index < folderPages->size(); ++index) {
        wellFormed = common::exact_array((*folderPages)[index]) != nullptr;
      }
      if (!wellFormed) throw ApplyBridgeError(FOLDER_INTAKE_MALFORMED_TREE_MESSAGE);
      // This function and modern_list call each other, so a folder inside a folder is converted in
      // the same way, one level per call.
      Array modernPages;
      modernPages.reserve(folderPages->size());
      for (const Value& page : *folderPages) modernPages.push_back(modern_list(*page.asArray()));
      // Works on a copy, so the expected state stays untouched and the folder's other fields go
      // into the modern form unchanged.
      Dictionary copy = *record;
      copy.set("iconLists", Value(std::move(modernPages)));
      return Value(std::move(copy));
    }
    std::optional<std::string> identifier = structural_app_identifier(value);
    // A record that names an "iconType" is kept whole even if it has an app identifier; only a
    // plain app is shortened.
    if (!identifier || record->contains("iconType")) return value;
    // A bundle identifier may be absent, but one that disagrees is refused because shortening the
    // record would hide the conflict. For example, a plain record for com.example.mail becomes
    // just the text "com.example.mail".
    const Value* bundle = record->find("bundleIdentifier");
    if (bundle != nullptr && !is_text(bundle, *identifier)) throw ApplyBridgeError(FOLDER_INTAKE_APP_LEAF_MESSAGE);
    return Value(std::move(*identifier));
  }

  Value modern_list(const Array& values) const {
    Array out;
    out.reserve(values.size());
    for (const Value& value : values) out.push_back(modern_leaf(value));
    return Value(std::move(out));
  }

  // Builds the modern form afresh from the expected state and compares it as a whole, so any
  // difference in order, gaps or nesting is found. The dock is element 0 of the state but a
  // separate list, "buttonBar", in the payload.
  void requireModernArrays() const {
    const Array& after = lists(expected_);
    Array pages;
    pages.reserve(after.size() - 1);
    for (size_t position = 1; position < after.size(); ++position)
      pages.push_back(modern_list(*after[position].asArray()));
    const Value dock = modern_list(*after.front().asArray());
    if (!typed_equal(*payload_->find("iconLists"), Value(std::move(pages))) ||
        !typed_equal(*payload_->find("buttonBar"), dock)) {
      throw ApplyBridgeError(FOLDER_INTAKE_MODERN_ARRAYS_MESSAGE);
    }
  }

  const Array& pageUuids() const { return *payload_->find("listUniqueIdentifiers")->asArray(); }

  void requirePageUuids() const {
    const Array& uuids = pageUuids();
    bool bound = uuids.size() == pageIds().size();
    // Compares by position: the entry at each index must be the UUID bound to the page identifier
    // at that index, so two exchanged pages are refused.
    for (size_t index = 0; bound && index < uuids.size(); ++index) {
      const Value* uuid = bindings_.bindings->find(*pageIds()[index].asString());
      bound = uuid != nullptr && common::plain_equal(uuids[index], *uuid);
    }
    if (!bound) throw ApplyBridgeError(MODERN_PAGE_UUIDS_CHANGED_MESSAGE);

    // Each entry is a UUID in its hyphenated form, in either case, and names its own UUID.
    std::unordered_set<std::string> canonical;
    for (const Value& entry : uuids) {
      const std::string* text = common::exact_string(entry);
      const std::optional<std::string> parsed = text != nullptr ? common::python_uuid_text(*text) : std::nullopt;
      // The parsed form must equal the text in lower case. A spelling that parses but is written
      // differently, other than in letter case, is refused here.
      if (!parsed || *parsed != asciiLower(*text)) throw ApplyBridgeError(FOLDER_INTAKE_PAGE_UUIDS_MESSAGE);
      canonical.insert(*parsed);
    }
    // The set holds parsed forms, so two entries that differ only in case count as one: 3 entries
    // with such a pair give a set of 2 and fail.
    if (canonical.size() != uuids.size() || uuids.size() != pageIds().size()) {
      throw ApplyBridgeError(FOLDER_INTAKE_PAGE_UUIDS_MESSAGE);
    }
  }

  // Every Home page with a direct app carries exactly its apps' pins on the 6 x 4 grid;
  // no other page carries any.
  void requirePageMetadata() const {
    // Uses the pins of the expected state that requirePins stored, so it can't run before that
    // step.
    if (!modern_metadata_pins_exactly(modern_, expected_, pageIds(), pageUuids(), afterPins_, REVIEWED_GRID_ROWS,
                                      REVIEWED_GRID_COLUMNS)) {
      throw ApplyBridgeError(FOLDER_INTAKE_APP_PINS_MESSAGE);
    }
  }

  const Value& baseline_;
  const Value& expected_;
  const Value& modern_;
  const Dictionary& profile_;
  const Dictionary& metrics_;
  const Value& inventory_;
  const Direction direction_;

  // From here on the members are empty or null until run() reaches the step that sets them; the
  // pointers own nothing and refer into the constructor's arguments.
  PageBindings bindings_;
  size_t home_ = 0;
  size_t folderRaw_ = 0;
  size_t sourceRaw_ = 0;
  size_t slot_ = 0;
  std::string app_;
  std::string folderName_;
  const Array* beforePage_ = nullptr;
  const Array* afterPage_ = nullptr;
  const Value* moved_ = nullptr;
  const Value* beforeFolder_ = nullptr;
  const Value* afterFolder_ = nullptr;
  const Array* beforeChildren_ = nullptr;
  const Array* afterChildren_ = nullptr;
  // Entries are optional because complete_app may find none; after requireChildRecords each one
  // holds a value.
  std::vector<std::optional<std::string>> beforeIds_;
  std::vector<std::optional<std::string>> afterIds_;
  SourcePins afterPins_;
  const Dictionary* payload_ = nullptr;
};

}  // namespace

// The profile must have exactly the expected keys and "folderMembership" as its single operation.
// The checker dereferences its profile fields without testing whether they are present, so the key
// check can't be left out or moved behind it.
void validate_folder_intake_apply_candidate(const Value& baseline, const Value& expected, const Value& modern,
                                            const Value& profile, const Dictionary& metrics, const Value& inventory) {
  const Dictionary* fields = common::exact_dictionary(profile);
  if (fields == nullptr || !has_exact_keys(*fields, FOLDER_INTAKE_APPLY_KEYS) ||
      !is_text_list(fields->find("operations"), {"folderMembership"})) {
    throw ApplyBridgeError(FOLDER_INTAKE_SCHEMA_MESSAGE);
  }
  const Value& direction = *fields->find("direction");
  // Any other direction is refused here, which lets the choice below treat everything that is not
  // "homeToFolder" as the opposite move.
  if (!is_text(&direction, "homeToFolder") && !is_text(&direction, "folderToHome")) {
    throw ApplyBridgeError(FOLDER_INTAKE_SCHEMA_MESSAGE);
  }
  FolderIntakeCheck(baseline, expected, modern, *fields, metrics, inventory,
                    is_text(&direction, "homeToFolder") ? Direction::HomeToFolder : Direction::FolderToHome)
      .run();
}

}  // namespace tessaloom::gridcommit::detail
