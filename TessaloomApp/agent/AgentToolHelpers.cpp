/*
 * Reads and changes members of JSON objects, converts between strings and JSON arrays, and answers
 * small lookups on layouts, activity snapshots and the open folder. A change to an object goes
 * through a copy: the value is read through a const pointer, the copy is altered, and a new
 * JSONValue is assigned over the old one. Lookups that can miss answer none, nullptr or false. The
 * functions keep no state of their own, so they can be called in any order.
 */
#include "TessaloomApp/agent/AgentToolHelpers.h"

#include <algorithm>
#include <utility>

#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/optimizer/SwipeEstimates.h"

namespace tessaloom::agent {

std::optional<JSONValue> objectMember(const JSONValue& value, std::string_view key) {
  const JSONObject* object = value.objectValue();
  if (object == nullptr) return std::nullopt;
  const auto found = object->find(std::string(key));
  if (found == object->end()) return std::nullopt;
  return found->second;
}

std::optional<JSONValue> removeMember(JSONValue& value, std::string_view key) {
  const JSONObject* object = value.objectValue();
  if (object == nullptr) return std::nullopt;
  const auto found = object->find(std::string(key));
  if (found == object->end()) return std::nullopt;
  // Both copies must be made before `value` is assigned: `object` and `found` point into the
  // object that the assignment replaces.
  JSONValue removed = found->second;
  JSONObject rest = *object;
  rest.erase(std::string(key));
  value = JSONValue(std::move(rest));
  return removed;
}

void setMember(JSONValue& value, std::string key, JSONValue member) {
  // Whatever a non-object held is dropped: setting "a" on the number 5 leaves an object with the
  // one member "a".
  JSONObject object = value.objectValue() ? *value.objectValue() : JSONObject{};
  object.insert_or_assign(std::move(key), std::move(member));
  value = JSONValue(std::move(object));
}

std::vector<std::string> stringArray(const JSONValue& value) {
  std::vector<std::string> strings;
  if (const JSONArray* elements = value.arrayValue()) {
    for (const JSONValue& element : *elements) {
      if (const std::string* text = element.stringValue()) strings.push_back(*text);
    }
  }
  return strings;
}

JSONValue jsonStrings(std::span<const std::string> strings) {
  JSONArray elements;
  elements.reserve(strings.size());
  for (const std::string& text : strings) elements.emplace_back(text);
  return JSONValue(std::move(elements));
}

std::vector<std::string> appIDs(const model::Layout& layout) {
  std::vector<std::string> identifiers;
  identifiers.reserve(layout.apps->size());
  for (const model::App& app : *layout.apps) identifiers.push_back(app.id);
  return identifiers;
}

bool allSatisfy(std::span<const std::string> strings, const std::function<bool(const std::string&)>& predicate) {
  // An empty list satisfies any predicate, so a caller that needs at least one string must check
  // for that itself.
  return std::all_of(strings.begin(), strings.end(), predicate);
}

bool hasActivitySource(const activity::PhoneActivitySnapshot& snapshot, std::string_view sourceID) {
  return std::any_of(snapshot.sources.begin(), snapshot.sources.end(),
                     [&](const activity::PhoneActivitySnapshot::Source& source) { return source.id == sourceID; });
}

std::optional<std::string> openFolderID(const workspace::WorkspaceModel& model) {
  const std::optional<editor::FolderViewingSession>& open = model.draft().openFolder.get();
  if (!open) return std::nullopt;
  return open->folderID();
}

const MCPToolDefinition* toolDefinition(std::string_view tool) { return AgentToolCatalog::findTool(tool); }

optimizer::LayoutSwipeEstimate estimateSwipes(const model::Layout& layout,
                                              const activity::OptimizationActivity& activity) {
  return optimizer::OrganizationOptimizer::estimateSwipes(
      layout, activity, optimizer::OptimizationVisibilityPolicy::requireKnownVisibility);
}

}  // namespace tessaloom::agent
