// Feeds arbitrary bytes to the agent protocol's JSON parser. The fast nesting scan must give
// the same answer as the plain byte-at-a-time automaton it stands for; anything the parser
// accepts must write back with both writers and read again to an equal value, and the
// sorted writer must reproduce its own text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agent-protocol/JSONValue.h"

using namespace tessaloom::agent;

namespace {

bool referenceNestingWithinBound(std::string_view bytes, int64_t maxDepth) {
  int64_t depth = 0;
  bool inString = false;
  bool escapePending = false;
  for (char c : bytes) {
    if (inString) {
      if (!escapePending && c == '"') inString = false;
      escapePending = !escapePending && c == '\\';
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

JSONValue reparse(const std::string& text) {
  try {
    return JSONValue::parse(text, AgentProtocolLimits::maxNestingDepth);
  } catch (const JSONDecodeError& error) {
    std::fprintf(stderr, "written text does not parse: %s\n", error.what());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  for (int64_t maxDepth : {0, 1, 3, 64}) {
    if (jsonNestingWithinBound(bytes, maxDepth) != referenceNestingWithinBound(bytes, maxDepth)) {
      fail("nesting scan disagrees with the reference automaton");
    }
  }

  JSONValue value;
  try {
    value = JSONValue::parse(bytes, AgentProtocolLimits::maxNestingDepth);
  } catch (const JSONDecodeError& error) {
    if (error.errorCase() == JSONDecodeError::Case::nestingTooDeep &&
        referenceNestingWithinBound(bytes, AgentProtocolLimits::maxNestingDepth)) {
      fail("nesting refusal for a text within the bound");
    }
    return 0;
  }

  // Exercise the accessors; none may fail.
  (void)value.intValue();
  (void)value.member("tool");

  std::string socketText;
  std::string mcpText;
  try {
    socketText = value.encode(JSONWriteOptions::agentSocket());
    mcpText = value.encode(JSONWriteOptions::mcp());
  } catch (const JSONEncodeError&) {
    fail("a parsed value could not be written");
  }
  if (!(reparse(socketText) == value)) fail("value changed through the socket writer");
  const JSONValue fromMcp = reparse(mcpText);
  if (!(fromMcp == value)) fail("value changed through the MCP writer");
  if (fromMcp.encode(JSONWriteOptions::mcp()) != mcpText) fail("sorted writer is not stable");
  return 0;
}
