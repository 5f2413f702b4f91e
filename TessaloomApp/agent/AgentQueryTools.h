// The tools that tell an AI client what the workspace holds and is doing, and the small
// answers several of them share. Each group registers its handlers into the dispatcher's
// tool table; addQueryTools registers them all.
#pragma once

#include "TessaloomApp/agent/WorkspaceAgentToolDispatcher.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::agent {

class AgentIntegrationModel;

// get_status, get_device_readiness, discover_devices and dismiss_write_result.
void addStatusTools(AgentToolTable& table);
// get_capabilities, get_workspace, get_apps, get_inventory, get_layout_diff, get_analysis,
// get_preferences and get_diagnostics.
void addWorkspaceQueryTools(AgentToolTable& table);
// get_activity_sources, query_activity_events and get_activity_aggregates.
void addActivityQueryTools(AgentToolTable& table);
// list_recent_reads, get_recovery_state, get_update_status, check_for_updates and
// cancel_operation.
void addSessionTools(AgentToolTable& table);

// A Read can be started: a dedicated reader is configured, or customer provisioning and its
// packaged runtime are both present.
bool readAvailable(const workspace::WorkspaceModel& model);
// The next Apply needs a fresh Read first: the last write asked for one, no Apply
// coordinator has been prepared for the loaded Read, or an earlier write of this session is
// still unresolved (tested in that order).
bool requiresFreshRead(const workspace::WorkspaceModel& model);
// The application's own agent integration, which holds the owner's settings and the
// application folder; null when the model has another one or none.
AgentIntegrationModel* applicationIntegration(const workspace::WorkspaceModel& model);

}  // namespace tessaloom::agent
