/*
 * Feeds JSON-RPC request lines to an MCP server connection and checks its replies, often byte for
 * byte, along with the calls it makes to its tool handler. A connection has to see an initialize
 * request and then the initialized notification before it serves tools, so tests of tool calls run
 * that handshake first. The table-driven tests build their own connections. The others share a
 * fixture whose handler records each call and then asks a replaceable function for the result.
 * Small builders produce the request lines and the expected errors, so ids and key order must
 * agree between the two.
 */
#include "agent-protocol/MCPConnection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent-protocol/AgentIPCError.h"
#include "agent-protocol/AgentToolCatalog.h"
#include "agent-protocol/MCPToolResultContent.h"

namespace tessaloom::agent {
namespace {

// Asks for protocol 2025-06-18, while the connection answers 2025-11-25, so the handshake also
// shows that the reply carries the server's own version and not an echo. The client name given
// here is the one later tests expect to see.
constexpr const char* kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"Claude","version":"1.0"}}})";
// Has no id, which makes it a notification: the connection must act on it without sending a reply.
constexpr const char* kInitialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
constexpr const char* kToolsList = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";
// The id is 2 to match kToolsList, and the pre-handshake cases below that expect this line use id
// 2 as well. Keys stand in alphabetical order, as in the connection's encoded replies, because the
// comparison is on exact bytes.
constexpr const char* kNotInitialized =
    R"({"error":{"code":-32002,"message":"Server not initialized."},"id":2,"jsonrpc":"2.0"})"
    "\n";

// The id is pasted in as raw JSON, so a number is passed as 7, a string id with its quotes as "m",
// and an unusable id as null. The message is not escaped either, so it must not contain quotes or
// backslashes.
std::string errorLine(const std::string& id, int code, const std::string& message) {
  return R"({"error":{"code":)" + std::to_string(code) + R"(,"message":")" + message + R"("},"id":)" + id +
         R"(,"jsonrpc":"2.0"})" + "\n";
}

// Encodes with the same function the replies are compared against, so equal values give equal
// text. It takes the encoded value without checking for failure, so pass values that can be
// encoded.
std::string text(const JSONValue& value) { return encodeMCPText(value).value(); }

// The name goes through the JSON encoder and not plain concatenation, because test names contain
// tabs and line feeds that must be escaped to keep the request one valid line.
std::string initializeWithName(const std::string& name) {
  return R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
         R"("capabilities":{},"clientInfo":{"name":)" +
         text(JSONValue(name)) + R"(,"version":"1"}}})";
}

// The params are raw JSON text, which lets a test send malformed shapes. The id is fixed at 9, so
// errors expected for these lines must be built with id 9.
std::string callLine(const std::string& params) {
  return R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":)" + params + "}";
}

// GoogleTest builds a new fixture for each test, so every test starts with an uninitialized
// connection and an empty call list.
class MCPConnectionTest : public ::testing::Test {
 protected:
  // Holds copies of what the handler received, so a test can inspect them after the request has
  // finished.
  struct Call {
    std::string tool;
    JSONValue arguments;
    std::string clientName;
  };

  std::vector<Call> calls;
  // Looked up at call time, so a test can replace it after the connection exists. It is declared,
  // like the call list, before the connection, so both are alive for as long as the handler that
  // uses them through this.
  std::function<JSONValue(const std::string& tool)> respond = [](const std::string&) {
    return JSONValue(JSONObject{{"ok", true}});
  };
  // The padded name is what the client is called until initialize supplies another. Tests that
  // finish the handshake see Claude instead.
  MCPConnection connection{"  Codex \n", "1.2.3",
                           [this](const std::string& tool, const JSONValue& arguments, const std::string& clientName) {
                             // Recorded before the result function runs, so a call that ends in an
                             // exception is still counted.
                             calls.push_back({tool, arguments, clientName});
                             return respond(tool);
                           }};

  // The reply to a line, which must be one line of JSON ending in a line feed.
  JSONValue reply(const std::string& line) {
    std::optional<std::string> out = connection.handleLine(line);
    EXPECT_TRUE(out.has_value()) << line;
    // ASSERT macros need a function returning void, so a missing reply is recorded by the EXPECT
    // above and this return avoids reading an empty optional.
    if (!out) return JSONValue();
    // The first line feed must also be the last byte: in a 10-byte reply it has to be at index 9.
    // This catches both a missing terminator and a line break inside the JSON, which would split
    // the message for a reader that works line by line.
    EXPECT_EQ(out->find('\n'), out->size() - 1) << *out;
    return JSONValue::parse(std::string_view(*out).substr(0, out->size() - 1));
  }

