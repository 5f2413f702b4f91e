/*
 * Compares property-list values by their canonical encodings and pulls app identifiers and records
 * out of raw icon lists. The comparisons of lists, record pairs and page entries all come down to
 * one test that encodes both sides and compares the bytes. The legacy index takes another path: it
 * parses the input, checks the list-of-lists shape, then walks pages and nested folders into one
 * map shared by the whole recursion. The routines keep no state between calls.
 */
#include "TessaloomLayout/apply/ApplyProfileRoutines.h"

#include <optional>

#include "TessaloomLayout/apply/ApplyIconStateReading.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"

namespace tessaloom::apply {

namespace {

using reading::DedicatedLayoutBridgeError;

[[noreturn]] void collateralChange() {
  throw DedicatedLayoutBridgeError(DedicatedLayoutBridgeError::Case::collateralChange);
}

// An empty outer array passes, since no element breaks the rule. indexLists dereferences asArray()
// on each inner list without a test, so lists must come through this check first.
const plist::Array* asArrayOfArrays(const plist::Value& value) {
  const plist::Array* lists = value.asArray();
  if (!lists) return nullptr;
  for (const plist::Value& list : *lists) {
    if (!list.isArray()) return nullptr;
  }
  return lists;
}

void indexLists(const plist::Array& lists, std::map<std::string, model::Bytes>& index) {
  for (const plist::Value& list : lists) {
    for (const plist::Value& entry : *list.asArray()) {
      const plist::Dictionary* record = entry.asDictionary();
      if (!record) continue;
      // A folder with well-formed lists contributes its contents and gets no entry of its own:
      // [[A, folder of [[B]]], [C]] yields the keys A, B and C. When "iconLists" has another
      // shape, the dictionary falls through and is treated as an ordinary record.
      if (const plist::Value* folderLists = record->find("iconLists")) {
        if (const plist::Array* nested = asArrayOfArrays(*folderLists)) {
          indexLists(*nested, index);
          continue;
        }
      }
      const std::optional<std::string> identifier = directAppIdentifier(entry);
      if (!identifier) continue;
      // Encoding errors pass through: an unreadable record is no inequality.
      model::Bytes text(model::encodeCanonicalPropertyList(entry));
      // emplace keeps an existing entry and reports false, so a repeated identifier is caught even
      // when one copy sits on a page and the other inside a folder. Overwriting would hide the
      // duplicate.
      if (!index.emplace(*identifier, std::move(text)).second) collateralChange();
    }
  }
}

}  // namespace

std::vector<std::string> operationRawValues(const reading::ReturnedOrderDraftOperationSet& operations) {
  std::vector<std::string> values;
  values.reserve(operations.size());
  for (reading::ReturnedOrderDraftOperation operation : operations) values.emplace_back(reading::rawValue(operation));
  return values;
}

// A value that cannot be encoded is unequal even to itself, so a false result does not prove that
// the two values differ.
bool canonicalPropertyListsEqual(const plist::Value& a, const plist::Value& b) {
  const std::optional<std::vector<uint8_t>> left = model::tryEncodeCanonicalPropertyList(a);
  if (!left) return false;
  const std::optional<std::vector<uint8_t>> right = model::tryEncodeCanonicalPropertyList(b);
  return right && *left == *right;
}

bool canonicalListsEqual(std::span<const plist::Value> a, std::span<const plist::Value> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!canonicalPropertyListsEqual(a[i], b[i])) return false;
  }
  return true;
}

std::vector<std::string> keyList(const IdentifiedRecords& records) {
  std::vector<std::string> keys;
  keys.reserve(records.size());
  for (const IdentifiedRecord& record : records) keys.push_back(record.first);
  return keys;
}

std::vector<std::string> concatenatedKeyLists(std::span<const IdentifiedRecords> lists) {
  std::vector<std::string> keys;
  for (const IdentifiedRecords& list : lists) {
    for (const IdentifiedRecord& record : list) keys.push_back(record.first);
  }
  return keys;
}

// The pointer refers into `records`, so it must not outlive that vector or any change that moves
// its elements.
const IdentifiedRecord* firstByKey(const IdentifiedRecords& records, std::string_view identifier) {
  for (const IdentifiedRecord& record : records) {
    if (record.first == identifier) return &record;
  }
  return nullptr;
}

IdentifiedRecords removingAt(const IdentifiedRecords& records, size_t index) {
  IdentifiedRecords rest;
  rest.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    if (i != index) rest.push_back(records[i]);
  }
  return rest;
}

bool canonicalPairListsEqual(const IdentifiedRecords& a, const IdentifiedRecords& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].first != b[i].first || !canonicalPropertyListsEqual(a[i].second, b[i].second)) return false;
  }
  return true;
}

bool pageHoldsRecord(std::span<const IdentifiedRecords> pages, size_t pageIndex, std::string_view identifier,
                     const plist::Value& record) {
  for (const IdentifiedRecord& entry : pages[pageIndex]) {
    if (entry.first == identifier && canonicalPropertyListsEqual(entry.second, record)) return true;
  }
  return false;
}

// Skipped records leave no gap, so positions in the result need not match positions in `records`.
// Repeated identifiers are kept.
std::vector<std::string> displayIdentifiers(std::span<const plist::Value> records) {
  std::vector<std::string> identifiers;
  for (const plist::Value& record : records) {
    const plist::Dictionary* dictionary = record.asDictionary();
    if (!dictionary) continue;
    const plist::Value* identifier = dictionary->find("displayIdentifier");
    if (identifier && identifier->isString()) identifiers.push_back(*identifier->asString());
  }
  return identifiers;
}

// Looks at the list's own entries and does not descend into "iconLists", unlike indexLists.
std::vector<std::string> recordIdentifiers(const plist::Value& list) {
  std::vector<std::string> identifiers;
  const plist::Array* entries = list.asArray();
  if (!entries) return identifiers;
  for (const plist::Value& entry : *entries) {
    if (std::optional<std::string> id = directAppIdentifier(entry)) identifiers.push_back(std::move(*id));
  }
  return identifiers;
}

std::map<std::string, model::Bytes> indexLegacyIconStateRecords(std::span<const uint8_t> iconState) {
  const plist::Value root = readApplyPropertyList(iconState);
  const plist::Array* lists = asArrayOfArrays(root);
  if (!lists) collateralChange();
  std::map<std::string, model::Bytes> index;
  indexLists(*lists, index);
  return index;
}

}  // namespace tessaloom::apply
