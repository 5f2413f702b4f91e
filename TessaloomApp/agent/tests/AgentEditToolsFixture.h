// The editing tools' test fixture: the real dispatcher over the frame and the editing
// tools, on a harness model; every call goes through the dispatcher's execute with the
// session's identifiers added unless the test gives its own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TessaloomApp/agent/AgentEditRunner.h"
#include "TessaloomApp/agent/WorkspaceAgentToolDispatcher.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "agent-protocol/JSONValue.h"
#include "test-support/AgentToolFixtures.h"

namespace tessaloom::testing {

// The Read every editing test starts from, on a 4 x 6 grid with a full Dock of four:
// page "p1": app "a" at (0, 0), folder "f" (apps c, d, e in slots 0 to 2) at (1, 0),
// folder "full" (one page of nine apps n1 to n9) at (2, 0), the 2 x 2 widget "w" at (0, 2);
// page "p2": app "b" at (0, 0); page "p3": empty. Dock: k1 to k4.
model::Layout editToolsRead();

// The text of a string value, or the value's JSON text.
std::string text(const agent::JSONValue& value);
// The member names of an object, sorted.
std::vector<std::string> keysOf(const agent::JSONValue& value);

class AgentEditToolsTest : public ::testing::Test {
 protected:
  AgentEditToolsTest();

  // Installs editToolsRead() as the session's Read, with an editor opened on it.
  void loadEditRead();
  // Runs `tool` through the dispatcher with the session's identifiers added to `arguments`
  // (identifiers the arguments carry stay).
  agent::JSONValue call(const std::string& tool, agent::JSONObject arguments = {});
  const model::Layout& draft() const { return model->draft().editor().get()->current(); }

  // Expects an error reply with this code and message.
  static void expectError(const agent::JSONValue& reply, const std::string& code, const std::string& message);

  AgentToolHarness tools{{agent::addEditTools}};
  workspace::WorkspaceModel* model = nullptr;
};

}  // namespace tessaloom::testing
