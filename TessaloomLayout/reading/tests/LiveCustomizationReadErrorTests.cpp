/*
 * Pins down how a failed iPhone read is classified, worded and compared. A receipt's category,
 * optional stage and optional native code become an error value; from that value come a short
 * diagnostic line, a sentence for the user and a flag saying whether the worker side failed. The
 * tests check these steps with tables of rows holding the exact text or value expected, and one
 * test follows a receipt through to its diagnostic line. The stage phrases tested first matter
 * later, since they appear inside the diagnostic text. The tests share no mutable state, so they
 * can run in any order.
 */
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tessaloom::reading::allLiveCustomizationReadStages;
using tessaloom::reading::CustomerProvisioningError;
using tessaloom::reading::LiveCustomizationReadError;
using tessaloom::reading::LiveCustomizationReadPrerequisite;
using tessaloom::reading::liveCustomizationReadPrerequisiteFromRaw;
using tessaloom::reading::LiveCustomizationReadStage;
using tessaloom::reading::liveCustomizationReadStageFromRaw;
using Stage = LiveCustomizationReadStage;
using Case = LiveCustomizationReadError::Case;

// The stage enum, its list and its phrases have to stay in step. The position in this array is the
// expected enum value, so "USB device selection" at index 2 needs both the third list entry and an
// enum value of 2. Inserting a stage in the middle shifts the later values and needs its phrase at
// the same place here.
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
  // Stops the test on a length mismatch, because the loop indexes the stage list by this array's
  // length and a shorter list would be read past its end.
  ASSERT_EQ(allLiveCustomizationReadStages.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    Stage stage = allLiveCustomizationReadStages[i];
    EXPECT_EQ(static_cast<size_t>(stage), i);
    EXPECT_STREQ(rawValue(stage), expected[i]);
    // The way back from text: each phrase must find its own stage, which also rules out two stages
    // sharing one phrase.
    EXPECT_EQ(liveCustomizationReadStageFromRaw(expected[i]), stage) << expected[i];
  }
}

// Parsing does no trimming and no case folding. The accepted phrase is "inventory Browse", so both
// "inventory browse" and "Inventory Browse" give no stage, as do a stray space at either end, an
// empty string and an identifier-style spelling. The result is an empty optional, not a default
// stage.
TEST(LiveCustomizationReadStageTest, PhrasesCompareExactly) {
  for (const char* phrase : {"inventory browse", "Inventory Browse", "usb device selection", "icon-state read ",
                             " icon-state read", "", "iconStateRead"}) {
    EXPECT_EQ(liveCustomizationReadStageFromRaw(phrase), std::nullopt) << "'" << phrase << "'";
  }
}

// Membership is tried with entries 0 and 2 of the stage list, so entry 1 lies between two present
// stages and must still be reported absent. An empty list is a valid argument and contains
// nothing.
TEST(LiveCustomizationReadStageTest, StageListsContainByPhrase) {
  const std::vector<Stage> stages{allLiveCustomizationReadStages[0], allLiveCustomizationReadStages[2]};
  EXPECT_TRUE(tessaloom::reading::readStagesContain(stages, allLiveCustomizationReadStages[2]));
  EXPECT_FALSE(tessaloom::reading::readStagesContain(stages, allLiveCustomizationReadStages[1]));
  EXPECT_FALSE(tessaloom::reading::readStagesContain({}, allLiveCustomizationReadStages[0]));
}

// Prerequisites have raw texts of their own, and such a text reappears as the component in the
// diagnostic summary, for example usbmuxd_library. Changing one here therefore also changes that
// output.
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
  // The raw text of this prerequisite is "reader_helper"; the enumerator's own name is not
  // accepted, and on the next line a capital letter is enough to fail.
  EXPECT_EQ(liveCustomizationReadPrerequisiteFromRaw("helper"), std::nullopt);
  EXPECT_EQ(liveCustomizationReadPrerequisiteFromRaw("Reader_folder"), std::nullopt);
}

struct SummaryCase {
  const char* label;
  LiveCustomizationReadError error;
  const char* expected;
};

