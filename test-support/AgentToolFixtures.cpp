/*
 * Joins a workspace model to the real tool dispatcher so that a test can run agent tools to their
 * end. The constructor fills the tool table, dependencies() gives the model a factory that builds
 * the dispatcher over that table, and call() runs a tool on the workspace's executor. A model must
 * exist before tools(), call() or withSession() is used; make() and loadRead() provide one.
 */
#include "test-support/AgentToolFixtures.h"

#include <stdexcept>
#include <utility>

#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/WorkspaceAcceptanceFixtures.h"

namespace tessaloom::testing {

std::optional<bool> InMemoryPreferenceValues::boolValue(const std::string& key) const {
  // `others` is looked up first, so a key held in both maps reads as having no Bool.
  if (others.contains(key)) return std::nullopt;
  const auto found = bools.find(key);
  if (found == bools.end()) return std::nullopt;
  return found->second;
}

model::ImportedCustomization agentReadCapture(const ReadCaptureOptions& options, const std::string& osVersion) {
  model::ImportedCustomization capture = readCapture(options);
  model::AcquisitionProvenance& provenance = *capture.layout.acquisition;
  // When the version is already right, the metadata keeps its bytes; otherwise it is decoded,
  // changed and encoded again.
  if (provenance.osVersion == osVersion) return capture;
  // The phone's system version is written in the provenance and in the capture metadata,
  // which must agree.
  provenance.osVersion = osVersion;
  plist::Value metadata = plist::readBinary(provenance.captureMetadata.span());
  metadata.asDictionary()->set("ProductVersion", plist::Value(osVersion));
  provenance.captureMetadata = model::Bytes(plist::writeBinary(metadata));
  return capture;
}

AgentToolHarness::AgentToolHarness(std::vector<ToolGroup> groups) {
  agent::addFrameTools(table);
  for (ToolGroup group : groups) group(table);
}

AgentToolHarness::~AgentToolHarness() {
  // The model (and its dispatcher) go before the table they use.
  model.reset();
}

workspace::WorkspaceModelDependencies AgentToolHarness::dependencies() {
  workspace::WorkspaceModelDependencies dependencies = workspace.dependencies();
  dependencies.preferencesStore = preferences;
  // The factory keeps a pointer to this harness's table, so the harness must stay in place and
  // outlive the models made from these dependencies.
  const agent::AgentToolTable* tools = &table;
  dependencies.makeAgentTools = [tools](workspace::WorkspaceModel& owner) {
    return std::make_unique<agent::WorkspaceAgentToolDispatcher>(owner, *tools);
  };
  return dependencies;
}

workspace::WorkspaceModel& AgentToolHarness::make() { return make(dependencies()); }

workspace::WorkspaceModel& AgentToolHarness::make(workspace::WorkspaceModelDependencies dependencies) {
  model = workspace.make(std::move(dependencies));
  return *model;
}

agent::WorkspaceAgentToolDispatcher& AgentToolHarness::tools() {
  if (!model) throw std::logic_error("make the model first");
  // Dependencies passed to make() may install other agent tools, so the type is checked here. A
  // null pointer fails the cast as well.
  auto* dispatcher = dynamic_cast<agent::WorkspaceAgentToolDispatcher*>(model->agentBridge().agentTools());
  if (dispatcher == nullptr) throw std::logic_error("the model's agent tools are not the dispatcher");
  return *dispatcher;
}

bool AgentToolHarness::loadRead(model::ImportedCustomization capture) {
  if (!model) make();
  return runReadAcceptance(workspace, *model, std::move(capture));
}

agent::JSONValue AgentToolHarness::call(std::string tool, agent::JSONValue arguments) {
  std::optional<exec::Result<agent::JSONValue>> result;
  exec::spawn(workspace.executor, tools().execute(std::move(tool), std::move(arguments)), {},
              [&result](exec::Result<agent::JSONValue> end) { result.emplace(std::move(end)); });
  // The callback above fills a local, so the executor has to be run here until the result is
  // there.
  if (!workspace.runUntil([&] { return result.has_value(); })) throw std::runtime_error("the tool call did not end");
  return std::move(*result).value();
}

agent::JSONValue AgentToolHarness::withSession(agent::JSONValue arguments) const {
  // Arguments that are not an object are replaced by an empty one. The revision is read now, so
  // build the arguments again after a call that changes the session.
  agent::JSONObject object = arguments.objectValue() ? *arguments.objectValue() : agent::JSONObject{};
  object.insert_or_assign("sessionID", agent::JSONValue(model->sessionID()));
  object.insert_or_assign("expectedRevision", agent::JSONValue(static_cast<double>(model->sessionRevision())));
  return agent::JSONValue(std::move(object));
}

}  // namespace tessaloom::testing
