/*
 * Turns system error numbers into transport cases, and builds the JSON error objects sent to a
 * client in place of a result. The refusals share makeAgentError's four-member shape. The
 * oversized-reply path first looks up the tool's read-only hint, then keeps from the reply just
 * what a client needs to go on: session, revision and whether anything changed.
 */
#include "agent-protocol/AgentIPCError.h"

#include <cerrno>

#include "agent-protocol/AgentErrorCodes.h"
#include "agent-protocol/AgentToolCatalog.h"

namespace tessaloom::agent {

std::string_view agentIPCErrorName(AgentIPCError error) {
  switch (error) {
    case AgentIPCError::unavailable: return "unavailable";
    case AgentIPCError::invalidEndpoint: return "invalidEndpoint";
    case AgentIPCError::localAccessDenied: return "localAccessDenied";
    case AgentIPCError::connectionFailed: return "connectionFailed";
    case AgentIPCError::disconnected: return "disconnected";
    case AgentIPCError::invalidMessage: return "invalidMessage";
    case AgentIPCError::requestTooLarge: return "requestTooLarge";
  }
  return "unknown";
}

// data() can serve as a C string because agentIPCErrorName returns views of whole string literals,
// which end in a null and live as long as the program.
const char* AgentIPCException::what() const noexcept { return agentIPCErrorName(errorCase()).data(); }

AgentIPCError agentIPCErrorForErrno(int errorNumber, AgentSystemCallSite site) {
  if (errorNumber == EPERM || errorNumber == EACCES) return AgentIPCError::localAccessDenied;
  if (errorNumber == ECONNREFUSED) return AgentIPCError::unavailable;
  // ENOENT depends on the place: a missing directory or socket path on the way to connecting gives
  // unavailable, while the same number from creating a socket or setting up the server is a plain
  // connection failure.
  if (errorNumber == ENOENT) {
    switch (site) {
      case AgentSystemCallSite::directoryStatus:
      case AgentSystemCallSite::clientConnect: return AgentIPCError::unavailable;
      case AgentSystemCallSite::clientSocket:
      case AgentSystemCallSite::serverSetup: return AgentIPCError::connectionFailed;
    }
  }
  return AgentIPCError::connectionFailed;
}

JSONValue makeAgentError(std::string code, std::string message, bool retryable, std::string suggestedAction) {
  return JSONObject{{"error", JSONObject{{"code", std::move(code)},
                                         {"message", std::move(message)},
                                         {"retryable", retryable},
                                         {"suggestedAction", std::move(suggestedAction)}}}};
}

JSONValue makeAccessDisabledError() {
  return makeAgentError(AgentErrorCode::kAccessDenied, std::string(kAccessDisabledMessage), false,
                        std::string(kAccessDeniedSuggestedAction));
}

JSONValue makeConnectionRevokedError() {
  return makeAgentError(AgentErrorCode::kAccessDenied, std::string(kConnectionRevokedMessage), false,
                        std::string(kAccessDeniedSuggestedAction));
}

JSONValue makeResponseTooLargeErrorWithHint(const JSONValue& oversizedReply, bool readOnlyHint) {
  const JSONValue& replyError = oversizedReply.member("error");
  // A reply that is not an object, or whose error member is null, counts as a success.
  const bool succeeded = oversizedReply.objectValue() == nullptr || replyError.isNull();

  JSONObject error{
      {"code", AgentErrorCode::kResponseTooLarge},
      {"message", "Tessaloom handled this request, but its reply exceeded the local reply size limit."},
      {"retryable", false},
      {"suggestedAction", readOnlyHint ? "Request a smaller page or batch, then retry this read."
                                       : "Do not repeat this request. Continue from the returned sessionID "
                                         "and revision, and read details in smaller pages."},
  };

  // The reply's own revision wins; failing that, the error's currentRevision is used. For
  // instance, {"error": {"currentRevision": 7}} gives 7.
  JSONValue currentRevision;
  if (const JSONValue& revision = oversizedReply.member("revision"); !revision.isNull()) {
    currentRevision = revision;
  } else if (const JSONObject* errorMembers = replyError.objectValue()) {
    if (auto found = errorMembers->find(std::string_view("currentRevision")); found != errorMembers->end()) {
      currentRevision = found->second;
    }
  }
  // Copied here, as the same value is moved into the outer object below.
  error.emplace("currentRevision", currentRevision);

  // A changing tool that failed without a text mutationOutcome gets no such member, so its absence
  // means the outcome is unknown.
  if (readOnlyHint) {
    error.emplace("mutationOutcome", "none");
  } else if (succeeded) {
    error.emplace("mutationOutcome", "complete");
  } else if (const std::string* outcome = replyError.member("mutationOutcome").stringValue()) {
    error.emplace("mutationOutcome", *outcome);
  }

  return JSONObject{
      {"error", std::move(error)},
      {"sessionID", oversizedReply.member("sessionID")},
      {"revision", std::move(currentRevision)},
  };
}

JSONValue makeResponseTooLargeError(const JSONValue& oversizedReply, std::string_view toolName) {
  const MCPToolDefinition* definition = AgentToolCatalog::findTool(toolName);
  // An unknown tool counts as one that changes things, which yields the advice not to repeat the
  // request.
  return makeResponseTooLargeErrorWithHint(oversizedReply, definition != nullptr && definition->readOnlyHint);
}

}  // namespace tessaloom::agent