  // Both steps are needed, since tools requests are refused until the notification has arrived.
  // The ASSERT macros leave this helper, not the calling test, so the test body continues after a
  // failure here.
  void handshake() {
    ASSERT_EQ(reply(kInitialize).member("result").member("protocolVersion").stringValue() != nullptr, true);
    ASSERT_FALSE(connection.handleLine(kInitialized).has_value());
  }

  // The structured content of a tools/call result, after checking that the text item shows it.
  JSONValue callResult(const std::string& params) {
    JSONValue result = reply(callLine(params)).member("result");
    const JSONArray* content = result.member("content").arrayValue();
    EXPECT_TRUE(content != nullptr && !content->empty());
    // Repeats the condition because EXPECT records a failure but does not stop, and the next line
    // would otherwise dereference a null or empty array.
    if (content != nullptr && !content->empty()) {
      EXPECT_EQ(*(*content)[0].member("text").stringValue(), text(result.member("structuredContent")));
    }
    return result;
  }
};

// One input line and its exact reply. The name becomes part of the GoogleTest test name, so it
// must be unique in the suite and use only letters and digits.
struct LineCase {
  const char* name;
  std::string line;
  std::optional<std::string> expected;  // none: no reply
};

// Uses no shared fixture, because these cases need a handler that fails the test when it is
// called.
class MCPConnectionLineTest : public ::testing::TestWithParam<LineCase> {};

// Lines sent to a fresh connection.
TEST_P(MCPConnectionLineTest, Replies) {
  // No line sent before the handshake may reach a tool, so the handler itself reports a failure.
  MCPConnection connection("test", "1", [](const std::string&, const JSONValue&, const std::string&) {
    ADD_FAILURE() << "handler called";
    return JSONValue();
  });
  // Both sides are optionals, so a case that expects no reply passes only if the connection
  // returns nothing, not an empty string.
  EXPECT_EQ(connection.handleLine(GetParam().line), GetParam().expected);
  // The table holds malformed initialize requests, an initialize without an id and an early
  // initialized notification. None of them may move the handshake forward.
  EXPECT_FALSE(connection.didInitialize());
  EXPECT_FALSE(connection.didReceiveInitialized());
}

