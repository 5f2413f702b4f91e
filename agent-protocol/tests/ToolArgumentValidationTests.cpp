/*
 * Checks how tool arguments are validated before a call runs: by tool name, then against the
 * tool's advertised schema, then by extra paging rules for get_icons. Table-driven tests send JSON
 * text through validateArguments and compare the first refusal message, or none when the call
 * passes. Further tests use checkSchema and hasIconCursorForm directly for rules that the real
 * catalog schemas may not reach. Since only one problem is reported per call, many cases exist to
 * fix the order of the checks.
 */
#include "agent-protocol/ToolArgumentValidation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "agent-protocol/AgentToolCatalog.h"
#include "agent-protocol/JSONValue.h"

namespace tessaloom::agent {
namespace {

namespace catalog = AgentToolCatalog;

// A run of members without braces, so that it can be joined with others. It satisfies the tools
// that require both a session and a revision, leaving each case to state only what it tests.
constexpr const char* kSession = R"("sessionID":"S1","expectedRevision":3)";
// A well-formed identifier for cursor cases. Malformed variants are written out where they are
// used.
constexpr const char* kUUID = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Builds an argument object that starts with the session members. The separating comma is added
// only when there are more members, because an empty string would otherwise leave a trailing comma
// and invalid JSON.
std::string withSession(const std::string& members) {
  return "{" + std::string(kSession) + (members.empty() ? "" : "," + members) + "}";
}

// Used to reach length and count limits exactly. The piece may contain a separator: 50 copies of
// "a", followed by one more "a" make a list of 51 elements.
std::string repeated(const std::string& piece, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += piece;
  return result;
}

// A snapshot of one source with six records; the sixth record's timestamp is given.
std::string snapshotWithSixthTimestamp(const std::string& timestamp) {
  std::string records;
  // Only index 5 takes the given timestamp, so a refusal must name records[5]. This shows that
  // elements after the first are checked and that indices start at zero.
  for (int i = 0; i < 6; ++i) {
    if (i > 0) records += ",";
    records += R"({"eventID":"e)" + std::to_string(i) + R"(","bundleIdentifier":"com.example.app","timestamp":")" +
               (i == 5 ? timestamp : "2024-05-01T08:00:00Z") + R"(","eventKind":"gainedFocus"})";
  }
  // Returns a member without enclosing braces, ready to be passed to withSession.
  return R"("snapshot":{"schemaVersion":1,"importedAt":"2024-05-02T09:00:00Z","sources":[{"id":"phone","records":[)" +
         records + R"(],"completeness":"available","provenance":"test"}]})";
}

// The message of the refusal, or none when the call passes.
std::optional<std::string> refusalMessage(const std::string& tool, const std::string& argumentsJSON) {
  const std::optional<JSONValue> refusal = catalog::validateArguments(tool, JSONValue::parse(argumentsJSON));
  // Turns a passing call into an empty optional, so that passes and refusals can be compared with
  // the same expectation.
  if (!refusal) return std::nullopt;
  // Relies on a refusal having an error object with a string message; another shape is not handled
  // here.
  return *refusal->member("error").member("message").stringValue();
}

// One call to a catalog tool. The label is only for failure output, so it may contain spaces.
struct ValidationCase {
  const char* label;
  std::string tool;
  std::string arguments;
  std::optional<std::string> message;  // none: the call passes
};

