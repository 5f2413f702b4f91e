/*
 * Builds app records and turns lists of them into encoded inventories. A record starts with
 * makeInventoryRecord(), can be varied through withKey() or withoutKey(), and is then written in a
 * bare array or under a dictionary key. No state is kept between calls.
 */
#include "test-support/InventoryFixtures.h"

#include <stdexcept>

#include "platform/plist/PlistCodec.h"

namespace tessaloom::testing {

plist::Dictionary makeInventoryRecord(const std::string& bundleIdentifier, const std::string& displayName) {
  return plist::Dictionary{
      {"CFBundleIdentifier", bundleIdentifier},
      {"ApplicationType", "User"},
      {"IsAppClip", false},
      {"IsHidden", false},
      {"IsPlaceholder", false},
      {"SBAppTags", plist::Array{}},
      {"CFBundlePackageType", "APPL"},
      {"CFBundleExecutable", "Example"},
      {"CFBundleName", "Example"},
      {"CFBundleDisplayName", displayName},
  };
}

// `record` is taken by value, so one base record can serve several variants and stays unchanged
// itself.
plist::Dictionary withKey(plist::Dictionary record, const std::string& key, const plist::Value& value) {
  record.set(key, value);
  return record;
}

plist::Dictionary withoutKey(const plist::Dictionary& record, const std::string& key) {
  plist::Dictionary result;
  // When no entry has the key, the result simply holds the same entries as the record.
  for (const auto& [entryKey, value] : record) {
    if (entryKey != key) result.set(entryKey, value);
  }
  return result;
}

namespace {

std::vector<uint8_t> write(const plist::Value& root, InventoryFormat format) {
  return format == InventoryFormat::xml ? plist::writeXml(root) : plist::writeBinary(root);
}

}  // namespace

std::vector<uint8_t> makeInventory(const std::vector<plist::Value>& records, InventoryFormat format) {
  return write(plist::Value(plist::Array(records)), format);
}

std::vector<uint8_t> makeInventoryEnvelope(const std::vector<plist::Value>& records, InventoryFormat format) {
  return write(plist::Value(plist::Dictionary{{"CurrentList", plist::Array(records)}}), format);
}

std::vector<uint8_t> makeInventoryOfSize(const std::vector<plist::Value>& records, size_t size) {
  const auto envelope = [&](std::string padding) {
    return plist::writeXml(plist::Value(plist::Dictionary{
        {"CurrentList", plist::Array(records)},
        {"Padding", std::move(padding)},
    }));
  };
  // One padding character keeps the writer's form of the string; each further one adds a byte.
  const size_t unpadded = envelope("p").size() - 1;
  // Equality is refused as well: it would need an empty padding string, and the byte count is only
  // derived for one character or more.
  if (unpadded >= size) throw std::invalid_argument("makeInventoryOfSize: records alone exceed the size");
  std::vector<uint8_t> bytes = envelope(std::string(size - unpadded, 'p'));
  if (bytes.size() != size) throw std::logic_error("makeInventoryOfSize: padding did not give the size");
  return bytes;
}

plist::Value makeNestedArrays(size_t levels) {
  plist::Value value("leaf");
  // Each pass wraps the previous value once, so two levels give [["leaf"]].
  for (size_t i = 0; i < levels; ++i) value = plist::Value(plist::Array{std::move(value)});
  return value;
}

}  // namespace tessaloom::testing