// Gives balanced arrays: nested(2) is [[]]. In the depth cases the request object and params add
// two levels, so nested(62) reaches depth 64 and is accepted, while nested(64) reaches 66 and is a
// parse error.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The cases fix the order of checks. Unparsable text gives -32700 with a null id, and a bad
// envelope gives -32600 with the id echoed if it is a string or a whole number. So 4.0 comes back
// as 4, while 7.5, true, null and [1] come back as null. Params that are not an object give
// -32602, or silence in a notification. After that, ping is answered before the handshake, while
// other methods, even unknown ones or Ping with a capital, get the not-initialized error.
INSTANTIATE_TEST_SUITE_P(
    Envelope, MCPConnectionLineTest,
    ::testing::Values(
        LineCase{"EmptyLine", "", errorLine("null", -32700, "Parse error.")},
        LineCase{"InvalidJSON", R"({"jsonrpc":"2.0",)", errorLine("null", -32700, "Parse error.")},
        LineCase{"TrailingBytes", R"({"jsonrpc":"2.0","id":1,"method":"ping"} x)",
                 errorLine("null", -32700, "Parse error.")},
        LineCase{"TooDeep", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"a":)" + nested(64) + "}}",
                 errorLine("null", -32700, "Parse error.")},
        LineCase{"DeepestAllowed", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"a":)" + nested(62) + "}}",
                 std::string(R"({"id":1,"jsonrpc":"2.0","result":{}})") + "\n"},
        LineCase{"Batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
                 errorLine("null", -32600, "Invalid Request.")},
        LineCase{"Scalar", "7", errorLine("null", -32600, "Invalid Request.")},
        LineCase{"MethodNotAString", R"({"jsonrpc":"2.0","id":7,"method":5})",
                 errorLine("7", -32600, "Invalid Request.")},
        LineCase{"MethodMissing", R"({"jsonrpc":"2.0","id":"m"})", errorLine(R"("m")", -32600, "Invalid Request.")},
        LineCase{"FractionalIdNotEchoed", R"({"jsonrpc":"2.0","id":7.5,"method":5})",
                 errorLine("null", -32600, "Invalid Request.")},
        LineCase{"WrongVersionEchoesId", R"({"jsonrpc":"1.0","id":"a","method":"ping"})",
                 errorLine(R"("a")", -32600, "Invalid Request.")},
        LineCase{"VersionAsNumber", R"({"jsonrpc":2.0,"id":3,"method":"ping"})",
                 errorLine("3", -32600, "Invalid Request.")},
        LineCase{"NullIdIsInvalid", R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
                 errorLine("null", -32600, "Invalid Request.")},
        LineCase{"BoolId", R"({"jsonrpc":"2.0","id":true,"method":"ping"})",
                 errorLine("null", -32600, "Invalid Request.")},
        LineCase{"ArrayId", R"({"jsonrpc":"2.0","id":[1],"method":"ping"})",
                 errorLine("null", -32600, "Invalid Request.")},
        LineCase{"FractionalId", R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})",
                 errorLine("null", -32600, "Invalid Request.")},
        LineCase{"ParamsArray", R"({"jsonrpc":"2.0","id":3,"method":"ping","params":[]})",
                 errorLine("3", -32602, "Request params must be an object.")},
        LineCase{"ParamsArrayInNotification", R"({"jsonrpc":"2.0","method":"ping","params":[]})", std::nullopt},
        LineCase{"PingBeforeInitialize", R"({"jsonrpc":"2.0","id":"p/1","method":"ping","params":{"x":1}})",
                 std::string(R"({"id":"p/1","jsonrpc":"2.0","result":{}})") + "\n"},
        LineCase{"IntegralFloatId", R"({"jsonrpc":"2.0","id":4.0,"method":"ping"})",
                 std::string(R"({"id":4,"jsonrpc":"2.0","result":{}})") + "\n"},
        LineCase{"ToolsListBeforeInitialize", kToolsList, kNotInitialized},
        LineCase{"ToolsCallBeforeInitialize", R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{}})",
                 kNotInitialized},
        LineCase{"UnknownMethodBeforeInitialize", R"({"jsonrpc":"2.0","id":2,"method":"resources/list"})",
                 kNotInitialized},
        LineCase{"MethodCaseMatters", R"({"jsonrpc":"2.0","id":2,"method":"Ping"})", kNotInitialized},
        LineCase{"InitializeAsNotification",
                 R"({"jsonrpc":"2.0","method":"initialize","params":{"protocolVersion":"2025-11-25",)"
                 R"("capabilities":{},"clientInfo":{"name":"x","version":"1"}}})",
                 std::nullopt},
        LineCase{"InitializedBeforeInitialize", kInitialized, std::nullopt},
        LineCase{"InitializeWithoutParams", R"({"jsonrpc":"2.0","id":1,"method":"initialize"})",
                 errorLine("1", -32602, "Initialize requires protocolVersion, capabilities, and clientInfo.")},
        LineCase{"InitializeVersionNotString",
                 R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":2025,)"
                 R"("capabilities":{},"clientInfo":{"name":"x","version":"1"}}})",
                 errorLine("1", -32602, "Initialize requires protocolVersion, capabilities, and clientInfo.")},
        LineCase{"InitializeCapabilitiesNotObject",
                 R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"v",)"
                 R"("capabilities":[],"clientInfo":{"name":"x","version":"1"}}})",
                 errorLine("1", -32602, "Initialize requires protocolVersion, capabilities, and clientInfo.")},
        LineCase{"InitializeClientInfoNotObject",
                 R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"v",)"
                 R"("capabilities":{},"clientInfo":"x"}})",
                 errorLine("1", -32602, "Initialize requires protocolVersion, capabilities, and clientInfo.")},
        LineCase{"InitializeWithoutName",
                 R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"v",)"
                 R"("capabilities":{},"clientInfo":{"version":"1"}}})",
                 errorLine("1", -32602, "Initialize requires protocolVersion, capabilities, and clientInfo.")},
        LineCase{"InitializeVersionOfClientNotString",
                 R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"v",)"
                 R"("capabilities":{},"clientInfo":{"name":"x","version":1}}})",
                 errorLine("1", -32602, "Initialize requires protocolVersion, capabilities, and clientInfo.")}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(MCPConnectionRepliesTest, FixedLines) {
  EXPECT_EQ(MCPConnection::sizeLimitReply(), errorLine("null", -32700, "Request exceeds the 34 MiB size limit."));
  EXPECT_EQ(MCPConnection::missingNewlineReply(),
            errorLine("null", -32700, "Request is missing its newline delimiter."));
  // This constant keeps its own key order, with jsonrpc first, and has no line feed, so it cannot
  // be compared with errorLine. The sender has to add the terminator.
  EXPECT_EQ(MCPConnection::internalErrorLine,
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"Internal error."}})");
  EXPECT_EQ(MCPConnection::internalErrorLine.size(), 79u);
  // NaN has no JSON form, so encoding fails and the constant is sent in place of the reply, with
  // the line feed added.
  EXPECT_EQ(MCPConnection::encodeReply(JSONObject{{"n", std::nan("")}}),
            std::string(MCPConnection::internalErrorLine) + "\n");
}

