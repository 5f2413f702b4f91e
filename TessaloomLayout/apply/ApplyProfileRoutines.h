// Small pure routines that the Apply transport's profile checks and request share:
// operation names, canonical comparison of property-list values, lists of identified
// records (an identifier with its raw property-list value) and the legacy record index.
// Digests in lower-case hexadecimal are crypto::lowercaseHexString, the stage test is
// reading::readStagesContain and the operation-set superset test is reading::isSuperset.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TessaloomLayout/model/Shared.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftOperations.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::apply {

// An identifier (an app id, a widget's display identifier) with the raw record it names.
using IdentifiedRecord = std::pair<std::string, plist::Value>;
using IdentifiedRecords = std::vector<IdentifiedRecord>;

// The raw values of the kinds, in the set's order.
std::vector<std::string> operationRawValues(const reading::ReturnedOrderDraftOperationSet& operations);

// --- Canonical comparison ---

// True when both values have byte-equal canonical encodings; false when either cannot be
// encoded. The one canonical equality of the profile checks.
bool canonicalPropertyListsEqual(const plist::Value& a, const plist::Value& b);

// Same length and each pair of values canonically equal; a value that cannot be encoded
// makes the lists unequal.
bool canonicalListsEqual(std::span<const plist::Value> a, std::span<const plist::Value> b);

// --- Lists of identified records ---

// The identifiers, in order.
std::vector<std::string> keyList(const IdentifiedRecords& records);
// The identifiers of several lists joined in list order.
std::vector<std::string> concatenatedKeyLists(std::span<const IdentifiedRecords> lists);
// The first record with that identifier; null when there is none.
const IdentifiedRecord* firstByKey(const IdentifiedRecords& records, std::string_view identifier);
// The list without the record at `index` (which must be inside the list).
IdentifiedRecords removingAt(const IdentifiedRecords& records, size_t index);
// Same length, and record by record the same identifier and canonically equal values.
bool canonicalPairListsEqual(const IdentifiedRecords& a, const IdentifiedRecords& b);
// Calls `visit(a[i], b[i])` for every index both lists have.
template <class Visit>
void forEachPairwise(const IdentifiedRecords& a, const IdentifiedRecords& b, Visit&& visit) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) visit(a[i], b[i]);
}
inline bool hasIdentifier(const IdentifiedRecord& record, std::string_view identifier) {
  return record.first == identifier;
}
inline bool lacksIdentifier(const IdentifiedRecord& record, std::string_view identifier) {
  return record.first != identifier;
}
// Whether page `pageIndex` (inside `pages`) holds a record with that identifier whose value
// is canonically equal to `record`; records with the identifier but another value are
// passed over.
bool pageHoldsRecord(std::span<const IdentifiedRecords> pages, size_t pageIndex, std::string_view identifier,
                     const plist::Value& record);

// --- Raw records ---

// The "displayIdentifier" String of each dictionary of `records` that has one, in order.
std::vector<std::string> displayIdentifiers(std::span<const plist::Value> records);
// The app ids (directAppIdentifier) of the records of one list, in order; entries without
// one are skipped. An argument that is not an array gives an empty list.
std::vector<std::string> recordIdentifiers(const plist::Value& list);

// Every record of an icon state in the list-of-lists form, folders walked through their
// own "iconLists", as record identifier (directAppIdentifier) to canonical text. Entries
// that are not dictionaries and dictionaries without an identifier are skipped. Throws
// reading::DedicatedLayoutBridgeError (collateralChange) when the root is not an array
// of arrays or an identifier occurs twice; parse and encoding errors pass through.
std::map<std::string, model::Bytes> indexLegacyIconStateRecords(std::span<const uint8_t> iconState);

}  // namespace tessaloom::apply