// The summary is built from key=value parts joined by "; ", with the category first, then a
// component or a stage, then the code. A part without a value is left out, not printed empty: a
// time-out with no stage and code 12 gives "category=timeout; native_code=12". Different cases can
// share a category, so the line alone does not identify the case; a locked device and a missing
// trust approval both read as transport.
TEST(LiveCustomizationReadErrorTest, DiagnosticSummaryOfEveryCase) {
  using E = LiveCustomizationReadError;
  // Some rows fix a boundary. Code 0 is still printed as native_code=0, because presence and not
  // value decides. 2147483648 is one more than a signed 32-bit integer holds, so the code has to
  // stay wider than that on its way to the text. A worker crash reports exit_code instead of
  // native_code, and the page number of a packing failure does not appear at all.
  const SummaryCase cases[] = {
      {"customerProvisioning",
       E::customerProvisioning(CustomerProvisioningError(CustomerProvisioningError::Case::unsafeStorage)),
       "category=customer_selection; component=usb_read_binding"},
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
  // Collects the distinct cases met by the rows. Some cases have several rows with other payloads,
  // so 27 rows shrink to 23 entries.
  std::set<Case> covered;
  for (const SummaryCase& c : cases) {
    EXPECT_EQ(c.error.diagnosticSummary(), c.expected) << c.label;
    covered.insert(c.error.errorCase());
  }
  // A new error case needs a row above and a higher total here; deleting the only row of a case
  // makes this fail.
  EXPECT_EQ(covered.size(), 23u) << "every case has a row";
}

// Accessors may be called on a case that lacks the payload: the result is then an empty optional
// and no exception. A known stage is no sign that a code exists, since a changed read and a failed
// setup both carry a stage alone.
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
  // what() yields the bare case name; the sentence meant for the user comes from userMessage().
  EXPECT_STREQ(locked.what(), "deviceLocked");
}

// Each inequality changes one thing at a time, so a failing line points at the one field that
// equality left out.
TEST(LiveCustomizationReadErrorTest, EqualityComparesCaseAndPayloads) {
  using E = LiveCustomizationReadError;
  EXPECT_EQ(E::deviceLocked(Stage::lockdownConnection, -17), E::deviceLocked(Stage::lockdownConnection, -17));
  EXPECT_NE(E::deviceLocked(Stage::lockdownConnection, -17), E::deviceLocked(Stage::lockdownConnection, -35));
  EXPECT_NE(E::deviceLocked(Stage::lockdownConnection, -17), E::deviceLocked(Stage::trustedSession, -17));
  // Same stage and same code, different case. Both errors give the identical summary
  // "category=transport; stage=lockdown connection; native_code=-17", so equality has to look at
  // the case itself and cannot be replaced by comparing summaries.
  EXPECT_NE(E::deviceLocked(Stage::lockdownConnection, -17), E::trustApprovalRequired(Stage::lockdownConnection, -17));
  EXPECT_NE(E::transportFailed(std::nullopt, std::nullopt), E::transportFailed(Stage::iconStateRead, std::nullopt));
  // A missing code and code 0 are different values. Folding the absent one into zero would also
  // make the summary print a native_code that was never received.
  EXPECT_NE(E::transportFailed(std::nullopt, std::nullopt), E::transportFailed(std::nullopt, 0));
  EXPECT_NE(E::workerCrashed(1), E::workerCrashed(2));
  EXPECT_NE(E::qualifiedWidgetPackingUnavailable(1), E::qualifiedWidgetPackingUnavailable(2));
  EXPECT_NE(E::missingPrerequisite(LiveCustomizationReadPrerequisite::helper),
            E::missingPrerequisite(LiveCustomizationReadPrerequisite::plistLibrary));
  EXPECT_EQ(E::withoutPayload(Case::readFailed), E::withoutPayload(Case::readFailed));
  EXPECT_NE(E::withoutPayload(Case::missingCapture), E::withoutPayload(Case::invalidCapture));
}

// withoutPayload builds the cases that stand alone. Given a case that needs data it throws
// std::invalid_argument, so an error with its payload forgotten cannot be made this way.
// readTimedOut is refused too, although its stage and code may both be empty: its own factory
// makes the caller state their absence.
TEST(LiveCustomizationReadErrorTest, WithoutPayloadRefusesCasesThatCarryOne) {
  for (Case c : {Case::customerProvisioning, Case::deviceLocked, Case::readTimedOut, Case::workerCrashed,
                 Case::missingPrerequisite, Case::qualifiedWidgetPackingUnavailable}) {
    EXPECT_THROW(LiveCustomizationReadError::withoutPayload(c), std::invalid_argument) << caseName(c);
  }
}

