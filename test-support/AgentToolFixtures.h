// A workspace model whose agent tools are the real tool dispatcher, for the tests of the
// tools: the WorkspaceHarness model with an in-memory preference store, the dispatcher over
// a table of the tool groups under test, a loaded Read, and calls run to their end.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TessaloomApp/agent/WorkspaceAgentToolDispatcher.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/model/CaptureImport.h"
#include "agent-protocol/JSONValue.h"
#include "test-support/ReadCaptureFixtures.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::testing {

// Preferences kept in memory: Bool values, and any other text to stand for a value of
// another type.
class InMemoryPreferenceValues final : public workspace::WorkspacePreferenceValues {
 public:
  std::optional<bool> boolValue(const std::string& key) const override;
  void setBool(const std::string& key, bool value) override {
    if (!unsaved.contains(key)) bools[key] = value;
  }

  std::map<std::string, bool> bools;
  // Keys whose saves fail, as on a full disk: the stored value stays as it was.
  std::set<std::string> unsaved;
  // Keys holding a value that is not a Bool.
  std::map<std::string, std::string> others;
};

// The Read of readCapture() (4 x 6 pages, a widget, a folder, icons) from a phone that
// reports `osVersion`.
model::ImportedCustomization agentReadCapture(const ReadCaptureOptions& options = {},
                                              const std::string& osVersion = "17.5");

class AgentToolHarness {
 public:
  using ToolGroup = void (*)(agent::AgentToolTable&);

  // The table holds the frame's own tools and those of `groups`.
  explicit AgentToolHarness(std::vector<ToolGroup> groups = {});
  ~AgentToolHarness();

  WorkspaceHarness workspace;
  agent::AgentToolTable table;
  std::shared_ptr<InMemoryPreferenceValues> preferences = std::make_shared<InMemoryPreferenceValues>();

  // The workspace harness's dependencies with the preference store and a makeAgentTools
  // that makes the dispatcher over `table`.
  workspace::WorkspaceModelDependencies dependencies();
  // Makes the model from dependencies() (or the given ones) and keeps it in `model`.
  workspace::WorkspaceModel& make();
  workspace::WorkspaceModel& make(workspace::WorkspaceModelDependencies dependencies);
  std::shared_ptr<workspace::WorkspaceModel> model;

  // The model's dispatcher (made on first use).
  agent::WorkspaceAgentToolDispatcher& tools();

  // Accepts `capture` as the session's Read the way the capture handler does; false when
  // the acceptance never ends.
  bool loadRead(model::ImportedCustomization capture = agentReadCapture());

  // Runs one call through the dispatcher to its end (pool work included).
  agent::JSONValue call(std::string tool, agent::JSONValue arguments = agent::JSONObject{});
  // `arguments` (an object) with "sessionID" and "expectedRevision" set to the current ones
  // (replacing any given).
  agent::JSONValue withSession(agent::JSONValue arguments = agent::JSONObject{}) const;
};

}  // namespace tessaloom::testing
