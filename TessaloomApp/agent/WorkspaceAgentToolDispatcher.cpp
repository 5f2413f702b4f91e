/*
 * Runs one agent tool call and turns its outcome, a result or an exception, into a JSON reply
 * stamped with the model's session ID and revision. A call passes argument validation, then the
 * session, revision and busy gates, and then reaches the handler found in the tool table. A
 * successful reply may have its workspace and diff folded into counts, while an exception is
 * mapped by type to an error code, a message and a suggested next step. The checks at the end, for
 * captures and untested iOS versions, aren't part of that path; they answer either a refusal or
 * nothing.
 */
#include "TessaloomApp/agent/WorkspaceAgentToolDispatcher.h"

#include <utility>

#include "TessaloomApp/agent/projections/AgentDataProjectionError.h"
#include "TessaloomApp/agent/projections/AgentLayoutIssues.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/model/PlatformSupport.h"
#include "TessaloomLayout/model/QualifiedWidgetAnchors.h"
#include "TessaloomLayout/reading/CustomerProvisioningError.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "agent-protocol/AgentErrorCodes.h"
#include "agent-protocol/AgentIPCError.h"

namespace tessaloom::agent {

namespace {

using editor::EditError;
using reading::CustomerProvisioningError;
using workspace::AgentActionError;

constexpr std::string_view kDeviceHint =
    "Call get_device_readiness and discover_devices, then explicitly select_device before read_iphone.";
constexpr std::string_view kUseLatestIDs = "Use IDs from the latest get_workspace working view.";
constexpr std::string_view kUnsupportedMessage = "This action is unavailable in the current app or device state.";
// Shared by errorReply and editRefusal, so that both paths word this refusal alike.
constexpr std::string_view kDisallowedNameCharactersMessage =
    "Page and folder names can't contain control characters or text-direction controls.";

const char* provisioningCode(CustomerProvisioningError::Case errorCase) {
  // There is no default label, so a compiler can warn when a new case is left out. The return
  // after the switch covers a value outside the enumerators.
  switch (errorCase) {
    case CustomerProvisioningError::Case::noDevice:
    case CustomerProvisioningError::Case::selectedDeviceUnavailable: return AgentErrorCode::kDeviceUnavailable;
    case CustomerProvisioningError::Case::selectionRequired: return AgentErrorCode::kDeviceSelectionRequired;
    case CustomerProvisioningError::Case::identityChanged: return AgentErrorCode::kDeviceIdentityChanged;
    case CustomerProvisioningError::Case::unsafeStorage: return AgentErrorCode::kDeviceStorageUnavailable;
    case CustomerProvisioningError::Case::invalidResponse: return AgentErrorCode::kDeviceResponseInvalid;
  }
  return AgentErrorCode::kDeviceUnavailable;
}

// The number of elements of diff.<key>; 0 when diff or the member is not what it should be.
double countOf(const JSONObject& result, std::string_view key) {
  // A missing diff, a missing key and a member that isn't an array all count as 0, so a summary
  // can be built from an incomplete reply. A diff whose changedItems holds three elements gives 3
  // for that key.
  const auto diff = result.find("diff");
  if (diff == result.end()) return 0;
  const JSONArray* elements = diff->second.member(key).arrayValue();
  return elements ? static_cast<double>(elements->size()) : 0;
}

}  // namespace

WorkspaceAgentToolDispatcher::WorkspaceAgentToolDispatcher(workspace::WorkspaceModel& model,
                                                           const AgentToolTable& table)
    : model_(model), table_(table) {}

// ---- Entries ----------------------------------------------------------------------------------

exec::Task<JSONValue> WorkspaceAgentToolDispatcher::execute(std::string tool, JSONValue arguments) {
  // Validation comes before the gates, so malformed arguments are reported as such even when the
  // session is stale too. This refusal is stamped here, whereas the one from gateRefusal already
  // carries its stamp.
  if (std::optional<JSONValue> refusal = AgentToolCatalog::validateArguments(tool, arguments)) {
    co_return stampSession(std::move(*refusal));
  }
  if (std::optional<JSONValue> refusal = gateRefusal(tool, arguments)) co_return std::move(*refusal);

  std::optional<JSONValue> result;
  std::exception_ptr failure;
  try {
    const AgentToolHandler handler = table_.find(tool);
    // A tool without a handler takes the same route as a handler that throws unsupported, so both
    // get the same reply from errorReply.
    if (handler == nullptr) throw AgentActionError(AgentActionError::Case::unsupported);
    result = co_await handler(*this, arguments);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_return errorReply(failure);
  // With no failure, the assignment in the try block has run and the result holds a value.
  // Stamping follows the handler, so the reply carries the revision left by the change: if the
  // call arrived with revision 7 and the handler moved it to 8, the client is told 8 and can send
  // that next.
  co_return stampSession(compactChangeReply(tool, arguments, std::move(*result)));
}

void WorkspaceAgentToolDispatcher::clearIconPageCursors() {
  // Both containers are emptied together, so neither refers to cursors the other has dropped.
  iconPageCursors.clear();
  iconPageCursorOrder.clear();
}

// ---- Gates ------------------------------------------------------------------------------------

std::optional<JSONValue> WorkspaceAgentToolDispatcher::gateRefusal(std::string_view tool,
                                                                   const JSONValue& arguments) const {
  // Read-only tools skip the gates, except get_pending_prompt.
  const MCPToolDefinition* definition = AgentToolCatalog::findTool(tool);
  // A name the catalog doesn't know isn't exempt and is gated like a tool that changes something.
  if (definition != nullptr && definition->readOnly && tool != "get_pending_prompt") return std::nullopt;

  const std::string refresh(AgentToolReplyText::workspaceHint);
  // The string test stands apart from the comparison, so a missing or non-string sessionID is
  // refused whatever the model's own ID is. The session is checked before the revision because a
  // revision number has meaning only within its session.
  if (arguments.member("sessionID") != JSONValue(model_.sessionID()) ||
      arguments.member("sessionID").stringValue() == nullptr) {
    return makeStampedError(AgentErrorCode::kStaleSession, "The captured session has changed.", true, refresh);
  }
  const std::optional<double> expected = arguments.member("expectedRevision").numberValue();
  // JSON numbers arrive as doubles, hence the cast. A missing or non-numeric expectedRevision is
  // refused in the same way as an old one, such as 4 when the model is at 5.
  if (!expected || *expected != static_cast<double>(model_.sessionRevision())) {
    return makeStampedError(AgentErrorCode::kStaleRevision,
                            "The draft or preferences changed since this request was prepared.", true, refresh);
  }
  // The busy test comes last, so a caller with stale identifiers hears about those first. It
  // follows that cancel_operation, though admitted while busy, still needs the current session and
  // revision.
  if (!busyGateAdmits(tool)) {
    return makeStampedError(AgentErrorCode::kBusy,
                            "Finish the current read, edit, analysis, iPhone change or app update before changing "
                            "this session.",
                            true, "Call get_status; wait for idle and fetch the current revision.");
  }
  return std::nullopt;
}

// When a device operation could start, every tool is admitted. Otherwise the model is occupied,
// and apart from cancel_operation just the three tools named below can pass, each under its own
// condition; the rest are refused.
bool WorkspaceAgentToolDispatcher::busyGateAdmits(std::string_view tool) const {
  if (tool == "cancel_operation" || model_.canStartDeviceOperation()) return true;
  // True while an iPhone write runs or awaits confirmation, while a discard is being confirmed, or
  // during an app update session. Clearing the session or cancelling an edit must not cut into
  // these.
  const bool writeOrPromptOpen = model_.apply().isApplying.get() || model_.apply().confirmingWrite.get() ||
                                 model_.confirmingDiscard() || model_.updateSessionActive.get();
  // This tool answers a question the phone sync itself is waiting on, so it has to pass in that
  // phase, provided the model is otherwise idle.
  if (tool == "select_activity_source") {
    return model_.analysis().phoneSyncPhase.get() == workspace::PhoneSyncPhase::choosingSource && model_.isIdle();
  }
  // Clearing is allowed during other device work, but cancelling an edit is not: cancel_editing
  // also requires that the device isn't busy.
  if (tool == "clear_session") return !writeOrPromptOpen;
  if (tool == "cancel_editing") return !model_.isDeviceBusy() && !writeOrPromptOpen;
  return false;
}

// ---- Replies ----------------------------------------------------------------------------------

JSONValue WorkspaceAgentToolDispatcher::stampSession(JSONValue value) const {
  // The fields of an object are kept and any other value is wrapped, so a bare array [1] becomes
  // an object with "result" set to [1] plus the two stamps. Stamps overwrite fields of the same
  // name from the handler, so stamping a reply twice does no more than refresh them.
  JSONObject object;
  if (const JSONObject* given = value.objectValue()) {
    object = *given;
  } else {
    object.emplace("result", std::move(value));
  }
  const JSONValue revision(static_cast<double>(model_.sessionRevision()));
  object.insert_or_assign("sessionID", JSONValue(model_.sessionID()));
  object.insert_or_assign("revision", revision);
  // An error object also gets the revision inside it. The fields are copied and put back because
  // objectValue gives read-only access; an error that isn't an object stays as it is.
  const auto error = object.find("error");
  if (error != object.end()) {
    if (const JSONObject* fields = error->second.objectValue()) {
      JSONObject stamped = *fields;
      stamped.insert_or_assign("currentRevision", revision);
      error->second = JSONValue(std::move(stamped));
    }
  }
  return JSONValue(std::move(object));
}

JSONValue WorkspaceAgentToolDispatcher::makeStampedError(std::string code, std::string message, bool retryable,
                                                         std::string suggestedAction) const {
  return stampSession(makeAgentError(std::move(code), std::move(message), retryable, std::move(suggestedAction)));
}

JSONValue WorkspaceAgentToolDispatcher::errorReply(const std::exception_ptr& error) const {
  const std::string refresh(AgentToolReplyText::workspaceHint);
  // Rethrowing lets the catch clauses sort the exception by type. They are tried from top to
  // bottom, so a class derived from another one listed here has to come before it. Types not
  // listed end in the last clause, which gives a general refusal without the exception's text.
  try {
    std::rethrow_exception(error);
  } catch (const CustomerProvisioningError& failure) {
    return makeStampedError(provisioningCode(failure.errorCase()), failure.what(), true, std::string(kDeviceHint));
  } catch (const reading::LiveCustomizationReadError& failure) {
    return makeStampedError(AgentErrorCode::kDeviceReadRefused, failure.what(), true,
                            "Review get_device_readiness and resolve the shared Read prerequisite in Tessaloom.");
  } catch (const editor::LayoutValidationError& failure) {
    // The object is copied out before the temporary reply is destroyed at the end of this
    // statement. The issues then go in at the top level of the reply, and the stamp is added last.
    JSONObject reply = *makeAgentError(AgentErrorCode::kValidationFailed, "This edit violates the shared layout rules.",
                                       false, "Inspect get_status and get_workspace before retrying.")
                            .objectValue();
    reply.insert_or_assign("issues", layoutIssuesJSON(failure.issues));
    return stampSession(JSONValue(std::move(reply)));
  } catch (const model::WidgetAnchorRefusal& failure) {
    return makeStampedError(
        AgentErrorCode::kWidgetPositionRefused, failure.agentMessage, false,
        "Choose a page position where the widget starts in an allowed row and column, or move it to App Bank.");
  } catch (const AgentDataProjectionError& failure) {
    // The exception's own text is passed on to the client; the general sentence stands in when
    // that text is empty.
    const std::string description = failure.what();
    return makeStampedError(AgentErrorCode::kInvalidArgument,
                            description.empty() ? "The proposed domain input is invalid." : description, false,
                            refresh);
  } catch (const AgentActionError& failure) {
    switch (failure.errorCase()) {
      case AgentActionError::Case::invalid:
        return makeStampedError(AgentErrorCode::kInvalidArgument,
                                "Supply the required typed identifiers and destination fields.", false, refresh);
      case AgentActionError::Case::notLoaded:
        return makeStampedError(AgentErrorCode::kNotLoaded, "No iPhone layout is loaded in this session.", false,
                                "Call get_device_readiness. Use read_iphone for the configured dedicated reader, or "
                                "discover_devices and select_device first in customer-reader mode.");
      // Leaves the switch for the reply below it, which is also where a tool without a handler
      // ends up.
      case AgentActionError::Case::unsupported: break;
    }
    return makeStampedError(AgentErrorCode::kUnsupported, std::string(kUnsupportedMessage), false, refresh);
  } catch (const EditError& failure) {
    // Three edit errors are picked out before the general mapping because they need their own
    // error code or the limit carried in the exception. With a maximum of 30, for example, the
    // client reads "at most 30 characters". The remaining cases share kEditRefused and take their
    // texts from editRefusal.
    if (failure.errorCase() == EditError::Case::nameTooLong) {
      return makeStampedError(
          AgentErrorCode::kInvalidArgument,
          "Page and folder names can be at most " + std::to_string(failure.maximum) + " characters.", false, refresh);
    }
    if (failure.errorCase() == EditError::Case::nameHasDisallowedCharacters) {
      return makeStampedError(AgentErrorCode::kInvalidArgument, std::string(kDisallowedNameCharactersMessage), false,
                              "Use a name without control characters (such as NUL or line breaks) or text-direction "
                              "controls (U+202A to U+202E, U+2066 to U+2069).");
    }
    if (failure.errorCase() == EditError::Case::folderPageLimitExceeded) {
      return makeStampedError(AgentErrorCode::kFolderPageLimitExceeded,
                              "iPhone folders can have at most " + std::to_string(failure.maximum) + " pages.", false,
                              refresh);
    }
    EditRefusalText refusal = editRefusal(failure);
    return makeStampedError(AgentErrorCode::kEditRefused, std::move(refusal.message), false,
                            std::move(refusal.suggestedAction));
  } catch (...) {
    return makeStampedError(AgentErrorCode::kActionRefused,
                            "The shared service refused this request. No additional action was dispatched.", true,
                            refresh);
  }
}

WorkspaceAgentToolDispatcher::EditRefusalText WorkspaceAgentToolDispatcher::editRefusal(const EditError& error) {
  // Most cases that concern an identifier share this hint, since the usual remedy is to fetch the
  // working view again. Cases with a rule of their own, such as page order or folder slots, spell
  // that rule out instead.
  const std::string latestIDs(kUseLatestIDs);
  switch (error.errorCase()) {
    case EditError::Case::pageNotFound:
      return {"Page " + error.id + " was not found in the working layout.", latestIDs};
    case EditError::Case::folderNotFound:
      return {"Folder " + error.id + " was not found in the working layout.", latestIDs};
    case EditError::Case::duplicatePageIdentifier:
    case EditError::Case::duplicateFolderIdentifier:
    case EditError::Case::invalidPageIdentifier:
    case EditError::Case::invalidFolderIdentifier:
      return {"The page or folder identifier is not valid or already exists.", latestIDs};
    case EditError::Case::nameTooLong:
    case EditError::Case::invalidFolderName:
      return {"The name is empty or too long.", "Use a nonempty name within the length limit."};
    case EditError::Case::nameHasDisallowedCharacters:
      return {std::string(kDisallowedNameCharactersMessage), "Use a name of visible characters."};
    case EditError::Case::folderPageLimitExceeded:
      return {"iPhone folders have a page limit.", "Use an existing folder page."};
    case EditError::Case::itemNotMovable:
      return {"This item can't be moved with this edit: unknown items are fixed, and only apps can go into folders.",
              "Check the item's kind in get_workspace; leave unknown items where they are."};
    case EditError::Case::itemNotInWorkspace: return {"No such item in the working layout.", latestIDs};
    case EditError::Case::invalidPageOrder:
    case EditError::Case::noPagesToInsertBetween:
    case EditError::Case::invalidPageInsertionIndex:
      return {"The page order or insertion index is not valid.",
              "Pass every current page ID exactly once, or an index from 0 to the page count."};
    case EditError::Case::invalidFolderDestination:
      return {"That folder slot is occupied, past the page, or not available for this item.",
              "Use folderDestinations[].pages[].nextInsertionSlot from get_workspace; folder pages are filled from "
              "the first slot."};
    case EditError::Case::invalidDockDestination:
      return {
          "That Dock destination is not valid: dock needs an occupied Dock index (it swaps), and dockInsertion "
          "needs index 0 through the current Dock count plus spare Dock capacity.",
          "Read dockCapacity and dock from get_workspace; to add to a full Dock, swap with dock or move an app "
          "out first."};
    // These cases have no text of their own and fall through to the general answer after the
    // switch, as would a value outside the enumerators.
    case EditError::Case::staleItemPickup:
    case EditError::Case::invalidGroupDestination: break;
  }
  return {"The destination is not valid for this item.", latestIDs};
}

JSONValue WorkspaceAgentToolDispatcher::compactChangeReply(std::string_view tool, const JSONValue& arguments,
                                                           JSONValue result) {
  // The reply passes through unchanged for read-only or unknown tools, when details were
  // requested, when it isn't an object or reports an error, and when it has neither a workspace
  // nor a diff to remove.
  if (!foldsChangeReplies(tool, arguments)) return result;
  const JSONObject* given = result.objectValue();
  if (given == nullptr || given->contains("error")) return result;
  if (!given->contains("workspace") && !given->contains("diff")) return result;

  JSONObject compact = *given;
  // The counts are read from the diff, so they must be taken before it is erased below. A reply
  // with a workspace but no diff reports zero for all three.
  compact.insert_or_assign("changeSummary", JSONValue(JSONObject{
                                                {"changedPageCount", JSONValue(countOf(compact, "changedPageIDs"))},
                                                {"changedItemCount", JSONValue(countOf(compact, "changedItems"))},
                                                {"changedFolderCount", JSONValue(countOf(compact, "changedFolderIDs"))},
                                            }));
  compact.erase("workspace");
  compact.erase("diff");
  compact.insert_or_assign("detailsAvailable", JSONValue(true));
  // A next action set by the handler is kept, being specific to that tool; the general one just
  // fills the gap.
  if (!compact.contains("nextAction")) {
    compact.emplace("nextAction", JSONValue(AgentToolReplyText::compactNextAction));
  }
  return JSONValue(std::move(compact));
}

bool WorkspaceAgentToolDispatcher::foldsChangeReplies(std::string_view tool, const JSONValue& arguments) {
  const MCPToolDefinition* definition = AgentToolCatalog::findTool(tool);
  // Folding is the default: details stay in only for the JSON value true, so a missing flag, false
  // or the string "true" all lead to the short reply.
  return definition != nullptr && !definition->readOnly && arguments.member("includeDetails") != JSONValue(true);
}

std::optional<JSONValue> WorkspaceAgentToolDispatcher::checkSessionAndRevision(const JSONValue& arguments,
                                                                               std::string_view captureMessage,
                                                                               std::string_view revisionMessage,
                                                                               std::string_view hint) const {
  // Resembles the first two gates, but the caller supplies the wording and a session mismatch is
  // reported as a stale capture. The hint is spliced into two sentences and must read well in
  // both: "pass the" gives "Call get_status, then pass the current sessionID and revision."
  const JSONValue& sessionID = arguments.member("sessionID");
  if (sessionID.stringValue() == nullptr || sessionID != JSONValue(model_.sessionID())) {
    return makeStampedError(AgentErrorCode::kStaleCapture, std::string(captureMessage), true,
                            "Call get_status, then " + std::string(hint) + " current sessionID and revision.");
  }
  // A missing revision doesn't equal a number, so it is refused as stale too.
  if (arguments.member("expectedRevision") != JSONValue(static_cast<double>(model_.sessionRevision()))) {
    return makeStampedError(AgentErrorCode::kStaleRevision, std::string(revisionMessage), true,
                            "Call get_status and " + std::string(hint) + " current revision.");
  }
  return std::nullopt;
}

std::optional<std::string> WorkspaceAgentToolDispatcher::untestedIOSWarning() const {
  // No warning is given when nothing has been captured, when the captured layout yields no device
  // state, or when PlatformSupport has no message for the version. An empty answer therefore
  // doesn't prove that the version was tested.
  const std::optional<model::ImportedCustomization>& capture = model_.readSession().capture.get();
  if (!capture) return std::nullopt;
  const std::optional<model::DeviceLayoutState> state = model::tryCapturedDeviceLayoutState(capture->layout);
  if (!state) return std::nullopt;
  return model::PlatformSupport::untestedIOSMessage(state->identity.osVersion);
}

std::optional<JSONValue> WorkspaceAgentToolDispatcher::acknowledgeUntestedIOS(const JSONValue& arguments) const {
  // An acknowledgement settles the matter before the version is looked up, and here too nothing
  // but the JSON value true counts. Without a warning no acknowledgement is needed.
  if (arguments.member("acknowledgeUntestedIOS") == JSONValue(true)) return std::nullopt;
  const std::optional<std::string> warning = untestedIOSWarning();
  if (!warning) return std::nullopt;
  // Marked as not retryable because the same call would be refused again; it has to come back with
  // the flag set after the user agrees.
  return makeStampedError(AgentErrorCode::kUntestedIOS, *warning + " No iPhone write was made.", false,
                          "Ask the user whether to apply on this untested iOS version. Only if they accept, call "
                          "request_apply again with acknowledgeUntestedIOS=true.");
}

}  // namespace tessaloom::agent
