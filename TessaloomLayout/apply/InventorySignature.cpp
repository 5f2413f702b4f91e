/*
 * Reduces the installed-app evidence of one read to canonical bytes and sets that plain equality
 * can compare. makeInventorySignature parses and encodes the records, checks the unavailable
 * identifiers, lets normalizeInventoryEvidence adjust them and the metadata, then splits the
 * counts from the rest of the metadata. The adjustment works in two passes: system apps are
 * gathered from the inventory, then icon records of the library state are matched against them.
 * The functions share no state, and input that breaks a rule here ends in a
 * DedicatedLayoutBridgeError.
 */
#include "TessaloomLayout/apply/InventorySignature.h"

#include <utility>

#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/model/InstalledAppInventory.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "TessaloomLayout/reading/PlistStrictTyping.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::apply {

namespace {

using reading::DedicatedLayoutBridgeError;
using reading::DedicatedLayoutBridgeErrorCase;

[[noreturn]] void fail(DedicatedLayoutBridgeErrorCase errorCase) { throw DedicatedLayoutBridgeError(errorCase); }

// The inventory and the library state arrive inside a worker response of at most 32 MiB;
// a full inventory of 4,096 records holds far more values than one Home Screen.
plist::ReadLimits evidenceLimits() {
  // The value bound is 4096 × 256 = 1,048,576, an average of 256 values for each record of a full
  // inventory. The depth bound is the canonical encoder's own constant.
  return plist::ReadLimits::forInput(32 * 1024 * 1024, 4096 * 256, model::kCanonicalPropertyListMaxDepth);
}

// Null stands for both a missing key and a value that is not a string. The pointer is good only
// while the dictionary lives unchanged.
const std::string* stringAt(const plist::Dictionary& dictionary, std::string_view key) {
  const plist::Value* value = dictionary.find(key);
  return value ? value->asString() : nullptr;
}

// The metadata keys that count what the read's Home Screen shows.
bool isHomeScreenCount(std::string_view key) { return key == "eligibleIconCount" || key == "selectedIconCount"; }

}  // namespace

// A part is counted at the dot that ends it, and the last one in the return. "com.example.app" has
// two dots, so parts is 2 and the total 3; "app" gives 0 + 1 and is refused. "a..b" fails at its
// second dot, while "a." and the empty string fail after the loop, where partLength is 0.
bool isValidBundleIdentifier(std::string_view identifier) {
  if (identifier.size() > 255) return false;
  size_t parts = 0;
  size_t partLength = 0;
  for (char c : identifier) {
    if (c == '.') {
      if (partLength == 0) return false;
      ++parts;
      partLength = 0;
      continue;
    }
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) return false;
    ++partLength;
  }
  if (partLength == 0) return false;
  return parts + 1 >= 2;
}

// Nothing is thrown here: a record that fails a test is simply not a system app. The classifier's
// answer is used only as yes or no.
std::optional<std::string> inventorySystemAppIdentifier(const plist::Value& record) {
  const plist::Dictionary* dictionary = record.asDictionary();
  if (!dictionary) return std::nullopt;
  const std::string* type = stringAt(*dictionary, "ApplicationType");
  if (!type || *type != "System") return std::nullopt;
  if (!model::InstalledAppInventory::classifyEntry(*dictionary)) return std::nullopt;
  const std::string* identifier = stringAt(*dictionary, "CFBundleIdentifier");
  if (!identifier) return std::nullopt;
  return *identifier;
}

std::optional<std::string> iconRecordSystemAppIdentifier(const plist::Value& record,
                                                         const std::set<std::string>& systemAppIdentifiers) {
  const plist::Dictionary* dictionary = record.asDictionary();
  if (!dictionary || !dictionary->contains("bundleVersion")) return std::nullopt;
  const std::string* bundle = stringAt(*dictionary, "bundleIdentifier");
  const std::string* display = stringAt(*dictionary, "displayIdentifier");
  if (!bundle || !display || *bundle != *display) return std::nullopt;
  if (!systemAppIdentifiers.contains(*bundle)) return std::nullopt;
  return *bundle;
}

