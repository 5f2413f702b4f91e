// The machine every draft-changing agent tool goes through: one editor operation runs on a
// copy of the model's layout editor, the copy is installed only when the operation
// succeeded, and the reply says what changed. Also the small argument readers the editing
// tools share; each refuses a missing or mistyped member with AgentActionError invalid.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/model/Layout.h"
#include "agent-protocol/JSONValue.h"
#include "platform/exec/Task.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::agent {

class AgentToolTable;
class WorkspaceAgentToolDispatcher;

// The groups of editing tools; addEditTools registers all four.
void addItemEditTools(AgentToolTable& table);
void addWholeLayoutTools(AgentToolTable& table);
void addOptimizeTools(AgentToolTable& table);
void addActivityTools(AgentToolTable& table);

// A tool handler over a tool body that does all its work at once.
template <JSONValue (*body)(WorkspaceAgentToolDispatcher&, const JSONValue&)>
exec::Task<JSONValue> immediateTool(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  co_return body(tools, arguments);
}

// The edit result object of a change from `before` to `after`: `changed`, `diff` and, when
// `includeWorkspace`, `workspace` (the working view of `after`). The workspace is left out
// only where the dispatcher's compaction would drop it anyway.
JSONObject makeEditResult(const model::Layout& before, const model::Layout& after, bool includeWorkspace = true);

// Whether a reply for `arguments` keeps its full details (`includeDetails` is true).
bool includesDetails(const JSONValue& arguments);

// An operation on the editor copy: reads its arguments, calls one editor operation and
// answers the members it adds to the reply (empty when none).
using AgentEditOperation = std::function<JSONObject(editor::LayoutEditor&)>;

// Runs `operation` on a copy of the model's editor and installs the copy with
// replaceEditor only when it succeeds. Throws AgentActionError notLoaded without an editor,
// and whatever the operation throws; then the model's editor, its Undo history and the
// session revision are as they were. The reply: the operation's members, the edit result
// object of the copy's layout before and after, and `canUndo` of the copy.
JSONValue runAgentEdit(workspace::WorkspaceModel& model, const JSONValue& arguments,
                       const AgentEditOperation& operation);

// The member `key` of `arguments` as a string, an integral number in the 64-bit range, an
// object or an array; AgentActionError invalid otherwise.
const std::string& requiredString(const JSONValue& arguments, std::string_view key);
int64_t requiredInteger(const JSONValue& arguments, std::string_view key);
const JSONValue& requiredObject(const JSONValue& arguments, std::string_view key);
const JSONArray& requiredArray(const JSONValue& arguments, std::string_view key);

}  // namespace tessaloom::agent
