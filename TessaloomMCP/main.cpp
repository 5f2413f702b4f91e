// tessaloom-mcp: the MCP server an AI client starts on its own machine. It speaks MCP on
// standard input and output and forwards each tool call to the running application.
#include <signal.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TessaloomMCP/HelperCommandLine.h"
#include "TessaloomMCP/StdioLoop.h"
#include "TessaloomMCP/ToolForwarding.h"

namespace {

void writeError(std::string_view message) {
  while (!message.empty()) {
    const ssize_t written = ::write(2, message.data(), message.size());
    if (written <= 0) return;
    message.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tessaloom::mcp;
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  const std::optional<std::string> label = parseClientNameArgument(arguments);
  if (!label) {
    writeError(kUsageMessage);
    return 1;
  }
  // A closed standard output must end the loop as a failed write, not kill the process.
  ::signal(SIGPIPE, SIG_IGN);
  const std::string version = serverVersionFromAppBundle(argc > 0 ? argv[0] : nullptr);
  if (runStdioLoop(*label, version, forwardToolCall) == StdioLoopEnd::transportFailure)
    writeError(kTransportFailureMessage);
  return 0;
}