TEST(MCPConnectionRepliesTest, SizeLimitIsCheckedBeforeParsing) {
  MCPConnection connection("test", "1",
                           [](const std::string&, const JSONValue&, const std::string&) { return JSONValue(); });
  std::string line = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  // Trailing spaces are legal JSON whitespace, so the padded line stays a valid ping. At exactly
  // the limit it is answered, and one more byte is refused. As the longer line would still parse,
  // the error can come only from the size check.
  line.resize(MCPConnection::maxRequestBytes, ' ');
  EXPECT_EQ(connection.handleLine(line), std::string(R"({"id":1,"jsonrpc":"2.0","result":{}})") + "\n");
  line.push_back(' ');
  EXPECT_EQ(connection.handleLine(line), MCPConnection::sizeLimitReply());
}

TEST_F(MCPConnectionTest, HandshakeThenToolsList) {
  JSONValue initialized = reply(kInitialize);
  EXPECT_EQ(text(initialized.member("id")), "1");
  const JSONValue& result = initialized.member("result");
  EXPECT_EQ(*result.member("protocolVersion").stringValue(), "2025-11-25");
  EXPECT_EQ(text(result.member("capabilities")), R"({"tools":{"listChanged":false}})");
  EXPECT_EQ(text(result.member("serverInfo")), R"({"name":"tessaloom","version":"1.2.3"})");
  EXPECT_EQ(*result.member("instructions").stringValue(), MCPConnection::instructions());
  // Exactly the four members checked above, so adding a field to the initialize result means
  // changing this test.
  EXPECT_EQ(result.objectValue()->size(), 4u);
  EXPECT_TRUE(connection.didInitialize());
  EXPECT_EQ(connection.clientName(), "Claude");

  // Initialize alone does not open the tools methods. The same request succeeds once the
  // notification below has been handled.
  EXPECT_EQ(connection.handleLine(kToolsList), kNotInitialized);
  EXPECT_FALSE(connection.handleLine(kInitialized).has_value());
  EXPECT_TRUE(connection.didReceiveInitialized());

  std::optional<std::string> first = connection.handleLine(kToolsList);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first,
            "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{\"tools\":" + text(AgentToolCatalog::toolList()) + "}}\n");
  // The cursor has no effect: the whole catalog comes back again. The replies can be compared
  // whole because both requests use id 2.
  EXPECT_EQ(connection.handleLine(R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{"cursor":"x"}})"), first);

  // After the handshake an unknown method gets -32601. Before it, the same method gets the
  // not-initialized error.
  EXPECT_EQ(connection.handleLine(R"({"jsonrpc":"2.0","id":"u","method":"resources/list"})"),
            errorLine(R"("u")", -32601, "Method not found."));
  EXPECT_EQ(connection.handleLine(R"({"jsonrpc":"2.0","id":5,"method":"ping"})"),
            std::string(R"({"id":5,"jsonrpc":"2.0","result":{}})") + "\n");
}

TEST_F(MCPConnectionTest, InstructionsEndWithTheProtocol) {
  const std::string_view instructions = MCPConnection::instructions();
  EXPECT_TRUE(instructions.starts_with("Tessaloom is a local Home Screen editor."));
  // The version named in this text has to change together with the one returned by initialize.
  EXPECT_TRUE(instructions.ends_with("This server implements MCP 2025-11-25 over newline-delimited stdio."));
  EXPECT_EQ(instructions.find('\n'), std::string_view::npos);
}

// An early notification is dropped and not remembered, so the client has to send it again after
// initialize before tools are served.
TEST_F(MCPConnectionTest, InitializedBeforeInitializeHasNoEffect) {
  EXPECT_FALSE(connection.handleLine(kInitialized).has_value());
  reply(kInitialize);
  EXPECT_EQ(connection.handleLine(kToolsList), kNotInitialized);
  EXPECT_FALSE(connection.handleLine(kInitialized).has_value());
  EXPECT_EQ(reply(kToolsList).member("result").member("tools") == AgentToolCatalog::toolList(), true);
}

