#include "DeviceBridge/customization/read_failure.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "DeviceBridge/common/python_json.h"
#include "DeviceBridge/transport/transport_error.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::customization {
namespace {

constexpr std::array<std::string_view, 8> CATEGORIES = {
    CATEGORY_STORAGE_NOT_PRIVATE, CATEGORY_CONFIGURATION, CATEGORY_TIMEOUT,   CATEGORY_MALFORMED_RESPONSE,
    CATEGORY_CAPTURE_STORAGE,     CATEGORY_UNKNOWN,       CATEGORY_TRANSPORT, CATEGORY_WORKER_CRASHED,
};

bool is_category(std::string_view category) noexcept {
  return std::find(CATEGORIES.begin(), CATEGORIES.end(), category) != CATEGORIES.end();
}

// A value a receipt can carry as an integer: one that fits 32 bits.
std::optional<int64_t> receipt_integer(std::optional<int64_t> value) noexcept {
  if (!value || *value < std::numeric_limits<int32_t>::min() || *value > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return value;
}

std::optional<int64_t> integer_code(const common::NativeCode& code) noexcept {
  if (const int64_t* value = std::get_if<int64_t>(&code)) return receipt_integer(*value);
  return std::nullopt;
}

// What one receipt says, before it is written.
struct Receipt {
  std::string category = CATEGORY_UNKNOWN;
  std::optional<std::string> stage;
  std::optional<int64_t> native_code;
  std::optional<int64_t> exit_code;
};

Receipt described(const std::exception& error) {
  Receipt receipt;
  if (const auto* failure = dynamic_cast<const ReadFailure*>(&error)) {
    receipt.category = failure->category();
    receipt.stage = failure->stage();
    receipt.native_code = integer_code(failure->native_code());
    receipt.exit_code = receipt_integer(failure->exit_code());
  } else if (dynamic_cast<const ProbeError*>(&error) != nullptr) {
    receipt.category = ProbeError::category();
  } else if (const auto* transport_error = dynamic_cast<const transport::TransportError*>(&error)) {
    receipt.category = CATEGORY_TRANSPORT;
    receipt.stage = transport_error->stage();
    receipt.native_code = integer_code(transport_error->native_code());
  }
  // A category the application cannot map, or a crash without its exit code, would make
  // the whole receipt unreadable to it: such a failure is reported as unknown instead.
  if (!is_category(receipt.category)) receipt.category = CATEGORY_UNKNOWN;
  if (receipt.category == CATEGORY_WORKER_CRASHED && !receipt.exit_code) receipt.category = CATEGORY_UNKNOWN;
  if (receipt.stage && !is_read_stage(*receipt.stage)) receipt.stage.reset();
  return receipt;
}

std::string written(const Receipt& receipt) {
  plist::Dictionary body;
  body.set("schemaVersion", plist::Value::integer(1));
  body.set("category", plist::Value(receipt.category));
  if (receipt.stage) body.set("stage", plist::Value(*receipt.stage));
  if (receipt.native_code) body.set("nativeCode", plist::Value::integer(*receipt.native_code));
  if (receipt.category == CATEGORY_WORKER_CRASHED) body.set("exitCode", plist::Value::integer(*receipt.exit_code));
  return std::string(RECEIPT_PREFIX) + common::json_dumps(plist::Value(std::move(body)));
}

}  // namespace

ReadFailure::ReadFailure(const std::string& message, std::string category, std::optional<std::string> stage,
                         common::NativeCode native_code, std::optional<int64_t> exit_code)
    : common::WorkerError(message, native_code),
      category_(std::move(category)),
      stage_(std::move(stage)),
      exit_code_(exit_code) {}

bool is_read_stage(std::string_view stage) noexcept {
  return std::find(READ_STAGES.begin(), READ_STAGES.end(), stage) != READ_STAGES.end();
}

std::string failure_receipt(const std::exception& error) {
  std::string line = written(described(error));
  // Every part is bounded (a known category and stage, two 32-bit integers), so this
  // holds; the check keeps the promise should that ever change.
  if (line.size() > RECEIPT_MAXIMUM_BYTES) return failure_receipt_of_unknown();
  return line;
}

std::string failure_receipt_of_unknown() { return written(Receipt{}); }

}  // namespace tessaloom::customization