// Runs against the real catalog, so a changed limit or a renamed member in a tool's schema shows
// up here and the matching message has to change with it.
TEST(ToolArgumentValidationTest, CatalogCallsAreCheckedAgainstTheirSchemas) {
  // Within an object, required members come first, then unknown ones, then property values in
  // ascending name order. Ascending means by character code, so "Beta" precedes "alpha". Lengths
  // count Unicode scalars: the emoji is two scalars in eight bytes, so 62 letters plus it make 64
  // and pass, while 63 make 65 and fail. A cursor of "v3:" and 62 letters is also 65. The paging
  // rules apply only after the schema passes, which is why offset 1 beside appIDs is refused for
  // its maximum and not for the combination.
  const ValidationCase cases[] = {
      // Integer bounds and the integer type.
      {"limit above maximum", "get_apps", withSession(R"("limit":51)"), "arguments.limit must be at most 50."},
      {"fractional limit", "get_apps", withSession(R"("limit":2.5)"), "arguments.limit must be integer."},
      {"integral double limit", "get_apps", withSession(R"("limit":50.0)"), std::nullopt},
      {"limit below minimum", "get_apps", withSession(R"("limit":0)"), "arguments.limit must be at least 1."},
      {"negative revision", "get_apps", R"({"sessionID":"S1","expectedRevision":-1})",
       "arguments.expectedRevision must be at least 0."},
      {"schema version above one", "import_activity",
       withSession(R"("snapshot":{"schemaVersion":2,"importedAt":"2024-05-02T09:00:00Z","sources":[]})"),
       "arguments.snapshot.schemaVersion must be at most 1."},
      {"folder slot above eight", "move_item",
       withSession(
           R"("item":{"kind":"app","id":"A"},"destination":{"kind":"folder","folderID":"F","page":0,"slot":9})"),
       "arguments.destination.slot must be at most 8."},

      // Required members, unknown members and their order.
      {"no session members", "get_apps", "{}", "arguments.sessionID is required."},
      {"second required member", "get_apps", R"({"sessionID":"S1"})", "arguments.expectedRevision is required."},
      {"required before unknown", "get_apps", R"({"zzz":1})", "arguments.sessionID is required."},
      {"member of an argument-free tool", "get_status", R"({"verbose":true})", "arguments.verbose is not allowed."},
      {"first unknown in ascending order", "get_status", R"({"zeta":1,"Beta":2,"alpha":3})",
       "arguments.Beta is not allowed."},
      {"unknown before property checks", "get_apps", withSession(R"("limit":51,"bogus":1)"),
       "arguments.bogus is not allowed."},
      {"properties in ascending order", "get_apps", withSession(R"("offset":-1,"limit":51)"),
       "arguments.limit must be at most 50."},
      {"nested required member", "move_item", withSession(R"("item":{"kind":"app"},"destination":{"kind":"bank"})"),
       "arguments.item.id is required."},
      {"nested unknown member", "move_item",
       withSession(R"("item":{"kind":"app","id":"A","page":0},"destination":{"kind":"bank"})"),
       "arguments.item.page is not allowed."},

      // Types.
      {"arguments array", "get_status", "[]", "arguments must be object."},
      {"arguments null", "get_apps", "null", "arguments must be object."},
      {"string for boolean", "request_apply", withSession(R"("acknowledgeUntestedIOS":"yes")"),
       "arguments.acknowledgeUntestedIOS must be boolean."},
      {"null for a plain string", "get_workspace", R"({"view":null})", "arguments.view must be string."},
      {"number for a nullable string", "import_activity",
       withSession(
           R"("snapshot":{"schemaVersion":1,"importedAt":"2024-05-02T09:00:00Z","sources":[{"id":"p","displayName":5,"records":[],"completeness":"missing","provenance":"x"}]})"),
       "arguments.snapshot.sources[0].displayName must be string or null."},
      {"null for a nullable string", "import_activity",
       withSession(
           R"("snapshot":{"schemaVersion":1,"importedAt":"2024-05-02T09:00:00Z","sources":[{"id":"p","displayName":null,"lastSyncedAt":null,"records":[],"completeness":"missing","provenance":"x"}]})"),
       std::nullopt},
      {"array for the layout", "evaluate_layout", R"({"layout":[]})", "arguments.layout must be object."},
      {"layout with any members", "evaluate_layout", R"({"layout":{"pages":[{"x":1}],"anything":null}})", std::nullopt},

      // Enumerations.
      {"accept is no dismissal", "dismiss_native_prompt",
       R"({"promptID":"P","sessionID":"S","expectedRevision":0,"action":"accept"})",
       "arguments.action must be one of the advertised values."},
      {"close dismisses", "dismiss_native_prompt",
       R"({"promptID":"P","sessionID":"S","expectedRevision":0,"action":"close"})", std::nullopt},

      // Member and element counts.
      {"empty preferences", "update_preferences", withSession(R"("preferences":{})"),
       "arguments.preferences must contain at least 1 properties."},
      {"one preference", "update_preferences", withSession(R"("preferences":{"placement":"thumbReach"})"),
       std::nullopt},
      {"no app IDs", "get_icons", withSession(R"("appIDs":[])"), "arguments.appIDs must contain at least 1 items."},
      {"51 app IDs", "get_icons", withSession(R"("appIDs":[)" + repeated(R"("a",)", 50) + R"("a"])"),
       "arguments.appIDs must contain at most 50 items."},
      {"element of the wrong type", "get_icons", withSession(R"("appIDs":["a",3])"),
       "arguments.appIDs[1] must be string."},

      // Date-times.
      {"record timestamp not a date-time", "import_activity", withSession(snapshotWithSixthTimestamp("yesterday")),
       "arguments.snapshot.sources[0].records[5].timestamp must be an ISO 8601 date-time."},
      {"record timestamp with fraction", "import_activity",
       withSession(snapshotWithSixthTimestamp("2024-05-01T08:00:00.123Z")), std::nullopt},
      {"date without time", "query_activity_events", R"({"fromInclusive":"2024-05-01"})",
       "arguments.fromInclusive must be an ISO 8601 date-time."},
      {"numeric offset", "query_activity_events", R"({"throughInclusive":"2024-05-01T23:59:59+02:00"})", std::nullopt},

      // String lengths in Unicode scalars.
      {"page name of 100 characters", "rename_page",
       withSession(R"("pageID":"P","name":")" + repeated("n", 100) + "\""), std::nullopt},
      {"page name of 4096 characters", "rename_page",
       withSession(R"("pageID":"P","name":")" + repeated("n", 4096) + "\""), std::nullopt},
      {"page name of 4097 characters", "rename_page",
       withSession(R"("pageID":"P","name":")" + repeated("n", 4097) + "\""), "arguments.name is too long."},
      {"emoji counts as two scalars (at the limit)", "create_folder",
       withSession(R"("name":")" + repeated("a", 62) + "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" +
                   R"(","column":0,"row":0,"pageID":"P")"),
       std::nullopt},
      {"emoji counts as two scalars (over the limit)", "create_folder",
       withSession(R"("name":")" + repeated("a", 63) + "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" +
                   R"(","column":0,"row":0,"pageID":"P")"),
       "arguments.name is too long."},
      {"identifier over 512", "get_apps", R"({"sessionID":")" + repeated("s", 513) + R"(","expectedRevision":0})",
       "arguments.sessionID is too long."},

      // Icon paging.
      {"app IDs and limit", "get_icons", withSession(R"("appIDs":["a"],"limit":5)"),
       "Use explicit appIDs or automatic paging, not both."},
      {"app IDs and offset with a bad cursor", "get_icons", withSession(R"("appIDs":["a"],"offset":0,"cursor":"x")"),
       "Use explicit appIDs or automatic paging, not both."},
      {"cursor and offset 0", "get_icons", withSession(std::string(R"("cursor":"v3:)") + kUUID + R"(","offset":0)"),
       "Use cursor alone to continue the same icon page size."},
      {"app IDs and cursor", "get_icons", withSession(std::string(R"("appIDs":["a"],"cursor":"v3:)") + kUUID + "\""),
       "Use explicit appIDs or automatic paging, not both."},
      {"cursor without v3", "get_icons", withSession(std::string(R"("cursor":")") + kUUID + "\""),
       "Use the opaque nextCursor returned by the preceding icon page."},
      {"cursor of three pieces", "get_icons", withSession(std::string(R"("cursor":"v3:)") + kUUID + ":1\""),
       "Use the opaque nextCursor returned by the preceding icon page."},
      {"cursor with a malformed UUID", "get_icons",
       withSession(R"("cursor":"v3:0f8fad5b-d9cb-469f-a165-70867728950g")"),
       "Use the opaque nextCursor returned by the preceding icon page."},
      {"offset 1 fails the schema first", "get_icons", withSession(R"("appIDs":["a"],"offset":1)"),
       "arguments.offset must be at most 0."},
      {"cursor over 64 scalars fails the schema", "get_icons",
       withSession(R"("cursor":"v3:)" + repeated("a", 62) + "\""), "arguments.cursor is too long."},
      {"cursor alone", "get_icons", withSession(std::string(R"("cursor":"v3:)") + kUUID + "\""), std::nullopt},
      {"first page by limit", "get_icons", withSession(R"("limit":50,"offset":0)"), std::nullopt},
      {"explicit subset", "get_icons", withSession(R"("appIDs":["a","b"])"), std::nullopt},
      {"no paging members", "get_icons", withSession(""), std::nullopt},
  };
  for (const ValidationCase& testCase : cases) {
    // Comparing optionals also catches a call that passes when it should be refused, and the
    // reverse.
    EXPECT_EQ(refusalMessage(testCase.tool, testCase.arguments), testCase.message) << testCase.label;
  }
}