// The sentences are compared byte for byte, the curly apostrophe, the ellipsis and the
// multiplication sign included.
struct MessageCase {
  const char* label;
  LiveCustomizationReadError error;
  // UTF-8 text with the non-ASCII characters written as byte escapes: E2 80 99 is the apostrophe,
  // E2 80 A6 the ellipsis and C3 97 the multiplication sign. A hex escape takes in every hex digit
  // that follows it, so if new wording puts a digit or a letter from a to f straight after one,
  // the literal must be split there.
  const char* expected;
};

TEST(LiveCustomizationReadErrorTest, UserMessageOfEveryCase) {
  using E = LiveCustomizationReadError;
  using P = LiveCustomizationReadPrerequisite;
  using PC = CustomerProvisioningError::Case;
  auto provisioning = [](PC c) { return E::customerProvisioning(CustomerProvisioningError(c)); };
  // Expected for all three library prerequisites: the user gets one repair instruction, while the
  // error's payload still tells which library was missing.
  const char* const kLibrary =
      "A required local device library is missing. Repair or reinstall the current app build, then retry.";
  // Shared by readerSetupFailed and invalidConfiguration, whose wording must stay the same.
  const char* const kSetup =
      "Tessaloom's local reader setup is incomplete. Repair or reinstall the current app build, then retry.";
  const char* const kUnknown =
      "Tessaloom could not complete the iPhone read. Retry once; if it happens again, check Read diagnostics.";
  // The payload changes the text in a few cases only. The packing message puts its page number in
  // the sentence, tried with one digit and with two. A missing prerequisite and a provisioning
  // error each pick a sentence from their inner value. A transport failure has its own wording for
  // the existing pairing lookup; at the lockdown connection, or with no stage, it gives the
  // general connection message.
  const MessageCase cases[] = {
      {"provisioning noDevice", provisioning(PC::noDevice),
       "Connect your iPhone by USB, unlock it, and approve Trust on the iPhone if asked. Then retry Read."},
      {"provisioning selectionRequired", provisioning(PC::selectionRequired), "Choose the iPhone you want to read."},
      {"provisioning selectedDeviceUnavailable", provisioning(PC::selectedDeviceUnavailable),
       "The selected iPhone is unavailable. Reconnect it, or explicitly choose another iPhone."},
      {"provisioning identityChanged", provisioning(PC::identityChanged),
       "Your iPhone\xE2\x80\x99s software was updated since you last chose it. Click Choose iPhone\xE2\x80\xA6 and "
       "select it again, then retry Read."},
      {"provisioning unsafeStorage", provisioning(PC::unsafeStorage),
       "Tessaloom could not open its private local storage. Repair its data folder, then retry."},
      {"provisioning invalidResponse", provisioning(PC::invalidResponse),
       "Tessaloom could not verify the connected iPhone. Unlock it and check Trust on the iPhone, then retry."},
      {"qualifiedWidgetPackingUnavailable page 3", E::qualifiedWidgetPackingUnavailable(3),
       "Home page 3 cannot fit its returned items in order within the reported 4 \xC3\x97 6 grid using supported "
       "widget positions. No items were moved to another page or reordered. This capture cannot produce a "
       "supported starting draft."},
      {"qualifiedWidgetPackingUnavailable page 12", E::qualifiedWidgetPackingUnavailable(12),
       "Home page 12 cannot fit its returned items in order within the reported 4 \xC3\x97 6 grid using supported "
       "widget positions. No items were moved to another page or reordered. This capture cannot produce a "
       "supported starting draft."},
      {"missing readerFolder", E::missingPrerequisite(P::readerFolder),
       "Tessaloom's local reader folder is unavailable. Repair or reinstall the current app build, then retry."},
      {"missing helper", E::missingPrerequisite(P::helper),
       "A required Tessaloom reader helper is missing. Repair or reinstall the current app build, then retry."},
      {"missing pythonRuntime", E::missingPrerequisite(P::pythonRuntime),
       "Tessaloom's local Python runtime is missing or cannot run. Repair or reinstall the current app build, then "
       "retry."},
      {"missing imobiledeviceLibrary", E::missingPrerequisite(P::imobiledeviceLibrary), kLibrary},
      {"missing usbmuxdLibrary", E::missingPrerequisite(P::usbmuxdLibrary), kLibrary},
      {"missing plistLibrary", E::missingPrerequisite(P::plistLibrary), kLibrary},
      {"missing toolchainRecord", E::missingPrerequisite(P::toolchainRecord),
       "Tessaloom's approved reader toolchain record is missing or differs from its packaged receipt. Repair or "
       "reinstall the current app build, then retry."},
      {"readerSetupFailed", E::readerSetupFailed(Stage::plistSerialization), kSetup},
      {"readTimedOut", E::readTimedOut(std::nullopt, std::nullopt),
       "Tessaloom did not finish the iPhone read in time. Keep the iPhone connected and retry; if it happens again, "
       "check Read diagnostics."},
      {"deviceLocked", E::deviceLocked(Stage::lockdownConnection, -17),
       "Unlock the iPhone, keep it connected, and try again."},
      {"trustApprovalRequired", E::trustApprovalRequired(Stage::lockdownConnection, -19),
       "Unlock the iPhone and tap Trust when it asks to trust this computer, then try again. If no Trust alert "
       "appears, reconnect the cable, or check that the usbmuxd service is running."},
      {"pairingRecordNeedsAttention", E::pairingRecordNeedsAttention(Stage::trustedSession, -21),
       "This computer's trust record for the iPhone needs renewing. Reconnect the iPhone, unlock it and tap Trust "
       "if asked, then retry. If no Trust alert appears, check that the usbmuxd service is running."},
      {"deviceUnavailable", E::deviceUnavailable(Stage::deviceSelection, -3),
       "Tessaloom could not find the configured iPhone. Reconnect it, then retry."},
      {"readChangedDuringCapture", E::readChangedDuringCapture(Stage::layoutConsistency),
       "The iPhone layout or installed apps changed during the read. Finish rearranging or installing apps, then "
       "retry."},
      {"deviceIdentityNeedsReview", E::deviceIdentityNeedsReview(Stage::deviceIdentity),
       "The connected iPhone did not match the local reader setup. Check the configured device, model, and "
       "software version, then retry."},
      {"transportFailed at existingPairingLookup", E::transportFailed(Stage::existingPairingLookup, -1),
       "Tessaloom could not find this computer's trust record for the iPhone. Unlock the iPhone and tap Trust if "
       "asked; if no Trust alert appears, check that the usbmuxd service is running, then retry."},
      {"transportFailed elsewhere", E::transportFailed(Stage::lockdownConnection, -1),
       "The connection to an iPhone service failed. Check the connection and retry; if it happens again, check Read "
       "diagnostics."},
      {"transportFailed without stage", E::transportFailed(std::nullopt, std::nullopt),
       "The connection to an iPhone service failed. Check the connection and retry; if it happens again, check Read "
       "diagnostics."},
      {"malformedResponse", E::malformedResponse(Stage::readOnlyValidation, std::nullopt),
       "Tessaloom received a response it could not parse. Retry once; if it happens again, check Read diagnostics."},
      {"captureStorageFailed", E::captureStorageFailed(std::nullopt, std::nullopt),
       "Tessaloom could not save the capture securely. Check available storage; if the problem repeats, repair the "
       "current app build and check Read diagnostics."},
      {"unknownFailure", E::unknownFailure(std::nullopt, std::nullopt), kUnknown},
      {"workerCrashed", E::workerCrashed(139),
       "Tessaloom's local reader stopped unexpectedly. Retry once; if it happens again, check Read diagnostics."},
      {"invalidConfiguration", E::withoutPayload(Case::invalidConfiguration), kSetup},
      {"processLaunchFailed", E::withoutPayload(Case::processLaunchFailed),
       "Tessaloom could not start its local reader. Repair or reinstall the current app build, then retry."},
      {"readFailed", E::withoutPayload(Case::readFailed), kUnknown},
      {"missingCapture", E::withoutPayload(Case::missingCapture),
       "Tessaloom finished without returning a capture. Retry once; if it happens again, check Read diagnostics."},
      {"invalidCapture", E::withoutPayload(Case::invalidCapture),
       "Tessaloom received a capture it could not read. Retry once; if it happens again, check Read diagnostics."},
      {"unexpectedDevice", E::withoutPayload(Case::unexpectedDevice),
       "The returned device does not match the locally configured model and software version."},
      {"evidenceFolderNotPrivate", E::withoutPayload(Case::evidenceFolderNotPrivate),
       "Tessaloom cannot save a layout because its local capture folder is not private to your account. Install the "
       "corrected Tessaloom build, then retry. For a development build, rebuild from the configured checkout to "
       "repair folder access."},
  };
  for (const MessageCase& c : cases) EXPECT_EQ(c.error.userMessage(), c.expected) << c.label;
}

