/*
 * Hands a tool call unchanged to the agent client's shared request, in a form runStdioLoop accepts
 * as its handler.
 */
#include "TessaloomMCP/ToolForwarding.h"

#include "agent-protocol/AgentIPCClient.h"

namespace tessaloom::mcp {

agent::JSONValue forwardToolCall(const std::string& toolName, const agent::JSONValue& arguments,
                                 const std::string& clientName) {
  return agent::AgentIPCClient::sharedRequest(toolName, arguments, clientName);
}

}  // namespace tessaloom::mcp
