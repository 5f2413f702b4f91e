/*
 * Reads the children of folder records and checks how their pages are filled. folder_child_apps is
 * the general walk; compact_folder_child_apps runs it first and then judges the page shape from
 * its result. packed_folder_children uses the direct-app test instead of the structural one and
 * returns nothing, so not throwing is its acceptance. compact_trailing_false_folder_pages works on
 * the page array itself rather than on a folder record.
 */
#include "DeviceBridge/gridcommit/state/folder_children.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/app_identities.h"
#include "DeviceBridge/gridcommit/state/structural_identities.h"

namespace tessaloom::gridcommit::detail {

namespace {

constexpr size_t MAX_FOLDER_PAGE_ENTRIES = 9;

const plist::Dictionary& folderRecord(const plist::Value& folder) {
  const plist::Dictionary* record = folder.asDictionary();
  if (record == nullptr) throw std::invalid_argument("A folder record must be a dictionary.");
  return *record;
}

// The folder's pages when "iconLists" is an array of arrays; null otherwise.
const plist::Array* childPages(const plist::Dictionary& record) {
  const plist::Value* value = record.find("iconLists");
  const plist::Array* pages = value ? value->asArray() : nullptr;
  if (pages == nullptr) return nullptr;
  for (const plist::Value& page : *pages) {
    if (!page.isArray()) return nullptr;
  }
  return pages;
}

}  // namespace

FolderChildMap folder_child_apps(const plist::Value& folder, std::string_view side) {
  const plist::Array* pages = childPages(folderRecord(folder));
  if (pages == nullptr) throw ApplyBridgeError(INVALID_CHILD_TREE_MESSAGE);
  FolderChildMap children;
  for (size_t pageIndex = 0; pageIndex < pages->size(); ++pageIndex) {
    const plist::Array& page = *(*pages)[pageIndex].asArray();
    for (size_t slot = 0; slot < page.size(); ++slot) {
      const plist::Value& entry = page[slot];
      // A false entry is skipped but still uses up its slot number: on the page [A, false, B], B
      // is recorded at slot 2.
      if (common::is_false_itself(entry)) continue;
      const plist::Dictionary* dictionary = entry.asDictionary();
      // Tested before the identity lookup, so a nested folder or array gets its own message
      // instead of the one for unsupported children.
      if (entry.isArray() || (dictionary != nullptr && dictionary->contains("listType"))) {
        throw ApplyBridgeError(NESTED_CONTAINER_MESSAGE);
      }
      std::optional<std::string> identity = structural_app_identifier(entry);
      if (!identity) throw ApplyBridgeError(UNSUPPORTED_CHILDREN_MESSAGE);
      const ChildPosition position{static_cast<int64_t>(pageIndex), static_cast<int64_t>(slot)};
      // One map spans all pages, so an identity repeated on a later page is refused as well.
      if (!children.add(std::move(*identity), FolderChild{&entry, position})) {
        throw ApplyBridgeError("The " + std::string(side) + DUPLICATE_CHILD_APP_SUFFIX);
      }
    }
  }
  return children;
}

FolderChildMap compact_folder_child_apps(const plist::Value& folder, std::string_view side) {
  FolderChildMap children = folder_child_apps(folder, side);
  // These dereferences rely on the call above, which throws unless "iconLists" is an array of
  // arrays.
  const plist::Array& pages = *folderRecord(folder).find("iconLists")->asArray();
  // Each entry that is not false has added exactly one child by now, so the counts match only when
  // the page has no empty position. The page [A, false, B] gives 2 children against 3 entries and
  // is refused.
  const bool compact =
      pages.size() == 1 && !pages.front().asArray()->empty() && children.size() == pages.front().asArray()->size();
  if (!compact) throw ApplyBridgeError(NOT_COMPACT_FOLDER_MESSAGE);
  return children;
}

plist::Value compact_trailing_false_folder_pages(const plist::Value& pages) {
  const plist::Array* list = pages.asArray();
  const plist::Array* page = list != nullptr && list->size() == 1 ? list->front().asArray() : nullptr;
  if (page == nullptr || page->size() > MAX_FOLDER_PAGE_ENTRIES) {
    throw ApplyBridgeError(FOLDER_NOT_NORMALIZABLE_MESSAGE);
  }
  // Counts back from the end and stops at the first entry that is not false, so inner gaps
  // survive: [A, false, B, false, false] keeps 3 entries. A page of only false entries becomes one
  // empty page.
  size_t kept = page->size();
  while (kept > 0 && common::is_false_itself((*page)[kept - 1])) --kept;
  plist::Array copy(page->begin(), page->begin() + static_cast<std::ptrdiff_t>(kept));
  plist::Array normalized;
  normalized.emplace_back(std::move(copy));
  return plist::Value(std::move(normalized));
}

void packed_folder_children(const plist::Value& record) {
  const plist::Dictionary* folder = record.asDictionary();
  const plist::Value* listType = folder ? folder->find("listType") : nullptr;
  const std::string* type = listType ? listType->asString() : nullptr;
  if (type == nullptr || *type != "folder") throw ApplyBridgeError(AUTHORED_FOLDER_NOT_ORDINARY_MESSAGE);
  const plist::Value* iconLists = folder->find("iconLists");
  const plist::Array* pages = iconLists ? iconLists->asArray() : nullptr;
  if (pages == nullptr || pages->empty()) throw ApplyBridgeError(AUTHORED_FOLDER_NO_PAGES_MESSAGE);
  std::unordered_set<std::string> seen;
  for (const plist::Value& pageValue : *pages) {
    const plist::Array* page = pageValue.asArray();
    if (page == nullptr || page->empty() || page->size() > MAX_FOLDER_PAGE_ENTRIES) {
      throw ApplyBridgeError(AUTHORED_FOLDER_PAGE_SIZE_MESSAGE);
    }
    for (const plist::Value& child : *page) {
      std::optional<std::string> identity = direct_app_identifier(child);
      // A false entry has no identity, so an empty position is refused here like an unsupported
      // child.
      if (!identity || !seen.insert(std::move(*identity)).second) {
        throw ApplyBridgeError(AUTHORED_FOLDER_CHILDREN_MESSAGE);
      }
    }
  }
}

}  // namespace tessaloom::gridcommit::detail
