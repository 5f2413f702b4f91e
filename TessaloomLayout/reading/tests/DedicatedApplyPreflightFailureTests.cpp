/*
 * Pins how a failed check before Apply is classified and told to the user. A diagnostic holds a
 * category, an optional stage and an optional native code; from it come a receipt line for
 * diagnostics and a sentence for the user. The sentence is normally the category's own, but an
 * unreadable reply has its own text and a late reply borrows the one for timeouts. Further tests
 * cover getting a diagnostic back out of an exception, equality, and which bridge errors count as
 * the phone being unreachable.
 */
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

// The UTF-8 bytes of the right single quotation mark, U+2019. As a separate literal it also ends
// the last hex escape before the letter that follows it in a sentence.
#define RSQUO "\xE2\x80\x99"

// One category with the two texts it must give: the wire value that is parsed back, and the
// sentence shown to the user.
struct CategoryRow {
  Category category;
  const char* wire;
  const char* sentence;
};

// The rows stand in the order of Category::all, since the test compares the two by index. A new
// category needs a row at the same position. Wire values can differ from the enumerator names:
// internalFailure is "internal" on the wire.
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
  // An assertion rather than an expectation, because the loop indexes Category::all by row number
  // and must not run past its end. It also fails when a category is added without a row here.
  ASSERT_EQ(std::size(kCategories), Category::all.size());
  for (size_t i = 0; i < std::size(kCategories); ++i) {
    const CategoryRow& row = kCategories[i];
    SCOPED_TRACE(row.wire);
    EXPECT_EQ(Category::all[i], row.category);  // declaration order
    EXPECT_STREQ(row.category.wireValue(), row.wire);
    EXPECT_EQ(Category::fromWireValue(row.wire), row.category);
    EXPECT_STREQ(row.category.userSentence(), row.sentence);
    // With neither stage nor code the special sentences don't apply, so what() is the category's
    // sentence plus the statement that nothing was changed.
    const DedicatedApplyPreflightFailure failure(DedicatedApplyPreflightDiagnostic{row.category, {}, {}});
    EXPECT_EQ(std::string(failure.what()), std::string(row.sentence) + " No change was made to your iPhone.");
  }
}

// Parsing doesn't trim, fold case or accept enumerator names: "device_locked" is a wire value,
// while "DEVICE_LOCKED", "device_locked " and "deviceLocked" give nullopt.
TEST(DedicatedApplyPreflightCategoryTest, FromWireValueTakesOnlyExactWireValues) {
  for (const char* other :
       {"internalFailure", "deviceLocked", "DEVICE_LOCKED", "device_locked ", " timeout", "", "device-locked"}) {
    EXPECT_EQ(Category::fromWireValue(other), std::nullopt) << other;
  }
  // The length of 8 takes in the zero byte after the seven letters. A comparison that stopped at
  // the zero would see "timeout" and match, so the whole view has to be compared.
  EXPECT_EQ(Category::fromWireValue(std::string_view("timeout\0", 8)), std::nullopt);
}

// The order is fixed as category, stage, native_code, joined by "; ". An absent part is left out
// together with its label, not written as empty or 0. So a timeout with code -3 and no stage reads
// "category=timeout; native_code=-3".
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

// A phone that answered with a reply its reader could not read is told as such: a transport
// failure (or one at the identity check) at a stage that reads a reply, with that library's
// property-list error or, for the services, no code at all. Every other account keeps its
// category's sentence.
TEST(DedicatedApplyPreflightFailureTest, AnUnreadableReplyHasItsOwnSentence) {
  using Stage = LiveCustomizationReadStage;
  const std::string unreadable = "Your iPhone sent a reply Tessaloom couldn" RSQUO
                                 "t read. Keep it connected and unlocked, then choose Apply again. Your draft is kept.";
  // Category, stage and code decide together. Code -3 counts at lockdownConnection, but not with
  // the stage missing; -2 counts when a metrics response is received, but not when the request is
  // sent. An absent code counts for transport at iconStateRead, yet not for deviceIdentity at its
  // own stage, where a code is needed. A rule that looked at just one or two of the three would
  // fail some row.
  const struct {
    DedicatedApplyPreflightDiagnostic diagnostic;
    bool unreadable;
  } rows[] = {
      {{Category::transport, Stage::lockdownConnection, -3}, true},
      {{Category::transport, Stage::trustedSession, -10}, true},
      {{Category::deviceIdentity, Stage::deviceIdentity, -3}, true},
      {{Category::transport, Stage::iconStateRead, -2}, true},
      {{Category::transport, Stage::iconStateRead, {}}, true},
      {{Category::transport, Stage::metricsResponseReceive, -2}, true},
      {{Category::transport, Stage::inventoryBrowse, {}}, true},
      {{Category::transport, Stage::inventoryValidation, {}}, true},
      // Another failure at the same stages, another stage, another category.
      {{Category::transport, Stage::lockdownConnection, -8}, false},
      {{Category::transport, Stage::iconStateRead, -256}, false},
      {{Category::transport, Stage::metricsRequestSend, -2}, false},
      {{Category::transport, {}, -3}, false},
      {{Category::deviceIdentity, Stage::deviceIdentity, {}}, false},
      {{Category::timeout, Stage::lockdownConnection, -7}, false},
      {{Category::internalFailure, Stage::iconStateRead, {}}, false},
  };
  for (const auto& row : rows) {
    // The rows have no label, so the receipt line identifies the failing one.
    SCOPED_TRACE(readFailureReceiptLine(row.diagnostic));
    EXPECT_EQ(tessaloom::reading::isUnreadableReply(row.diagnostic), row.unreadable);
    // Rows that don't qualify must fall back to their own category's sentence, so a false match
    // shows up in the text as well as in the predicate.
    const std::string sentence = row.unreadable ? unreadable : std::string(row.diagnostic.category.userSentence());
    EXPECT_EQ(tessaloom::reading::preflightFailureSentence(row.diagnostic), sentence);
    // The exception must choose its sentence by the same rule as preflightFailureSentence, not
    // straight from the category.
    EXPECT_EQ(std::string(DedicatedApplyPreflightFailure(row.diagnostic).what()),
              sentence + " No change was made to your iPhone.");
  }
}

