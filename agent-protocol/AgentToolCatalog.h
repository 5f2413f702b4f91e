// The catalog of the tools offered to AI clients: one definition per tool (name, description,
// input schema, flags), the JSON list that tools/list answers with, and the check of a call's
// arguments against the catalog.
//
// Every member is built once, on first use, under a once-only guard, and never changes
// afterwards, so it may be read from any thread without a lock. The application and
// tessaloom-mcp link the same catalog, so the advertised list and the checked list agree.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "agent-protocol/JSONValue.h"

namespace tessaloom::agent {

// One advertised tool.
struct MCPToolDefinition {
  std::string name;         // lower snake case, unique in the catalog
  std::string description;  // the English text shown to the AI client
  JSONValue inputSchema;    // JSON Schema object of the arguments
  bool readOnly = false;    // changes nothing in the workspace; never advertised
  bool readOnlyHint = false;
  bool destructive = false;  // advertised as destructiveHint
  bool idempotent = false;   // advertised as idempotentHint
  bool openWorld = false;    // advertised as openWorldHint

  // The human title derived from the name: pieces between underscores, "iphone" spelt
  // "iPhone", joined with spaces, first character upper-cased ("Read iPhone").
  std::string title() const;

  // {"name", "description", "inputSchema", "annotations": {"title", "readOnlyHint",
  // "destructiveHint", "idempotentHint", "openWorldHint"}}; readOnly is not part of it.
  JSONValue listEntry() const;

  bool operator==(const MCPToolDefinition&) const = default;
};

// Exact-name lookup that also accepts std::string_view keys without a copy.
struct ToolNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using ToolDefinitionMap = std::unordered_map<std::string, MCPToolDefinition, ToolNameHash, std::equal_to<>>;

namespace AgentToolCatalog {

// All 52 tools in catalog order (get_status first, get_diagnostics last).
const std::vector<MCPToolDefinition>& tools();

// The same definitions keyed by exact name; a name differing only in letter case is absent.
const ToolDefinitionMap& toolsByName();

// The definition named exactly name, or nullptr.
const MCPToolDefinition* findTool(std::string_view name);

// The value of "tools" in the tools/list result: listEntry of every tool, in catalog order.
const JSONValue& toolList();

// Checks a call before it runs: the tool must be in the catalog, the arguments must satisfy
// its input schema, and get_icons arguments must follow the icon paging rules. None when the
// call may go ahead, otherwise the refusal reply (see argumentError). Pass an empty object
// when the client sent no arguments.
std::optional<JSONValue> validateArguments(std::string_view toolName, const JSONValue& arguments);

}  // namespace AgentToolCatalog

}  // namespace tessaloom::agent
