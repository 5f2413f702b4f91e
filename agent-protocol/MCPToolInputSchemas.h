// Builders of the tools' JSON Schema objects and the schema pieces several tools share.
//
// The vocabulary is small: type, description, properties, required, additionalProperties,
// minProperties, items, minItems, maxItems, enum, default, format, maxLength, minimum and
// maximum. Each shared piece is built once, on first use, and reused by every tool.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent-protocol/AgentToolCatalog.h"
#include "agent-protocol/JSONValue.h"

namespace tessaloom::agent::AgentToolCatalog {

// {"type": "object", "properties": P, "additionalProperties": flag, "required": R,
// "description": D}; required is left out when empty, description when absent.
JSONValue objectSchema(JSONObject properties, std::vector<std::string> required, bool additionalProperties,
                       std::optional<std::string> description = std::nullopt);

// {"type": "string", "description": D, "maxLength": 512}.
JSONValue identifierSchema(std::string description);

// {"type": "integer"} plus each given member.
JSONValue integerSchema(std::optional<std::string> description, std::optional<int64_t> minimum = std::nullopt,
                        std::optional<int64_t> maximum = std::nullopt);

// {"type": "string"} plus each given member.
JSONValue stringSchema(std::optional<std::string> description,
                       std::optional<std::vector<std::string>> enumValues = std::nullopt,
                       std::optional<std::string> format = std::nullopt,
                       std::optional<std::string> defaultValue = std::nullopt,
                       std::optional<int64_t> maxLength = std::nullopt);

// {"type": ["string", "null"]} plus each given member.
JSONValue nullableStringSchema(std::optional<std::string> description,
                               std::optional<std::string> format = std::nullopt);

// {"type": "boolean", "description": D}.
JSONValue booleanSchema(std::string description);

// {"type": "array", "items": items} plus each given member.
JSONValue arraySchema(JSONValue items, std::optional<std::string> description = std::nullopt,
                      std::optional<int64_t> minItems = std::nullopt, std::optional<int64_t> maxItems = std::nullopt);

// A page or folder name: the prefix followed by the changed-name limit sentence, with
// maxLength 4096. The 64-character limit for a changed name is applied when the tool runs.
JSONValue nameSchema(std::string_view descriptionPrefix);

// A tool taking sessionID and expectedRevision (required first), optionally includeDetails,
// and its own properties (which replace shared ones of the same name). readOnly is false;
// destructive is true exactly for the names in destructiveToolNames.
MCPToolDefinition sessionTool(std::string name, std::string description, JSONObject ownProperties,
                              std::vector<std::string> ownRequired, bool readOnlyHint, bool includeDetails,
                              bool idempotent, bool openWorld);

// sessionID and expectedRevision.
const JSONObject& sessionProperties();

// The includeDetails flag of the draft-edit tools.
const JSONValue& includeDetailsProperty();

// The session tools whose destructiveHint is true.
const std::set<std::string, std::less<>>& destructiveToolNames();

// An item of the agent layout object: kind and id.
const JSONValue& itemReferenceSchema();

// Where move_item puts an item; only kind is required by the schema.
const JSONValue& destinationSchema();

// Any object: the agent layout parser checks its content. The one schema with
// additionalProperties true.
const JSONValue& layoutObjectSchema();

// The preferences argument of update_preferences (at least one member).
const JSONValue& preferencesSchema();

// The snapshot argument of import_activity: snapshot, sources and records.
const JSONValue& activitySnapshotSchema();

// {"type": "object", "properties": {}, "additionalProperties": false}.
const JSONValue& noArgumentsSchema();

}  // namespace tessaloom::agent::AgentToolCatalog