TEST(ToolArgumentValidationTest, RevisionBeyondSignedRangeIsNotAnInteger) {
  // 2^63 is integral but outside the signed 64-bit range, so its type name is "number".
  EXPECT_EQ(refusalMessage("get_apps", R"({"sessionID":"S","expectedRevision":9223372036854775808})"),
            "arguments.expectedRevision must be integer.");
}

// Pins the complete reply, because clients read its code and suggested action as well as the
// message. retryable is false since the same arguments would be refused again.
TEST(ToolArgumentValidationTest, RefusalRepliesHaveTheirExactShape) {
  // Tool names are matched with regard to case, so this is not get_status, and the message repeats
  // the name as the caller wrote it.
  const std::optional<JSONValue> unknown = catalog::validateArguments("Get_Status", JSONValue(JSONObject{}));
  // A fatal assertion, because the optional is dereferenced next.
  ASSERT_TRUE(unknown);
  EXPECT_EQ(
      unknown->encode(JSONWriteOptions::mcp()),
      R"({"error":{"code":"unknown_tool","currentRevision":null,"message":"No Tessaloom tool is named 'Get_Status'.",)"
      R"("retryable":false,"suggestedAction":"Adjust the arguments to match the advertised tool schema."}})");

  // get_status takes no arguments, so a single member is enough to be refused. The reply differs
  // from the one for an unknown tool only in its code and message.
  const std::optional<JSONValue> invalid = catalog::validateArguments("get_status", JSONValue::parse(R"({"x":1})"));
  ASSERT_TRUE(invalid);
  EXPECT_EQ(invalid->encode(JSONWriteOptions::mcp()),
            R"({"error":{"code":"invalid_arguments","currentRevision":null,"message":"arguments.x is not allowed.",)"
            R"("retryable":false,"suggestedAction":"Adjust the arguments to match the advertised tool schema."}})");

  // These arguments satisfy the schema and fail only the paging rule, which must produce the same
  // kind of reply as a schema failure.
  const std::optional<JSONValue> paging =
      catalog::validateArguments("get_icons", JSONValue::parse(withSession(R"("appIDs":["a"],"limit":1)")));
  ASSERT_TRUE(paging);
  EXPECT_EQ(paging->member("error").member("code"), JSONValue("invalid_arguments"));
  EXPECT_EQ(paging->member("error").member("retryable"), JSONValue(false));
  // Tests that the member is there at all, since a null value alone could be confused with an
  // absent member.
  EXPECT_TRUE(paging->member("error").objectValue()->contains("currentRevision"));
}

