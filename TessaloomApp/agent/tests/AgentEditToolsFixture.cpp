/*
 * Builds the Read that the editing tests start from and sends their tool calls through the harness
 * dispatcher. A test loads the Read first, then makes calls; the session ID and revision are read
 * from the model at each call, so a call made after an edit carries the revision that edit left.
 * The JSON helpers turn replies into plain strings that can be compared and printed.
 */
#include "TessaloomApp/agent/tests/AgentEditToolsFixture.h"

#include <algorithm>
#include <utility>

#include "TessaloomApp/agent/AgentToolHelpers.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace tessaloom::testing {

using agent::JSONObject;
using agent::JSONValue;
using model::Item;

model::Layout editToolsRead() {
  // Each of the 18 listed apps is placed exactly once: a and b on pages, three in "f", nine in
  // "full" and four in the Dock.
  model::Layout layout =
      LayoutBuilder({4, 6}, 4)
          .apps({"a", "b", "c", "d", "e", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9", "k1", "k2", "k3", "k4"})
          .folder("f", "Tools", {{"c", "d", "e"}})
          .folder("full", "Full", {{"n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9"}})
          .widget("w", "small")
          .page("p1", {at(Item::app("a"), 0, 0), at(Item::folder("f"), 1, 0), at(Item::folder("full"), 2, 0),
                       at(Item::widget("w"), 0, 2, 2, 2)})
          .page("p2", {at(Item::app("b"), 0, 0)})
          .page("p3", {})
          .dock({Item::app("k1"), Item::app("k2"), Item::app("k3"), Item::app("k4")});
  return asRead(std::move(layout));
}

std::string text(const JSONValue& value) {
  const std::string* string = value.stringValue();
  return string != nullptr ? *string : value.encode(agent::JSONWriteOptions::mcp());
}

std::vector<std::string> keysOf(const JSONValue& value) {
  std::vector<std::string> keys;
  if (const JSONObject* object = value.objectValue()) {
    for (const auto& entry : *object) keys.push_back(entry.first);
  }
  // Sorting lets a test compare against a fixed list whatever order the object iterates in; a
  // value that is no object gives an empty list.
  std::sort(keys.begin(), keys.end());
  return keys;
}

// `tools` is declared before `model`, so the harness exists by the time its model's address is
// taken.
AgentEditToolsTest::AgentEditToolsTest() : model(&tools.make()) {}

void AgentEditToolsTest::loadEditRead() { loadRead(*model, editToolsRead()); }

JSONValue AgentEditToolsTest::call(const std::string& tool, JSONObject arguments) {
  // Read-only tools take no session identifiers.
  const agent::MCPToolDefinition* definition = agent::toolDefinition(tool);
  if (definition != nullptr && definition->readOnly) return tools.call(tool, JSONValue(std::move(arguments)));
  // try_emplace leaves an identifier the test supplied, which is how a test can send an outdated
  // revision on purpose.
  arguments.try_emplace("sessionID", model->sessionID());
  arguments.try_emplace("expectedRevision", JSONValue(model->sessionRevision()));
  return tools.call(tool, JSONValue(std::move(arguments)));
}

void AgentEditToolsTest::expectError(const JSONValue& reply, const std::string& code, const std::string& message) {
  EXPECT_EQ(text(reply.member("error").member("code")), code) << text(reply);
  EXPECT_EQ(text(reply.member("error").member("message")), message) << text(reply);
}

}  // namespace tessaloom::testing
