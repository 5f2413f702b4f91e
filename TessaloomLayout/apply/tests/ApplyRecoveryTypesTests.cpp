/*
 * Pins down the value types that describe how a layout write went: their text forms, their
 * equality, and the widget pins and folder bindings a write scope derives from a draft proposal.
 * The tests build values in memory and compare them, with no transport involved and no state
 * shared between tests. Two small helpers make identifiers and folder locations that differ only
 * in the part a test cares about.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TessaloomLayout/apply/ApplyRecoveryRecords.h"
#include "TessaloomLayout/apply/LayoutWriteCheck.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "test-support/ThrownError.h"

namespace tessaloom::apply {
namespace {

using Check = LayoutWriteCheck;

// Only the last of the sixteen bytes varies, so uuid(1) and uuid(2) are one byte apart and an
// equality that skipped the identifier would be caught.
crypto::Uuid uuid(uint8_t last) {
  crypto::Uuid::Bytes bytes{};
  bytes[15] = last;
  return crypto::Uuid(bytes);
}

TEST(LayoutWriteCheckTest, RawValuesRoundTripExactly) {
  // The loop assumes that the enumerators run from 0 without gaps and that verified is the last
  // one. An enumerator added after it would not be visited.
  for (int i = 0; i <= static_cast<int>(Check::Reason::verified); ++i) {
    const auto reason = static_cast<Check::Reason>(i);
    EXPECT_EQ(Check::fromRaw<Check::Reason>(Check::rawValue(reason)), reason);
  }
  for (int i = 0; i <= static_cast<int>(Check::Stage::complete); ++i) {
    const auto stage = static_cast<Check::Stage>(i);
    EXPECT_EQ(Check::fromRaw<Check::Stage>(Check::rawValue(stage)), stage);
  }
  for (int i = 0; i <= static_cast<int>(Check::PackedResult::failed); ++i) {
    const auto result = static_cast<Check::PackedResult>(i);
    EXPECT_EQ(Check::fromRaw<Check::PackedResult>(Check::rawValue(result)), result);
  }
  // A round trip still passes if both directions change a spelling together, so two names are also
  // held to literal text.
  EXPECT_EQ(Check::rawValue(Check::Reason::identityOrMetricsChanged), "identityOrMetricsChanged");
  EXPECT_EQ(Check::rawValue(Check::PackedResult::notRun), "notRun");
}

TEST(LayoutWriteCheckTest, UnknownRawValuesYieldNothing) {
  // Matching is exact in case and in trailing spaces. "notRun" is a valid PackedResult name, yet
  // it must not be accepted as a Reason.
  for (const char* raw : {"Verified", "VERIFIED", "", "verified ", "notRun"}) {
    EXPECT_EQ(Check::fromRaw<Check::Reason>(raw), std::nullopt) << raw;
  }
  EXPECT_EQ(Check::fromRaw<Check::Stage>("Dispatch"), std::nullopt);
  EXPECT_EQ(Check::fromRaw<Check::PackedResult>("pending"), std::nullopt);
}

TEST(LayoutWriteCheckTest, StartsUndispatchedAndComparesEveryField) {
  const Check check = Check::started(uuid(1));
  EXPECT_EQ(check.packedResult, Check::PackedResult::notRun);
  EXPECT_EQ(check.stage, Check::Stage::dispatch);
  EXPECT_EQ(check.reason, Check::Reason::pending);
  EXPECT_EQ(check.readbackAttempts, 0);
  EXPECT_FALSE(check.transportReturned);
  EXPECT_EQ(check.writeInvoked, std::nullopt);
  EXPECT_FALSE(check.lateConfirmation);

  // An unset writeInvoked means that the answer is not known, which has to compare unequal to a
  // known false.
  Check knownFalse = check;
  knownFalse.writeInvoked = false;
  EXPECT_NE(check, knownFalse);
  EXPECT_NE(check, Check::started(uuid(2)));
  EXPECT_EQ(check, Check::started(uuid(1)));
}

TEST(ApplyRecoveryOutcomeTest, ComparesCaseAndSnapshot) {
  EXPECT_NE(ApplyRecoveryOutcome::returnedStateVerified(uuid(1)), ApplyRecoveryOutcome::recoveryRequired(uuid(1)));
  EXPECT_NE(ApplyRecoveryOutcome::recoveryRequired(uuid(1)), ApplyRecoveryOutcome::recoveryRequired(uuid(2)));
  EXPECT_EQ(ApplyRecoveryOutcome::recoveryRequired(uuid(3)), ApplyRecoveryOutcome::recoveryRequired(uuid(3)));
}

TEST(ApplyRecoveryErrorTest, PayloadCasesCompareTheirVersion) {
  using model::ApplyRecoveryError;
  EXPECT_NE(ApplyRecoveryError::iOSVersionNotSupported("16.0"), ApplyRecoveryError::iOSVersionNotSupported("16.1"));
  EXPECT_NE(ApplyRecoveryError::iOSVersionNotSupported("17.0"), ApplyRecoveryError::untestedIOSNotAcknowledged("17.0"));
  EXPECT_EQ(ApplyRecoveryError::busy(), ApplyRecoveryError::busy());
}

encoders::RicherLayoutFixedFolderLocation folderAt(std::string folder, std::string uuidText) {
  encoders::RicherLayoutFixedFolderLocation location;
  location.localFolderID = std::move(folder);
  location.uniqueIdentifier = std::move(uuidText);
  return location;
}

TEST(WriteScopeTest, OnlyARicherDraftYieldsPinsAndBindings) {
  EXPECT_TRUE(WriteScope::raw().fixedWidgetIDs().empty());
  EXPECT_EQ(WriteScope::raw().folderUUIDBindings(), std::nullopt);
  const WriteScope returned = WriteScope::returnedDraft({reading::ReturnedOrderDraftOperation::dockOrder});
  EXPECT_TRUE(returned.fixedWidgetIDs().empty());
  EXPECT_EQ(returned.folderUUIDBindings(), std::nullopt);

  encoders::RicherLayoutDraftProposal proposal;
  proposal.fixedWidgetLocations = {{"w1", "widget.clock", "p", {}, 0}, {"w2", "widget.news", "p", {}, 4}};
  // No fixed folder locations: no bindings at all, not an empty map.
  EXPECT_EQ(WriteScope::richerDraft(proposal).folderUUIDBindings(), std::nullopt);
  EXPECT_EQ(WriteScope::richerDraft(proposal).fixedWidgetIDs(), (std::set<std::string>{"w1", "w2"}));

  // Folder f1 is listed twice with the same identity A, so three locations collapse into two
  // bindings instead of counting as a conflict.
  proposal.fixedFolderLocations = {folderAt("f1", "A"), folderAt("f2", "B"), folderAt("f1", "A")};
  EXPECT_EQ(WriteScope::richerDraft(proposal).folderUUIDBindings(),
            (std::map<std::string, std::string>{{"f1", "A"}, {"f2", "B"}}));
}

TEST(WriteScopeTest, RefusesAFolderBoundToTwoIdentities) {
  encoders::RicherLayoutDraftProposal proposal;
  // Here the repeated f1 carries A and then B. Neither may silently win, so reading the bindings
  // throws, while building the scope does not.
  proposal.fixedFolderLocations = {folderAt("f1", "A"), folderAt("f1", "B")};
  const WriteScope scope = WriteScope::richerDraft(proposal);
  EXPECT_EQ(testing::thrownErrorCase<model::ApplyRecoveryError>([&] { (void)scope.folderUUIDBindings(); }),
            model::ApplyRecoveryError::Case::invalidState);
}

}  // namespace
}  // namespace tessaloom::apply
