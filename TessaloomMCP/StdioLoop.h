// tessaloom-mcp's standard-input loop: reads MCP messages in chunks, splits them at line
// feeds, hands each line to the connection and writes its reply. A line may hold up to
// 34 MiB before its line feed; a longer one is dropped and answered with the size-limit
// reply.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "agent-protocol/MCPConnection.h"

namespace tessaloom::mcp {

// The longest line handed to the connection, in bytes without its line feed.
inline constexpr size_t kMaxLineBytes = 35651584;
// Bytes asked for per read of standard input.
inline constexpr size_t kReadChunkBytes = 65536;

// Splits a byte stream into lines and answers each one. Replies go to `write`, which
// answers false when the output failed; the splitter then stops.
class StdioLineSplitter {
 public:
  using Write = std::function<bool(std::string_view bytes)>;

  StdioLineSplitter(agent::MCPConnection& connection, Write write, size_t maxLineBytes = kMaxLineBytes);

  // Handles one chunk of input. False when a write failed.
  bool feed(std::string_view chunk);
  // End of input: answers a dropped or unterminated last line. False when a write failed.
  bool finish();

  bool isDropping() const { return dropping_; }
  size_t pendingBytes() const { return pending_.size(); }

 private:
  bool answer(std::string_view line);
  // Makes room for `incoming` more bytes of a long pending line.
  void reserveForLongLine(size_t incoming);
  // Empties the pending line; the room of a long one goes back.
  void releasePending();

  agent::MCPConnection& connection_;
  Write write_;
  size_t maxLineBytes_;
  std::string pending_;
  bool dropping_ = false;
};

// Writes all of `bytes` to `descriptor`, retrying interrupted and partial writes. False
// when a write fails.
bool writeAll(int descriptor, std::string_view bytes);

enum class StdioLoopEnd { endOfInput, transportFailure };

// Reads `inputFd` until end of input (retrying interrupted reads) and writes every reply to
// `outputFd`. A failed read or write ends the loop as a transport failure.
StdioLoopEnd serveLines(agent::MCPConnection& connection, int inputFd, int outputFd);

// Creates the connection for `clientName`, `serverVersion` and `handler`, then serves
// standard input and output.
StdioLoopEnd runStdioLoop(std::string_view clientName, std::string serverVersion,
                          agent::MCPConnection::ToolHandler handler, int inputFd = 0, int outputFd = 1);

}  // namespace tessaloom::mcp