// The nested provisioning error counts in equality like the other payloads: identityChanged and
// unsafeStorage make unequal errors although the outer case is the same.
TEST(LiveCustomizationReadErrorTest, ProvisioningPayloadTakesPartInEquality) {
  using E = LiveCustomizationReadError;
  using PC = CustomerProvisioningError::Case;
  const E changed = E::customerProvisioning(CustomerProvisioningError(PC::identityChanged));
  EXPECT_EQ(changed.provisioningError(), CustomerProvisioningError(PC::identityChanged));
  EXPECT_EQ(changed, E::customerProvisioning(CustomerProvisioningError(PC::identityChanged)));
  EXPECT_NE(changed, E::customerProvisioning(CustomerProvisioningError(PC::unsafeStorage)));
  EXPECT_EQ(E::withoutPayload(Case::readFailed).provisioningError(), std::nullopt);
}

// One row per line of the receipt mapping and of the transport mapping, in their order.
struct ReceiptCase {
  const char* category;
  std::optional<Stage> stage;
  // Four stages read this code through one shared table: the lockdown connection, the trusted
  // session and the two service starts. The rows spread the codes over the four instead of
  // repeating the table for each; -17 becomes deviceLocked at the lockdown connection, and -35
  // does at the trusted session.
  std::optional<int64_t> code;
  // Empty when the category is not recognised, in which case no error is made from the receipt.
  std::optional<LiveCustomizationReadError> expected;
};

