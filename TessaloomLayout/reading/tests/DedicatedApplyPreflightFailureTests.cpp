#include "TessaloomLayout/reading/DedicatedApplyPreflightFailure.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"

namespace {

using tessaloom::reading::DedicatedApplyPreflightCategory;
using tessaloom::reading::DedicatedApplyPreflightDiagnostic;
using tessaloom::reading::DedicatedApplyPreflightFailure;
using tessaloom::reading::DedicatedLayoutBridgeError;
using tessaloom::reading::isDeviceUnreachableBridgeError;
using tessaloom::reading::LiveCustomizationReadStage;
using tessaloom::reading::readFailureReceiptLine;
using Category = DedicatedApplyPreflightCategory;
using BridgeCase = DedicatedLayoutBridgeError::Case;

#define RSQUO "\xE2\x80\x99"

struct CategoryRow {
  Category category;
  const char* wire;
  const char* sentence;
};

const CategoryRow kCategories[] = {
    {Category::deviceUnavailable, "device_unavailable",
     "Tessaloom couldn" RSQUO "t reach your iPhone. Connect it by USB and unlock it, then choose Apply again. Your "
     "draft is kept."},
    {Category::deviceLocked, "device_locked",
     "Your iPhone is locked. Unlock it, keep it connected, then choose Apply again. Your draft is kept."},
    {Category::trustRequired, "trust_required",
     "Your iPhone needs to trust this computer. Unlock it and tap Trust when asked, then choose Apply again. Your "
     "draft is kept."},
    {Category::pairingRecord, "pairing_record",
     "Tessaloom couldn" RSQUO "t check that your iPhone trusts this computer. Reconnect it, then choose Apply again. "
     "Your draft is kept, and no new pairing was created."},
    {Category::timeout, "timeout",
     "Your iPhone didn" RSQUO "t answer in time. Keep it connected and unlocked, then choose Apply again. Your draft "
     "is kept."},
    {Category::transport, "transport",
     "Tessaloom couldn" RSQUO "t finish checking your iPhone. Connect and unlock it, make sure it trusts this "
     "computer, then choose Apply again. Your draft is kept."},
    {Category::stateChanged, "state_changed",
     "Your iPhone" RSQUO "s layout changed during the final checks. Read your iPhone again and review its current "
     "layout before you Apply."},
    {Category::deviceIdentity, "device_identity",
     "The connected iPhone isn" RSQUO "t the one this draft was read from. Connect that iPhone, then choose Apply "
     "again. Your draft is kept."},
    {Category::internalFailure, "internal",
     "Tessaloom couldn" RSQUO "t complete a required check before Apply. If this keeps happening, check diagnostics "
     "and reinstall Tessaloom."},
};

TEST(DedicatedApplyPreflightCategoryTest, WireValuesSentencesAndFailureDescriptionsByteForByte) {
  ASSERT_EQ(std::size(kCategories), Category::all.size());
  for (size_t i = 0; i < std::size(kCategories); ++i) {
    const CategoryRow& row = kCategories[i];
    SCOPED_TRACE(row.wire);
    EXPECT_EQ(Category::all[i], row.category);  // declaration order
    EXPECT_STREQ(row.category.wireValue(), row.wire);
    EXPECT_EQ(Category::fromWireValue(row.wire), row.category);
    EXPECT_STREQ(row.category.userSentence(), row.sentence);
    const DedicatedApplyPreflightFailure failure(DedicatedApplyPreflightDiagnostic{row.category, {}, {}});
    EXPECT_EQ(std::string(failure.what()), std::string(row.sentence) + " No change was made to your iPhone.");
  }
}

TEST(DedicatedApplyPreflightCategoryTest, FromWireValueTakesOnlyExactWireValues) {
  for (const char* other :
       {"internalFailure", "deviceLocked", "DEVICE_LOCKED", "device_locked ", " timeout", "", "device-locked"}) {
    EXPECT_EQ(Category::fromWireValue(other), std::nullopt) << other;
  }
  EXPECT_EQ(Category::fromWireValue(std::string_view("timeout\0", 8)), std::nullopt);
}

TEST(DedicatedApplyPreflightFailureTest, ReceiptLines) {
  const struct {
    DedicatedApplyPreflightDiagnostic diagnostic;
    const char* line;
  } rows[] = {
      {{Category::internalFailure, {}, {}}, "category=internal"},
      {{Category::timeout, {}, -3}, "category=timeout; native_code=-3"},
      {{Category::timeout, LiveCustomizationReadStage::lockdownConnection, -3},
       "category=timeout; stage=lockdown connection; native_code=-3"},
      {{Category::deviceIdentity, LiveCustomizationReadStage::deviceIdentity, {}},
       "category=device_identity; stage=device identity"},
      {{Category::transport, {}, 2147483647}, "category=transport; native_code=2147483647"},
  };
  for (const auto& row : rows) EXPECT_EQ(readFailureReceiptLine(row.diagnostic), row.line);
}

TEST(DedicatedApplyPreflightFailureTest, EqualityGoesByTheWholeDiagnostic) {
  const DedicatedApplyPreflightDiagnostic locked{Category::deviceLocked, LiveCustomizationReadStage::trustedSession,
                                                 -17};
  DedicatedApplyPreflightDiagnostic otherCode = locked;
  otherCode.nativeCode = -35;
  DedicatedApplyPreflightDiagnostic noStage = locked;
  noStage.stage.reset();
  EXPECT_EQ(DedicatedApplyPreflightFailure(locked), DedicatedApplyPreflightFailure(locked));
  EXPECT_FALSE(DedicatedApplyPreflightFailure(locked) == DedicatedApplyPreflightFailure(otherCode));
  EXPECT_FALSE(locked == noStage);
  EXPECT_EQ(DedicatedApplyPreflightFailure(locked).diagnostic(), locked);
}

TEST(DedicatedApplyPreflightFailureTest, DeviceUnreachableIsExactlyProcessFailedOrTimedOut) {
  const struct {
    std::exception_ptr error;
    bool unreachable;
    const char* label;
  } rows[] = {
      {std::make_exception_ptr(DedicatedLayoutBridgeError(BridgeCase::processFailed)), true, "processFailed"},
      {std::make_exception_ptr(DedicatedLayoutBridgeError(BridgeCase::timedOut)), true, "timedOut"},
      {std::make_exception_ptr(DedicatedLayoutBridgeError(BridgeCase::busy)), false, "busy"},
      {std::make_exception_ptr(DedicatedLayoutBridgeError(BridgeCase::invalidResponse)), false, "invalidResponse"},
      {std::make_exception_ptr(DedicatedLayoutBridgeError(BridgeCase::invalidSetup)), false, "invalidSetup"},
      {std::make_exception_ptr(DedicatedLayoutBridgeError(BridgeCase::setterResultUncertainAfterInvocation)), false,
       "setterResultUncertainAfterInvocation"},
      {std::make_exception_ptr(
           DedicatedLayoutBridgeError::stateMismatch(tessaloom::reading::ApplyStateMismatchReason::homeScreen)),
       false, "stateMismatch"},
      {std::make_exception_ptr(
           DedicatedApplyPreflightFailure(DedicatedApplyPreflightDiagnostic{Category::deviceUnavailable, {}, {}})),
       false, "preflight failure"},
      {std::make_exception_ptr(std::runtime_error("processFailed")), false, "another type"},
      {std::make_exception_ptr(42), false, "not an exception"},
      {nullptr, false, "none"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(isDeviceUnreachableBridgeError(row.error), row.unreachable) << row.label;
  }
  EXPECT_TRUE(isDeviceUnreachableBridgeError(DedicatedLayoutBridgeError(BridgeCase::timedOut)));
  EXPECT_FALSE(isDeviceUnreachableBridgeError(std::runtime_error("x")));
}

}  // namespace
