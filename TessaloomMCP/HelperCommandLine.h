// What tessaloom-mcp learns before it reads any input: the client label from its command
// line and the version it reports, read from the application folder it ships in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom::mcp {

inline constexpr std::string_view kDefaultClientLabel = "MCP client";
inline constexpr std::string_view kUsageMessage = "tessaloom-mcp: expected optional --client-name <label>\n";
inline constexpr std::string_view kTransportFailureMessage = "tessaloom-mcp: stdio transport failed\n";

// The arguments after the program path: none gives "MCP client"; exactly "--client-name"
// and a label that is not blank give the label's first 128 characters, untrimmed. Anything
// else is a usage error (nothing).
std::optional<std::string> parseClientNameArgument(const std::vector<std::string_view>& arguments);

// The version in the Info.plist two folders above the executable once symbolic links are
// resolved (the application folder's Contents/Info.plist): "<short> (<build>)", or the
// short version alone without a build string; "dev" when the file cannot be read or has
// no short version string.
std::string serverVersionForExecutable(const std::filesystem::path& executable);

// serverVersionForExecutable of the running program (/proc/self/exe, else `argv0`).
std::string serverVersionFromAppBundle(const char* argv0);

}  // namespace tessaloom::mcp
