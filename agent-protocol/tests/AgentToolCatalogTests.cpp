/*
 * Pins what an agent is shown: the tool list with its annotations, the input schemas and the
 * workflow guide. The checks read the shared catalogue through toolList(), tools() and findTool()
 * and compare it with a golden file or with literals written here, so a changed name, flag, bound
 * or count has to be changed here as well. The helpers return references into the catalogue
 * instead of copies, which relies on toolList() giving the same object on each call.
 */
#include "agent-protocol/AgentToolCatalog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "agent-protocol/AgentWorkflowGuide.h"
#include "agent-protocol/JSONValue.h"
#include "agent-protocol/MCPToolInputSchemas.h"

namespace tessaloom::agent {
namespace {

namespace catalog = AgentToolCatalog;

// The file check does not end the test: with a missing file the text stays empty, and parse then
// throws, because empty text is not a JSON value.
JSONValue readGolden(const std::string& name) {
  std::ifstream file(std::string(AGENT_PROTOCOL_GOLDEN_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << "missing golden file " << name;
  std::stringstream text;
  text << file.rdbuf();
  return JSONValue::parse(text.str());
}

// Members are sorted by key, so the text does not depend on the order an object was built in.
// Arrays keep their order, so lists such as "required" are compared in sequence.
std::string sortedJSON(const JSONValue& value) { return value.encode(JSONWriteOptions::mcp()); }

const JSONValue& entryNamed(const std::string& name) {
  for (const JSONValue& entry : *catalog::toolList().arrayValue())
    if (*entry.member("name").stringValue() == name) return entry;
  // A miss fails the test but still returns a null value, whose member() gives null again, so the
  // expectations that follow report mismatches. The value is static because the caller receives a
  // reference to it.
  ADD_FAILURE() << "no list entry " << name;
  static const JSONValue none;
  return none;
}

// The name must be in the catalogue: findTool gives null for any other, and the result is
// dereferenced at once.
const JSONValue& schemaOf(const std::string& name) { return catalog::findTool(name)->inputSchema; }

TEST(AgentToolCatalogTest, ToolListEqualsHandWrittenGolden) {
  const JSONValue golden = readGolden("tools_list.json");
  const JSONArray& expected = *golden.arrayValue();
  const JSONArray& actual = *catalog::toolList().arrayValue();
  ASSERT_EQ(actual.size(), expected.size());
  // Entry by entry, so a difference names the tool and shows both sides.
  for (size_t i = 0; i < expected.size(); ++i) {
    // Entries must stand in the golden file's order, but the members within an entry may be
    // written there in any order, because objects compare by key.
    EXPECT_EQ(actual[i], expected[i]) << "entry " << i << "\nactual:   " << sortedJSON(actual[i])
                                      << "\nexpected: " << sortedJSON(expected[i]);
  }
  EXPECT_EQ(catalog::toolList(), golden);
}

TEST(AgentToolCatalogTest, ListHas52EntriesInCatalogOrderAndIsStable) {
  const JSONArray& list = *catalog::toolList().arrayValue();
  ASSERT_EQ(list.size(), 52u);
  EXPECT_EQ(*list.front().member("name").stringValue(), "get_status");
  EXPECT_EQ(*list.back().member("name").stringValue(), "get_diagnostics");
  ASSERT_EQ(catalog::tools().size(), list.size());
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(*list[i].member("name").stringValue(), catalog::tools()[i].name);
  // Compares addresses, not contents: entryNamed() and the loops in these tests hold references
  // into the list and need it to stay the same object.
  EXPECT_EQ(&catalog::toolList(), &catalog::toolList());
  EXPECT_EQ(catalog::toolList(), catalog::toolList());
}

TEST(AgentToolCatalogTest, ListEntriesCarryExactlyTheAdvertisedMembers) {
  // The sets are compared whole, so an added member fails just as a missing one does.
  const std::set<std::string> entryKeys = {"name", "description", "inputSchema", "annotations"};
  const std::set<std::string> annotationKeys = {"title", "readOnlyHint", "destructiveHint", "idempotentHint",
                                                "openWorldHint"};
  for (const JSONValue& entry : *catalog::toolList().arrayValue()) {
    std::set<std::string> keys;
    for (const auto& member : *entry.objectValue()) keys.insert(member.first);
    EXPECT_EQ(keys, entryKeys);
    std::set<std::string> annotations;
    for (const auto& member : *entry.member("annotations").objectValue()) annotations.insert(member.first);
    EXPECT_EQ(annotations, annotationKeys) << "no readOnly member anywhere";

    const JSONValue& schema = entry.member("inputSchema");
    EXPECT_EQ(schema.member("type"), JSONValue("object"));
    EXPECT_EQ(schema.member("additionalProperties"), JSONValue(false));
  }
}

TEST(AgentToolCatalogTest, AnnotationsOfReadIPhoneAndDiscoverDevices) {
  const JSONValue& read = entryNamed("read_iphone").member("annotations");
  EXPECT_EQ(read.member("title"), JSONValue("Read iPhone"));
  EXPECT_EQ(read.member("destructiveHint"), JSONValue(true));
  EXPECT_EQ(read.member("openWorldHint"), JSONValue(true));

  const JSONValue& discover = entryNamed("discover_devices").member("annotations");
  EXPECT_EQ(discover.member("readOnlyHint"), JSONValue(true));
  EXPECT_EQ(discover.member("idempotentHint"), JSONValue(true));
  // readOnlyHint is advertised, while readOnly stays out of the list entries, and the two may
  // differ: both tools here have the hint true and readOnly false.
  EXPECT_FALSE(catalog::findTool("discover_devices")->readOnly);
  EXPECT_FALSE(catalog::findTool("prepare_apply")->readOnly);
  EXPECT_TRUE(catalog::findTool("prepare_apply")->readOnlyHint);
}

TEST(AgentToolCatalogTest, FlagPatterns) {
  // A tool whose name is not in a set must have that flag false, so a new destructive or
  // open-world tool has to be added here by name.
  const std::set<std::string> destructive = {"confirm_apply",   "confirm_prompt", "read_iphone",  "clear_session",
                                             "import_activity", "clear_activity", "request_apply"};
  const std::set<std::string> openWorld = {
      "confirm_apply",     "confirm_prompt", "discover_devices",       "select_device", "read_iphone",
      "check_for_updates", "sync_activity",  "select_activity_source", "request_apply", "cancel_operation"};
  size_t readOnlyCount = 0;
  for (const MCPToolDefinition& tool : catalog::tools()) {
    SCOPED_TRACE(tool.name);
    EXPECT_EQ(tool.destructive, destructive.contains(tool.name));
    EXPECT_EQ(tool.openWorld, openWorld.contains(tool.name));
    // readOnly is the stricter flag: it implies the hint and idempotence and rules out the other
    // two. The reverse does not hold, as prepare_apply has the hint without readOnly.
    if (tool.readOnly) {
      ++readOnlyCount;
      EXPECT_TRUE(tool.readOnlyHint);
      EXPECT_FALSE(tool.destructive);
      EXPECT_TRUE(tool.idempotent);
      EXPECT_FALSE(tool.openWorld);
    }
  }
  // The checks above are skipped for a tool that has lost its readOnly flag, so the count is what
  // catches that.
  EXPECT_EQ(readOnlyCount, 21u);
}

TEST(AgentToolCatalogTest, TitlesDeriveFromNames) {
  const struct {
    const char* name;
    const char* title;
  } cases[] = {
      {"get_status", "Get status"},
      {"read_iphone", "Read iPhone"},
      {"query_activity_events", "Query activity events"},
      {"__get__iphone_", "Get iPhone"},  // empty pieces dropped
      {"iphone", "IPhone"},              // the first character is upper-cased last
      {"get_iphones", "Get iphones"},    // only the exact piece is respelt
      {"", ""},
  };
  for (const auto& testCase : cases) {
    // Only the name is set, so the title must come from it alone. "__get__iphone_" splits at the
    // underscores; the empty pieces go, "iphone" becomes "iPhone", the rest is joined with spaces
    // to "get iPhone", and raising the first letter gives "Get iPhone".
    MCPToolDefinition definition;
    definition.name = testCase.name;
    EXPECT_EQ(definition.title(), testCase.title) << testCase.name;
  }
}

TEST(AgentToolCatalogTest, ToolsByNameIsExactAndComplete) {
  EXPECT_EQ(catalog::toolsByName().size(), catalog::tools().size());
  for (const MCPToolDefinition& tool : catalog::tools()) {
    // ASSERT, because the next line dereferences the pointer. Comparing whole definitions also
    // means that two tools with one name but different contents cannot both pass.
    ASSERT_NE(catalog::findTool(tool.name), nullptr) << tool.name;
    EXPECT_EQ(*catalog::findTool(tool.name), tool);
  }
  for (const char* name : {"Get_Status", "GET_STATUS", "get_status ", "read_iPhone", "", "get"})
    EXPECT_EQ(catalog::findTool(name), nullptr) << name;
}

TEST(MCPToolInputSchemasTest, SchemaEdgeCases) {
  EXPECT_EQ(sortedJSON(schemaOf("get_status")), R"({"additionalProperties":false,"properties":{},"type":"object"})");

  const JSONValue& createPage = schemaOf("create_page");
  // Order counts here: the session arguments come first, then the tool's own index. includeDetails
  // is among the properties below but not in this list, which makes it optional.
  EXPECT_EQ(sortedJSON(createPage.member("required")), R"(["sessionID","expectedRevision","index"])");
  std::set<std::string> createPageProperties;
  for (const auto& member : *createPage.member("properties").objectValue()) createPageProperties.insert(member.first);
  EXPECT_EQ(createPageProperties, (std::set<std::string>{"sessionID", "expectedRevision", "includeDetails", "index"}));

  const JSONValue& requestApply = schemaOf("request_apply");
  EXPECT_EQ(sortedJSON(requestApply.member("required")), R"(["sessionID","expectedRevision"])");
  EXPECT_FALSE(requestApply.member("properties").objectValue()->contains("includeDetails"));

  const JSONValue& folderName = schemaOf("rename_folder").member("properties").member("name");
  // The bound is wider than the 64 of create_folder below, so a current name longer than 64 still
  // fits the schema when it is sent back unchanged.
  EXPECT_EQ(folderName.member("maxLength"), JSONValue(4096));
  EXPECT_TRUE(folderName.member("description").stringValue()->ends_with("the current name is accepted unchanged."));
  EXPECT_EQ(schemaOf("create_folder").member("properties").member("name").member("maxLength"), JSONValue(64));

  const JSONValue& iconOffset = schemaOf("get_icons").member("properties").member("offset");
  EXPECT_EQ(iconOffset.member("minimum"), JSONValue(0));
  EXPECT_EQ(iconOffset.member("maximum"), JSONValue(0));
  EXPECT_EQ(catalog::destinationSchema().member("properties").member("slot").member("maximum"), JSONValue(8));

  const JSONValue& evaluate = schemaOf("evaluate_layout");
  EXPECT_EQ(sortedJSON(evaluate.member("required")), R"(["layout"])");
  EXPECT_EQ(evaluate.member("properties").member("layout").member("additionalProperties"), JSONValue(true));
}

// Collects the names of properties whose type is an array of names, anywhere in a schema.
void collectTypeArrays(const JSONValue& schema, std::set<std::string>& found) {
  if (const JSONObject* properties = schema.member("properties").objectValue()) {
    for (const auto& [name, property] : *properties) {
      // A nullable property has an array such as ["string","null"] as its type, a plain one has a
      // string. The bare name is kept, so the same name in two tools or at two depths counts once.
      if (property.member("type").arrayValue() != nullptr) found.insert(name);
      collectTypeArrays(property, found);
    }
  }
  if (schema.member("items").objectValue() != nullptr) collectTypeArrays(schema.member("items"), found);
}

TEST(MCPToolInputSchemasTest, OnlySnapshotSourceFieldsAreNullable) {
  std::set<std::string> nullable;
  for (const MCPToolDefinition& tool : catalog::tools()) collectTypeArrays(tool.inputSchema, nullable);
  EXPECT_EQ(nullable, (std::set<std::string>{"displayName", "lastSyncedAt"}));
  const JSONValue& displayName = catalog::activitySnapshotSchema()
                                     .member("properties")
                                     .member("sources")
                                     .member("items")
                                     .member("properties")
                                     .member("displayName");
  EXPECT_EQ(sortedJSON(displayName.member("type")), R"(["string","null"])");
}

TEST(MCPToolInputSchemasTest, SessionToolOwnPropertyReplacesSharedOne) {
  JSONObject own;
  own.emplace("sessionID", catalog::identifierSchema("Own session."));
  const MCPToolDefinition tool =
      catalog::sessionTool("clear_activity", "d", std::move(own), {"sessionID"}, false, true, false, false);
  EXPECT_EQ(tool.inputSchema.member("properties").member("sessionID").member("description"), JSONValue("Own session."));
  EXPECT_TRUE(tool.destructive);
  EXPECT_FALSE(tool.readOnly);
}

TEST(AgentWorkflowGuideTest, LineStructure) {
  const std::string guide(catalog::workflowGuide());
  EXPECT_EQ(guide.find('\r'), std::string::npos);
  ASSERT_FALSE(guide.empty());
  // std::getline drops a final line feed, so the line count below would be 8 with or without one.
  EXPECT_NE(guide.back(), '\n');

  std::vector<std::string> lines;
  std::stringstream stream(guide);
  for (std::string line; std::getline(stream, line, '\n');) lines.push_back(line);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "Tessaloom MCP workflow");
  EXPECT_EQ(lines[1], "");
  const char* starts[] = {"1. Connect: Keep Tessaloom open. ",
                          "2. Inspect: ",
                          "3. Draft: ",
                          "   **Layout-only stop rule:** When the user asks only for a layout",
                          "4. Apply: First check",
                          "5. Return: list_recent_reads lists"};
  for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(lines[i + 2].starts_with(starts[i])) << lines[i + 2];
  EXPECT_TRUE(lines[2].ends_with("Do not recommend changing the access switch for every connection failure."));
  EXPECT_TRUE(lines[5].ends_with("do not ask the user to authorize the same write again."));
  EXPECT_TRUE(lines[6].ends_with("Widgets are movable: see widgetPlacement in get_capabilities."));
  EXPECT_EQ(catalog::workflowGuide(), catalog::workflowGuide());
}

}  // namespace
}  // namespace tessaloom::agent
