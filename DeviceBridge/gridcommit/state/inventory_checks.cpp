/*
 * Checks bundle identifiers and indexes an installed-app inventory by them.
 * inventory_by_identifier builds the map and throws at the first bad record; inventory_equal
 * builds one map per side and compares records by key, so array order plays no part.
 * installed_at_version looks into such a map and answers false, rather than throwing, when the
 * record or a field is missing.
 */
#include "DeviceBridge/gridcommit/state/inventory_checks.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"
#include "DeviceBridge/transport/limits.h"
#include "platform/text/Utf16.h"

namespace tessaloom::gridcommit::detail {

namespace {

constexpr size_t MAX_BUNDLE_IDENTIFIER_BYTES = 255;

}  // namespace

bool valid_inventory_bundle_identifier(const plist::Value& value) noexcept {
  const std::string* text = value.asString();
  if (text == nullptr || !text::isValidUtf8(*text) || text->size() > MAX_BUNDLE_IDENTIFIER_BYTES) return false;
  const std::string_view whole(*text);
  // A lone component such as "app" would reach the end of the loop below without a dot, so the
  // need for one is checked apart.
  if (whole.find('.') == std::string_view::npos) return false;
  size_t start = 0;
  while (true) {
    const size_t dot = whole.find('.', start);
    // "com.example" gives "com", then start 4 and "example", where no further dot ends the loop.
    // After a trailing dot, start equals the length and substr yields an empty component instead
    // of throwing.
    const std::string_view component = whole.substr(start, dot == std::string_view::npos ? whole.npos : dot - start);
    if (!matches_inventory_bundle_component(component)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

InventoryMap inventory_by_identifier(const plist::Value& inventory) {
  const plist::Array* records = inventory.asArray();
  if (records == nullptr || records->size() > static_cast<size_t>(transport::MAX_INSTALLED_APP_RECORDS)) {
    throw ApplyBridgeError(INVENTORY_BOUNDS_MESSAGE);
  }
  InventoryMap byIdentifier;
  for (const plist::Value& record : *records) {
    const plist::Dictionary* fields = record.asDictionary();
    if (fields == nullptr) throw ApplyBridgeError(INVENTORY_MALFORMED_RECORD_MESSAGE);
    const plist::Value* identifier = fields->find("CFBundleIdentifier");
    if (identifier == nullptr || !valid_inventory_bundle_identifier(*identifier)) {
      throw ApplyBridgeError(INVENTORY_INVALID_IDENTIFIER_MESSAGE);
    }
    const std::string& key = *identifier->asString();
    // Refused before set, so a later record cannot take the place of an earlier one under the same
    // key.
    if (byIdentifier.contains(key)) throw ApplyBridgeError(INVENTORY_DUPLICATE_IDENTIFIER_MESSAGE);
    byIdentifier.set(key, record);
  }
  return byIdentifier;
}

bool installed_at_version(const InventoryMap& installed, std::string_view identity, std::string_view version) {
  const plist::Value* found = installed.find(identity);
  const plist::Dictionary* record = found != nullptr ? found->asDictionary() : nullptr;
  // Finding the key is not enough: the record's own identifier must match it as well.
  return record != nullptr && is_text(record->find("CFBundleIdentifier"), identity) &&
         is_text(record->find("CFBundleVersion"), version);
}

bool inventory_equal(const plist::Value& left, const plist::Value& right) {
  // Both maps are built before the sizes are compared, so a malformed right inventory throws even
  // when the counts already differ.
  const InventoryMap leftMap = inventory_by_identifier(left);
  const InventoryMap rightMap = inventory_by_identifier(right);
  if (leftMap.size() != rightMap.size()) return false;
  for (const auto& [identifier, record] : leftMap) {
    if (!rightMap.contains(identifier)) return false;
  }
  for (const auto& [identifier, record] : leftMap) {
    if (!common::typed_equal(record, *rightMap.find(identifier))) return false;
  }
  return true;
}

}  // namespace tessaloom::gridcommit::detail
