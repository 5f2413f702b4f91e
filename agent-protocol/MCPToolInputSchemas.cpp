/*
 * Builds the JSON Schema values that describe tool arguments, together with the definitions of
 * tools bound to a session. Small builders each produce one schema node and write optional
 * keywords only when a value was given; the larger schemas are composed from them. Schemas without
 * parameters are function-local statics, built on the first call, with initialization that is
 * thread-safe in C++, and then shared by const reference. sessionTool joins the shared session
 * properties with a tool's own and derives its destructive flag from a fixed set of names. Several
 * rules are stated only in descriptions, because the schemas do not express them.
 */
#include "agent-protocol/MCPToolInputSchemas.h"

#include <utility>

namespace tessaloom::agent::AgentToolCatalog {

namespace {

// Keeps the order of the input, so enum values and required names appear as the caller listed
// them. An empty input gives an empty array, not an absent value.
JSONValue stringArray(const std::vector<std::string>& values) {
  JSONArray array;
  array.reserve(values.size());
  for (const std::string& value : values) array.emplace_back(value);
  return JSONValue(std::move(array));
}

}  // namespace

// The names in required are not checked against properties, so a misspelled one would demand an
// argument that the schema does not describe. With additionalProperties false, a name missing from
// properties is not allowed at all.
JSONValue objectSchema(JSONObject properties, std::vector<std::string> required, bool additionalProperties,
                       std::optional<std::string> description) {
  JSONObject schema;
  schema.emplace("type", "object");
  schema.emplace("properties", JSONValue(std::move(properties)));
  schema.emplace("additionalProperties", additionalProperties);
  // The keyword is left out when nothing is required, because older JSON Schema drafts do not
  // allow an empty list there. For example, no properties and no required names give just type,
  // properties and additionalProperties.
  if (!required.empty()) schema.emplace("required", stringArray(required));
  if (description) schema.emplace("description", std::move(*description));
  return JSONValue(std::move(schema));
}

// The three empty arguments stand for enum, format and default; only the length is limited, by the
// limit shared by all identifiers.
JSONValue identifierSchema(std::string description) {
  return stringSchema(std::move(description), std::nullopt, std::nullopt, std::nullopt,
                      AgentProtocolLimits::maxIdentifierLength);
}

// Both bounds are inclusive, and either may be left out to keep that side open.
JSONValue integerSchema(std::optional<std::string> description, std::optional<int64_t> minimum,
                        std::optional<int64_t> maximum) {
  JSONObject schema;
  schema.emplace("type", "integer");
  if (description) schema.emplace("description", std::move(*description));
  // Tests whether a minimum was given, not its value, so a minimum of 0 is written. The zero-based
  // indexes and the revision depend on this to exclude negative numbers.
  if (minimum) schema.emplace("minimum", JSONValue::integer(*minimum));
  if (maximum) schema.emplace("maximum", JSONValue::integer(*maximum));
  return JSONValue(std::move(schema));
}

// The optional arguments are positional and two of them are strings, so a format passed one place
// too far would become a default. Callers fill the gaps with nullopt.
JSONValue stringSchema(std::optional<std::string> description, std::optional<std::vector<std::string>> enumValues,
                       std::optional<std::string> format, std::optional<std::string> defaultValue,
                       std::optional<int64_t> maxLength) {
  JSONObject schema;
  schema.emplace("type", "string");
  if (description) schema.emplace("description", std::move(*description));
  // A list that is given but empty would still be written, as an enum that no value matches; pass
  // nullopt for free text.
  if (enumValues) schema.emplace("enum", stringArray(*enumValues));
  if (format) schema.emplace("format", std::move(*format));
  if (defaultValue) schema.emplace("default", std::move(*defaultValue));
  if (maxLength) schema.emplace("maxLength", JSONValue::integer(*maxLength));
  return JSONValue(std::move(schema));
}

// The type is a list, so either a string or null fits. This is separate from being required: a
// property using it may still be left out if the enclosing object does not list it. A format
// concerns only the string case, so null stays valid beside "date-time".
JSONValue nullableStringSchema(std::optional<std::string> description, std::optional<std::string> format) {
  JSONObject schema;
  schema.emplace("type", JSONArray{JSONValue("string"), JSONValue("null")});
  if (description) schema.emplace("description", std::move(*description));
  if (format) schema.emplace("format", std::move(*format));
  return JSONValue(std::move(schema));
}

JSONValue booleanSchema(std::string description) {
  JSONObject schema;
  schema.emplace("type", "boolean");
  schema.emplace("description", std::move(description));
  return JSONValue(std::move(schema));
}

// The bounds count elements and are inclusive; what a single element must look like is left
// entirely to the items schema.
JSONValue arraySchema(JSONValue items, std::optional<std::string> description, std::optional<int64_t> minItems,
                      std::optional<int64_t> maxItems) {
  JSONObject schema;
  schema.emplace("type", "array");
  schema.emplace("items", std::move(items));
  if (description) schema.emplace("description", std::move(*description));
  if (minItems) schema.emplace("minItems", JSONValue::integer(*minItems));
  if (maxItems) schema.emplace("maxItems", JSONValue::integer(*maxItems));
  return JSONValue(std::move(schema));
}

// Two limits are at work: 64 characters is only told to the client in the description, while
// maxLength carries the general text limit. A strict 64 in the schema would reject a call that
// passes back a longer existing name unchanged.
JSONValue nameSchema(std::string_view descriptionPrefix) {
  // The editor's limit for a changed name; the schema admits longer current names.
  constexpr int changedNameLimit = 64;
  // The added text starts with a space, so the prefix should be a full sentence without a trailing
  // one: "Folder name." becomes "Folder name. A changed name has at most 64 characters; ..."
  std::string description(descriptionPrefix);
  description += " A changed name has at most ";
  description += std::to_string(changedNameLimit);
  description += " characters; the current name is accepted unchanged.";
  return stringSchema(std::move(description), std::nullopt, std::nullopt, std::nullopt,
                      AgentProtocolLimits::maxTextLength);
}

// The two properties that tie a call to a session and to the state the client last saw.
// sessionTool copies this object before adding to it, so one tool's properties never leak into
// another's.
const JSONObject& sessionProperties() {
  static const JSONObject properties = [] {
    JSONObject result;
    result.emplace("sessionID", identifierSchema("Current Tessaloom session ID from get_status."));
    // The minimum of 0 has no matching maximum, because a revision has no upper limit in the
    // schema.
    result.emplace("expectedRevision",
                   integerSchema("Current revision from the latest get_status, get_workspace, or mutation result.", 0));
    return result;
  }();
  return properties;
}

// One shared value, so the wording is the same for the tools that offer it. It is added as a
// property but not as a required one, so leaving it out is valid.
const JSONValue& includeDetailsProperty() {
  static const JSONValue property = booleanSchema(
      "Opt in to the complete workspace and diff in draft-edit responses. Default responses are compact; call "
      "get_workspace or get_layout_diff when needed.");
  return property;
}

// The only source of the destructive flag in sessionTool. A new tool of that kind has to be
// entered here under its exact name, otherwise it is described as not destructive. The transparent
// comparator lets a string view be looked up without building a string.
const std::set<std::string, std::less<>>& destructiveToolNames() {
  static const std::set<std::string, std::less<>> names = {"request_apply", "read_iphone", "clear_session",
                                                           "clear_activity", "import_activity"};
  return names;
}

// Of the four flags in the parameters, includeDetails only changes the schema, while the other
// three are copied into the definition. The destructive flag is not a parameter, so a caller
// cannot set it by hand.
MCPToolDefinition sessionTool(std::string name, std::string description, JSONObject ownProperties,
                              std::vector<std::string> ownRequired, bool readOnlyHint, bool includeDetails,
                              bool idempotent, bool openWorld) {
  // A copy, since the shared object is const and must stay the same for the next tool.
  JSONObject properties = sessionProperties();
  if (includeDetails) properties.insert_or_assign("includeDetails", includeDetailsProperty());
  // Own properties go in last and replace an earlier one of the same name, so a tool can describe
  // a shared argument more precisely. The values are moved out, which is fine because
  // ownProperties was taken by value.
  for (auto& member : ownProperties) properties.insert_or_assign(member.first, std::move(member.second));

  // The session members are required for all tools built here, and come first. Duplicates are not
  // removed, so ownRequired should not repeat these two names.
  std::vector<std::string> required = {"sessionID", "expectedRevision"};
  required.insert(required.end(), ownRequired.begin(), ownRequired.end());

  MCPToolDefinition definition;
  // The final false closes the schema: an argument that was not declared above does not fit it.
  definition.inputSchema = objectSchema(std::move(properties), std::move(required), false);
  // Fixed to false even for a tool whose readOnlyHint is true, so the two fields must not be taken
  // for one another.
  definition.readOnly = false;
  definition.readOnlyHint = readOnlyHint;
  // Must run before name is moved into the definition below; with a moved-from string the lookup
  // could miss and the flag would be false.
  definition.destructive = destructiveToolNames().contains(name);
  definition.idempotent = idempotent;
  definition.openWorld = openWorld;
  definition.name = std::move(name);
  definition.description = std::move(description);
  return definition;
}

// Kind and ID are both required, so a reference always says what sort of item the ID belongs to.
const JSONValue& itemReferenceSchema() {
  static const JSONValue schema = [] {
    JSONObject properties;
    properties.emplace("kind",
                       stringSchema("Item kind.", std::vector<std::string>{"app", "folder", "widget", "unknown"}));
    properties.emplace("id", identifierSchema("Stable item identifier."));
    return objectSchema(std::move(properties), {"kind", "id"}, false,
                        "Item reference from the latest get_workspace working view. Use the exact kind and ID "
                        "returned there.");
  }();
  return schema;
}

// A single flat object covers all five kinds, so only kind can be required. Which other members
// belong to it is told in the description and not enforced: {"kind":"page"} alone fits this schema
// although a page also needs pageID, column and row.
const JSONValue& destinationSchema() {
  static const JSONValue schema = [] {
    JSONObject properties;
    properties.emplace("kind", stringSchema("Destination kind.", std::vector<std::string>{"page", "folder", "dock",
                                                                                          "dockInsertion", "bank"}));
    properties.emplace("pageID", identifierSchema("Destination page identifier when applicable."));
    // Column and row have a lower bound only; the schema does not know the size of the grid.
    properties.emplace("column", integerSchema("Zero-based grid column.", 0));
    properties.emplace("row", integerSchema("Zero-based grid row.", 0));
    properties.emplace("folderID", identifierSchema("Destination folder identifier when applicable."));
    properties.emplace("page", integerSchema("Zero-based page index for a folder destination.", 0));
    // Both ends are inclusive, which gives nine slots, 0 to 8, on a folder page; a ninth item has
    // slot 8 and the next one needs another page.
    properties.emplace("slot", integerSchema("Zero-based folder slot, from 0 through 8.", 0, 8));
    properties.emplace("index", integerSchema("Zero-based index for a Dock or Dock insertion destination.", 0));
    return objectSchema(std::move(properties), {"kind"}, false,
                        "Required fields by kind: page uses pageID, column, and row; folder uses folderID, page, and "
                        "slot; dock and dockInsertion use index; bank uses only kind. Take IDs and coordinates from "
                        "the latest returned working workspace. Page/column/row/slot/index values are zero based.");
  }();
  return schema;
}

// Open on purpose in its form: no declared properties and additional ones allowed, so any JSON
// object fits. The schema therefore checks only the type, and the description carries the rules
// about identifiers and coordinates.
const JSONValue& layoutObjectSchema() {
  static const JSONValue schema =
      objectSchema({}, {}, true,
                   "Canonical editable layout object from the latest get_workspace working view. Preserve its "
                   "schema, identifiers, and unchanged placement origins; use only IDs and coordinates in that "
                   "current state.");
  return schema;
}

// No single preference is required, but an empty object is refused through minProperties. A call
// can thus change one preference and leave the others unmentioned.
const JSONValue& preferencesSchema() {
  static const JSONValue schema = [] {
    JSONObject properties;
    properties.emplace("showOptimizationPanel", booleanSchema("Show the optimization panel."));
    properties.emplace("keepDockAppsUnchanged", booleanSchema("Keep current Dock apps in their present order."));
    properties.emplace("pageOrderMinimizesSwipes",
                       booleanSchema("When true (the default), let page order reduce estimated swipes; when false, "
                                     "order pages by observed usage."));
    // The one-way rule lives in the description alone; as a plain boolean, the schema admits true
    // as well as false.
    properties.emplace(
        "shareAnonymousUsageAnalytics",
        booleanSchema("Agents may set this to false to stop sharing. Turning sharing on is refused because enabling "
                      "it is a Tessaloom Settings choice the owner makes; true while sharing is already on is "
                      "accepted unchanged. When enabled, limited product-usage events use a random installation ID "
                      "if a reviewed analytics integration is configured."));
    properties.emplace("organizationMode",
                       stringSchema("Choose a supported organization mode without running optimization.",
                                    std::vector<std::string>{"totalEfficiency", "preserveMyOrganization"}));
    properties.emplace("placement", stringSchema("Choose a supported placement mode without running optimization.",
                                                 std::vector<std::string>{"thumbReach", "topLeftPacked"}));
    // objectSchema has no parameter for minProperties, so its result is copied into a mutable
    // object and the keyword is added there.
    JSONValue base = objectSchema(std::move(properties), {}, false, "At least one supported preference is required.");
    JSONObject withMinimum = *base.objectValue();
    withMinimum.emplace("minProperties", 1);
    return JSONValue(std::move(withMinimum));
  }();
  return schema;
}

// Built from the inside out: a record schema goes into the source's records array, and the source
// schema into the snapshot's sources array. Each is moved into the next, so it cannot be used
// again afterwards.
const JSONValue& activitySnapshotSchema() {
  static const JSONValue schema = [] {
    JSONObject recordProperties;
    recordProperties.emplace("eventID", identifierSchema("Source event identifier."));
    recordProperties.emplace("bundleIdentifier", stringSchema("App bundle identifier."));
    // The nullopt skips the enum argument so that "date-time" lands on format.
    recordProperties.emplace("timestamp", stringSchema("Event timestamp in ISO 8601.", std::nullopt, "date-time"));
    recordProperties.emplace("eventKind", stringSchema("Normalized foreground transition.",
                                                       std::vector<std::string>{"gainedFocus", "lostFocus"}));
    JSONValue record =
        objectSchema(std::move(recordProperties), {"eventID", "bundleIdentifier", "timestamp", "eventKind"}, false);

    JSONObject sourceProperties;
    sourceProperties.emplace("id", identifierSchema("Stable source ID."));
    // This and lastSyncedAt are missing from the source's required list, so they may be absent or
    // null; completeness and provenance have to be given.
    sourceProperties.emplace("displayName", nullableStringSchema("Optional source display name."));
    sourceProperties.emplace("lastSyncedAt",
                             nullableStringSchema("Optional source synchronization time in ISO 8601.", "date-time"));
    // The upper limit applies to one source. With at most 64 sources, the schema admits up to 64
    // times 200000, or 12800000, records in a snapshot. There is no lower limit, so a source with
    // no records is valid.
    sourceProperties.emplace(
        "records", arraySchema(std::move(record), "Normalized source records, in their original source order.",
                               std::nullopt, 200000));
    sourceProperties.emplace("completeness",
                             stringSchema("Whether the source data is complete.",
                                          std::vector<std::string>{"available", "missing", "incomplete"}));
    sourceProperties.emplace("provenance", stringSchema("Source provenance and interpretation notes."));
    JSONValue source =
        objectSchema(std::move(sourceProperties), {"id", "records", "completeness", "provenance"}, false);

    JSONObject snapshotProperties;
    // Equal minimum and maximum pin the value to 1, so a snapshot with any other version fails on
    // the schema.
    snapshotProperties.emplace("schemaVersion", integerSchema("Snapshot schema version; currently 1.", 1, 1));
    snapshotProperties.emplace("importedAt",
                               stringSchema("Snapshot import time in ISO 8601.", std::nullopt, "date-time"));
    // Unique source IDs are asked for in the description; the array schema itself limits only the
    // count. An empty list of sources is allowed.
    snapshotProperties.emplace(
        "sources", arraySchema(std::move(source), "Activity sources; source IDs must be unique.", std::nullopt, 64));
    return objectSchema(std::move(snapshotProperties), {"schemaVersion", "importedAt", "sources"}, false,
                        "PhoneActivitySnapshot schema version 1. Preserve every source and normalized record.");
  }();
  return schema;
}

// Accepts just the empty object: nothing is declared and additional properties are off, so even
// one argument does not fit.
const JSONValue& noArgumentsSchema() {
  static const JSONValue schema = objectSchema({}, {}, false);
  return schema;
}

}  // namespace tessaloom::agent::AgentToolCatalog
