// The installed-app inventory as evidence: browsed twice, the two answers compared.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "DeviceBridge/common/errors.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::evidence {

// Stages of the inventory's own checks.
inline constexpr const char* INVENTORY_VALIDATION_STAGE = "inventory validation";
inline constexpr const char* INVENTORY_CONSISTENCY_STAGE = "inventory consistency";

// A refusal of the inventory: the stage it failed at, never a native code.
class InventoryError : public common::WorkerError {
 public:
  InventoryError(const std::string& message, std::string stage)
      : common::WorkerError(message), stage_(std::move(stage)) {}
  const std::string& stage() const noexcept { return stage_; }

 private:
  std::string stage_;
};

// One inventory, read twice with equal results.
struct InventoryEvidence {
  plist::Array records;  // the installed-app records, as the first Browse gave them
  plist::Data encoded;   // `records` as a binary property list
  bool repeat_equal = false;
};

// Browses with `browse` twice and compares. Each answer must be an array of at most
// `max_records` dictionaries, each with a non-empty text "CFBundleIdentifier", or it is
// refused at "inventory validation"; two answers that differ in anything (kinds, order,
// any key) are refused at "inventory consistency". Failures of `browse` pass unchanged.
InventoryEvidence read_installed_inventory(const std::function<plist::Value()>& browse, int64_t max_records);

}  // namespace tessaloom::evidence
