// get_activity_sources, query_activity_events and get_activity_aggregates: the workspace's
// app-usage activity as AI clients read it. They change nothing and need no loaded layout.
#include <optional>

#include "TessaloomApp/agent/AgentQueryTools.h"
#include "TessaloomApp/agent/projections/AgentActivityProjections.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"

namespace tessaloom::agent {
namespace {

using workspace::WorkspaceModel;

// Starts from the summary of the loaded snapshot and adds the state of the phone sync. There is no
// co_await in the body, so the references into the model are used without a suspension in between.
exec::Task<JSONValue> getActivitySources(WorkspaceAgentToolDispatcher& tools, const JSONValue&) {
  const WorkspaceModel& model = tools.model();
  const std::optional<activity::PhoneActivitySnapshot>& snapshot = model.analysis().phoneActivitySnapshot.get();
  const JSONValue loaded = activitySourcesJSON(snapshot ? &*snapshot : nullptr);
  // Copied because the summary is constant and more keys follow; a summary that is no object would
  // give an empty reply to build on.
  JSONObject reply = loaded.objectValue() ? *loaded.objectValue() : JSONObject{};

  // The sources the last phone sync found, loaded or not, in the same summary form.
  activity::PhoneActivitySnapshot discovered;
  // A temporary snapshot wraps the bare source list, because the projection takes a whole
  // snapshot. Only the "sources" member of its summary goes into the reply.
  discovered.schemaVersion = 1;
  discovered.importedAt = WorkspaceModel::currentDate();
  discovered.sources = model.analysis().phoneSyncSources.get();
  const JSONValue discoveredSummary = activitySourcesJSON(&discovered);

  const std::optional<std::string>& selected = model.analysis().selectedActivitySourceID.get();
  const std::optional<std::string>& message = model.analysis().activityImportMessage.get();
  // Without a selection the key is still set, to a default value, so the reply keeps the same
  // keys; "message" works the same way.
  reply["selectedSourceID"] = selected ? JSONValue(*selected) : JSONValue();
  reply["discoveredSources"] = discoveredSummary.member("sources");
  // True only while the sync waits in the choosingSource phase, not merely because nothing is
  // selected.
  reply["selectionRequired"] = model.analysis().phoneSyncPhase.get() == workspace::PhoneSyncPhase::choosingSource;
  reply["message"] = message ? JSONValue(*message) : JSONValue();
  co_return reply;
}

exec::Task<JSONValue> queryActivityEvents(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  const std::optional<activity::PhoneActivitySnapshot>& snapshot = tools.model().analysis().phoneActivitySnapshot.get();
  // The arguments go on unread, so their interpretation rests with the projection, which gets null
  // when no snapshot is loaded.
  co_return activityEventsQueryJSON(snapshot ? &*snapshot : nullptr, arguments);
}

exec::Task<JSONValue> getActivityAggregates(WorkspaceAgentToolDispatcher& tools, const JSONValue&) {
  // Reads the finished analysis, held apart from the snapshot that the other two tools use; one
  // can be present without the other.
  const std::optional<activity::UsageActivityAnalysis>& analysis = tools.model().analysis().analysisActivity.get();
  co_return activityAggregatesJSON(analysis ? &*analysis : nullptr);
}

}  // namespace

void addActivityQueryTools(AgentToolTable& table) {
  table.add("get_activity_sources", &getActivitySources);
  table.add("query_activity_events", &queryActivityEvents);
  table.add("get_activity_aggregates", &getActivityAggregates);
}

}  // namespace tessaloom::agent
