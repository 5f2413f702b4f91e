// The read worker's failures and the one receipt line that reports any of them.
//
// A receipt is "TESSALOOM_READ_FAILURE " followed by one JSON object with sorted keys:
// "schemaVersion" 1, "category", and where they apply "stage" (only one of the known
// stage phrases), "nativeCode" (only a 32-bit integer) and "exitCode" (only for a
// crashed worker). The whole line never exceeds RECEIPT_MAXIMUM_BYTES.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "DeviceBridge/common/errors.h"
#include "DeviceBridge/transport/session_stages.h"

namespace tessaloom::customization {

// The failure categories a receipt may name.
inline constexpr const char* CATEGORY_STORAGE_NOT_PRIVATE = "storage_not_private";
inline constexpr const char* CATEGORY_CONFIGURATION = "configuration";
inline constexpr const char* CATEGORY_TIMEOUT = "timeout";
inline constexpr const char* CATEGORY_MALFORMED_RESPONSE = "malformed_response";
inline constexpr const char* CATEGORY_CAPTURE_STORAGE = "capture_storage";
inline constexpr const char* CATEGORY_UNKNOWN = "unknown";
inline constexpr const char* CATEGORY_TRANSPORT = "transport";
inline constexpr const char* CATEGORY_WORKER_CRASHED = "worker_crashed";

// The stage phrases a receipt may name, in the application's order: a session's opening,
// then the read's own.
inline constexpr std::array<std::string_view, 23> READ_STAGES = [] {
  constexpr std::array<std::string_view, 11> own = {
      "icon PNG read",
      "layout consistency",
      "device identity",
      "device metadata consistency",
      "installation proxy service start",
      "installation proxy client creation",
      "inventory request encoding",
      "inventory Browse",
      "inventory validation",
      "inventory consistency",
      "read-only validation",
  };
  static_assert(transport::SESSION_OPENING_STAGES.size() + own.size() == 23);
  std::array<std::string_view, 23> stages{};
  auto next =
      std::copy(transport::SESSION_OPENING_STAGES.begin(), transport::SESSION_OPENING_STAGES.end(), stages.begin());
  std::copy(own.begin(), own.end(), next);
  return stages;
}();

// The start of every receipt line, blank included.
inline constexpr const char* RECEIPT_PREFIX = "TESSALOOM_READ_FAILURE ";
// The longest receipt line, prefix included, in bytes.
inline constexpr size_t RECEIPT_MAXIMUM_BYTES = 4096;

// A read that failed in a way the worker can name.
class ReadFailure : public common::WorkerError {
 public:
  ReadFailure(const std::string& message, std::string category, std::optional<std::string> stage = std::nullopt,
              common::NativeCode native_code = {}, std::optional<int64_t> exit_code = std::nullopt);

  const std::string& category() const noexcept { return category_; }
  const std::optional<std::string>& stage() const noexcept { return stage_; }
  const std::optional<int64_t>& exit_code() const noexcept { return exit_code_; }

 private:
  std::string category_;
  std::optional<std::string> stage_;
  std::optional<int64_t> exit_code_;
};

// A refusal before any device work: the worker was not given what it needs.
class ProbeError : public common::WorkerError {
 public:
  explicit ProbeError(const std::string& message) : common::WorkerError(message) {}

  static constexpr const char* category() noexcept { return CATEGORY_CONFIGURATION; }
};

// Whether `stage` is one of READ_STAGES, compared exactly.
bool is_read_stage(std::string_view stage) noexcept;

// The receipt line for `error`, without a line feed: a ReadFailure gives its category,
// stage, native code and (for a crashed worker) exit code; a ProbeError "configuration";
// a transport::TransportError "transport" with its stage and native code; anything else
// "unknown". A stage that is no known phrase and a native code that is no 32-bit integer
// are left out.
std::string failure_receipt(const std::exception& error);

// The receipt line for a failure that is no std::exception: "unknown".
std::string failure_receipt_of_unknown();

}  // namespace tessaloom::customization
