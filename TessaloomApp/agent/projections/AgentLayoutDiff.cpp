/*
 * Compares two layouts and reports what differs between them as one JSON object. layoutDiffJSON
 * derives the page order, added and removed pages, dock and bank itself, and leaves pages and
 * folders to changedIDs and item positions to changedItems. Pages and folders are matched by
 * identifier under canonical equivalence, while items are matched by location key and compared
 * through the location records of each layout. Much of the work holds views and pointers into the
 * two layouts instead of copies, so both must outlive the call unchanged.
 */
#include "TessaloomApp/agent/projections/AgentLayoutDiff.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "TessaloomApp/agent/projections/AgentLayoutView.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::agent {

namespace {

// Stands between kind and identifier in a location key and must agree with what itemLocationKey
// writes.
constexpr char kKeySeparator = '\x1F';

// Identifiers compare as the model compares them, by canonical equivalence.
template <class Value>
using ByID = std::unordered_map<std::string_view, Value, text::CanonicalHash, text::CanonicalEqual>;
using IDSet = std::unordered_set<std::string_view, text::CanonicalHash, text::CanonicalEqual>;

JSONValue itemReferences(const std::vector<model::Item>& items) {
  JSONArray out;
  out.reserve(items.size());
  for (const model::Item& item : items) out.push_back(itemReferenceJSON(item));
  return out;
}

// Identifiers whose element differs between the two lists: present on one side only, or
// present on both with records that differ. Elements are keyed by identifier, the last
// of a repeated identifier counting; identifiers are visited before-list first, then
// after-list, each once. Records are built only for elements that differ as model values,
// since equal elements have equal records.
template <class Element, class Record>
JSONValue changedIDs(const std::vector<const Element*>& before, const std::vector<const Element*>& after,
                     Record record) {
  ByID<const Element*> beforeByID;
  ByID<const Element*> afterByID;
  // The map keys are views of the elements' own identifiers, so the elements must stay in place
  // while the maps are in use.
  for (const Element* element : before) beforeByID.insert_or_assign(element->id, element);
  for (const Element* element : after) afterByID.insert_or_assign(element->id, element);

  JSONArray changed;
  IDSet visited;
  auto visit = [&](const Element* element) {
    const std::string_view id = element->id;
    if (!visited.insert(id).second) return;
    auto b = beforeByID.find(id);
    auto a = afterByID.find(id);
    bool differs;
    if (b == beforeByID.end() || a == afterByID.end()) {
      differs = true;
    } else {
      // Elements that differ only in something their record does not show are left out here,
      // although isEmpty, which compares the whole layouts, can then still be false.
      differs = !(*b->second == *a->second) && !(record(*b->second) == record(*a->second));
    }
    if (differs) changed.emplace_back(std::string(id));
  };
  for (const Element* element : before) visit(element);
  for (const Element* element : after) visit(element);
  return changed;
}

// The result points into the list, so the list must not be a temporary that ends before the
// pointers are used.
template <class List>
std::vector<const typename List::value_type*> pointers(const List& list) {
  std::vector<const typename List::value_type*> out;
  out.reserve(list.size());
  for (const auto& element : list) out.push_back(&element);
  return out;
}

std::vector<std::string> pageOrder(const model::Layout& layout) {
  std::vector<std::string> ids;
  ids.reserve(layout.pages->size());
  for (const model::Page& page : *layout.pages) ids.push_back(page.id);
  return ids;
}

JSONValue stringArray(const std::vector<std::string>& texts) {
  JSONArray out;
  out.reserve(texts.size());
  for (const std::string& text : texts) out.emplace_back(text);
  return out;
}

// The item keys of every defined app, folder, widget and unknown item, in that order.
void appendDefinitionKeys(const model::Layout& layout, std::vector<std::string>& keys) {
  for (const model::App& app : *layout.apps) keys.push_back(itemLocationKey(model::Item::app(app.id)));
  for (const model::Folder& folder : layout.folders) keys.push_back(itemLocationKey(model::Item::folder(folder.id)));
  for (const model::PreservedItem& widget : *layout.widgets) {
    keys.push_back(itemLocationKey(model::Item::widget(widget.id)));
  }
  for (const model::PreservedItem& item : *layout.unknownItems) {
    keys.push_back(itemLocationKey(model::Item::unknown(item.id)));
  }
}

// Order counts: the same records in another order are reported as a change.
bool sameRecords(const JSONArray& a, const JSONArray& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

JSONValue changedItems(const model::Layout& before, const model::Layout& after) {
  const ItemLocationIndex beforeIndex = itemLocationIndex(before);
  const ItemLocationIndex afterIndex = itemLocationIndex(after);

  std::vector<std::string> keys;
  keys.reserve(before.apps->size() + before.folders.size() + before.widgets->size() + before.unknownItems->size() +
               after.apps->size() + after.folders.size() + after.widgets->size() + after.unknownItems->size());
  // Only items that one of the layouts defines are considered. The list must be complete before
  // the steps below, which keep views and pointers into its strings.
  appendDefinitionKeys(before, keys);
  appendDefinitionKeys(after, keys);

  // Each key once, with its NFC form to sort by.
  std::vector<std::pair<std::string, const std::string*>> ordered;
  ordered.reserve(keys.size());
  std::unordered_set<std::string_view> seen;
  for (const std::string& key : keys) {
    // Duplicates are dropped by exact bytes, so two canonically equal spellings of a key both
    // stay.
    if (seen.insert(key).second) ordered.emplace_back(text::nfc(key), &key);
  }
  // Keys with equal NFC forms are ordered by their raw text, which fixes the output order whatever
  // order the layouts define their items in.
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return text::codePointLess(a.first, b.first);
    return text::codePointLess(*a.second, *b.second);
  });