// The category is decided first, and only transport goes on to choose a case by stage and code.
// storage_not_private drops both, configuration keeps the stage and drops the code, and the other
// accepted categories keep both. Matching is exact, so "Transport" gives no error, and neither
// does "worker_crashed", which the summary prints but the receipt mapping does not accept.
TEST(LiveCustomizationReadErrorTest, ReceiptCategoryStageAndCodeToCase) {
  using E = LiveCustomizationReadError;
  // Converts to an empty optional of each type used here, so one name can stand for a missing
  // stage, a missing code or a missing result.
  const std::nullopt_t none = std::nullopt;
  // For transport, one code leads to different cases at different stages, so a code cannot be
  // mapped without its stage. Code -3 becomes deviceUnavailable at device selection,
  // malformedResponse at the lockdown connection and plain transportFailed at the pairing lookup.
  // Code -5 is a time-out at the icon-state read, but at inventory Browse -6 is the time-out and
  // -5 stays a transport failure. At the layout consistency stage the absence of a code signals a
  // changed read, while code -1 gives a transport failure.
  const ReceiptCase cases[] = {
      // Categories other than transport.
      {"storage_not_private", Stage::iconStateRead, -2, E::withoutPayload(Case::evidenceFolderNotPrivate)},
      {"configuration", Stage::plistSerialization, -5, E::readerSetupFailed(Stage::plistSerialization)},
      {"configuration", none, 7, E::readerSetupFailed(none)},
      {"timeout", Stage::metricsResponseReceive, -7, E::readTimedOut(Stage::metricsResponseReceive, -7)},
      {"timeout", none, none, E::readTimedOut(none, none)},
      {"malformed_response", Stage::iconPNGRead, 4, E::malformedResponse(Stage::iconPNGRead, 4)},
      {"capture_storage", none, -1, E::captureStorageFailed(none, -1)},
      {"unknown", Stage::inventoryBrowse, none, E::unknownFailure(Stage::inventoryBrowse, none)},
      {"Transport", Stage::lockdownConnection, -17, none},
      {"worker_crashed", none, none, none},
      {"", none, none, none},
      // Transport: consistency and identity stages without a code.
      {"transport", Stage::layoutConsistency, none, E::readChangedDuringCapture(Stage::layoutConsistency)},
      {"transport", Stage::inventoryConsistency, none, E::readChangedDuringCapture(Stage::inventoryConsistency)},
      {"transport", Stage::layoutConsistency, -1, E::transportFailed(Stage::layoutConsistency, -1)},
      {"transport", Stage::deviceIdentity, none, E::deviceIdentityNeedsReview(Stage::deviceIdentity)},
      {"transport", Stage::deviceMetadataConsistency, none,
       E::deviceIdentityNeedsReview(Stage::deviceMetadataConsistency)},
      {"transport", Stage::deviceIdentity, -3, E::transportFailed(Stage::deviceIdentity, -3)},
      // Transport: a stage or a code missing.
      {"transport", none, none, E::transportFailed(none, none)},
      {"transport", none, -17, E::transportFailed(none, -17)},
      {"transport", Stage::lockdownConnection, none, E::transportFailed(Stage::lockdownConnection, none)},
      // Transport: device selection.
      {"transport", Stage::deviceSelection, -3, E::deviceUnavailable(Stage::deviceSelection, -3)},
      {"transport", Stage::deviceSelection, -7, E::readTimedOut(Stage::deviceSelection, -7)},
      {"transport", Stage::deviceSelection, -17, E::transportFailed(Stage::deviceSelection, -17)},
      // Transport: the lockdown stages, every code of the table.
      {"transport", Stage::lockdownConnection, -17, E::deviceLocked(Stage::lockdownConnection, -17)},
      {"transport", Stage::trustedSession, -35, E::deviceLocked(Stage::trustedSession, -35)},
      {"transport", Stage::springBoardServiceStart, -18, E::trustApprovalRequired(Stage::springBoardServiceStart, -18)},
      {"transport", Stage::lockdownConnection, -19, E::trustApprovalRequired(Stage::lockdownConnection, -19)},
      {"transport", Stage::installationProxyServiceStart, -20,
       E::pairingRecordNeedsAttention(Stage::installationProxyServiceStart, -20)},
      {"transport", Stage::lockdownConnection, -21, E::pairingRecordNeedsAttention(Stage::lockdownConnection, -21)},
      {"transport", Stage::lockdownConnection, -29, E::pairingRecordNeedsAttention(Stage::lockdownConnection, -29)},
      {"transport", Stage::trustedSession, -31, E::pairingRecordNeedsAttention(Stage::trustedSession, -31)},
      {"transport", Stage::lockdownConnection, -3, E::malformedResponse(Stage::lockdownConnection, -3)},
      {"transport", Stage::springBoardServiceStart, -10, E::malformedResponse(Stage::springBoardServiceStart, -10)},
      {"transport", Stage::installationProxyServiceStart, -7,
       E::readTimedOut(Stage::installationProxyServiceStart, -7)},
      {"transport", Stage::lockdownConnection, -2, E::transportFailed(Stage::lockdownConnection, -2)},
      {"transport", Stage::lockdownConnection, 0, E::transportFailed(Stage::lockdownConnection, 0)},
      // Transport: the icon-state read, and every other stage.
      {"transport", Stage::iconStateRead, -2, E::malformedResponse(Stage::iconStateRead, -2)},
      {"transport", Stage::iconStateRead, -17, E::transportFailed(Stage::iconStateRead, -17)},
      // A SpringBoard reply that never came, and Browse's: the services' own time-out codes.
      {"transport", Stage::iconStateRead, -5, E::readTimedOut(Stage::iconStateRead, -5)},
      {"transport", Stage::metricsResponseReceive, -5, E::readTimedOut(Stage::metricsResponseReceive, -5)},
      {"transport", Stage::inventoryBrowse, -6, E::readTimedOut(Stage::inventoryBrowse, -6)},
      {"transport", Stage::inventoryBrowse, -5, E::transportFailed(Stage::inventoryBrowse, -5)},
      {"transport", Stage::metricsRequestSend, -2, E::transportFailed(Stage::metricsRequestSend, -2)},
      {"transport", Stage::springBoardConnection, -17, E::transportFailed(Stage::springBoardConnection, -17)},
      {"transport", Stage::existingPairingLookup, -3, E::transportFailed(Stage::existingPairingLookup, -3)},
  };
  for (const ReceiptCase& c : cases) {
    const std::string label = std::string(c.category) + " / " + (c.stage ? rawValue(*c.stage) : "no stage") + " / " +
                              (c.code ? std::to_string(*c.code) : "no code");
    EXPECT_EQ(LiveCustomizationReadError::fromReceipt(c.category, c.stage, c.code), c.expected) << label;
    // Transport rows go through both entry points, so fromReceipt and transportFailure have to
    // agree. The string_view makes this a comparison of characters; comparing the C strings
    // directly would compare addresses.
    if (std::string_view(c.category) == "transport") {
      EXPECT_EQ(LiveCustomizationReadError::transportFailure(c.stage, c.code), c.expected) << label;
    }
  }
}

