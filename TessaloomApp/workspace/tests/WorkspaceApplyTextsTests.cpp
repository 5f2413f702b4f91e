/*
 * Pins the exact words and JSON that the workspace layer produces about an Apply, as the owner
 * sees them and as an agent reads them. The message tests wrap typed errors in exception pointers,
 * pass them to the failure-message functions and compare whole sentences. The record tests build
 * started, finished and refused outcomes and compare whole JSON objects, so an extra or missing
 * key fails as surely as a wrong value. Expected objects start from a base record and are varied
 * through a small helper, which keeps each table row down to what differs. The tests share only
 * constants and pure helpers, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceApplyPresentation.h"
#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/QualifiedWidgetAnchors.h"
#include "TessaloomLayout/reading/DedicatedApplyPreflightFailure.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftEncoderError.h"
#include "TessaloomLayout/stores/RecoverySnapshotRecords.h"
#include "platform/exec/Cancellation.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::workspace {
namespace {

using agent::JSONObject;
using agent::JSONValue;
using Recovery = model::ApplyRecoveryError;
using ReturnedOrder = reading::ReturnedOrderDraftEncoderError;
using RicherCase = editor::RicherLayoutDraftEncoderError::Case;
using BridgeCase = reading::DedicatedLayoutBridgeError::Case;

// Doubles as the expected fallback. Some recovery errors map to it by choice, and so do a plain
// runtime error, a property-list error, a thrown int and a null pointer, so changing the wording
// changes the answer for all of them.
const std::string kChecksFailed =
    "This draft didn’t pass the checks for your iPhone. Review the draft, then choose Apply again. No write was made.";
// Two different error types, the recovery error and the returned-order encoder error, must end in
// this same sentence.
const std::string kNoChange = "There is no iPhone change to apply.";

// The pointer holds an object of the deduced static type E, so each row must pass the concrete
// error type. Passing a reference to a base class would slice the error, and code that picks a
// message by type would then see only the base.
template <class E>
std::exception_ptr error(E e) {
  return std::make_exception_ptr(std::move(e));
}

// One diagnostic is used both inside a preflight failure and inside a bridge error, which lets the
// tests show that the two wrappers lead to the same sentence and the same JSON.
reading::DedicatedApplyPreflightDiagnostic lockedDiagnostic() {
  // The -17 never appears in the owner's sentence. It surfaces only in the refused record, as
  // nativeCode and at the end of the summary text.
  return {reading::DedicatedApplyPreflightCategory::deviceLocked,
          reading::LiveCustomizationReadStage::lockdownConnection, -17};
}

// Maps errors to owner-facing sentences, where the payload can matter as much as the case. For
// example, iOSVersionNotSupported with "16.4" asks for an update to iOS 27 or later, while the
// same error with "27.2" already meets that minimum and gets the "isn't supported" sentence
// instead. A widget refusal shows its first text followed by the no-write sentence and leaves the
// agent text out.
TEST(WorkspaceApplyFailureMessage, OneSentencePerError) {
  const struct Case {
    const char* name;
    // Sharing a name with the helper template does no harm: the member is in scope only inside the
    // struct, so error(...) in the rows below still calls the function.
    std::exception_ptr error;
    // Held as a string, not a literal, because one row computes it. The settle-read row takes its
    // expectation from the error's own userMessage(), so it checks that the text passes through
    // unchanged and does not pin the wording itself.
    std::string expected;
  } cases[] = {
      {"preflight failure", error(reading::DedicatedApplyPreflightFailure(lockedDiagnostic())),
       "Your iPhone is locked. Unlock it, keep it connected, then choose Apply again. Your draft is kept. No change "
       "was made to your iPhone."},
      // Apply recovery refusals.
      {"iOS too old", error(Recovery::iOSVersionNotSupported("16.4")),
       "To apply layouts, update your iPhone to iOS 27 or later. No iPhone write was made."},
      {"iOS not too old after all", error(Recovery::iOSVersionNotSupported("27.2")),
       "This iOS version isn't supported for Apply. No iPhone write was made."},
      {"untested iOS", error(Recovery::untestedIOSNotAcknowledged("28.1")),
       "Tessaloom hasn't been tested on iOS 28.1 yet. Apply was not confirmed for it. No iPhone write was made."},
      {"untested iOS without a warning", error(Recovery::untestedIOSNotAcknowledged("27.0")),
       " Apply was not confirmed for it. No iPhone write was made."},
      {"busy", error(Recovery::busy()),
       "The iPhone Apply service is busy. Wait for the current operation to finish before trying again."},
      {"unsupported transport", error(Recovery::unsupportedTransport()),
       "This draft is outside the validated Apply profile for this iPhone. No iPhone write was made."},
      {"limitations not accepted", error(Recovery::recoveryLimitationsNotAccepted()), kChecksFailed},
      {"invalid state", error(Recovery::invalidState()), kChecksFailed},
      {"content changed", error(Recovery::contentChanged()), kChecksFailed},
      {"wrong device", error(Recovery::wrongDevice()),
       "The connected iPhone isn’t the one this draft was read from. Connect that iPhone, then choose Apply again. "
       "No iPhone write was made."},
      {"stale state", error(Recovery::staleState()),
       "Your iPhone’s layout changed since this draft was read. Read your iPhone again before you Apply. No iPhone "
       "write was made."},
      {"recovery not durable", error(Recovery::recoveryNotDurable()),
       "Tessaloom couldn’t save a safety copy of your iPhone’s current layout, so it didn’t write anything. Check "
       "that your computer has free disk space, then choose Apply again."},
      {"session unresolved", error(Recovery::currentSessionUnresolved()),
       "Tessaloom couldn’t confirm an earlier change to your iPhone. Read your iPhone again to see its current layout "
       "before you Apply. No iPhone write was made."},
      {"no changes", error(Recovery::noChanges()), kNoChange},
      {"unsupported operation", error(Recovery::unsupportedDraftOperation()),
       "This draft includes an iPhone edit that is not supported yet."},
      {"blank page", error(Recovery::blankHomePageTarget()),
       "Populate or explicitly delete every blank Home Screen page before Apply. Your draft and Undo history are "
       "kept."},
      {"initial Read missing", error(Recovery::initialReadMissing()),
       "The accepted Read's saved baseline is unavailable. Read your iPhone again before Apply. No iPhone write was "
       "made."},
      {"initial Read without inventory", error(Recovery::initialReadInventoryUnavailable()), kChecksFailed},
      {"unanchored widgets", error(Recovery::unanchoredCapturedWidgets()),
       "Tessaloom can’t tell exactly where some widgets on your Home Screen are, so it can’t apply this layout. "
       "Moving those widgets on your iPhone and reading it again may help. No iPhone write was made."},
      // Widget anchors.
      {"widget anchor", error(model::WidgetAnchorRefusal("Move Clock to row 1.", "agent text")),
       "Move Clock to row 1. No iPhone write was made."},
      // Returned-order encoder.
      {"folder page limit", error(ReturnedOrder::folderPageLimitExceeded("F1", 15)),
       "iPhone folders can have at most 15 pages."},
      {"stale source", error(ReturnedOrder(ReturnedOrder::Case::staleSource)),
       "The draft no longer matches its acquired Home Screen state."},
      {"sparse placement", error(ReturnedOrder(ReturnedOrder::Case::sparsePlacement)),
       "The proposed item order cannot be packed into a supported Home Screen page."},
      {"Bank not empty", error(ReturnedOrder(ReturnedOrder::Case::bankNotEmpty)),
       "Place every Bank item on a Home Screen before Apply."},
      {"inventory validation", error(ReturnedOrder(ReturnedOrder::Case::inventoryRequiresValidation)),
       "Adding installed apps to the Home Screen has not been validated for this iPhone Apply."},
      {"unresolved page", error(ReturnedOrder(ReturnedOrder::Case::unresolvedPageChanged)),
       "This page contains an unreadable item. Keep it unchanged before Apply."},
      {"unknown page", error(ReturnedOrder(ReturnedOrder::Case::unknownPageChanged)),
       "This page contains an unrecognized item. Keep it unchanged before Apply."},
      {"no device changes", error(ReturnedOrder(ReturnedOrder::Case::noDeviceChanges)), kNoChange},
      // Richer encoder.
      {"page topology", error(editor::RicherLayoutDraftEncoderError(RicherCase::pageTopologyChanged)),
       "Keep at least one Home Screen page and stay within the supported page limit."},
      {"widget placement", error(editor::RicherLayoutDraftEncoderError(RicherCase::unsupportedWidgetPlacement)),
       "Move one small widget on its current page, with only apps beside it. Apply app edits separately. Read the "
       "iPhone again before editing a different widget."},
      {"sparse folder slots", error(editor::RicherLayoutDraftEncoderError(RicherCase::unsupportedSparseFolderSlots)),
       "Fill each folder page from its first slot before Apply. Empty slots between apps are not supported on this "
       "iPhone."},
      {"invalid archive", error(editor::RicherLayoutDraftEncoderError(RicherCase::invalidArchive)),
       "The richer Home Screen archive could not be represented as a property list."},
      // Cancellation and the bridge.
      {"cancelled", error(exec::Cancelled()), "The change was cancelled before writing."},
      {"process failed", error(reading::DedicatedLayoutBridgeError(BridgeCase::processFailed)),
       "No change was made to your iPhone. Connect and unlock it, make sure it trusts this computer, then choose "
       "Apply again. Your draft is kept."},
      // A read that stopped and said why is worded by its account; a worker out of time by
      // the phone that did not answer.
      {"read stopped at a locked phone", error(reading::DedicatedLayoutBridgeError::processFailed(lockedDiagnostic())),
       "Your iPhone is locked. Unlock it, keep it connected, then choose Apply again. Your draft is kept. No change "
       "was made to your iPhone."},
      {"read stopped at a phone gone",
       error(reading::DedicatedLayoutBridgeError::processFailed(
           {reading::DedicatedApplyPreflightCategory::deviceUnavailable,
            reading::LiveCustomizationReadStage::deviceSelection, -3})),
       "Tessaloom couldn’t reach your iPhone. Connect it by USB and unlock it, then choose Apply again. Your draft is "
       "kept. No change was made to your iPhone."},
      {"read stopped at an unreadable reply",
       error(reading::DedicatedLayoutBridgeError::processFailed({reading::DedicatedApplyPreflightCategory::transport,
                                                                 reading::LiveCustomizationReadStage::iconStateRead,
                                                                 -2})),
       "Your iPhone sent a reply Tessaloom couldn’t read. Keep it connected and unlocked, then choose Apply again. "
       "Your draft is kept. No change was made to your iPhone."},
      {"read stopped at a changed Home Screen",
       error(reading::DedicatedLayoutBridgeError::processFailed({reading::DedicatedApplyPreflightCategory::stateChanged,
                                                                 reading::LiveCustomizationReadStage::layoutConsistency,
                                                                 std::nullopt})),
       "Your iPhone’s layout changed during the final checks. Read your iPhone again and review its current layout "
       "before you Apply. No change was made to your iPhone."},
      {"timed out", error(reading::DedicatedLayoutBridgeError(BridgeCase::timedOut)),
       "Your iPhone didn’t answer in time. Keep it connected and unlocked, then choose Apply again. Your draft is "
       "kept. No change was made to your iPhone."},
      {"pinned source changed", error(reading::DedicatedLayoutBridgeError(BridgeCase::pinnedSourceChanged)),
       "Tessaloom’s own files failed their integrity check, so it didn’t contact your iPhone. Quit Tessaloom and "
       "reinstall the current app build, then choose Apply again. No change was made to your iPhone."},
      {"approval already spent", error(reading::DedicatedLayoutBridgeError(BridgeCase::approvalAlreadySpent)),
       "Tessaloom already tried to send this change to your iPhone once and doesn’t try the same change twice. Read "
       "your iPhone again, then choose Apply. Your draft is kept."},
      {"bridge busy", error(reading::DedicatedLayoutBridgeError(BridgeCase::busy)),
       "The iPhone service is busy. Wait for the current operation to finish before trying Apply again."},
      // Other errors written for the owner, and everything else.
      {"recovery store", error(stores::RecoverySnapshotStoreError(stores::RecoverySnapshotStoreError::Case::ioFailure)),
       "The recovery snapshot could not be read or saved safely."},
      {"settle read",
       error(reading::LiveCustomizationReadError::deviceLocked(reading::LiveCustomizationReadStage::lockdownConnection,
                                                               -17)),
       reading::LiveCustomizationReadError::deviceLocked(reading::LiveCustomizationReadStage::lockdownConnection, -17)
           .userMessage()},
      {"a plain runtime error", error(std::runtime_error("disk full at /private/tmp")), kChecksFailed},
      {"a property-list error", error(plist::PlistError(plist::PlistErrorCase::Malformed, "offset 12")), kChecksFailed},
      {"not an exception", std::make_exception_ptr(42), kChecksFailed},
      {"no error", nullptr, kChecksFailed},
  };
  // The last rows set the limits of the mapping. The runtime error's "disk full" text must not
  // reach the owner, the int can't be caught as a std::exception, and the null pointer has to be
  // answered without rethrowing it, since std::rethrow_exception requires a non-null pointer.
  for (const Case& c : cases) {
    // Adds the row name to a failure raised in this iteration. The trace ends with the loop body,
    // so it can't leak into the next row.
    SCOPED_TRACE(c.name);
    // The comparison is byte for byte. Many sentences use the curly apostrophe and others the
    // straight one, so retyping a message with the wrong kind fails here even though the two look
    // alike. EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    EXPECT_EQ(workspaceApplyFailureMessage(c.error), c.expected);
  }
}

// While an earlier write is still unconfirmed, no sentence denies a change it may have made.
TEST(WorkspaceApplyFailureMessage, BesideAnOpenWriteNothingDeniesTheEarlierChange) {
  // The rows reuse errors from the table above, so the two wordings can be compared. For a timeout
  // the closing "No change was made to your iPhone." becomes "Nothing more was written to your
  // iPhone, and your last change is still unconfirmed." For processFailed the same swap happens at
  // the start of the message. The busy sentence denies nothing, so it must come through untouched.
  const struct {
    const char* name;
    std::exception_ptr error;
    std::string message;
  } cases[] = {
      {"timed out", error(reading::DedicatedLayoutBridgeError(BridgeCase::timedOut)),
       "Your iPhone didn’t answer in time. Keep it connected and unlocked, then choose Apply again. Your draft is "
       "kept. Nothing more was written to your iPhone, and your last change is still unconfirmed."},
      {"a worker that ended without a word", error(reading::DedicatedLayoutBridgeError(BridgeCase::processFailed)),
       "Nothing more was written to your iPhone, and your last change is still unconfirmed. Connect and unlock it, "
       "make sure it trusts this computer, then choose Apply again. Your draft is kept."},
      {"busy: nothing to change", error(reading::DedicatedLayoutBridgeError(BridgeCase::busy)),
       "The iPhone service is busy. Wait for the current operation to finish before trying Apply again."},
  };
  for (const auto& c : cases) {
    // Streaming the name labels the failing row, which does the job of SCOPED_TRACE when the loop
    // body has a single check.
    EXPECT_EQ(workspaceApplyFailureMessageBesideOpenWrite(c.error), c.message) << c.name;
  }
}

// The flag selects between two pairs of texts, each a longer message and a short one. Both members
// are compared, so a change to either wording shows up here.
TEST(WorkspaceApplyTexts, VerifiedWriteTexts) {
  // The parentheses around the braced value are needed. The preprocessor doesn't treat braces as
  // grouping, so the comma between the two strings would otherwise split the macro argument.
  EXPECT_EQ(verifiedWriteTexts(false),
            (VerifiedWriteTexts{"Your iPhone accepted the change and reported its apps in the expected order. Your "
                                "draft and Undo history were kept. Review another edit to Apply it.",
                                "Applied successfully. Device readback matched the expected state."}));
  // With true, the texts claim only that the folder name was verified and say outright that
  // original positions were not. Keep that limit if the wording changes, because returned order
  // says nothing about physical positions.
  EXPECT_EQ(verifiedWriteTexts(true),
            (VerifiedWriteTexts{"Returned folder name verified on iPhone. Original positions are not verified by "
                                "returned order. Your draft and Undo history were kept. Review another edit to Apply "
                                "it.",
                                "Folder name verified on iPhone."}));
}

// --- Write-outcome records ---

const crypto::Uuid kOperation = *crypto::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
// Differs from kOperation on purpose of the checks: if a record put the snapshot ID where the
// operation ID belongs, or the other way round, the comparison would fail.
const crypto::Uuid kSnapshot = *crypto::Uuid::parse("0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3");
// Expected next step for a verified outcome. Even then it sends the reader to look at the physical
// positions, in line with kScope.
const std::string kVerifiedNextStep =
    "Review the phone's physical positions; follow current session guidance before another write.";
// Expected next step when recovery is required. It forbids an automatic retry or Restore because
// the result of the write is uncertain at that point.
const std::string kRecoveryNextStep =
    "Do not retry or Restore automatically. Inspect get_recovery_state and review the uncertain result before a fresh "
    "Read.";
// Expected in the verified and the recovery records alike, so the scope of the claim doesn't widen
// when a write succeeds.
const std::string kScope = "returnedRecordsOnly; physical positions and gaps are not verified";

// Takes the base by value, so callers keep their original and can derive several variants from it.
// Both uses occur below: replacing a key the base already has, such as writeInvoked, and adding
// one it lacks, such as cancellationRequest. If a key is listed twice, the later value wins.
JSONObject with(JSONObject object, const std::vector<std::pair<std::string, JSONValue>>& changes) {
  for (const auto& [key, value] : changes) object.insert_or_assign(key, value);
  return object;
}

// Covers the record for a write that is still running. Here writeInvoked is null rather than
// false, since the answer isn't known yet, and cancellationRequest is present as null, whereas the
// finished and refused records expect that key only when there is something to report.
TEST(WorkspaceApplyTexts, StartedRecord) {
  EXPECT_EQ(writeStartedOutcome(kOperation),
            JSONValue(JSONObject{
                {"operationID", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
                {"outcome", "inProgress"},
                {"packedCheck", "notRun"},
                {"writeInvoked", nullptr},
                {"cancellationRequest", nullptr},
                {"safeNextStep", "Poll get_status.writeOutcome until writing is false."},
            }));
}

// Checks how a finished write is reported with and without a check record, with an unknown
// invocation, and with a cancellation report attached.
TEST(WorkspaceApplyTexts, FinishedRecords) {
  using Check = apply::LayoutWriteCheck;
  // The fields set below all differ from what a record without a check reports: three readback
  // attempts against 0, mismatched against notRun, readback against a null stage. A field that was
  // not copied into the JSON would therefore keep a visibly wrong value.
  Check check = Check::started(kSnapshot);
  check.packedResult = Check::PackedResult::mismatched;
  check.stage = Check::Stage::readback;
  check.reason = Check::Reason::readbackFailed;
  check.readbackAttempts = 3;
  check.transportReturned = true;
  check.writeInvoked = true;
  // Copied after the other fields are set, so the two checks differ in writeInvoked alone.
  Check unknownInvocation = check;
  // Emptying the optional must give null in the record, not false. False would claim that the
  // write was never invoked, which nobody knows in this case.
  unknownInvocation.writeInvoked.reset();

  // Without a check the record still has its full set of keys. Unknown facts are null, the counter
  // is 0, the flags are false, and the reason evidenceUnavailable tells the reader why the details
  // are missing even though the outcome is verified.
  const JSONObject withoutCheck{
      {"operationID", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
      {"outcome", "verified"},
      {"stage", nullptr},
      {"reason", "evidenceUnavailable"},
      {"packedCheck", "notRun"},
      {"readbackAttempts", 0},
      {"transportReturned", false},
      {"writeInvoked", nullptr},
      {"recoverySnapshotID", nullptr},
      {"recoverySnapshotSaved", false},
      {"requiresFreshRead", false},
      {"verificationScope", kScope},
      {"safeNextStep", kVerifiedNextStep},
  };
  // Replaces all but two entries of the base. Only operationID and verificationScope carry over,
  // so a new key added to the base needs a decision here too.
  const JSONObject withCheck = with(withoutCheck, {{"outcome", "recoveryRequired"},
                                                   {"stage", "readback"},
                                                   {"reason", "readbackFailed"},
                                                   {"packedCheck", "mismatched"},
                                                   {"readbackAttempts", 3},
                                                   {"transportReturned", true},
                                                   {"writeInvoked", true},
                                                   {"recoverySnapshotID", "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"},
                                                   {"recoverySnapshotSaved", true},
                                                   {"requiresFreshRead", true},
                                                   {"safeNextStep", kRecoveryNextStep}});
  const AgentCancellationReport report{AgentCancellationReport::Source::mcpClient, "The client stopped."};
  // This outcome carries kSnapshot, yet the record expected for it has a null recoverySnapshotID.
  // The ID and the saved flag are reported from the check, so an outcome alone isn't enough to
  // fill them.
  const auto verified = apply::ApplyRecoveryOutcome::returnedStateVerified(kSnapshot);
  const auto recovery = apply::ApplyRecoveryOutcome::recoveryRequired(kSnapshot);

  const struct Case {
    const char* name;
    apply::ApplyRecoveryOutcome outcome;
    // Empty means no evidence was kept for the write, which is a valid input and leads to the null
    // and zero values in withoutCheck.
    std::optional<Check> check;
    // Handed in by the caller and expected back unchanged in the record.
    bool requiresFreshRead;
    // When empty, the expected record has no cancellationRequest key at all. When set, the key
    // appears even beside a verified outcome, because a request to stop can come in and the write
    // still succeed.
    std::optional<AgentCancellationReport> cancellation;
    JSONObject expected;
  } cases[] = {
      {"verified without a check", verified, std::nullopt, false, std::nullopt, withoutCheck},
      {"recovery with a check", recovery, check, true, std::nullopt, withCheck},
      {"invocation unknown", recovery, unknownInvocation, true, std::nullopt,
       with(withCheck, {{"writeInvoked", nullptr}})},
      {"with a cancellation report", verified, std::nullopt, false, report,
       with(withoutCheck,
            {{"cancellationRequest", JSONObject{{"source", "mcpClient"}, {"reason", "The client stopped."}}}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The operation ID is a separate argument, so the same outcome can be reported under whichever
    // operation produced it.
    EXPECT_EQ(writeFinishedOutcome(c.outcome, kOperation, c.check, c.requiresFreshRead, c.cancellation),
              JSONValue(c.expected));
  }
}

// Covers Applies that ended before anything was sent. Two inputs add optional keys to the plain
// record: a cancellation adds cancellationRequest, and an error carrying a preflight diagnostic
// adds preflightDiagnostic.
TEST(WorkspaceApplyTexts, RefusedRecords) {
  // A refusal knows that nothing was sent, so writeInvoked and transportReturned are false here
  // rather than null. Whether a recovery snapshot was saved is not known from the refusal, so
  // recoverySnapshotSaved is null.
  const JSONObject plain{
      {"operationID", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
      {"outcome", "noWrite"},
      {"stage", "preDispatch"},
      {"reason", "Because."},
      {"packedCheck", "notRun"},
      {"transportReturned", false},
      {"writeInvoked", false},
      {"recoverySnapshotSaved", nullptr},
      {"requiresFreshRead", false},
      {"safeNextStep", "Review the refusal before preparing another Apply."},
  };
  // Used with a cancelled error and also with a busy one. Both rows expect it in the record, so a
  // supplied report is written whatever the error is.
  const AgentCancellationReport report{AgentCancellationReport::Source::nativeUI, "The owner pressed Stop."};
  const JSONValue reportJSON = JSONObject{{"source", "nativeUI"}, {"reason", "The owner pressed Stop."}};
  // Stands in when the error is a cancellation and no report was supplied. The stale-state row has
  // no report either but isn't a cancellation, so it expects no cancellationRequest key.
  const JSONValue unrecorded = JSONObject{
      {"source", "unknown"}, {"reason", "The write task was cancelled, but its requester was not recorded."}};
  // Has neither a stage nor a code. In JSON both become null, while the summary drops their parts
  // altogether: "category=internal" here, against "category=device_locked; stage=lockdown
  // connection; native_code=-17" for the full diagnostic.
  const reading::DedicatedApplyPreflightDiagnostic bare{reading::DedicatedApplyPreflightCategory::internalFailure,
                                                        std::nullopt, std::nullopt};

  const struct Case {
    const char* name;
    bool requiresFreshRead;
    std::optional<AgentCancellationReport> cancellation;
    // Decides which optional keys appear, but not the reason text. A preflight failure and a
    // bridge processFailed error holding the same diagnostic must produce identical
    // preflightDiagnostic objects.
    std::exception_ptr error;
    JSONObject expected;
  } cases[] = {
      {"a refusal", true, std::nullopt, error(Recovery::staleState()), with(plain, {{"requiresFreshRead", true}})},
      {"cancelled, requester unknown", false, std::nullopt, error(exec::Cancelled()),
       with(plain, {{"cancellationRequest", unrecorded}})},
      {"cancelled, requester recorded", false, report, error(exec::Cancelled()),
       with(plain, {{"cancellationRequest", reportJSON}})},
      {"a report without a cancellation", false, report, error(Recovery::busy()),
       with(plain, {{"cancellationRequest", reportJSON}})},
      {"a preflight failure", false, std::nullopt, error(reading::DedicatedApplyPreflightFailure(lockedDiagnostic())),
       with(plain, {{"preflightDiagnostic", JSONObject{{"category", "device_locked"},
                                                       {"stage", "lockdown connection"},
                                                       {"nativeCode", -17},
                                                       {"summary",
                                                        "category=device_locked; stage=lockdown "
                                                        "connection; native_code=-17"}}}})},
      {"a read that stopped and said why", false, std::nullopt,
       error(reading::DedicatedLayoutBridgeError::processFailed(lockedDiagnostic())),
       with(plain, {{"preflightDiagnostic", JSONObject{{"category", "device_locked"},
                                                       {"stage", "lockdown connection"},
                                                       {"nativeCode", -17},
                                                       {"summary",
                                                        "category=device_locked; stage=lockdown "
                                                        "connection; native_code=-17"}}}})},
      {"a preflight failure without stage or code", false, std::nullopt,
       error(reading::DedicatedApplyPreflightFailure(bare)),
       with(plain, {{"preflightDiagnostic", JSONObject{{"category", "internal"},
                                                       {"stage", nullptr},
                                                       {"nativeCode", nullptr},
                                                       {"summary", "category=internal"}}}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // "Because." is passed in and expected back word for word as the reason, which shows that the
    // record doesn't build its own sentence from the error.
    EXPECT_EQ(writeRefusedOutcome(kOperation, "Because.", c.requiresFreshRead, c.cancellation, c.error),
              JSONValue(c.expected));
  }
}

// Fixes the spelling of each listed source in the JSON, so renaming an enumerator must not alter
// the text that readers of the record match on.
TEST(WorkspaceApplyTexts, CancellationReportSources) {
  using Source = AgentCancellationReport::Source;
  // Rows are written by hand, so a source added to the enum is not covered until it gets a row of
  // its own.
  const struct {
    Source source;
    const char* raw;
  } cases[] = {{Source::nativeUI, "nativeUI"},
               {Source::mcpClient, "mcpClient"},
               {Source::aiIntegrationSetting, "aiIntegrationSetting"},
               {Source::unknown, "unknown"}};
  for (const auto& c : cases) {
    // Comparing the whole object also confirms that a report serializes to source and reason and
    // nothing else.
    EXPECT_EQ(AgentCancellationReport({c.source, "why"}).json(),
              JSONValue(JSONObject{{"source", c.raw}, {"reason", "why"}}));
  }
}

}  // namespace
}  // namespace tessaloom::workspace