  static const JSONArray kNoLocations;
  JSONArray out;
  for (const auto& [normalized, key] : ordered) {
    auto b = beforeIndex.find(*key);
    auto a = afterIndex.find(*key);
    // An item that is defined but sits nowhere in either layout has no change to report.
    if (b == beforeIndex.end() && a == afterIndex.end()) continue;
    const JSONArray& beforeRecords = b == beforeIndex.end() ? kNoLocations : b->second;
    const JSONArray& afterRecords = a == afterIndex.end() ? kNoLocations : a->second;
    // An item found on one side only is always reported, with an empty array for the other side.
    if (b != beforeIndex.end() && a != afterIndex.end() && sameRecords(beforeRecords, afterRecords)) continue;
    out.emplace_back(
        JSONObject{{"item", itemReferenceFromLocationKey(*key)}, {"before", beforeRecords}, {"after", afterRecords}});
  }
  return out;
}

}  // namespace

// Splits at the first separator, so an identifier may contain that character but a kind may not. A
// key "app", separator, "x" gives kind "app" and id "x"; a key without a separator gives null.
JSONValue itemReferenceFromLocationKey(std::string_view key) {
  const size_t separator = key.find(kKeySeparator);
  if (separator == std::string_view::npos) return nullptr;
  return JSONObject{{"kind", key.substr(0, separator)}, {"id", key.substr(separator + 1)}};
}

// Canonically equal keys are not less than each other in either direction, unlike in the sort of
// changedItems, which goes on to compare their raw text.
bool itemLocationKeyLess(std::string_view a, std::string_view b) {
  return text::codePointLess(text::nfc(a), text::nfc(b));
}

JSONValue layoutDiffJSON(const model::Layout& before, const model::Layout& after) {
  // These vectors own the identifiers that the two sets below only view, so they must live as long
  // as the sets.
  const std::vector<std::string> orderBefore = pageOrder(before);
  const std::vector<std::string> orderAfter = pageOrder(after);

  const IDSet beforePageIDs(orderBefore.begin(), orderBefore.end());
  const IDSet afterPageIDs(orderAfter.begin(), orderAfter.end());
  JSONArray added;
  // Added pages follow the new order and removed pages the old one. Before A, B and after B, C
  // gives added C and removed A; a mere swap to B, A gives neither and shows only in
  // pageOrderChanged.
  for (const std::string& id : orderAfter) {
    if (!beforePageIDs.contains(id)) added.emplace_back(id);
  }
  JSONArray removed;
  for (const std::string& id : orderBefore) {
    if (!afterPageIDs.contains(id)) removed.emplace_back(id);
  }

  // Two absent acquisitions count as the same and one absent as a change; presence is compared
  // first so that neither is dereferenced while empty.
  const bool sameAcquisition = before.acquisition.has_value() == after.acquisition.has_value() &&
                               (!before.acquisition || *before.acquisition == *after.acquisition);

  // The four-iterator std::equal also returns false for lists of different length, so adding a
  // page changes the page order too. Added and removed pages appear again in changedPageIDs,
  // because changedIDs counts an identifier on one side only as changed.
  return JSONObject{
      {"available", true},
      {"isEmpty", before == after},
      {"sourceEvidenceChanged", !(before.opaqueState == after.opaqueState && sameAcquisition)},
      {"pageOrderChanged", !std::equal(orderBefore.begin(), orderBefore.end(), orderAfter.begin(), orderAfter.end(),
                                       text::canonicallyEqual)},
      {"pageOrderBefore", stringArray(orderBefore)},
      {"pageOrderAfter", stringArray(orderAfter)},
      {"addedPageIDs", std::move(added)},
      {"removedPageIDs", std::move(removed)},
      {"changedPageIDs", changedIDs(pointers(*before.pages), pointers(*after.pages), pageRecordJSON)},
      {"changedItems", changedItems(before, after)},
      {"changedFolderIDs", changedIDs(pointers(before.folders), pointers(after.folders), folderRecordJSON)},
      {"dockChanged", *before.dock != *after.dock},
      {"dockBefore", itemReferences(*before.dock)},
      {"dockAfter", itemReferences(*after.dock)},
      {"bankChanged", *before.bank != *after.bank},
      {"bankBefore", itemReferences(*before.bank)},
      {"bankAfter", itemReferences(*after.bank)},
  };
}

}  // namespace tessaloom::agent
