/*
 * Turns one received line of JSON-RPC text into at most one reply line and keeps the handshake
 * state between calls. A line passes through size check, parse, envelope check, params check and
 * method dispatch, and the first stage that objects decides the reply. Tool requests open up only
 * after a successful initialize request and then the initialized notification, tracked by two
 * flags that are set once and never reset. Failures take two forms: protocol faults become
 * JSON-RPC errors, while a refused or failed tool call becomes a successful reply whose content
 * describes the error.
 */
#include "agent-protocol/MCPConnection.h"

#include <cmath>
#include <new>
#include <utility>

#include "agent-protocol/AgentClientName.h"
#include "agent-protocol/AgentErrorCodes.h"
#include "agent-protocol/AgentIPCError.h"
#include "agent-protocol/AgentToolCatalog.h"
#include "agent-protocol/MCPToolResultContent.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::agent {

namespace {

// The codes from -32700 to -32602 are the ones JSON-RPC 2.0 predefines, so clients may act on the
// number and not on the text.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
// Taken from the range JSON-RPC leaves to servers; it answers any request other than initialize
// and ping until both handshake flags are set.
constexpr int kServerNotInitialized = -32002;

// The size is spelled out in the text, not derived from maxRequestBytes, so a change of the limit
// has to be made here as well.
constexpr std::string_view kSizeLimitMessage = "Request exceeds the 34 MiB size limit.";
constexpr std::string_view kParseErrorMessage = "Parse error.";
constexpr std::string_view kMissingNewlineMessage = "Request is missing its newline delimiter.";
constexpr std::string_view kInvalidRequestMessage = "Invalid Request.";
constexpr std::string_view kParamsNotObjectMessage = "Request params must be an object.";
constexpr std::string_view kAlreadyInitializedMessage = "The server has already been initialized.";
constexpr std::string_view kInitializeParamsMessage =
    "Initialize requires protocolVersion, capabilities, and clientInfo.";
constexpr std::string_view kNotInitializedMessage = "Server not initialized.";
constexpr std::string_view kMethodNotFoundMessage = "Method not found.";
constexpr std::string_view kMissingToolNameMessage = "tools/call requires a tool name.";
constexpr std::string_view kArgumentsNotObjectMessage = "Tool arguments must be an object.";
constexpr std::string_view kUnknownToolMessage = "Unknown Tessaloom tool. Use tools/list for the current catalog.";

// The last sentence names the protocol version in plain text; keep it equal to
// MCPConnection::protocolVersion. The tool names in it are plain text too and must follow any
// renaming.
constexpr std::string_view kInstructions =
    "Tessaloom is a local Home Screen editor. Start with get_workflow_guide; tools/list provides the exact "
    "input schemas. For a layout-only or generic organize request, edit and validate the working draft and "
    "then stop; call request_apply only when the user explicitly asks to write that layout to the iPhone. "
    "Enabling AI Integration is not consent to write; an existing explicit \"organize and apply/write\" "
    "instruction is enough, so do not ask for the same authorization again. request_apply only creates a "
    "pending confirmation: it neither writes to the iPhone nor establishes human consent. confirm_apply "
    "resolves that exact prompt only for a write the user has already authorized, under the shared binding, "
    "preflight, recovery and one-shot safeguards; choosing Apply natively in Tessaloom is the alternate "
    "confirmation path. Every mutation needs the latest sessionID and revision. A new session starts by "
    "checking status, device readiness and recovery, and follows the guide for Read, draft and recovery "
    "limits. System privacy and Trust, AI access and update installation remain under the owner's control. "
    "A confirmation or a pending operation is no proof of a device write or of a verified result. "
    "Cancellation reports its source and reason when known and says unknown otherwise. Do not retry an "
    "uncertain write blindly. This server implements MCP 2025-11-25 over newline-delimited stdio.";

// Texts of the tool errors for a handler that failed without a usable reply.
constexpr std::string_view kNoUsableReplyMessage = "Tessaloom did not return a usable response to this request.";
// The application closes a connection beyond the most it serves at once, without a reply,
// so a client turned away meets a closed connection too.
constexpr std::string_view kClosedWithoutReplyMessage =
    "Tessaloom closed the connection without a usable response to this request. It serves at most eight AI client "
    "connections at once and closes any more as they open: if other AI clients are connected, closing one lets "
    "this one in.";
// These two actions are alternatives chosen by the read-only hint: a read can be repeated without
// harm, while a mutation may already have taken effect although its reply was lost.
constexpr std::string_view kRetryReadAction =
    "Reconnect to Tessaloom and retry this read. Inspect get_status and get_pending_prompt before changing state.";
constexpr std::string_view kDoNotRepeatAction =
    "Do not repeat this mutation automatically. Reconnect, inspect get_status, get_pending_prompt and the "
    "working draft to establish its outcome first.";

// An absent key gives a reference to one static null value, so callers can chain type checks
// without testing for presence first. The price is that an absent member and an explicit null look
// the same; use has() where that matters. The reference is otherwise into the object, which must
// outlive it.
const JSONValue& lookup(const JSONObject& object, std::string_view key) {
  static const JSONValue null;
  auto found = object.find(key);
  return found == object.end() ? null : found->second;
}

// Tells "id": null from no id at all: the first is a request with a bad id, the second a
// notification.
bool has(const JSONObject& object, std::string_view key) { return object.find(key) != object.end(); }

// Ids that are echoed: strings and finite numbers without a fractional part.
bool isAcceptedId(const JSONValue& id) {
  // Even an empty string is accepted. For numbers, 7 and 7.0 pass and 7.5 fails because trunc
  // gives 7. The finiteness test is needed because infinity equals its own truncation. Null,
  // booleans, arrays and objects hold neither a string nor a number and are refused.
  if (id.stringValue()) return true;
  std::optional<double> number = id.numberValue();
  return number && std::isfinite(*number) && std::trunc(*number) == *number;
}

// Also carries tool errors, since those travel as results. The id is copied, so the reply does not
// depend on the parsed message.
JSONValue successReply(const JSONValue& id, JSONValue result) {
  return JSONObject{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

// The unchanged flag states whether the call is known to have left everything as it was: true
// gives mutationOutcome "none", false gives "unknown". The currentRevision member is present but
// null, because no revision is available when the failure is produced on this side.
JSONValue toolError(std::string_view code, std::string_view message, bool retryable, std::string_view action,
                    bool unchanged) {
  JSONObject error{
      {"code", code},
      {"message", message},
      {"retryable", retryable},
      {"suggestedAction", action},
      {"currentRevision", JSONValue()},
      {"mutationOutcome", unchanged ? "none" : "unknown"},
  };
  return JSONObject{{"error", std::move(error)}};
}

// The tool error for a failed handler: transport failures before dispatch changed nothing;
// a lost or unusable reply leaves a mutation's outcome open.
JSONValue handlerFailure(std::optional<AgentIPCError> failure, bool readOnlyHint) {
  // The cases that return here pass true for unchanged whatever the read-only hint says, since the
  // request was never dispatched. Only unavailable is marked retryable, as opening the app can
  // cure it; the others ask for something to be inspected or altered first.
  if (failure) {
    switch (*failure) {
      case AgentIPCError::unavailable:
        return toolError(AgentErrorCode::kAppUnavailable,
                         "No Tessaloom local MCP listener is accepting connections. The app may be closed or local "
                         "client access may be off; this socket check cannot distinguish those states.",
                         true,
                         "Confirm Tessaloom is open. If it is, check Allow local AI client connections in AI "
                         "Integration; enable it only if the owner intends to grant local access, then reconnect.",
                         true);
      case AgentIPCError::invalidEndpoint:
        return toolError(AgentErrorCode::kAppEndpointUnavailable,
                         "The local Tessaloom endpoint could not be validated.", false,
                         "Reopen the canonical Tessaloom app and inspect AI Integration status. Do not change "
                         "endpoint permissions manually.",
                         true);
      case AgentIPCError::localAccessDenied:
        return toolError(AgentErrorCode::kAppLocalAccessDenied,
                         "The system denied access to the local Tessaloom MCP endpoint before the request was "
                         "dispatched. This may be a client runtime sandbox or endpoint-permission issue; it does "
                         "not reveal whether Tessaloom local access is enabled.",
                         false,
                         "Check whether the MCP host can access same-user Unix sockets and the endpoint "
                         "directory, then reconnect. Do not change the Tessaloom access switch based on this "
                         "error alone.",
                         true);
      case AgentIPCError::connectionFailed:
        return toolError(AgentErrorCode::kAppConnectionFailed,
                         "A local socket operation failed before the MCP request was dispatched. The available "
                         "error does not establish whether the app is open or its local access switch is on.",
                         false,
                         "Check that the MCP helper runs as the same user and its host permits local Unix "
                         "sockets, then inspect AI Integration status in Tessaloom.",
                         true);
      case AgentIPCError::requestTooLarge:
        return toolError(AgentErrorCode::kAppRequestTooLarge,
                         "The local request was rejected before dispatch because it exceeded the size limit.", false,
                         "Reduce the request payload to the advertised limits, then submit it with the current "
                         "session and revision.",
                         true);
      case AgentIPCError::disconnected:
      case AgentIPCError::invalidMessage: break;
    }
  }
  // Three states remain here: no transport error (the handler threw something else),
  // invalidMessage, and disconnected. An empty optional must be tested before it is dereferenced,
  // which is why that case comes first.
  std::string_view code = !failure                                    ? AgentErrorCode::kAppRequestFailed
                          : *failure == AgentIPCError::invalidMessage ? AgentErrorCode::kAppResponseInvalid
                                                                      : AgentErrorCode::kAppDisconnected;
  // Comparing an empty optional with a value gives false, so a failure without a transport error
  // gets the general text.
  const std::string_view message =
      failure == AgentIPCError::disconnected ? kClosedWithoutReplyMessage : kNoUsableReplyMessage;
  // The hint fills three roles: retryable, the choice of action, and unchanged. A disconnect
  // during a read gives retryable true and outcome "none"; the same disconnect during a mutation
  // gives false and "unknown", so a client is not led to apply a change twice.
  return toolError(code, message, readOnlyHint, readOnlyHint ? kRetryReadAction : kDoNotRepeatAction, readOnlyHint);
}

// Trimmed of white space and newlines, then cut to its first 128 characters; empty when
// nothing is left.
std::string trimmedClientName(std::string_view name) {
  // Trimming comes first so that leading white space does not use up the 128 characters. The
  // result is an own string, independent of the buffer behind the view.
  return std::string(characterPrefix(text::trimWhitespaceAndNewlines(name), MCPConnection::maxClientNameCharacters));
}

}  // namespace

// The name given here is provisional: initialize replaces it when the client reports a usable one.
MCPConnection::MCPConnection(std::string_view clientName, std::string serverVersion, ToolHandler handler)
    : handler_(std::move(handler)),
      clientName_(trimmedClientName(clientName)),
      serverVersion_(std::move(serverVersion)) {
  // Establishes that clientName_ is never empty; initialize keeps this by ignoring names that trim
  // to nothing.
  if (clientName_.empty()) clientName_ = std::string(defaultClientName);
}

std::string_view MCPConnection::instructions() { return kInstructions; }

// The id is put in unchecked, so callers pass either an id that isAcceptedId approved or null when
// none could be established.
JSONValue MCPConnection::errorReply(const JSONValue& id, int code, std::string_view message) {
  JSONObject error{{"code", code}, {"message", message}};
  return JSONObject{{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(error)}};
}

// The line feed is added after the choice, so the fallback line is framed like any other reply.
// The fallback has a null id, which means the client cannot match it to its request.
std::string MCPConnection::encodeReply(const JSONValue& reply) {
  std::optional<std::string> text = encodeMCPText(reply);
  std::string line = text ? std::move(*text) : std::string(internalErrorLine);
  line.push_back('\n');
  return line;
}

// Used by handleLine as well, so an oversized line gets the same bytes whether the caller or
// handleLine detects it. The id is null because the line is not parsed.
std::string MCPConnection::sizeLimitReply() {
  return encodeReply(errorReply(JSONValue(), kParseError, kSizeLimitMessage));
}

std::string MCPConnection::missingNewlineReply() {
  return encodeReply(errorReply(JSONValue(), kParseError, kMissingNewlineMessage));
}

// The order of the checks decides which error a line with several faults gets, and how much is
// known about its id at that point. Up to the envelope check even a line without an id gets an
// error reply; after it, a message without an id is a notification and stays unanswered.
std::optional<std::string> MCPConnection::handleLine(std::string_view line) {
  // Tested before parsing, so an oversized line costs no parse. A line of exactly maxRequestBytes
  // is still accepted.
  if (line.size() > static_cast<size_t>(maxRequestBytes)) return sizeLimitReply();

  JSONValue message;
  try {
    // The depth limit is handed to the parser to bound nesting. Only decoding errors are turned
    // into a reply here; other exceptions, such as running out of memory, pass to the caller.
    message = JSONValue::parse(line, AgentProtocolLimits::maxNestingDepth);
  } catch (const JSONDecodeError&) {
    return encodeReply(errorReply(JSONValue(), kParseError, kParseErrorMessage));
  }

  // From here on envelope, id, method and params point into message, which must stay alive and
  // unmodified until the reply is encoded. An array is not an object, so a JSON-RPC batch is
  // refused as an invalid request.
  const JSONObject* envelope = message.objectValue();
  if (envelope == nullptr) return encodeReply(errorReply(JSONValue(), kInvalidRequest, kInvalidRequestMessage));

  const JSONValue& id = lookup(*envelope, "id");
  const JSONValue& jsonrpc = lookup(*envelope, "jsonrpc");
  const std::string* method = lookup(*envelope, "method").stringValue();
  // The id is echoed if it is usable, so the client can still match the error:
  // {"id":5,"method":"ping"} lacks jsonrpc and gets an error with id 5. Without a usable id the
  // reply carries null.
  if (jsonrpc.stringValue() == nullptr || *jsonrpc.stringValue() != "2.0" || method == nullptr) {
    return encodeReply(errorReply(isAcceptedId(id) ? id : JSONValue(), kInvalidRequest, kInvalidRequestMessage));
  }

  const bool isRequest = has(*envelope, "id");
  // Catches an explicit null, a fraction or a structured id. Such a message counts as a request
  // because the member exists, so it is answered and not silently dropped.
  if (isRequest && !isAcceptedId(id)) {
    return encodeReply(errorReply(JSONValue(), kInvalidRequest, kInvalidRequestMessage));
  }

  // Absent params behave like an empty object, so the methods below need no null check; the static
  // object keeps the pointer valid.
  static const JSONObject noParams;
  const JSONObject* params = &noParams;
  if (has(*envelope, "params")) {
    params = lookup(*envelope, "params").objectValue();
    if (params == nullptr) {
      // A notification gets no answer even when it is malformed. It also has no effect: an
      // initialized notification with array params does not complete the handshake.
      if (!isRequest) return std::nullopt;
      return encodeReply(errorReply(id, kInvalidParams, kParamsNotObjectMessage));
    }
  }

  if (!isRequest) {
    // An initialized notification that arrives before a successful initialize is ignored, not
    // remembered; the client has to send it again afterwards. Other notifications are dropped.
    if (*method == "notifications/initialized" && didInitialize_) didReceiveInitialized_ = true;
    return std::nullopt;
  }

  // Placed before the handshake gate: initialize has to work in order to open it, and ping is
  // answered in any state.
  if (*method == "initialize") return encodeReply(initialize(*params, id));
  if (*method == "ping") return encodeReply(successReply(id, JSONObject{}));
  // Comes before the method names are compared, so an unknown method sent too early gets "Server
  // not initialized." and not "Method not found."
  if (!didInitialize_ || !didReceiveInitialized_) {
    return encodeReply(errorReply(id, kServerNotInitialized, kNotInitializedMessage));
  }
  if (*method == "tools/list")
    return encodeReply(successReply(id, JSONObject{{"tools", AgentToolCatalog::toolList()}}));
  if (*method == "tools/call") return encodeReply(callTool(*params, id));
  return encodeReply(errorReply(id, kMethodNotFound, kMethodNotFoundMessage));
}

// State changes only after all checks have passed, so a client whose first attempt was incomplete
// can send a corrected one. A second attempt after success is refused and leaves the client name
// as it was.
JSONValue MCPConnection::initialize(const JSONObject& params, const JSONValue& id) {
  if (didInitialize_) return errorReply(id, kInvalidRequest, kAlreadyInitializedMessage);

  const JSONValue& clientInfo = lookup(params, "clientInfo");
  const std::string* name = clientInfo.member("name").stringValue();
  // The protocolVersion member only has to be a string; its value is not compared, and the reply
  // states the server's own version for the client to judge.
  const bool complete = lookup(params, "protocolVersion").stringValue() != nullptr &&
                        lookup(params, "capabilities").objectValue() != nullptr &&
                        clientInfo.objectValue() != nullptr && name != nullptr &&
                        clientInfo.member("version").stringValue() != nullptr;
  if (!complete) return errorReply(id, kInvalidParams, kInitializeParamsMessage);

  std::string newName = trimmedClientName(*name);
  // A name of white space alone is accepted as complete but keeps the name set by the constructor.
  if (!newName.empty()) clientName_ = std::move(newName);
  didInitialize_ = true;

  JSONObject result{
      {"protocolVersion", protocolVersion},
      {"capabilities", JSONObject{{"tools", JSONObject{{"listChanged", false}}}}},
      {"serverInfo", JSONObject{{"name", "tessaloom"}, {"version", serverVersion_}}},
      {"instructions", kInstructions},
  };
  return successReply(id, std::move(result));
}

// A missing name, arguments that are not an object and an unknown tool are JSON-RPC errors. From
// argument validation on, problems are returned as tool content inside a successful reply, where
// the calling model can read and correct them.
JSONValue MCPConnection::callTool(const JSONObject& params, const JSONValue& id) {
  const std::string* name = lookup(params, "name").stringValue();
  if (name == nullptr) return errorReply(id, kInvalidParams, kMissingToolNameMessage);

  JSONValue arguments = JSONObject{};
  // Only an absent member defaults to the empty object; an explicit null is present, is not an
  // object and is refused.
  if (has(params, "arguments")) {
    arguments = lookup(params, "arguments");
    if (arguments.objectValue() == nullptr) return errorReply(id, kInvalidParams, kArgumentsNotObjectMessage);
  }

  const MCPToolDefinition* tool = AgentToolCatalog::findTool(*name);
  if (tool == nullptr) return errorReply(id, kInvalidParams, kUnknownToolMessage);
  const bool readOnlyHint = tool->readOnlyHint;

  // Runs before the handler, so arguments that fail validation never reach the application.
  if (std::optional<JSONValue> refusal = AgentToolCatalog::validateArguments(*name, arguments)) {
    // The call never ran.
    JSONObject reply = refusal->objectValue() ? *refusal->objectValue() : JSONObject{};
    // An existing error object is copied and keeps its members; if there is none, a new one is
    // made, so that mutationOutcome always has a place.
    const JSONValue& errorValue = refusal->member("error");
    JSONObject error = errorValue.objectValue() ? *errorValue.objectValue() : JSONObject{};
    error.insert_or_assign("mutationOutcome", "none");
    reply.insert_or_assign("error", JSONValue(std::move(error)));
    return successReply(id, toolResultContent(JSONValue(std::move(reply)), false));
  }

  std::optional<JSONValue> returned;
  std::optional<AgentIPCError> transportFailure;
  try {
    // Receives the name as it stands now, which is the one from the handshake if that was usable.
    returned = handler_(*name, arguments, clientName_);
  } catch (const AgentIPCException& failure) {
    // Kept for handlerFailure, which derives code, advice and outcome from it. After any other
    // exception it stays empty.
    transportFailure = failure.errorCase();
  } catch (const std::bad_alloc&) {
    // Out of memory says nothing about the application's answer: it is not reported as one.
    throw;
  } catch (...) {
  }
  // The optional is empty exactly when the handler threw, so a returned JSON null still counts as
  // a result.
  if (!returned) return successReply(id, toolResultContent(handlerFailure(transportFailure, readOnlyHint), false));

  // Every returned value passes through this step, with the hint and the tool name, before it is
  // wrapped as content. Only get_icons sets the last argument of the wrapping.
  JSONValue normalised = toolErrorResult(*returned, readOnlyHint, *name);
  return successReply(id, toolResultContent(normalised, *name == "get_icons"));
}

}  // namespace tessaloom::agent