// Walks the catalog rather than a list of names, so a newly added tool without arguments is
// covered automatically.
TEST(ToolArgumentValidationTest, EveryArgumentFreeToolAcceptsAnEmptyObject) {
  for (const MCPToolDefinition& tool : catalog::tools()) {
    // Skips tools that declare at least one property. The dereference requires every tool's input
    // schema to have a properties object, even if it is empty.
    if (!tool.inputSchema.member("properties").objectValue()->empty()) continue;
    EXPECT_EQ(catalog::validateArguments(tool.name, JSONValue(JSONObject{})), std::nullopt) << tool.name;
  }
}

// A schema and a value, both as JSON text, so that a rule can be tested without a catalog tool
// that uses it.
struct SchemaCase {
  const char* label;
  const char* schema;
  const char* value;
  std::optional<std::string> message;
};

// Fixes how tolerant the checker is: a keyword with an unusable value is ignored rather than
// treated as a failure, and without a usable type no other keyword is looked at.
TEST(ToolArgumentValidationTest, CheckSchemaRules) {
  // The enum check comes before null is accepted, so null fails against ["a"] even though the type
  // allows it. A composed é equals e followed by a combining accent, so strings are compared by
  // canonical equivalence. The wording of a bound depends on the value: under minimum 3, the
  // integral 2 gives "must be at least 3" but 2.5 gives "is below its minimum". In [[1],[2,3,"x"]]
  // the bad element is the third of the second list, hence v[1][2].
  const SchemaCase cases[] = {
      {"non-object schema accepts all", R"("string")", "5", std::nullopt},
      {"empty schema accepts all", "{}", "[1,2]", std::nullopt},
      {"no type skips every check", R"({"enum":["a"],"maxLength":0})", R"("zz")", std::nullopt},
      {"type of another kind skips every check", R"({"type":5,"enum":["a"]})", R"("zz")", std::nullopt},
      {"non-string type names ignored", R"({"type":["string",5,"null"]})", "true", "v must be string or null."},
      {"integer value passes number", R"({"type":"number"})", "3", std::nullopt},
      {"number value fails integer", R"({"type":"integer"})", "3.25", "v must be integer."},
      {"enum before null acceptance", R"({"type":["string","null"],"enum":["a"]})", "null",
       "v must be one of the advertised values."},
      {"enum compares canonically", R"({"type":"string","enum":["\u00e9"]})", R"("e\u0301")", std::nullopt},
      {"number below minimum", R"({"type":"number","minimum":3})", "2.5", "v is below its minimum."},
      {"number above maximum", R"({"type":"number","maximum":3})", "3.5", "v exceeds its maximum."},
      {"integral value under number schema", R"({"type":"number","minimum":3})", "2", "v must be at least 3."},
      {"non-number bound ignored", R"({"type":"integer","maximum":"2"})", "3", std::nullopt},
      {"non-integral maxLength ignored", R"({"type":"string","maxLength":1.5})", R"("abc")", std::nullopt},
      {"too many properties", R"({"type":"object","maxProperties":1})", R"({"a":1,"b":2})",
       "v must contain at most 1 properties."},
      {"additionalProperties true admits", R"({"type":"object","properties":{},"additionalProperties":true})",
       R"({"a":1})", std::nullopt},
      {"missing additionalProperties admits", R"({"type":"object","properties":{"a":{"type":"string"}}})", R"({"b":1})",
       std::nullopt},
      {"members without schema not looked into", R"({"type":"object"})", R"({"a":{"b":[1,"x"]}})", std::nullopt},
      {"properties not an object", R"({"type":"object","properties":[],"additionalProperties":false})", R"({"a":1})",
       "v.a is not allowed."},
      {"required not an array", R"({"type":"object","required":"a"})", "{}", std::nullopt},
      {"items checked with indices", R"({"type":"array","items":{"type":"array","items":{"type":"integer"}}})",
       "[[1],[2,3,\"x\"]]", "v[1][2] must be integer."},
      {"date-time refuses lower-case separator", R"({"type":"string","format":"date-time"})",
       R"("2024-05-01t08:00:00Z")", "v must be an ISO 8601 date-time."},
      {"date-time refuses offset without colon", R"({"type":"string","format":"date-time"})",
       R"("2024-05-01T08:00:00+0200")", "v must be an ISO 8601 date-time."},
      {"other formats unchecked", R"({"type":"string","format":"uri"})", R"("not a uri")", std::nullopt},
      {"booleans have no checks", R"({"type":"boolean","minimum":5})", "false", std::nullopt},
  };
  for (const SchemaCase& testCase : cases) {
    // "v" is the path of the top-level value. Member names and indices are appended to it as the
    // check descends, as in "v.a"; the catalog calls start from "arguments" instead.
    EXPECT_EQ(catalog::checkSchema(JSONValue::parse(testCase.value), JSONValue::parse(testCase.schema), "v"),
              testCase.message)
        << testCase.label;
  }
}

