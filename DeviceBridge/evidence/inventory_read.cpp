/*
 * Turns two successive answers of `browse` into one evidence record, checking each answer's shape
 * before comparing them, so a malformed answer is refused as invalid rather than as a change.
 */
#include "DeviceBridge/evidence/inventory_read.h"

#include "DeviceBridge/common/typed_equal.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::evidence {

namespace {

[[noreturn]] void refuse_shape() {
  throw InventoryError("The installed-app inventory has an unsupported shape.", INVENTORY_VALIDATION_STAGE);
}

plist::Array validated(const plist::Value& answer, int64_t max_records) {
  const plist::Array* records = answer.asArray();
  if (records == nullptr) refuse_shape();
  // The sign is tested first because a negative limit cast to unsigned would become huge and admit
  // any count. A limit of 2 passes two records and refuses three; 0 passes only an empty array.
  if (max_records < 0 || records->size() > static_cast<uint64_t>(max_records)) refuse_shape();
  for (const plist::Value& record : *records) {
    const plist::Dictionary* fields = record.asDictionary();
    if (fields == nullptr) refuse_shape();
    const plist::Value* identifier = fields->find("CFBundleIdentifier");
    if (identifier == nullptr || identifier->asString() == nullptr || identifier->asString()->empty()) refuse_shape();
  }
  // Returned by value, since `answer` is bound to a temporary that ends with the caller's
  // statement.
  return *records;
}

}  // namespace

InventoryEvidence read_installed_inventory(const std::function<plist::Value()>& browse, int64_t max_records) {
  plist::Array first = validated(browse(), max_records);
  plist::Array second = validated(browse(), max_records);
  plist::Value firstValue(std::move(first));
  if (!common::typed_equal(firstValue, plist::Value(std::move(second)))) {
    throw InventoryError("The installed-app inventory changed between two reads.", INVENTORY_CONSISTENCY_STAGE);
  }
  InventoryEvidence evidence;
  // Encoding must come before the next line, which moves the array out of `firstValue`.
  evidence.encoded = plist::writeBinary(firstValue);
  evidence.records = std::move(*firstValue.asArray());
  evidence.repeat_equal = true;
  return evidence;
}

}  // namespace tessaloom::evidence
