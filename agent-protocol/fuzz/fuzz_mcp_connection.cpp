// Feeds lines to one MCP connection whose tool handler answers with canned values.
//
// Input: the first line is the handler's reply (JSON text; a bare integer 0 to 6 makes the
// handler fail with that transport error, 7 with another error, anything unparsable gives a
// small get_icons payload); every further line goes to handleLine in turn. Unless the input
// starts with '!', the handshake runs first so tools/call is reachable.
//
// Every reply must be exactly one line of JSON: an object with "jsonrpc" "2.0" and an "id".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "agent-protocol/AgentIPCError.h"
#include "agent-protocol/MCPConnection.h"

using namespace tessaloom::agent;

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }
}

void checkReply(const std::optional<std::string>& reply) {
  if (!reply) return;
  check(!reply->empty() && reply->back() == '\n', "reply does not end with a line feed");
  const std::string_view body = std::string_view(*reply).substr(0, reply->size() - 1);
  check(body.find('\n') == std::string_view::npos, "reply holds a line feed");
  JSONValue value;
  try {
    // Replies wrap the handler's value a few levels deeper than the request bound.
    value = JSONValue::parse(body, 256);
  } catch (const JSONDecodeError& error) {
    std::fprintf(stderr, "reply is not JSON: %s\n", error.what());
    std::abort();
  }
  const JSONObject* object = value.objectValue();
  check(object != nullptr, "reply is not an object");
  const std::string* version = value.member("jsonrpc").stringValue();
  check(version != nullptr && *version == "2.0", "reply has no jsonrpc 2.0");
  check(object->find("id") != object->end(), "reply has no id");
  check((object->find("result") != object->end()) != (object->find("error") != object->end()),
        "reply needs exactly one of result and error");
}

const char* const kCannedIcons =
    R"({"icons":[{"appID":"A","status":"available","mimeType":"image/png","base64":"iVBORw0KGgo="},)"
    R"({"appID":"B","status":"available","mimeType":"image/png","base64":"AA A"},7],"sessionID":"S","revision":1})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool handshake = !input.starts_with('!');
  if (!handshake) input.remove_prefix(1);

  size_t end = input.find('\n');
  const std::string_view replyText = input.substr(0, end);
  input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);

  JSONValue canned;
  try {
    canned = JSONValue::parse(replyText);
  } catch (const JSONDecodeError&) {
    canned = JSONValue::parse(kCannedIcons);
  }
  const std::optional<int64_t> failure = canned.intValue();

  MCPConnection connection("fuzz", "0", [&](const std::string&, const JSONValue&, const std::string&) {
    if (failure && *failure >= 0 && *failure <= 6) throw AgentIPCException(static_cast<AgentIPCError>(*failure));
    if (failure && *failure == 7) throw std::runtime_error("canned failure");
    return canned;
  });
  if (handshake) {
    checkReply(connection.handleLine(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
        R"("capabilities":{},"clientInfo":{"name":"fuzz","version":"0"}}})"));
    check(!connection.handleLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), "notification answered");
  }

  while (!input.empty()) {
    end = input.find('\n');
    checkReply(connection.handleLine(input.substr(0, end)));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  return 0;
}