// The already-initialized check comes before parameter validation: a second initialize without
// params gets -32600, not the -32602 that a first one would get. The refused request must also
// leave the stored client name alone.
TEST_F(MCPConnectionTest, SecondInitializeIsRefusedEvenWithInvalidParams) {
  reply(kInitialize);
  const std::string refused = errorLine("3", -32600, "The server has already been initialized.");
  EXPECT_EQ(connection.handleLine(R"({"jsonrpc":"2.0","id":3,"method":"initialize"})"), refused);
  EXPECT_EQ(connection.handleLine(
                R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":"v","capabilities":{},)"
                R"("clientInfo":{"name":"Other","version":"1"}}})"),
            refused);
  EXPECT_EQ(connection.clientName(), "Claude");
}

// An unfamiliar version is not an error. The server replies with the version it speaks and leaves
// the client to decide whether to go on.
TEST_F(MCPConnectionTest, OtherProtocolVersionStillAnswersOurs) {
  JSONValue result = reply(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01",)"
                           R"("capabilities":{"sampling":{}},"clientInfo":{"name":"x","version":"0"}}})")
                         .member("result");
  EXPECT_EQ(*result.member("protocolVersion").stringValue(), "2025-11-25");
}

// Names are trimmed, cut to 128 user-visible characters, and replaced by a default when blank. A
// blank name in initialize keeps the earlier name. The combining-accent case keeps 128 characters
// made of 256 scalars. In the flag case the leading letter makes a cut at 128 scalars fall inside
// a pair, so only a cut by characters gives the letter and 127 whole flags.
TEST(MCPConnectionClientNameTest, ConstructorAndInitializeNames) {
  const std::string e = "e\xCC\x81";                            // e + combining acute: one character, two scalars
  const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // a regional-indicator pair: one character
  auto repeat = [](const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
  };
  struct Case {
    const char* name;
    std::string constructorName;
    std::optional<std::string> initializeName;  // none: no initialize
    std::string expected;
  } cases[] = {
      {"TrimmedAtConstruction", "  Codex \n", std::nullopt, "Codex"},
      {"EmptyBecomesDefault", "", std::nullopt, "MCP client"},
      {"BlankBecomesDefault", " \t\r\n\xE2\x80\x83", std::nullopt, "MCP client"},
      {"LongConstructorNameCut", std::string(200, 'c'), std::nullopt, std::string(128, 'c')},
      {"BlankInitializeNameKeepsEarlier", "Codex", " \n\t ", "Codex"},
      {"BlankInitializeNameKeepsDefault", "", "   ", "MCP client"},
      {"InitializeNameTrimmed", "Codex", "  Claude Code\n", "Claude Code"},
      {"InitializeNameCut", "Codex", std::string(200, 'x'), std::string(128, 'x')},
      {"CutByCharactersNotScalars", "Codex", repeat(e, 130), repeat(e, 128)},
      {"CutKeepsFlagsWhole", "Codex", "a" + repeat(flag, 130), "a" + repeat(flag, 127)},
  };
  for (const Case& c : cases) {
    // Declared before the connection, whose handler holds a reference to it.
    std::vector<std::string> seen;
    MCPConnection connection(c.constructorName, "1",
                             [&seen](const std::string&, const JSONValue&, const std::string& clientName) {
                               seen.push_back(clientName);
                               return JSONValue(JSONObject{});
                             });
    // With an initialize name, the case runs the full handshake and one tool call, so the name
    // passed to the handler is checked as well as the one the connection reports. Even a blank
    // name has to complete initialization.
    if (c.initializeName) {
      ASSERT_TRUE(connection.handleLine(initializeWithName(*c.initializeName)).has_value()) << c.name;
      EXPECT_TRUE(connection.didInitialize()) << c.name;
      connection.handleLine(kInitialized);
      connection.handleLine(callLine(R"({"name":"get_status"})"));
      ASSERT_EQ(seen.size(), 1u) << c.name;
      EXPECT_EQ(seen[0], c.expected) << c.name;
    }
    EXPECT_EQ(connection.clientName(), c.expected) << c.name;
  }
}

