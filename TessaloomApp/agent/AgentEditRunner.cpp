/*
 * Runs draft edits for the agent tools as a transaction: the editor is copied, the operation works
 * on the copy, the change is measured, and only then does the copy replace the installed editor. A
 * failure on the way is an exception, which skips the replacement. The argument readers fit into
 * this by throwing as well, so an operation may read its arguments in the middle of its work
 * without leaving a partial edit behind.
 */
#include "TessaloomApp/agent/AgentEditRunner.h"

#include <optional>
#include <utility>

#include "TessaloomApp/agent/AgentWorkspaceView.h"
#include "TessaloomApp/agent/WorkspaceAgentToolDispatcher.h"
#include "TessaloomApp/agent/projections/AgentLayoutDiff.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"

namespace tessaloom::agent {

namespace {

[[noreturn]] void refuseArguments() { throw workspace::AgentActionError(workspace::AgentActionError::Case::invalid); }

}  // namespace

void addEditTools(AgentToolTable& table) {
  addItemEditTools(table);
  addWholeLayoutTools(table);
  addOptimizeTools(table);
  addActivityTools(table);
}

JSONObject makeEditResult(const model::Layout& before, const model::Layout& after, bool includeWorkspace) {
  JSONObject result;
  // Compares the resulting layouts, not the steps taken, so an operation that ends where it began
  // reports false.
  result.emplace("changed", JSONValue(!(before == after)));
  result.emplace("diff", layoutDiffJSON(before, after));
  if (includeWorkspace) result.emplace("workspace", workspaceView(after, "working"));
  return result;
}

// An absent or non-boolean member yields an empty optional, which does not equal true, so details
// have to be asked for explicitly.
bool includesDetails(const JSONValue& arguments) { return arguments.member("includeDetails").boolValue() == true; }

JSONValue runAgentEdit(workspace::WorkspaceModel& model, const JSONValue& arguments,
                       const AgentEditOperation& operation) {
  const std::optional<editor::LayoutEditor>& installed = model.draft().editor().get();
  if (!installed) throw workspace::AgentActionError(workspace::AgentActionError::Case::notLoaded);
  editor::LayoutEditor copy = *installed;
  // Taken by value, because the operation is about to change the copy's current layout.
  const model::Layout before = copy.current();

  JSONObject reply = operation(copy);
  // Read now because the copy is moved away below.
  const bool canUndo = copy.canUndo();
  JSONObject result = makeEditResult(before, copy.current(), includesDetails(arguments));
  model.draft().replaceEditor(std::move(copy));

  // The edit result is written over the operation's members, so an operation cannot replace
  // changed, diff or canUndo with values of its own.
  for (auto& [key, value] : result) reply.insert_or_assign(key, std::move(value));
  reply.insert_or_assign("canUndo", JSONValue(canUndo));
  return JSONValue(std::move(reply));
}

const std::string& requiredString(const JSONValue& arguments, std::string_view key) {
  // The returned reference points into arguments and is valid only as long as they are; the same
  // goes for the object and array readers below.
  const std::string* text = arguments.member(key).stringValue();
  if (text == nullptr) refuseArguments();
  return *text;
}

int64_t requiredInteger(const JSONValue& arguments, std::string_view key) {
  const std::optional<double> number = arguments.member(key).numberValue();
  const std::optional<int64_t> integer = arguments.member(key).intValue();
  // The integer must convert back to exactly the number sent. A value such as 2.5 equals no
  // integer and is refused instead of being rounded.
  if (!number || !integer || static_cast<double>(*integer) != *number) refuseArguments();
  return *integer;
}

const JSONValue& requiredObject(const JSONValue& arguments, std::string_view key) {
  const JSONValue& value = arguments.member(key);
  if (value.objectValue() == nullptr) refuseArguments();
  return value;
}

const JSONArray& requiredArray(const JSONValue& arguments, std::string_view key) {
  const JSONArray* array = arguments.member(key).arrayValue();
  if (array == nullptr) refuseArguments();
  return *array;
}

}  // namespace tessaloom::agent
