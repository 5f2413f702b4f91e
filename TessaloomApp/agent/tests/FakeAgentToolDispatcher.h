// A scripted workspace tool dispatcher: answers each tool from its script and records every
// call. Native operations wait on the executor's clock until the test advances it.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AgentNeighbours.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"

namespace tessaloom::testing {

struct DispatcherScript {
  // Replies by tool; a tool without one answers {"servedBy": "dispatcher", "tool": <tool>}.
  std::map<std::string, agent::JSONValue> replies;
  std::vector<std::string> executed;
  struct NativeCall {
    std::string tool;
    agent::JSONValue arguments;
    std::string operationID;
  };
  std::vector<NativeCall> nativeCalls;
  // How long a native operation takes on the executor's clock, and what it answers.
  std::chrono::milliseconds nativeDuration{std::chrono::hours(1)};
  agent::JSONValue nativeOutcome = agent::JSONObject{{"done", true}};
};

class FakeAgentToolDispatcher final : public workspace::WorkspaceAgentTools, public agent::AgentToolDispatcher {
 public:
  explicit FakeAgentToolDispatcher(std::shared_ptr<DispatcherScript> script) : script_(std::move(script)) {}

  void clearIconPageCursors() override {}

  exec::Task<agent::JSONValue> execute(std::string tool, agent::JSONValue) override {
    script_->executed.push_back(tool);
    const auto reply = script_->replies.find(tool);
    if (reply != script_->replies.end()) co_return reply->second;
    co_return agent::JSONObject{{"servedBy", "dispatcher"}, {"tool", tool}};
  }

  exec::Task<agent::JSONValue> performNativeOperation(std::string tool, agent::JSONValue arguments,
                                                      std::string operationID) override {
    script_->nativeCalls.push_back({tool, arguments, operationID});
    co_await exec::sleepFor(script_->nativeDuration);
    co_return script_->nativeOutcome;
  }

  // A makeAgentTools for the workspace dependencies.
  static std::function<std::unique_ptr<workspace::WorkspaceAgentTools>(workspace::WorkspaceModel&)> maker(
      std::shared_ptr<DispatcherScript> script) {
    return [script](workspace::WorkspaceModel&) { return std::make_unique<FakeAgentToolDispatcher>(script); };
  }

 private:
  std::shared_ptr<DispatcherScript> script_;
};

}  // namespace tessaloom::testing