// The refusals come in a fixed order: a missing or non-string tool name, then arguments that are
// not an object, then a name absent from the catalog. A call with both an unknown name and numeric
// arguments therefore gets the arguments error. An explicit null counts as a wrong type, although
// leaving arguments out is allowed.
TEST_F(MCPConnectionTest, ToolsCallParamsRefusals) {
  handshake();
  struct Case {
    const char* name;
    std::string line;
    std::string expected;
  } cases[] = {
      {"NoParams", R"({"jsonrpc":"2.0","id":9,"method":"tools/call"})",
       errorLine("9", -32602, "tools/call requires a tool name.")},
      {"EmptyParams", callLine("{}"), errorLine("9", -32602, "tools/call requires a tool name.")},
      {"NameNotString", callLine(R"({"name":5})"), errorLine("9", -32602, "tools/call requires a tool name.")},
      {"ArgumentsNull", callLine(R"({"name":"get_status","arguments":null})"),
       errorLine("9", -32602, "Tool arguments must be an object.")},
      {"ArgumentsArray", callLine(R"({"name":"get_status","arguments":[]})"),
       errorLine("9", -32602, "Tool arguments must be an object.")},
      {"UnknownTool", callLine(R"({"name":"launch_app"})"),
       errorLine("9", -32602, "Unknown Tessaloom tool. Use tools/list for the current catalog.")},
      {"NameCaseMatters", callLine(R"({"name":"Get_Status"})"),
       errorLine("9", -32602, "Unknown Tessaloom tool. Use tools/list for the current catalog.")},
      {"UnknownToolBeforeArguments", callLine(R"({"name":"launch_app","arguments":1})"),
       errorLine("9", -32602, "Tool arguments must be an object.")},
  };
  for (const Case& c : cases) EXPECT_EQ(connection.handleLine(c.line), c.expected) << c.name;
  // All these refusals are JSON-RPC errors raised before the handler is called.
  EXPECT_TRUE(calls.empty());
}

TEST_F(MCPConnectionTest, CallWithoutArgumentsPassesEmptyObject) {
  handshake();
  JSONValue result = callResult(R"({"name":"get_status"})");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].tool, "get_status");
  EXPECT_EQ(text(calls[0].arguments), "{}");
  EXPECT_EQ(calls[0].clientName, "Claude");
  // The handler returned just ok. The connection adds revision and sessionID as null, so clients
  // find both keys in a successful result.
  EXPECT_EQ(text(result.member("structuredContent")), R"({"ok":true,"revision":null,"sessionID":null})");
  EXPECT_EQ(result.member("isError").boolValue(), false);
}

// Arguments that break the tool's schema give a normal result marked isError, not a JSON-RPC
// error. The message names alpha although zeta comes first in the request, so the reported key
// does not depend on the order the client wrote.
TEST_F(MCPConnectionTest, RefusedArgumentsNeverReachTheHandler) {
  handshake();
  JSONValue result = callResult(R"({"name":"get_status","arguments":{"zeta":1,"alpha":2}})");
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(result.member("isError").boolValue(), true);
  EXPECT_EQ(
      text(result.member("structuredContent")),
      R"({"error":{"code":"invalid_arguments","currentRevision":null,"message":"arguments.alpha is not allowed.",)"
      R"("mutationOutcome":"none","retryable":false,)"
      R"("suggestedAction":"Adjust the arguments to match the advertised tool schema."}})");
}

