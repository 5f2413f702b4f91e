// The texts the AI integration page offers for connecting an outside AI client (Codex or
// Claude) to the running application: a prompt for the client's own chat, a Terminal command
// and a configuration entry, each of which starts the bundled MCP helper. They are built
// from the helper's path as it is now, so they always name the folder the application runs
// from.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tessaloom::agent {

// The MCP helper inside the application folder: <folder>/Contents/MacOS/tessaloom-mcp.
std::string agentHelperPath(const std::filesystem::path& bundlePath);
// The same for the folder of the running program.
std::string agentHelperPath();
// Whether a file exists at `path` and the current user may execute it.
bool isExecutableByCurrentUser(const std::string& path);

// The path as one shell word: unchanged when it is made only of letters, digits and
// _ / . : @ % + = , -; otherwise enclosed in apostrophes, each apostrophe inside written
// as '\''.
std::string shellQuoted(std::string_view path);
// The path as a JSON string literal, the solidus left as it is.
std::string jsonStringLiteral(std::string_view path);

// "codex mcp add tessaloom -- " and the helper's shell word.
std::string codexTerminalCommand(std::string_view helperPath);
// "Claude Code": the claude command that adds the helper for the user; "Codex": the
// [mcp_servers.tessaloom] entry of ~/.codex/config.toml, each line ending in a line feed;
// any other kind: the "mcpServers" entry of Claude's configuration file, without a final
// line feed. Only these two entries pass the helper a client name.
std::string setupSnippet(std::string_view kind, std::string_view helperPath);
// What to paste into the client's own chat so that the client sets itself up: "Codex" gives
// the Codex wording, any other client the Claude Code wording.
std::string assistantPrompt(std::string_view client, std::string_view helperPath);

}  // namespace tessaloom::agent
