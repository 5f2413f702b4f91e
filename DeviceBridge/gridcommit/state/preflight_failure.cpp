/*
 * Turns an exception from a failed preflight into a small dictionary with a category and, when
 * known, a stage and a native code. safe_preflight_failure finds the stage through the error's
 * concrete type, passes stage and code to category_of, and lets stages and categories through only
 * from fixed sets. The exception's message text is not copied into the record.
 */
#include "DeviceBridge/gridcommit/state/preflight_failure.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "DeviceBridge/common/errors.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridscribe/guarded_session.h"
#include "DeviceBridge/transport/transport_error.h"

namespace tessaloom::gridcommit::detail {

namespace {

// The steps of opening a device session.
bool is_session_stage(std::string_view stage) {
  return stage == "lockdown connection" || stage == "existing trusted session" ||
         stage == "SpringBoard service start" || stage == "SpringBoard connection" ||
         stage == "installation proxy service start" || stage == "installation proxy client creation";
}

// The error's native code when it is exactly an integer in the signed 32-bit range; a
// boolean or a real never counts.
std::optional<int64_t> reported_native_code(const std::exception& error) {
  const auto* worker = dynamic_cast<const common::WorkerError*>(&error);
  if (worker == nullptr) return std::nullopt;
  const int64_t* code = std::get_if<int64_t>(&worker->native_code());
  // A code of 2147483648, one above INT32_MAX, is dropped as if none had been given.
  if (code == nullptr || *code < INT32_MIN || *code > INT32_MAX) return std::nullopt;
  return *code;
}

// The first matching rule wins, so their order matters: code -7 at "existing pairing lookup" gives
// "pairing_record", while the same code at "layout consistency" gives "timeout" before its stage
// rule is reached.
std::string category_of(const std::optional<std::string>& stage, const std::optional<int64_t>& code) {
  const std::string_view s = stage ? std::string_view(*stage) : std::string_view();
  const bool has_stage = stage.has_value();
  // True for either of two codes; a rule with a single code passes it twice. Without a code it is
  // false.
  auto code_is = [&](int64_t a, int64_t b) { return code && (*code == a || *code == b); };
  if (has_stage && s == "USB device selection" && code_is(-3, -3)) return "device_unavailable";
  if (has_stage && is_session_stage(s) && code_is(-17, -35)) return "device_locked";
  if (has_stage && is_session_stage(s) && code_is(-18, -19)) return "trust_required";
  if (has_stage && s == "existing pairing lookup") return "pairing_record";
  // No stage is asked for, so this also applies when the stage was withheld by the caller.
  if (code_is(-7, -7)) return "timeout";
  // A SpringBoard reply that did not come in time (the property-list service's receive
  // time-out), and Browse's (the installation proxy's own code).
  if (has_stage && (s == "icon-state read" || s == "metrics response receive") && code_is(-5, -5)) return "timeout";
  if (has_stage && s == "inventory Browse" && code_is(-6, -6)) return "timeout";
  if (has_stage && (s == "layout consistency" || s == "device metadata consistency" || s == "inventory consistency"))
    return "state_changed";
  if (has_stage && s == "device identity") return "device_identity";
  // Also reached by a known stage with an unlisted code, such as "lockdown connection" with -5.
  return "transport";
}

}  // namespace

plist::Dictionary safe_preflight_failure(const std::exception& error) {
  const auto* transport_error = dynamic_cast<const transport::TransportError*>(&error);
  const auto* consistency_error = dynamic_cast<const ApplyConsistencyError*>(&error);
  // The last guarded session (gridscribe's) keeps the stage and code of a phone that failed.
  const auto* session_failure = dynamic_cast<const gridscribe::detail::SessionFailure*>(&error);
  const std::string* named_stage = transport_error != nullptr     ? &transport_error->stage()
                                   : consistency_error != nullptr ? &consistency_error->stage()
                                   : session_failure != nullptr   ? &session_failure->stage()
                                                                  : nullptr;
  std::optional<std::string> stage;
  // An unlisted stage is left out of the record, yet named_stage stays set. The category then
  // rests on the code alone: "timeout" for -7 and "transport" otherwise, not "internal".
  if (named_stage != nullptr && PREFLIGHT_STAGES.contains(*named_stage)) stage = *named_stage;
  const std::optional<int64_t> code = reported_native_code(error);

  std::string category = named_stage != nullptr ? category_of(stage, code) : "internal";
  // A category added to category_of must also be listed in PREFLIGHT_CATEGORIES, or it is reported
  // as "internal".
  if (!PREFLIGHT_CATEGORIES.contains(category)) category = "internal";

  plist::Dictionary record;
  record.set("category", plist::Value(std::move(category)));
  if (stage) record.set("stage", plist::Value(*stage));
  if (code) record.set("nativeCode", plist::Value::integer(*code));
  return record;
}

}  // namespace tessaloom::gridcommit::detail