// A reply that did not come in time, at a step whose library has a time-out code of its
// own, is told as the category "timeout" is.
TEST(DedicatedApplyPreflightFailureTest, AReplyThatDidNotComeInTimeIsATimeOut) {
  using Stage = LiveCustomizationReadStage;
  // The same number means different things at different stages. Code -5 is a timeout for
  // metricsResponseReceive and iconStateRead but not for inventoryBrowse, where it is -6. The
  // swapped pairs are listed as false to catch a single shared code. The category must be
  // transport too: internalFailure with a matching stage and code doesn't count.
  const struct {
    DedicatedApplyPreflightDiagnostic diagnostic;
    bool timeOut;
  } rows[] = {
      {{Category::transport, Stage::metricsResponseReceive, -5}, true},
      {{Category::transport, Stage::inventoryBrowse, -6}, true},
      {{Category::transport, Stage::iconStateRead, -5}, true},
      {{Category::transport, Stage::metricsResponseReceive, -6}, false},
      {{Category::transport, Stage::inventoryBrowse, -5}, false},
      {{Category::transport, Stage::iconStateRead, -256}, false},
      {{Category::internalFailure, Stage::metricsResponseReceive, -5}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(readFailureReceiptLine(row.diagnostic));
    EXPECT_EQ(tessaloom::reading::isReplyTimeOut(row.diagnostic), row.timeOut);
    // The diagnostic keeps its transport category. Just the sentence is borrowed from timeout, so
    // the receipt line still reports transport with the original stage and code.
    const char* expected =
        row.timeOut ? Category(Category::timeout).userSentence() : row.diagnostic.category.userSentence();
    EXPECT_STREQ(tessaloom::reading::preflightFailureSentence(row.diagnostic), expected);
  }
}

// The worker's account, whether an Apply's preflight or a read that stopped carries it.
TEST(DedicatedApplyPreflightFailureTest, TheWorkersAccountOfAnError) {
  const DedicatedApplyPreflightDiagnostic locked{Category::deviceLocked, LiveCustomizationReadStage::trustedSession,
                                                 -17};
  using tessaloom::reading::workerFailureDiagnostic;
  // Both exception types can carry the account, and it must come back whole, with its stage and
  // code.
  EXPECT_EQ(workerFailureDiagnostic(std::make_exception_ptr(DedicatedApplyPreflightFailure(locked))), locked);
  EXPECT_EQ(workerFailureDiagnostic(std::make_exception_ptr(DedicatedLayoutBridgeError::processFailed(locked))),
            locked);
  // The same case built without a diagnostic gives nullopt, as a foreign exception does, so a
  // caller must be ready for a processFailed that has no account.
  EXPECT_EQ(workerFailureDiagnostic(std::make_exception_ptr(DedicatedLayoutBridgeError(BridgeCase::processFailed))),
            std::nullopt);
  EXPECT_EQ(workerFailureDiagnostic(std::make_exception_ptr(std::runtime_error("x"))), std::nullopt);
  // A null pointer is an accepted input and must be tested for before rethrowing, because
  // std::rethrow_exception requires a non-null one.
  EXPECT_EQ(workerFailureDiagnostic(nullptr), std::nullopt);
  // The account does not make a read's failure another case.
  EXPECT_EQ(DedicatedLayoutBridgeError::processFailed(locked), DedicatedLayoutBridgeError(BridgeCase::processFailed));
  // Although the account says the phone is locked, the answer follows the bridge error's case,
  // processFailed, and not the category inside it.
  EXPECT_TRUE(isDeviceUnreachableBridgeError(DedicatedLayoutBridgeError::processFailed(locked)));
}

// Two failures with the same category, and so possibly the same sentence, still differ when the
// code differs. A diagnostic without its stage also differs from one that has it, so an absent
// part is not treated as a wildcard.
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

// The decision rests on the exception's type and case, not on its wording or meaning. A
// runtime_error whose text is "processFailed" is refused, and so is a preflight failure with
// category deviceUnavailable. A thrown int and a null pointer must give false instead of letting
// something escape.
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
  // The check can also be given an error directly, without wrapping it in an exception_ptr, and
  // must answer the same way.
  EXPECT_TRUE(isDeviceUnreachableBridgeError(DedicatedLayoutBridgeError(BridgeCase::timedOut)));
  EXPECT_FALSE(isDeviceUnreachableBridgeError(std::runtime_error("x")));
}

}  // namespace
