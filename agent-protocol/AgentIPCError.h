// Transport failures of the agent socket, and the error objects the socket protocol itself
// answers with.
#pragma once

#include <string>
#include <string_view>

#include "agent-protocol/JSONValue.h"
#include "platform/errors/DomainError.h"

namespace tessaloom::agent {

// The transport error cases both sides report. No payload, no words of its own: each caller
// turns a case into its own texts.
enum class AgentIPCError {
  unavailable,        // no directory, or nothing listening at the socket path
  invalidEndpoint,    // not a private directory of this user, path too long, foreign peer
  localAccessDenied,  // the system denied a file or socket operation
  connectionFailed,   // any other system error while setting up a connection or listener
  disconnected,       // end of stream, a read, wait or write failure, or a passed deadline
  invalidMessage,     // a line longer than the limit, or a request that is not valid
  requestTooLarge,    // a value whose encoding is longer than the write limit
};

// The case's name ("unavailable", "invalidEndpoint", ...), for logs and test output.
std::string_view agentIPCErrorName(AgentIPCError error);

// Thrown by the endpoint, line stream, server and client for an AgentIPCError.
class AgentIPCException : public DomainError<AgentIPCError> {
 public:
  explicit AgentIPCException(AgentIPCError error) noexcept : DomainError(error) {}
  const char* what() const noexcept override;  // the case's name
};

// Maps an error number to a case by the column of the error table (EPERM/EACCES, ENOENT,
// ECONNREFUSED, other) that applies where it happened.
enum class AgentSystemCallSite {
  directoryStatus,  // status of the socket directory
  clientSocket,     // client: creating the socket
  clientConnect,    // client: connecting
  serverSetup,      // server: creating, binding, setting the mode, listening
};
AgentIPCError agentIPCErrorForErrno(int errorNumber, AgentSystemCallSite site);

// {"error": {"code", "message", "retryable", "suggestedAction"}}.
JSONValue makeAgentError(std::string code, std::string message, bool retryable, std::string suggestedAction);

inline constexpr std::string_view kAccessDisabledMessage = "Local AI access is disabled in Tessaloom.";
inline constexpr std::string_view kConnectionRevokedMessage = "This local connection has been revoked.";
inline constexpr std::string_view kAccessDeniedSuggestedAction =
    "Enable Allow local AI client connections in Tessaloom, then reconnect.";

// The server's refusals: local AI access switched off, and a revoked connection.
JSONValue makeAccessDisabledError();
JSONValue makeConnectionRevokedError();

// The reply that replaces a handler's reply that is too large to write. The tool counts
// as read-only when the tool catalog's definition under toolName has readOnlyHint true.
JSONValue makeResponseTooLargeError(const JSONValue& oversizedReply, std::string_view toolName);
// The same with the tool's read-only hint given directly.
JSONValue makeResponseTooLargeErrorWithHint(const JSONValue& oversizedReply, bool readOnlyHint);

}  // namespace tessaloom::agent