// What a client may do next depends on when the failure happened and on the tool. Failures before
// dispatch report outcome none even for a mutation. After a disconnect, an invalid response or an
// unclassified error, a read may be retried, but a mutation may already have taken effect, so it
// is not retryable and its outcome is unknown.
TEST_F(MCPConnectionTest, HandlerFailuresBecomeToolErrors) {
  handshake();
  const std::string retryRead =
      "Reconnect to Tessaloom and retry this read. Inspect get_status and get_pending_prompt before changing state.";
  const std::string doNotRepeat =
      "Do not repeat this mutation automatically. Reconnect, inspect get_status, get_pending_prompt and the working "
      "draft to establish its outcome first.";
  const std::string noUsableReply = "Tessaloom did not return a usable response to this request.";
  // A ninth client is closed without a reply, as every dropped connection is: the message says
  // what the client can do about the limit.
  const std::string closedWithoutReply =
      "Tessaloom closed the connection without a usable response to this request. It serves at most eight AI client "
      "connections at once and closes any more as they open: if other AI clients are connected, closing one lets "
      "this one in.";
  const std::string unavailableMessage =
      "No Tessaloom local MCP listener is accepting connections. The app may be closed or local client access may "
      "be off; this socket check cannot distinguish those states.";
  const std::string unavailableAction =
      "Confirm Tessaloom is open. If it is, check Allow local AI client connections in AI Integration; enable it "
      "only if the owner intends to grant local access, then reconnect.";
  const std::string readOnlyCall = R"({"name":"get_status"})";
  // The arguments have to satisfy the tool's schema, or the call would be refused before reaching
  // the handler that throws.
  const std::string mutatingCall = R"({"name":"undo_edit","arguments":{"sessionID":"S","expectedRevision":3}})";

  struct Case {
    std::optional<AgentIPCError> failure;  // none: an error that is not a transport failure
    std::string call;
    std::string code;
    std::string message;
    bool retryable;
    std::string action;
    std::string outcome;
  } cases[] = {
      {AgentIPCError::unavailable, readOnlyCall, "APP_UNAVAILABLE", unavailableMessage, true, unavailableAction,
       "none"},
      {AgentIPCError::unavailable, mutatingCall, "APP_UNAVAILABLE", unavailableMessage, true, unavailableAction,
       "none"},
      {AgentIPCError::invalidEndpoint, mutatingCall, "APP_ENDPOINT_UNAVAILABLE",
       "The local Tessaloom endpoint could not be validated.", false,
       "Reopen the canonical Tessaloom app and inspect AI Integration status. Do not change endpoint permissions "
       "manually.",
       "none"},
      {AgentIPCError::localAccessDenied, mutatingCall, "APP_LOCAL_ACCESS_DENIED",
       "The system denied access to the local Tessaloom MCP endpoint before the request was dispatched. This may be a "
       "client runtime sandbox or endpoint-permission issue; it does not reveal whether Tessaloom local access is "
       "enabled.",
       false,
       "Check whether the MCP host can access same-user Unix sockets and the endpoint directory, then reconnect. Do "
       "not change the Tessaloom access switch based on this error alone.",
       "none"},
      {AgentIPCError::connectionFailed, mutatingCall, "APP_CONNECTION_FAILED",
       "A local socket operation failed before the MCP request was dispatched. The available error does not "
       "establish whether the app is open or its local access switch is on.",
       false,
       "Check that the MCP helper runs as the same user and its host permits local Unix sockets, then "
       "inspect AI Integration status in Tessaloom.",
       "none"},
      {AgentIPCError::requestTooLarge, mutatingCall, "APP_REQUEST_TOO_LARGE",
       "The local request was rejected before dispatch because it exceeded the size limit.", false,
       "Reduce the request payload to the advertised limits, then submit it with the current session and revision.",
       "none"},
      {AgentIPCError::disconnected, readOnlyCall, "APP_DISCONNECTED", closedWithoutReply, true, retryRead, "none"},
      {AgentIPCError::disconnected, mutatingCall, "APP_DISCONNECTED", closedWithoutReply, false, doNotRepeat,
       "unknown"},
      {AgentIPCError::invalidMessage, readOnlyCall, "APP_RESPONSE_INVALID", noUsableReply, true, retryRead, "none"},
      {AgentIPCError::invalidMessage, mutatingCall, "APP_RESPONSE_INVALID", noUsableReply, false, doNotRepeat,
       "unknown"},
      {std::nullopt, readOnlyCall, "APP_REQUEST_FAILED", noUsableReply, true, retryRead, "none"},
      {std::nullopt, mutatingCall, "APP_REQUEST_FAILED", noUsableReply, false, doNotRepeat, "unknown"},
  };
  for (const Case& c : cases) {
    const std::string label = c.code + " " + c.call;
    // The return type is spelled out because the body only throws and would otherwise be deduced
    // as void. Capturing the case by reference works because the handler runs within the same loop
    // pass.
    respond = [&c](const std::string&) -> JSONValue {
      if (c.failure) throw AgentIPCException(*c.failure);
      throw std::runtime_error("socket closed");
    };
    JSONValue result = callResult(c.call);
    EXPECT_EQ(result.member("isError").boolValue(), true) << label;
    const JSONValue& error = result.member("structuredContent").member("error");
    JSONObject expected{
        {"code", c.code},
        {"message", c.message},
        {"retryable", c.retryable},
        {"suggestedAction", c.action},
        {"currentRevision", JSONValue()},
        {"mutationOutcome", c.outcome},
    };
    // Both sides pass through the same encoder, so the comparison covers all six fields at once
    // and an additional field in the error would fail it.
    EXPECT_EQ(text(error), text(JSONValue(expected))) << label;
    // A failed call carries the error alone, without the null revision and sessionID that a
    // successful result is given.
    EXPECT_EQ(result.member("structuredContent").objectValue()->size(), 1u) << label;
  }
  // One recorded call per case shows that the connection does not retry by itself, even when it
  // tells the client that a retry is allowed.
  EXPECT_EQ(calls.size(), std::size(cases));
}

// std::bad_alloc derives from std::exception, as does the runtime_error that becomes a tool error
// above. The connection has to treat it separately and let it reach the caller, so a broad catch
// around the handler would break this.
TEST_F(MCPConnectionTest, HandlerOutOfMemoryIsNotAToolError) {
  handshake();
  respond = [](const std::string&) -> JSONValue { throw std::bad_alloc(); };
  EXPECT_THROW(connection.handleLine(callLine(R"({"name":"get_status"})")), std::bad_alloc);
}

