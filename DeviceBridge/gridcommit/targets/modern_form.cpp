/*
 * Converts a Home state from a list of lists into a dictionary with "buttonBar" and "iconLists",
 * rewriting old app records on the way. The app identities of the whole state are gathered first,
 * and an app entry is accepted only if its identity is among them. Entries and folders call each
 * other recursively, passing along one budget that bounds the number of values, with a depth limit
 * beside it. Results are new values; the input is left unchanged.
 */
#include "DeviceBridge/gridcommit/targets/modern_form.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/gridcommit/state/app_identities.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"

namespace tessaloom::gridcommit::detail {

namespace {

// A folder with its children converted: the folder's own keys in their order, shared,
// and a new "iconLists" of new page lists. Every page is checked before any child.
plist::Value modernizeFolder(const plist::Dictionary& folder, const NameSet& knownIds, int64_t depth,
                             WalkBudget& budget);

// The entry is counted before the test, so a count equal to MAX_TREE_VALUES still passes and the
// next entry fails. False padding counts as well, while the page lists inside a folder do not.
plist::Value modernizeEntry(const plist::Value& value, const NameSet& knownIds, int64_t depth, WalkBudget& budget) {
  budget.visited += 1;
  if (budget.visited > MAX_TREE_VALUES || depth > MAX_TREE_DEPTH) throw ApplyBridgeError(TREE_LIMITS_MESSAGE);
  if (common::is_false_itself(value)) return value;
  const plist::Dictionary* record = value.asDictionary();
  if (record == nullptr) throw ApplyBridgeError(UNSUPPORTED_LEAF_MESSAGE);

  const plist::Value* iconType = record->find("iconType");
  // A record already typed "app" is kept unchanged, but only with a non-empty known identity. This
  // test comes first, so a bad app record fails here instead of being tried as another kind.
  if (is_text(iconType, "app")) {
    const plist::Value* display = record->find("displayIdentifier");
    const std::string* identity = display ? display->asString() : nullptr;
    if (identity == nullptr || identity->empty() || !knownIds.contains(*identity)) {
      throw ApplyBridgeError(UNKNOWN_MODERN_APP_MESSAGE);
    }
    return value;
  }
  if (is_folder_record(*record)) return modernizeFolder(*record, knownIds, depth, budget);
  if (is_text(iconType, "custom")) return value;

  // Only a record with neither "iconType" nor "listType" is taken for an old app record. One whose
  // identity is not known falls to the refusal at the end.
  std::optional<std::string> identity = direct_app_identifier(value);
  if (iconType == nullptr && !record->contains("listType") && identity && knownIds.contains(*identity)) {
    // The shortest form that loses neither identifier is chosen. Identity "a.one" with no bundle,
    // or with bundle "a.one", becomes the plain string "a.one"; with bundle "a.two" it becomes a
    // record holding both. Other keys of the old record are not carried over.
    const plist::Value* bundle = record->find("bundleIdentifier");
    // A bundle identifier that is present is a valid string: direct_app_identifier checked it.
    if (bundle == nullptr || *bundle->asString() == *identity) return plist::Value(std::move(*identity));
    return plist::Value(plist::Dictionary{
        {"iconType", plist::Value("app")},
        {"displayIdentifier", plist::Value(std::move(*identity))},
        {"bundleIdentifier", *bundle},
    });
  }
  throw ApplyBridgeError(UNSUPPORTED_LEAF_MESSAGE);
}

plist::Value modernizeFolder(const plist::Dictionary& folder, const NameSet& knownIds, int64_t depth,
                             WalkBudget& budget) {
  const plist::Value* pagesValue = folder.find("iconLists");
  const plist::Array* pages = pagesValue ? pagesValue->asArray() : nullptr;
  if (pages == nullptr) throw ApplyBridgeError(FOLDER_PAGE_TREE_MESSAGE);
  // A malformed page is therefore reported ahead of any refusal from a child on an earlier page.
  for (const plist::Value& page : *pages) {
    if (!page.isArray()) throw ApplyBridgeError(FOLDER_PAGE_TREE_MESSAGE);
  }
  plist::Array convertedPages;
  convertedPages.reserve(pages->size());
  for (const plist::Value& page : *pages) {
    plist::Array converted;
    converted.reserve(page.asArray()->size());
    for (const plist::Value& child : *page.asArray()) {
      // Each folder adds 2 to the depth: children of a folder at depth 0 are at 2, those of a
      // folder nested in it at 4. The shared budget makes the value limit hold for the whole tree,
      // not for each folder.
      converted.push_back(modernizeEntry(child, knownIds, depth + 2, budget));
    }
    convertedPages.emplace_back(std::move(converted));
  }
  // The copy is built key by key so that the old pages are never copied only to be replaced.
  plist::Dictionary copy;
  copy.reserve(folder.size());
  plist::Value newPages(std::move(convertedPages));
  // Replacing the pages in place keeps the key order. The new pages can be moved because a
  // dictionary holds "iconLists" once.
  for (const auto& [key, entryValue] : folder) {
    if (key == "iconLists") {
      copy.set(key, std::move(newPages));
    } else {
      copy.set(key, entryValue);
    }
  }
  return plist::Value(std::move(copy));
}

plist::Array modernizeList(const plist::Value& list, const NameSet& knownIds) {
  const plist::Array* entries = list.asArray();
  if (entries == nullptr) throw std::invalid_argument("an expected Home state list is not a list");
  plist::Array converted;
  converted.reserve(entries->size());
  for (const plist::Value& entry : *entries) converted.push_back(modernize_node(entry, knownIds));
  return converted;
}

}  // namespace

plist::Value modernize_node(const plist::Value& value, const NameSet& known_ids, int64_t depth, WalkBudget* budget) {
  // Used only when the caller passes null, and then for this call alone. Callers that want one
  // limit over several nodes must hand the same budget to each call.
  WalkBudget fresh;
  return modernizeEntry(value, known_ids, depth, budget ? *budget : fresh);
}

plist::Dictionary modernize_expected_state(const plist::Value& expected) {
  // Gathered before any conversion, since an entry may be checked against an app that stands later
  // in the state.
  const NameSet knownIds = known_app_ids(expected);
  if (knownIds.empty()) throw ApplyBridgeError(NO_DIRECT_APPS_MESSAGE);
  const plist::Array* lists = expected.asArray();
  // Also keeps front() valid and the size() - 1 below from wrapping around.
  if (lists == nullptr || lists->empty()) throw std::invalid_argument("the expected state is not a Home state");
  plist::Value buttonBar(modernizeList(lists->front(), knownIds));
  plist::Array iconLists;
  iconLists.reserve(lists->size() - 1);
  // Order is kept: [Dock, P0, P1] gives the converted Dock as "buttonBar" and the converted [P0,
  // P1] as "iconLists". A state with only a Dock gives an empty "iconLists".
  for (size_t index = 1; index < lists->size(); ++index)
    iconLists.emplace_back(modernizeList((*lists)[index], knownIds));
  // Set one by one: an initializer list would copy both lists.
  plist::Dictionary projection;
  projection.set("buttonBar", std::move(buttonBar));
  projection.set("iconLists", plist::Value(std::move(iconLists)));
  return projection;
}

}  // namespace tessaloom::gridcommit::detail
