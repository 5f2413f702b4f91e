/*
 * Builds the prompts, commands and configuration entries that connect an outside AI client to the
 * bundled helper. All of them start from the helper's path, which is escaped for its destination:
 * shellQuoted for a command line, jsonStringLiteral for a configuration value. setupSnippet and
 * codexTerminalCommand produce single pieces, and assistantPrompt combines a command with a
 * configuration fallback. No state is kept between calls.
 */
#include "TessaloomApp/agent/AgentSetupTexts.h"

#include <unistd.h>

#include <algorithm>

#include "TessaloomApp/agent/AgentSetupLocation.h"
#include "agent-protocol/JSONValue.h"

namespace tessaloom::agent {

namespace {

// Explicit ASCII ranges keep the answer independent of the locale; bytes of non-ASCII letters fail
// the test and cause quoting.
bool isPlainShellWordCharacter(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("_/.:@%+=,-").find(c) != std::string_view::npos;
}

// The views are copied into the result before the caller's full expression ends, so temporaries
// such as a shellQuoted result may be passed directly.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

}  // namespace

std::string agentHelperPath(const std::filesystem::path& bundlePath) {
  return (bundlePath / "Contents/MacOS/tessaloom-mcp").string();
}

std::string agentHelperPath() { return agentHelperPath(ApplicationBundle::running().path); }

bool isExecutableByCurrentUser(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

std::string shellQuoted(std::string_view path) {
  // all_of is true for an empty range, so emptiness is tested separately; an empty path becomes ''
  // and still counts as one shell word.
  if (!path.empty() && std::ranges::all_of(path, isPlainShellWordCharacter)) return std::string(path);
  std::string quoted = "'";
  for (char c : path) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped apostrophe and opens them again: it's becomes
      // 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string jsonStringLiteral(std::string_view path) {
  // The literal also goes into the Codex TOML entry, where an escaped solidus would not be valid,
  // so escapeSolidus must stay false.
  return JSONValue(path).encode(JSONWriteOptions{.sortKeys = false, .escapeSolidus = false});
}

std::string codexTerminalCommand(std::string_view helperPath) {
  return "codex mcp add tessaloom -- " + shellQuoted(helperPath);
}

// The Claude Code result is a shell command and returns early; the other two are configuration
// text and share the JSON literal.
std::string setupSnippet(std::string_view kind, std::string_view helperPath) {
  if (kind == "Claude Code") return "claude mcp add --scope user tessaloom -- " + shellQuoted(helperPath);
  const std::string command = jsonStringLiteral(helperPath);
  if (kind == "Codex") {
    return joined(
        {"[mcp_servers.tessaloom]\n", "command = ", command, "\n", "args = [\"--client-name\", \"Codex\"]\n"});
  }
  return joined({"{\n", "  \"mcpServers\": {\n", "    \"tessaloom\": {\n", "      \"command\": ", command, ",\n",
                 "      \"args\": [\"--client-name\", \"Claude\"]\n", "    }\n", "  }\n", "}"});
}

std::string assistantPrompt(std::string_view client, std::string_view helperPath) {
  const bool codex = client == "Codex";
  const std::string command = codex ? codexTerminalCommand(helperPath) : setupSnippet("Claude Code", helperPath);
  // The path appears in both forms: as a shell word for the command, and as a literal for the
  // fallback where the client edits its configuration file.
  return joined({"Add an MCP server named tessaloom (stdio), command ", shellQuoted(helperPath), ". Use `", command,
                 codex ? "` if the codex CLI exists; otherwise add it to ~/.codex/config.toml as "
                         "[mcp_servers.tessaloom] with command = "
                       : "` if the claude CLI exists; otherwise add it under \"mcpServers\" in ~/.claude.json with "
                         "\"command\": ",
                 jsonStringLiteral(helperPath),
                 codex ? " (back the file up first). Change nothing else, then tell me to start a new Codex session."
                       : " (back the file up first). Change nothing else, then tell me to start a new chat."});
}

}  // namespace tessaloom::agent