// The accepted form is the lower-case prefix "v3:" followed by one hyphenated UUID and nothing
// else. Only the form is tested, so a cursor may pass here without belonging to any page.
TEST(ToolArgumentValidationTest, IconCursorForm) {
  const std::string uuid = kUUID;
  // The UUID's hex digits may be in either case, but "V3:" is refused. The other refusals differ
  // from a good cursor by small steps: an extra colon at either end, no hyphens, one digit too
  // few, or an underscore where the last hyphen belongs.
  const struct {
    std::string cursor;
    bool valid;
  } cases[] = {
      {"v3:" + uuid, true},
      {"v3:0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {uuid, false},
      {"v2:" + uuid, false},
      {"V3:" + uuid, false},
      {"v3:" + uuid + ":", false},
      {":v3:" + uuid, false},
      {"v3:0f8fad5bd9cb469fa16570867728950e", false},
      {"v3:0f8fad5b-d9cb-469f-a165-70867728950", false},
      {"v3:0f8fad5b-d9cb-469f-a165_70867728950e", false},
      {"v3:", false},
      {"", false},
  };
  // The cursor serves as its own label in failure output, so the empty one prints as nothing.
  for (const auto& testCase : cases)
    EXPECT_EQ(catalog::hasIconCursorForm(testCase.cursor), testCase.valid) << testCase.cursor;
}

}  // namespace
}  // namespace tessaloom::agent
