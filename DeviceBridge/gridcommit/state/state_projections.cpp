/*
 * Compares Home states by building reduced copies and testing those for strict equality. A
 * projection walks the pages and hands each element to a node rule, which descends into folders by
 * projecting their pages with the same rule and drops one key from a matching leaf. Values a rule
 * does not recognise are copied as they are, so differences in them still count.
 */
#include "DeviceBridge/gridcommit/state/state_projections.h"

#include <array>
#include <cmath>
#include <string_view>

#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"

namespace tessaloom::gridcommit::detail {

namespace {

using NodeRule = plist::Value (*)(const plist::Value&);

bool isNonEmptyString(const plist::Value* value) {
  const std::string* s = value ? value->asString() : nullptr;
  return s != nullptr && !s->empty();
}

// A folder's pages, when its "listType" is "folder" and its "iconLists" is an array of
// arrays; null otherwise.
const plist::Array* folderPages(const plist::Dictionary& record) {
  // This test decides between descending and treating the record as a leaf. One page that is not
  // an array makes the whole record count as no folder, so nothing inside it is projected.
  if (!is_text(record.find("listType"), "folder")) return nullptr;
  const plist::Value* lists = record.find("iconLists");
  const plist::Array* pages = lists ? lists->asArray() : nullptr;
  if (pages == nullptr) return nullptr;
  for (const plist::Value& page : *pages) {
    if (!page.isArray()) return nullptr;
  }
  return pages;
}

// A new page array whose elements have passed through `rule`.
plist::Array projectPage(const plist::Array& page, NodeRule rule) {
  plist::Array elements;
  elements.reserve(page.size());
  for (const plist::Value& element : page) elements.push_back(rule(element));
  return elements;
}

// New page arrays for pages that are all arrays.
plist::Array projectPages(const plist::Array& pages, NodeRule rule) {
  plist::Array projected;
  projected.reserve(pages.size());
  // Dereferences without a test: callers must have checked that each page is an array, as
  // folderPages and without_widget_selections do.
  for (const plist::Value& page : pages) projected.emplace_back(projectPage(*page.asArray(), rule));
  return projected;
}

// The record without `key`, its other entries in their order.
plist::Dictionary without(const plist::Dictionary& record, std::string_view key) {
  plist::Dictionary copy;
  for (const auto& [name, value] : record) {
    if (name != key) copy.set(name, value);
  }
  return copy;
}

constexpr std::array<std::string_view, 4> LEGACY_LEAF_TEXT_KEYS = {"displayIdentifier", "displayName",
                                                                   "bundleIdentifier", "bundleVersion"};

// Two passes: first no key outside the five known ones, then the four text keys present and
// non-empty. A record with the four texts and a date passes; adding "iconType" or emptying
// "bundleVersion" makes it fail, and its date then stays in the comparison.
bool isLegacyAppLeaf(const plist::Dictionary& record) {
  for (const auto& [name, value] : record) {
    bool known = name == "iconModDate";
    for (std::string_view key : LEGACY_LEAF_TEXT_KEYS) known = known || name == key;
    if (!known) return false;
  }
  for (std::string_view key : LEGACY_LEAF_TEXT_KEYS) {
    if (!isNonEmptyString(record.find(key))) return false;
  }
  return true;
}

// NaN and infinite reals are refused, so such a date remains and takes part in the equality test.
bool isRemovableIconDate(const plist::Value& value) {
  if (value.isDate() || value.isInteger()) return true;
  const plist::Real* real = value.asReal();
  return real != nullptr && std::isfinite(real->value);
}

plist::Value legacyDateNode(const plist::Value& value) {
  const plist::Dictionary* record = value.asDictionary();
  if (record == nullptr) return value;
  plist::Dictionary copy = *record;
  if (const plist::Array* pages = folderPages(*record)) {
    // Passing this same function as the rule handles folders nested in folders. The return that
    // follows means a folder keeps an "iconModDate" of its own.
    copy.set("iconLists", projectPages(*pages, legacyDateNode));
    return copy;
  }
  if (isLegacyAppLeaf(copy)) {
    const plist::Value* date = copy.find("iconModDate");
    if (date != nullptr && isRemovableIconDate(*date)) return without(copy, "iconModDate");
  }
  return copy;
}

plist::Value widgetSelectionNode(const plist::Value& value) {
  const plist::Dictionary* record = value.asDictionary();
  if (record == nullptr) return value;
  plist::Dictionary copy = *record;
  if (const plist::Array* pages = folderPages(*record)) {
    copy.set("iconLists", projectPages(*pages, widgetSelectionNode));
    return copy;
  }
  // Both conditions are needed: an empty or non-string selection stays in the copy and still
  // counts as a difference.
  if (is_text(copy.find("iconType"), "custom") && isNonEmptyString(copy.find("userSelectedElementIdentifier"))) {
    return without(copy, "userSelectedElementIdentifier");
  }
  return copy;
}

}  // namespace

// Searches all dictionaries and arrays, unlike the date projection, so it also finds dates that
// the projection would leave in place.
bool contains_icon_mod_date(const plist::Value& value) noexcept {
  if (const plist::Dictionary* record = value.asDictionary()) {
    if (record->contains("iconModDate")) return true;
    for (const auto& [name, child] : *record) {
      if (contains_icon_mod_date(child)) return true;
    }
    return false;
  }
  if (const plist::Array* elements = value.asArray()) {
    for (const plist::Value& child : *elements) {
      if (contains_icon_mod_date(child)) return true;
    }
  }
  return false;
}

plist::Value legacy_app_icon_date_projection(const plist::Value& state) {
  const plist::Array* pages = state.asArray();
  if (pages == nullptr) return state;
  plist::Array projected;
  projected.reserve(pages->size());
  for (const plist::Value& page : *pages) {
    // Pages are judged one by one here, while without_widget_selections gives up on the whole
    // state at the first page that is not an array.
    if (page.isArray()) {
      projected.emplace_back(projectPage(*page.asArray(), legacyDateNode));
    } else {
      projected.push_back(page);
    }
  }
  return projected;
}

plist::Value without_widget_selections(const plist::Value& state) {
  const plist::Array* pages = state.asArray();
  if (pages == nullptr) return state;
  // Checked before projecting, because projectPages dereferences each page as an array.
  for (const plist::Value& page : *pages) {
    if (!page.isArray()) return state;
  }
  return projectPages(*pages, widgetSelectionNode);
}

bool apply_state_equal(const plist::Value& left, const plist::Value& right, bool allow_icon_dates) {
  // Both sides get the same projections, so a selection or removable date present on one side
  // alone makes no difference. The inputs stay untouched, as each step works on a new value.
  plist::Value leftProjected = without_widget_selections(left);
  plist::Value rightProjected = without_widget_selections(right);
  if (allow_icon_dates) {
    leftProjected = legacy_app_icon_date_projection(leftProjected);
    rightProjected = legacy_app_icon_date_projection(rightProjected);
  }
  return common::typed_equal(leftProjected, rightProjected);
}

}  // namespace tessaloom::gridcommit::detail
