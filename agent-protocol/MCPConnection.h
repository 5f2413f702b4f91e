// The server side of one Model Context Protocol session (JSON-RPC 2.0, one message per
// line), as tessaloom-mcp speaks it to the AI client that started it.
//
// The connection owns no descriptor or thread: the line loop hands it each received line
// (without its line feed) and writes back exactly what it returns. It checks the envelope,
// runs the initialize handshake, answers ping and tools/list itself, checks tools/call against
// the tool catalog and the argument validation, and passes accepted calls to the tool
// handler. Not thread-safe: one line at a time from one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agent-protocol/JSONValue.h"

namespace tessaloom::agent {

class MCPConnection {
 public:
  // Called once per accepted tools/call with the catalog name of the tool, the arguments
  // object (an empty object when the client sent none) and the current client name. Returns
  // the tool's JSON result or throws: AgentIPCException when the call got no usable reply over
  // the agent socket, any other exception for every other failure.
  using ToolHandler =
      std::function<JSONValue(const std::string& toolName, const JSONValue& arguments, const std::string& clientName)>;

  // The only protocol version the server reports.
  static constexpr std::string_view protocolVersion = "2025-11-25";
  // The longest line that is parsed, in bytes without its line feed (34 MiB).
  static constexpr int64_t maxRequestBytes = AgentProtocolLimits::maxRequestBytes;
  static constexpr std::string_view defaultClientName = "MCP client";
  // Client names are cut to this many user-perceived characters (grapheme clusters).
  static constexpr size_t maxClientNameCharacters = 128;
  // Sent in place of a reply that cannot be encoded (without its line feed).
  static constexpr std::string_view internalErrorLine =
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"Internal error."}})";

  // The client name is trimmed of white space and newlines, replaced by "MCP client" when
  // nothing is left, and cut to its first 128 characters.
  MCPConnection(std::string_view clientName, std::string serverVersion, ToolHandler handler);

  // The reply line (JSON text and one line feed) to one received line, or none for a
  // notification. Never throws for anything the line holds.
  std::optional<std::string> handleLine(std::string_view line);

  // The reply line for a line longer than maxRequestBytes (-32700, id null).
  static std::string sizeLimitReply();
  // The reply line for input that ended inside a line (-32700, id null).
  static std::string missingNewlineReply();

  // {"jsonrpc": "2.0", "id": id, "error": {"code": code, "message": message}}.
  static JSONValue errorReply(const JSONValue& id, int code, std::string_view message);
  // The reply value as one line: sorted keys, "/" unescaped, one line feed; the fixed
  // internal-error line when the value cannot be encoded.
  static std::string encodeReply(const JSONValue& reply);

  // The text of the initialize result's "instructions".
  static std::string_view instructions();

  const std::string& clientName() const { return clientName_; }
  const std::string& serverVersion() const { return serverVersion_; }
  bool didInitialize() const { return didInitialize_; }
  bool didReceiveInitialized() const { return didReceiveInitialized_; }

 private:
  JSONValue initialize(const JSONObject& params, const JSONValue& id);
  JSONValue callTool(const JSONObject& params, const JSONValue& id);

  ToolHandler handler_;
  bool didInitialize_ = false;
  bool didReceiveInitialized_ = false;
  std::string clientName_;
  std::string serverVersion_;
};

}  // namespace tessaloom::agent
