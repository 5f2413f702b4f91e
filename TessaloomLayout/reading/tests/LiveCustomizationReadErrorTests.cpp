#include "TessaloomLayout/reading/LiveCustomizationReadError.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

namespace {

using tessaloom::reading::allLiveCustomizationReadStages;
using tessaloom::reading::LiveCustomizationReadError;
using tessaloom::reading::LiveCustomizationReadPrerequisite;
using tessaloom::reading::liveCustomizationReadPrerequisiteFromRaw;
using tessaloom::reading::LiveCustomizationReadStage;
using tessaloom::reading::liveCustomizationReadStageFromRaw;
using Stage = LiveCustomizationReadStage;
using Case = LiveCustomizationReadError::Case;

TEST(LiveCustomizationReadStageTest, RawValuesInDeclarationOrderAndBack) {
  const char* expected[] = {
      "plist serialization",
      "existing pairing lookup",
      "USB device selection",
      "lockdown connection",
      "existing trusted session",
      "SpringBoard service start",
      "SpringBoard connection",
      "icon-state read",
      "metrics client creation",
      "metrics request encoding",
      "metrics request send",
      "metrics response receive",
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
  ASSERT_EQ(allLiveCustomizationReadStages.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    Stage stage = allLiveCustomizationReadStages[i];
    EXPECT_EQ(static_cast<size_t>(stage), i);
    EXPECT_STREQ(rawValue(stage), expected[i]);
    EXPECT_EQ(liveCustomizationReadStageFromRaw(expected[i]), stage) << expected[i];
  }
}

TEST(LiveCustomizationReadStageTest, PhrasesCompareExactly) {
  for (const char* phrase : {"inventory browse", "Inventory Browse", "usb device selection", "icon-state read ",
                             " icon-state read", "", "iconStateRead"}) {
    EXPECT_EQ(liveCustomizationReadStageFromRaw(phrase), std::nullopt) << "'" << phrase << "'";
  }
}

TEST(LiveCustomizationReadPrerequisiteTest, RawValuesAndBack) {
  const std::pair<LiveCustomizationReadPrerequisite, const char*> cases[] = {
      {LiveCustomizationReadPrerequisite::readerFolder, "reader_folder"},
      {LiveCustomizationReadPrerequisite::helper, "reader_helper"},
      {LiveCustomizationReadPrerequisite::pythonRuntime, "python_runtime"},
      {LiveCustomizationReadPrerequisite::imobiledeviceLibrary, "imobiledevice_library"},
      {LiveCustomizationReadPrerequisite::usbmuxdLibrary, "usbmuxd_library"},
      {LiveCustomizationReadPrerequisite::plistLibrary, "plist_library"},
      {LiveCustomizationReadPrerequisite::toolchainRecord, "toolchain_record"},
  };
  for (const auto& [prerequisite, raw] : cases) {
    EXPECT_STREQ(rawValue(prerequisite), raw);
    EXPECT_EQ(liveCustomizationReadPrerequisiteFromRaw(raw), prerequisite);
  }
  EXPECT_EQ(liveCustomizationReadPrerequisiteFromRaw("helper"), std::nullopt);
  EXPECT_EQ(liveCustomizationReadPrerequisiteFromRaw("Reader_folder"), std::nullopt);
}

struct SummaryCase {
  const char* label;
  LiveCustomizationReadError error;
  const char* expected;
};

TEST(LiveCustomizationReadErrorTest, DiagnosticSummaryOfEveryCase) {
  using E = LiveCustomizationReadError;
  const SummaryCase cases[] = {
      {"customerProvisioning", E::customerProvisioning(), "category=customer_selection; component=usb_read_binding"},
      {"qualifiedWidgetPackingUnavailable", E::qualifiedWidgetPackingUnavailable(3), "category=malformed_response"},
      {"missingPrerequisite", E::missingPrerequisite(LiveCustomizationReadPrerequisite::usbmuxdLibrary),
       "category=configuration; component=usbmuxd_library"},
      {"readerSetupFailed without stage", E::readerSetupFailed(std::nullopt), "category=configuration"},
      {"readerSetupFailed with stage", E::readerSetupFailed(Stage::plistSerialization),
       "category=configuration; stage=plist serialization"},
      {"readTimedOut bare", E::readTimedOut(std::nullopt, std::nullopt), "category=timeout"},
      {"readTimedOut full", E::readTimedOut(Stage::deviceSelection, -7),
       "category=timeout; stage=USB device selection; native_code=-7"},
      {"readTimedOut code only", E::readTimedOut(std::nullopt, 12), "category=timeout; native_code=12"},
      {"deviceLocked", E::deviceLocked(Stage::lockdownConnection, -17),
       "category=transport; stage=lockdown connection; native_code=-17"},
      {"trustApprovalRequired", E::trustApprovalRequired(Stage::trustedSession, -18),
       "category=transport; stage=existing trusted session; native_code=-18"},
      {"pairingRecordNeedsAttention", E::pairingRecordNeedsAttention(Stage::springBoardServiceStart, -29),
       "category=transport; stage=SpringBoard service start; native_code=-29"},
      {"deviceUnavailable", E::deviceUnavailable(Stage::deviceSelection, -3),
       "category=transport; stage=USB device selection; native_code=-3"},
      {"readChangedDuringCapture", E::readChangedDuringCapture(Stage::inventoryConsistency),
       "category=transport; stage=inventory consistency"},
      {"deviceIdentityNeedsReview", E::deviceIdentityNeedsReview(Stage::deviceMetadataConsistency),
       "category=configuration; stage=device metadata consistency"},
      {"transportFailed stage only", E::transportFailed(Stage::inventoryBrowse, std::nullopt),
       "category=transport; stage=inventory Browse"},
      {"transportFailed bare", E::transportFailed(std::nullopt, std::nullopt), "category=transport"},
      {"malformedResponse", E::malformedResponse(Stage::iconStateRead, -2),
       "category=malformed_response; stage=icon-state read; native_code=-2"},
      {"captureStorageFailed", E::captureStorageFailed(std::nullopt, 0), "category=capture_storage; native_code=0"},
      {"unknownFailure", E::unknownFailure(Stage::readOnlyValidation, 2147483648LL),
       "category=unknown; stage=read-only validation; native_code=2147483648"},
      {"workerCrashed", E::workerCrashed(-11), "category=worker_crashed; exit_code=-11"},
      {"invalidConfiguration", E::withoutPayload(Case::invalidConfiguration), "category=configuration"},
      {"processLaunchFailed", E::withoutPayload(Case::processLaunchFailed),
       "category=configuration; component=python_runtime"},
      {"readFailed", E::withoutPayload(Case::readFailed), "category=unknown"},
      {"missingCapture", E::withoutPayload(Case::missingCapture), "category=malformed_response"},
      {"invalidCapture", E::withoutPayload(Case::invalidCapture), "category=malformed_response"},
      {"unexpectedDevice", E::withoutPayload(Case::unexpectedDevice),
       "category=configuration; component=device_identity_check"},
      {"evidenceFolderNotPrivate", E::withoutPayload(Case::evidenceFolderNotPrivate), "category=storage_not_private"},
  };
  std::set<Case> covered;
  for (const SummaryCase& c : cases) {
    EXPECT_EQ(c.error.diagnosticSummary(), c.expected) << c.label;
    covered.insert(c.error.errorCase());
  }
  EXPECT_EQ(covered.size(), 23u) << "every case has a row";
}

TEST(LiveCustomizationReadErrorTest, PayloadsOnlyWhereTheCaseCarriesThem) {
  auto locked = LiveCustomizationReadError::deviceLocked(Stage::lockdownConnection, -17);
  EXPECT_EQ(locked.errorCase(), Case::deviceLocked);
  EXPECT_EQ(locked.stage(), Stage::lockdownConnection);
  EXPECT_EQ(locked.nativeCode(), -17);

  auto changed = LiveCustomizationReadError::readChangedDuringCapture(Stage::layoutConsistency);
  EXPECT_EQ(changed.nativeCode(), std::nullopt);
  EXPECT_EQ(LiveCustomizationReadError::readerSetupFailed(Stage::iconPNGRead).nativeCode(), std::nullopt);
  EXPECT_EQ(LiveCustomizationReadError::workerCrashed(9).exitCode(), 9);
  EXPECT_EQ(LiveCustomizationReadError::qualifiedWidgetPackingUnavailable(3).page(), 3);
  EXPECT_EQ(LiveCustomizationReadError::missingPrerequisite(LiveCustomizationReadPrerequisite::helper).prerequisite(),
            LiveCustomizationReadPrerequisite::helper);
  EXPECT_STREQ(locked.what(), "deviceLocked");
}

TEST(LiveCustomizationReadErrorTest, EqualityComparesCaseAndPayloads) {
  using E = LiveCustomizationReadError;
  EXPECT_EQ(E::deviceLocked(Stage::lockdownConnection, -17), E::deviceLocked(Stage::lockdownConnection, -17));
  EXPECT_NE(E::deviceLocked(Stage::lockdownConnection, -17), E::deviceLocked(Stage::lockdownConnection, -35));
  EXPECT_NE(E::deviceLocked(Stage::lockdownConnection, -17), E::deviceLocked(Stage::trustedSession, -17));
  EXPECT_NE(E::deviceLocked(Stage::lockdownConnection, -17), E::trustApprovalRequired(Stage::lockdownConnection, -17));
  EXPECT_NE(E::transportFailed(std::nullopt, std::nullopt), E::transportFailed(Stage::iconStateRead, std::nullopt));
  EXPECT_NE(E::transportFailed(std::nullopt, std::nullopt), E::transportFailed(std::nullopt, 0));
  EXPECT_NE(E::workerCrashed(1), E::workerCrashed(2));
  EXPECT_NE(E::qualifiedWidgetPackingUnavailable(1), E::qualifiedWidgetPackingUnavailable(2));
  EXPECT_NE(E::missingPrerequisite(LiveCustomizationReadPrerequisite::helper),
            E::missingPrerequisite(LiveCustomizationReadPrerequisite::plistLibrary));
  EXPECT_EQ(E::withoutPayload(Case::readFailed), E::withoutPayload(Case::readFailed));
  EXPECT_NE(E::withoutPayload(Case::missingCapture), E::withoutPayload(Case::invalidCapture));
}

TEST(LiveCustomizationReadErrorTest, WithoutPayloadRefusesCasesThatCarryOne) {
  for (Case c : {Case::customerProvisioning, Case::deviceLocked, Case::readTimedOut, Case::workerCrashed,
                 Case::missingPrerequisite, Case::qualifiedWidgetPackingUnavailable}) {
    EXPECT_THROW(LiveCustomizationReadError::withoutPayload(c), std::invalid_argument) << caseName(c);
  }
}

}  // namespace