NormalizedInventoryEvidence normalizeInventoryEvidence(
    const plist::Dictionary& metadata, std::set<std::string> unavailableIdentifiers,
    const plist::Array& inventoryRecords, const std::optional<std::vector<uint8_t>>& librarySourceIconState) {
  // The inventory records and both counts go unexamined on this path.
  if (!librarySourceIconState) return {metadata, std::move(unavailableIdentifiers)};

  plist::Value library = plist::read(*librarySourceIconState, evidenceLimits());
  const plist::Array* lists = library.asArray();
  if (!lists) fail(DedicatedLayoutBridgeErrorCase::invalidResponse);
  for (const plist::Value& list : *lists) {
    // Every list is checked before anything is gathered, so the matching loop below can
    // dereference asArray() without a test.
    if (!list.isArray()) fail(DedicatedLayoutBridgeErrorCase::invalidResponse);
  }

  const plist::Value* eligible = metadata.find("eligibleIconCount");
  std::optional<int64_t> eligibleCount = eligible ? reading::plistIntegralValue(*eligible) : std::nullopt;
  // The count is compared with the set before it grows: three identifiers need a count of 3. The
  // sign is tested first, so the cast sees no negative value.
  if (!eligibleCount || *eligibleCount < 0 || static_cast<uint64_t>(*eligibleCount) != unavailableIdentifiers.size()) {
    fail(DedicatedLayoutBridgeErrorCase::invalidResponse);
  }
  const plist::Value* selected = metadata.find("selectedIconCount");
  if (!selected || !reading::isPlistInteger(*selected, 0)) fail(DedicatedLayoutBridgeErrorCase::invalidResponse);

  std::set<std::string> systemApps;
  for (const plist::Value& record : inventoryRecords) {
    if (auto identifier = inventorySystemAppIdentifier(record)) systemApps.insert(std::move(*identifier));
  }
  for (const plist::Value& list : *lists) {
    for (const plist::Value& record : *list.asArray()) {
      if (auto identifier = iconRecordSystemAppIdentifier(record, systemApps)) {
        // The set absorbs repeats. With three identifiers and two matching icons, one of them
        // already in the set, it grows to four, and so does the count written below.
        unavailableIdentifiers.insert(std::move(*identifier));
      }
    }
  }

  plist::Dictionary adjusted = metadata;
  adjusted.set("eligibleIconCount", plist::Value::integer(static_cast<int64_t>(unavailableIdentifiers.size())));
  return {std::move(adjusted), std::move(unavailableIdentifiers)};
}

InventorySignature makeInventorySignature(std::span<const uint8_t> installedApps, const plist::Dictionary& metadata,
                                          const std::vector<std::string>& unavailableBundleIdentifiers,
                                          const std::optional<std::vector<uint8_t>>& librarySourceIconState) {
  plist::Value inventory = plist::read(installedApps, evidenceLimits());
  const plist::Array* records = inventory.asArray();
  // The size is checked before the loop, which bounds the number of records encoded.
  if (!records || records->size() > kMaxInventorySignatureRecords) {
    fail(DedicatedLayoutBridgeErrorCase::invalidResponse);
  }

  InventorySignature signature;
  for (const plist::Value& record : *records) {
    // Property-list dictionaries hold only text keys, so a dictionary is enough here.
    const plist::Dictionary* dictionary = record.asDictionary();
    if (!dictionary) fail(DedicatedLayoutBridgeErrorCase::collateralChange);
    const std::string* identifier = stringAt(*dictionary, "CFBundleIdentifier");
    if (!identifier || !isValidBundleIdentifier(*identifier)) fail(DedicatedLayoutBridgeErrorCase::collateralChange);
    // A repeat is refused explicitly, since emplace would keep the first record and silently drop
    // the second.
    if (signature.recordsByIdentifier.contains(*identifier)) fail(DedicatedLayoutBridgeErrorCase::collateralChange);
    signature.recordsByIdentifier.emplace(*identifier, model::encodeCanonicalPropertyList(record));
  }

  std::set<std::string> unavailable(unavailableBundleIdentifiers.begin(), unavailableBundleIdentifiers.end());
  // The set drops repeats, so a smaller size reveals them: a list of two equal identifiers leaves
  // a set of one.
  if (unavailable.size() != unavailableBundleIdentifiers.size()) fail(DedicatedLayoutBridgeErrorCase::invalidResponse);
  for (const std::string& identifier : unavailable) {
    if (!isValidBundleIdentifier(identifier)) fail(DedicatedLayoutBridgeErrorCase::invalidResponse);
  }

  // The set is moved in and comes back, possibly enlarged, in the evidence; the records stay owned
  // by inventory, which must outlive this call.
  NormalizedInventoryEvidence evidence =
      normalizeInventoryEvidence(metadata, std::move(unavailable), *records, librarySourceIconState);
  plist::Dictionary withoutCounts;
  plist::Dictionary counts;
  // The split follows the adjustment, so the enlarged eligible count lands in the Home Screen part
  // and cannot make metadataAgrees fail. A count key the metadata lacks is left out of the encoded
  // dictionary.
  for (const auto& [key, value] : evidence.metadata) (isHomeScreenCount(key) ? counts : withoutCounts).set(key, value);
  signature.metadata = model::encodeCanonicalPropertyList(plist::Value(std::move(withoutCounts)));
  signature.homeScreen.counts = model::encodeCanonicalPropertyList(plist::Value(std::move(counts)));
  signature.homeScreen.unavailableIdentifiers = std::move(evidence.unavailableIdentifiers);
  return signature;
}

}  // namespace tessaloom::apply