// An error returned by the handler, not thrown, is completed to the same six fields. Here
// currentRevision becomes 4, taken from the revision beside the error and not from the 3 in the
// request, and the missing mutationOutcome becomes none. The outer revision stays in place.
TEST_F(MCPConnectionTest, HandlerErrorRepliesAreNormalised) {
  handshake();
  respond = [](const std::string&) {
    return JSONValue::parse(
        R"({"error":{"code":"STALE_REVISION","message":"m","retryable":true,"suggestedAction":"a"},"revision":4})");
  };
  JSONValue result = callResult(R"({"name":"undo_edit","arguments":{"sessionID":"S","expectedRevision":3}})");
  EXPECT_EQ(result.member("isError").boolValue(), true);
  EXPECT_EQ(text(result.member("structuredContent")),
            R"({"error":{"code":"STALE_REVISION","currentRevision":4,"message":"m","mutationOutcome":"none",)"
            R"("retryable":true,"suggestedAction":"a"},"revision":4})");
}

TEST_F(MCPConnectionTest, GetIconsRepliesCarryImages) {
  handshake();
  // Icon B has a space inside its base64 text, which makes its payload invalid, while A and C
  // decode. The bad entry sits in the middle to show that it does not stop the icons after it.
  const JSONValue icons =
      JSONValue::parse(R"({"icons":[{"appID":"A","status":"available","mimeType":"image/png","base64":"AAAA"},)"
                       R"({"appID":"B","status":"available","mimeType":"image/png","base64":"AA A"},)"
                       R"({"appID":"C","status":"available","mimeType":"image/png","base64":"iVBORw0KGgo="}],)"
                       R"("sessionID":"S","revision":3})");
  respond = [&icons](const std::string&) { return icons; };
  JSONValue result = callResult(R"({"name":"get_icons","arguments":{"sessionID":"S","expectedRevision":3,"limit":3}})");
  EXPECT_EQ(result.member("isError").boolValue(), false);
  const JSONArray& content = *result.member("content").arrayValue();
  // Item 0 is the text form of the structured content, followed by a label and an image for each
  // valid icon: A at 1 and 2, C at 3 and 4. B adds nothing.
  ASSERT_EQ(content.size(), 5u);
  EXPECT_EQ(text(content[1]), R"({"text":"Icon for appID A","type":"text"})");
  EXPECT_EQ(text(content[2]), R"({"data":"AAAA","mimeType":"image/png","type":"image"})");
  EXPECT_EQ(text(content[3]), R"({"text":"Icon for appID C","type":"text"})");
  EXPECT_EQ(text(content[4]), R"({"data":"iVBORw0KGgo=","mimeType":"image/png","type":"image"})");
  // The base64 data is taken out of the structured content, and imageContentIndex gives the
  // zero-based position of the image in the content array. B stays listed, with a null index and
  // its status changed from available to invalidPayload.
  EXPECT_EQ(text(result.member("structuredContent").member("icons")),
            R"([{"appID":"A","imageContentIndex":2,"mimeType":"image/png","status":"available"},)"
            R"({"appID":"B","imageContentIndex":null,"mimeType":"image/png","status":"invalidPayload"},)"
            R"({"appID":"C","imageContentIndex":4,"mimeType":"image/png","status":"available"}])");

  // The same payload from another tool is passed through as it is.
  respond = [&icons](const std::string&) { return icons; };
  JSONValue other = callResult(R"({"name":"get_status"})");
  EXPECT_EQ(other.member("content").arrayValue()->size(), 1u);
  // Equality also shows that nothing was added, since the payload already has its own revision and
  // sessionID.
  EXPECT_EQ(text(other.member("structuredContent")), text(icons));
}

// The handler succeeds, but its NaN cannot be written as JSON, so the entire reply is replaced.
// The client gets a null id instead of 9, and the callResult helper cannot be used here because
// there is no result to read.
TEST_F(MCPConnectionTest, UnencodableReplyBecomesInternalError) {
  handshake();
  respond = [](const std::string&) { return JSONValue(JSONObject{{"value", std::nan("")}}); };
  EXPECT_EQ(connection.handleLine(callLine(R"({"name":"get_status"})")),
            std::string(MCPConnection::internalErrorLine) + "\n");
  // The connection goes on answering.
  EXPECT_EQ(connection.handleLine(R"({"jsonrpc":"2.0","id":5,"method":"ping"})"),
            std::string(R"({"id":5,"jsonrpc":"2.0","result":{}})") + "\n");
}

}  // namespace
}  // namespace tessaloom::agent
