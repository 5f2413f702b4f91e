/*
 * Maps tool names to their handlers and builds the one table that every caller of
 * standardAgentToolTable shares.
 */
#include <string>
#include <utility>

#include "TessaloomApp/agent/WorkspaceAgentToolDispatcher.h"
#include "agent-protocol/AgentWorkflowGuide.h"

namespace tessaloom::agent {

void AgentToolTable::add(std::string name, AgentToolHandler handler) {
  // A second registration under the same name replaces the first, so the order of the groups below
  // decides which handler wins.
  handlers_.insert_or_assign(std::move(name), handler);
}

AgentToolHandler AgentToolTable::find(std::string_view name) const {
  const auto found = handlers_.find(name);
  return found == handlers_.end() ? nullptr : found->second;
}

void addFrameTools(AgentToolTable& table) {
  // The guide reads nothing of the workspace.
  table.add("get_workflow_guide", [](WorkspaceAgentToolDispatcher&, const JSONValue&) -> exec::Task<JSONValue> {
    co_return JSONValue(JSONObject{{"guide", JSONValue(AgentToolCatalog::workflowGuide())}});
  });
}

const AgentToolTable& standardAgentToolTable() {
  // Built once, on the first call, and handed out as const, so no tool can be added afterwards.
  static const AgentToolTable table = [] {
    AgentToolTable groups;
    addFrameTools(groups);
    addQueryTools(groups);
    addIconTools(groups);
    addEditTools(groups);
    addNativeOperationTools(groups);
    addApplyTools(groups);
    return groups;
  }();
  return table;
}

}  // namespace tessaloom::agent
