// The agent error a call threw, for tables of expected failures.
#pragma once

#include <functional>
#include <optional>

#include "agent-protocol/AgentIPCError.h"

namespace tessaloom::agent::testing {

// The case an operation throws, or none.
inline std::optional<AgentIPCError> ipcErrorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const AgentIPCException& error) {
    return error.error();
  }
  return std::nullopt;
}

}  // namespace tessaloom::agent::testing
