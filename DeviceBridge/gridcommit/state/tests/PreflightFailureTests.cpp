#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "DeviceBridge/common/errors.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/preflight_failure.h"
#include "DeviceBridge/gridscribe/module_constants.h"
#include "DeviceBridge/transport/transport_error.h"

namespace tessaloom::gridcommit {
namespace {

using common::NativeCode;

// The record as (category, stage, native code), after checking its key order.
struct Record {
  std::string category;
  std::optional<std::string> stage;
  std::optional<int64_t> nativeCode;
  bool operator==(const Record&) const = default;
};

Record recordOf(const std::exception& error) {
  const plist::Dictionary record = detail::safe_preflight_failure(error);
  Record out;
  std::vector<std::string> keys;
  for (const auto& [key, value] : record) {
    keys.push_back(key);
    if (key == "category") {
      EXPECT_TRUE(value.isString());
      if (value.isString()) out.category = *value.asString();
    } else if (key == "stage") {
      EXPECT_TRUE(value.isString());
      if (value.isString()) out.stage = *value.asString();
    } else if (key == "nativeCode") {
      EXPECT_TRUE(value.isInteger());
      if (value.isInteger()) out.nativeCode = value.asInteger()->asInt64();
    } else {
      ADD_FAILURE() << "unexpected key " << key;
    }
  }
  std::vector<std::string> expectedKeys{"category"};
  if (out.stage) expectedKeys.push_back("stage");
  if (out.nativeCode) expectedKeys.push_back("nativeCode");
  EXPECT_EQ(keys, expectedKeys);
  return out;
}

std::ostream& operator<<(std::ostream& os, const Record& r) {
  return os << "{" << r.category << ", " << r.stage.value_or("-") << ", "
            << (r.nativeCode ? std::to_string(*r.nativeCode) : "-") << "}";
}

TEST(PreflightFailure, TransportErrorsByStageAndCode) {
  struct Case {
    const char* stage;
    NativeCode code;
    Record expected;
  };
  const NativeCode none{};
  auto code = [](int64_t c) { return NativeCode{c}; };
  const Case cases[] = {
      {"USB device selection", code(-3), {"device_unavailable", "USB device selection", -3}},
      {"USB device selection", code(-7), {"timeout", "USB device selection", -7}},
      {"USB device selection", code(-1), {"transport", "USB device selection", -1}},
      {"USB device selection", none, {"transport", "USB device selection", std::nullopt}},
      {"lockdown connection", code(-17), {"device_locked", "lockdown connection", -17}},
      {"lockdown connection", code(-35), {"device_locked", "lockdown connection", -35}},
      {"lockdown connection", code(-18), {"trust_required", "lockdown connection", -18}},
      {"lockdown connection", code(-19), {"trust_required", "lockdown connection", -19}},
      {"lockdown connection", code(-7), {"timeout", "lockdown connection", -7}},
      {"lockdown connection", code(-3), {"transport", "lockdown connection", -3}},
      {"existing trusted session", code(-35), {"device_locked", "existing trusted session", -35}},
      {"SpringBoard service start", code(-18), {"trust_required", "SpringBoard service start", -18}},
      {"SpringBoard connection", code(-17), {"device_locked", "SpringBoard connection", -17}},
      {"installation proxy service start", code(-19), {"trust_required", "installation proxy service start", -19}},
      {"installation proxy client creation", code(-17), {"device_locked", "installation proxy client creation", -17}},
      {"existing pairing lookup", code(-7), {"pairing_record", "existing pairing lookup", -7}},
      {"existing pairing lookup", none, {"pairing_record", "existing pairing lookup", std::nullopt}},
      {"not a known stage", code(-7), {"timeout", std::nullopt, -7}},
      {"not a known stage", code(-17), {"transport", std::nullopt, -17}},
      {"", none, {"transport", std::nullopt, std::nullopt}},
      {"icon-state read", code(-17), {"transport", "icon-state read", -17}},
      // A SpringBoard reply that never came, and Browse's: the services' own time-out codes.
      {"icon-state read", code(-5), {"timeout", "icon-state read", -5}},
      {"metrics response receive", code(-5), {"timeout", "metrics response receive", -5}},
      {"inventory Browse", code(-6), {"timeout", "inventory Browse", -6}},
      {"inventory Browse", code(-5), {"transport", "inventory Browse", -5}},
      {"metrics request send", code(-5), {"transport", "metrics request send", -5}},
      {"layout consistency", none, {"state_changed", "layout consistency", std::nullopt}},
      {"device metadata consistency", code(4), {"state_changed", "device metadata consistency", 4}},
      {"inventory consistency", none, {"state_changed", "inventory consistency", std::nullopt}},
      {"inventory consistency", code(-7), {"timeout", "inventory consistency", -7}},
      {"device identity", none, {"device_identity", "device identity", std::nullopt}},
      {"plist serialization", none, {"transport", "plist serialization", std::nullopt}},
      // Codes that do not count: out of the 32-bit range, a boolean, a real.
      {"lockdown connection", code(INT64_C(-2147483648)), {"transport", "lockdown connection", INT64_C(-2147483648)}},
      {"lockdown connection", code(INT64_C(2147483647)), {"transport", "lockdown connection", INT64_C(2147483647)}},
      {"lockdown connection", code(INT64_C(2147483648)), {"transport", "lockdown connection", std::nullopt}},
      {"lockdown connection", code(INT64_C(-2147483649)), {"transport", "lockdown connection", std::nullopt}},
      {"USB device selection", NativeCode{true}, {"transport", "USB device selection", std::nullopt}},
      {"lockdown connection", NativeCode{-17.0}, {"transport", "lockdown connection", std::nullopt}},
      {"not a known stage", NativeCode{-7.0}, {"transport", std::nullopt, std::nullopt}},
      {"USB device selection", code(-4294967299), {"transport", "USB device selection", std::nullopt}},
  };
  for (const Case& c : cases) {
    const transport::TransportError error("secret text that must not travel", c.stage, c.code);
    EXPECT_EQ(recordOf(error), c.expected) << c.stage;
  }
}

// A check of the worker's own that found the phone changed is classified by its stage, as a
// transport error at that stage without a code would be.
TEST(PreflightFailure, AChangedPhoneFoundByTheWorkerNamesItsStage) {
  const std::pair<const char*, Record> cases[] = {
      {"layout consistency", {"state_changed", "layout consistency", std::nullopt}},
      {"inventory consistency", {"state_changed", "inventory consistency", std::nullopt}},
      {"device metadata consistency", {"state_changed", "device metadata consistency", std::nullopt}},
      {"device identity", {"device_identity", "device identity", std::nullopt}},
      {"not a known stage", {"transport", std::nullopt, std::nullopt}},
  };
  for (const auto& [stage, expected] : cases) {
    EXPECT_EQ(recordOf(ApplyConsistencyError("secret text that must not travel", stage)), expected) << stage;
  }
}

TEST(PreflightFailure, OtherErrorsAreInternal) {
  struct Case {
    const char* what;
    std::exception_ptr error;
    Record expected;
  };
  const Case cases[] = {
      {"apply error", std::make_exception_ptr(ApplyBridgeError("Refused.")), {"internal", std::nullopt, std::nullopt}},
      {"gridscribe error",
       std::make_exception_ptr(gridscribe::BridgeError("Refused.")),
       {"internal", std::nullopt, std::nullopt}},
      {"worker error with code 5",
       std::make_exception_ptr(common::WorkerError("x", NativeCode{int64_t{5}})),
       {"internal", std::nullopt, 5}},
      {"worker error with code -7",
       std::make_exception_ptr(common::WorkerError("x", NativeCode{int64_t{-7}})),
       {"internal", std::nullopt, -7}},
      {"worker error with a boolean code",
       std::make_exception_ptr(common::WorkerError("x", NativeCode{false})),
       {"internal", std::nullopt, std::nullopt}},
      {"worker error with a code out of range",
       std::make_exception_ptr(common::WorkerError("x", NativeCode{int64_t{1} << 40})),
       {"internal", std::nullopt, std::nullopt}},
      {"standard error",
       std::make_exception_ptr(std::runtime_error("lockdown connection")),
       {"internal", std::nullopt, std::nullopt}},
      {"allocation failure", std::make_exception_ptr(std::bad_alloc()), {"internal", std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    try {
      std::rethrow_exception(c.error);
    } catch (const std::exception& error) {
      EXPECT_EQ(recordOf(error), c.expected) << c.what;
    }
  }
}

TEST(PreflightFailure, RecordStaysInsideItsVocabularies) {
  // Every known stage with a spread of codes: the category and the stage always come
  // from the closed vocabularies, and no text of the error is carried.
  for (const std::string& stage : detail::PREFLIGHT_STAGES) {
    for (int64_t code : {-35, -19, -18, -17, -7, -3, -1, 0, 1}) {
      const transport::TransportError error("message " + stage, stage, NativeCode{code});
      const Record record = recordOf(error);
      EXPECT_TRUE(detail::PREFLIGHT_CATEGORIES.contains(record.category)) << stage << " " << code;
      EXPECT_EQ(record.stage, stage);
      EXPECT_EQ(record.nativeCode, code);
    }
  }
}

}  // namespace
}  // namespace tessaloom::gridcommit
