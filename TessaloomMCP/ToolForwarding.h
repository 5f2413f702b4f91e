// The tool handler of tessaloom-mcp: every accepted tools/call goes to the running
// application as one request over the agent socket.
#pragma once

#include <string>

#include "agent-protocol/JSONValue.h"

namespace tessaloom::mcp {

// The application's reply to the call. Socket failures propagate as the client's
// AgentIPCException, which the connection turns into a tool error. Blocks until the
// application answers.
agent::JSONValue forwardToolCall(const std::string& toolName, const agent::JSONValue& arguments,
                                 const std::string& clientName);

}  // namespace tessaloom::mcp