// Follows two receipts from mapping to text. The first arrives as transport and leaves as a
// time-out, so its summary shows the category of the resulting case, while the stage and code
// survive. The second loses its code -2, because a setup failure carries only a stage.
TEST(LiveCustomizationReadErrorTest, TimeOutAtDeviceSelectionReportsItsStageAndCode) {
  const auto error = LiveCustomizationReadError::fromReceipt("transport", Stage::deviceSelection, -7);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->diagnosticSummary(), "category=timeout; stage=USB device selection; native_code=-7");
  const auto setup = LiveCustomizationReadError::fromReceipt("configuration", Stage::iconStateRead, -2);
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->diagnosticSummary(), "category=configuration; stage=icon-state read");
}

struct WorkerSideCase {
  LiveCustomizationReadError error;
  bool expected;
};

TEST(LiveCustomizationReadErrorTest, WorkerSideFailures) {
  using E = LiveCustomizationReadError;
  const std::nullopt_t none = std::nullopt;
  // Some cases answer by themselves: a crash or an invalid capture counts as the worker's, while a
  // time-out or a locked device does not, even at a worker-side stage. Transport and unknown
  // failures depend on their stage. With no stage the two part ways: an unknown failure counts as
  // the worker's and a transport failure does not.
  const WorkerSideCase cases[] = {
      {E::malformedResponse(none, none), true},
      {E::workerCrashed(1), true},
      {E::withoutPayload(Case::readFailed), true},
      {E::withoutPayload(Case::missingCapture), true},
      {E::withoutPayload(Case::invalidCapture), true},
      {E::transportFailed(Stage::iconStateRead, -1), true},
      {E::transportFailed(Stage::springBoardServiceStart, none), true},
      {E::transportFailed(Stage::inventoryBrowse, -1), true},
      {E::transportFailed(Stage::lockdownConnection, -1), false},
      {E::transportFailed(none, -1), false},
      {E::unknownFailure(none, none), true},
      {E::unknownFailure(Stage::metricsRequestEncoding, none), true},
      {E::unknownFailure(Stage::deviceSelection, 4), false},
      {E::captureStorageFailed(Stage::iconStateRead, none), false},
      {E::readTimedOut(Stage::iconStateRead, -7), false},
      {E::deviceLocked(Stage::springBoardServiceStart, -17), false},
      {E::withoutPayload(Case::unexpectedDevice), false},
      {E::withoutPayload(Case::processLaunchFailed), false},
      {E::customerProvisioning(CustomerProvisioningError(CustomerProvisioningError::Case::invalidResponse)), false},
  };
  for (const WorkerSideCase& c : cases) {
    EXPECT_EQ(c.error.isWorkerSideFailure(), c.expected) << c.error.diagnosticSummary();
  }
  // The worker-side stages: a transport failure at each is the worker's, and at no other.
  const std::set<Stage> workerSide = {Stage::springBoardServiceStart,
                                      Stage::iconStateRead,
                                      Stage::metricsRequestEncoding,
                                      Stage::metricsRequestSend,
                                      Stage::metricsResponseReceive,
                                      Stage::iconPNGRead,
                                      Stage::installationProxyServiceStart,
                                      Stage::inventoryRequestEncoding,
                                      Stage::inventoryBrowse};
  // Walks the complete stage list, so the nine stages in the set must answer true and the other
  // fourteen false. A stage added later is expected to answer false until it is put in the set.
  for (Stage stage : allLiveCustomizationReadStages) {
    EXPECT_EQ(E::transportFailed(stage, none).isWorkerSideFailure(), workerSide.contains(stage)) << rawValue(stage);
    // Once a stage is known, an unknown failure follows the same set as a transport failure.
    EXPECT_EQ(E::unknownFailure(stage, none).isWorkerSideFailure(), workerSide.contains(stage)) << rawValue(stage);
  }
}

}  // namespace
