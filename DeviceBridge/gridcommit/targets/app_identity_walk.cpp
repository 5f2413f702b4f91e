/*
 * Collects app identities in two ways. The first is a recursive, depth-first walk through lists
 * and folder pages that gathers into one set and charges each step to a shared budget. The second
 * reads a single modern page without recursion and refuses a repeated identity, which the walk
 * merges silently. A refusal throws, so no partial set is returned.
 */
#include "DeviceBridge/gridcommit/targets/app_identity_walk.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "DeviceBridge/gridcommit/state/app_identities.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"

namespace tessaloom::gridcommit::detail {

namespace {

// True when `record` has `key` and its value is exactly the string `text`.
// Counts `value` against the walk's budget and refuses it past the count or the depth.
void visit(int64_t depth, WalkBudget& budget) {
  // Counts before testing: value 100,000 passes and the next is refused, as depth 32 passes and 33
  // does not. The count never goes down, so it covers the whole walk and not just the current
  // branch.
  budget.visited += 1;
  if (budget.visited > MAX_TREE_VALUES || depth > MAX_TREE_DEPTH) throw ApplyBridgeError(TREE_LIMITS_MESSAGE);
}

// One step of the walk: every identity below `value` goes into the one set `found`.
void collectAppIds(const plist::Value& value, int64_t depth, WalkBudget& budget, NameSet& found) {
  visit(depth, budget);
  if (const plist::Array* list = value.asArray()) {
    for (const plist::Value& element : *list) collectAppIds(element, depth + 1, budget, found);
    return;
  }
  const plist::Dictionary* record = value.asDictionary();
  if (record == nullptr) return;
  if (std::optional<std::string> identity = direct_app_identifier(value)) found.insert(std::move(*identity));
  // Other dictionaries are not searched, and their contents do not count against the budget.
  if (!is_folder_record(*record)) return;
  const plist::Value* pagesValue = record->find("iconLists");
  const plist::Array* pages = pagesValue ? pagesValue->asArray() : nullptr;
  if (pages == nullptr) throw ApplyBridgeError(FOLDER_PAGE_TREE_MESSAGE);
  for (const plist::Value& page : *pages) {
    // Checked before descending, since collectAppIds itself would accept a scalar or a single
    // record here.
    if (!page.isArray()) throw ApplyBridgeError(FOLDER_PAGE_TREE_MESSAGE);
    // The "iconLists" list itself is not visited, so each folder adds two levels: state 0, page 1,
    // folder 2, its page 3, child 4.
    collectAppIds(page, depth + 1, budget, found);
  }
}

}  // namespace

// Calls given the same budget share one limit; a null budget starts from zero.
NameSet known_app_ids(const plist::Value& value, int64_t depth, WalkBudget* budget) {
  WalkBudget fresh;
  NameSet found;
  collectAppIds(value, depth, budget ? *budget : fresh, found);
  return found;
}

NameSet modern_direct_app_ids(const plist::Value& page) {
  NameSet result;
  const plist::Array* items = page.asArray();
  if (items == nullptr) throw std::invalid_argument("a modern page is not a list");
  for (const plist::Value& item : *items) {
    const plist::Value* identifier = &item;
    if (!item.isString()) {
      const plist::Dictionary* record = item.asDictionary();
      if (record == nullptr || !is_text(record->find("iconType"), "app")) continue;
      identifier = record->find("displayIdentifier");
    }
    const std::string* identity = identifier ? identifier->asString() : nullptr;
    // The order matters: the null test guards the dereferences, and insert runs last, its false
    // result marking a repeat. "com.a" as a plain string and again in an app dictionary is
    // refused.
    if (identity == nullptr || identity->empty() || !result.insert(*identity).second) {
      throw ApplyBridgeError(AMBIGUOUS_MODERN_APP_MESSAGE);
    }
  }
  return result;
}

}  // namespace tessaloom::gridcommit::detail
