// Small operations every tool uses, so that all tools read and write JSON, name apps and
// score layouts the same way.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TessaloomLayout/activity/OptimizationActivity.h"
#include "TessaloomLayout/activity/PhoneActivitySnapshot.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/optimizer/OptimizationTypes.h"
#include "agent-protocol/AgentToolCatalog.h"
#include "agent-protocol/JSONValue.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::agent {

// The value under `key` when `value` is an object holding it (a present null included);
// none otherwise.
std::optional<JSONValue> objectMember(const JSONValue& value, std::string_view key);
// Removes `key` from the object `value` and answers what it held; none when `value` is not
// an object or has no such key.
std::optional<JSONValue> removeMember(JSONValue& value, std::string_view key);
// Sets `key` of the object `value` (an empty object first when it is not one).
void setMember(JSONValue& value, std::string key, JSONValue member);

// The string elements of an array, skipping other elements; empty for anything else.
std::vector<std::string> stringArray(const JSONValue& value);
// The strings as a JSON array of strings.
JSONValue jsonStrings(std::span<const std::string> strings);

// The ids of the layout's apps, in the layout's order.
std::vector<std::string> appIDs(const model::Layout& layout);
// Whether `predicate` holds for every string; stops at the first that fails.
bool allSatisfy(std::span<const std::string> strings, const std::function<bool(const std::string&)>& predicate);
// Whether the snapshot has a source with exactly this id.
bool hasActivitySource(const activity::PhoneActivitySnapshot& snapshot, std::string_view sourceID);
// The id of the model's open folder; none when no folder is open.
std::optional<std::string> openFolderID(const workspace::WorkspaceModel& model);
// The catalog definition of a tool; nullptr for a name not in the catalog.
const MCPToolDefinition* toolDefinition(std::string_view tool);

// The modelled swipe cost of `layout` with `activity`, pages of unknown visibility blocking.
optimizer::LayoutSwipeEstimate estimateSwipes(const model::Layout& layout,
                                              const activity::OptimizationActivity& activity);

}  // namespace tessaloom::agent
