#include "TessaloomMCP/StdioLoop.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace tessaloom::mcp {

namespace {
// Room for the first bytes of a line.
constexpr size_t kInitialPendingBytes = 8192;
// From this many pending bytes on, a line counts as long: it gets room for the longest line
// at once, and that room is released once the line is answered.
constexpr size_t kLongLineBytes = size_t{1} << 20;
}  // namespace

StdioLineSplitter::StdioLineSplitter(agent::MCPConnection& connection, Write write, size_t maxLineBytes)
    : connection_(connection), write_(std::move(write)), maxLineBytes_(maxLineBytes) {
  pending_.reserve(kInitialPendingBytes);
}

bool StdioLineSplitter::answer(std::string_view line) {
  const std::optional<std::string> reply = connection_.handleLine(line);
  return !reply || write_(*reply);
}

bool StdioLineSplitter::feed(std::string_view chunk) {
  while (!chunk.empty()) {
    const char* newline = static_cast<const char*>(std::memchr(chunk.data(), '\n', chunk.size()));
    const size_t segmentLength = newline ? static_cast<size_t>(newline - chunk.data()) : chunk.size();
    const std::string_view segment = chunk.substr(0, segmentLength);
    chunk.remove_prefix(newline ? segmentLength + 1 : segmentLength);

    // A line grows past the limit at its first byte beyond it; from then on its bytes are
    // dropped up to the line feed.
    if (!dropping_ && pending_.size() + segment.size() > maxLineBytes_) {
      pending_.clear();
      pending_.shrink_to_fit();
      dropping_ = true;
    }
    if (!dropping_) reserveForLongLine(segment.size());
    if (!newline) {
      if (!dropping_) pending_.append(segment);
      continue;
    }
    bool written;
    if (dropping_) {
      written = write_(agent::MCPConnection::sizeLimitReply());
    } else if (pending_.empty()) {
      written = answer(segment);
    } else {
      pending_.append(segment);
      written = answer(pending_);
    }
    releasePending();
    dropping_ = false;
    if (!written) return false;
  }
  return true;
}

void StdioLineSplitter::reserveForLongLine(size_t incoming) {
  // The caller drops a line before it grows past maxLineBytes_, so this room is enough.
  // Reserving it at once spares a long line's bytes from being copied again at every
  // doubling; room never touched costs no memory.
  if (pending_.size() >= kLongLineBytes && pending_.size() + incoming > pending_.capacity()) {
    pending_.reserve(std::max(pending_.size() + incoming, maxLineBytes_));
  }
}

void StdioLineSplitter::releasePending() {
  if (pending_.capacity() > kLongLineBytes) {
    std::string().swap(pending_);
    pending_.reserve(kInitialPendingBytes);
  } else {
    pending_.clear();
  }
}

bool StdioLineSplitter::finish() {
  bool written = true;
  if (dropping_) {
    written = write_(agent::MCPConnection::sizeLimitReply());
  } else if (!pending_.empty()) {
    written = write_(agent::MCPConnection::missingNewlineReply());
  }
  releasePending();
  dropping_ = false;
  return written;
}

bool writeAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

StdioLoopEnd serveLines(agent::MCPConnection& connection, int inputFd, int outputFd) {
  StdioLineSplitter splitter(connection, [outputFd](std::string_view bytes) { return writeAll(outputFd, bytes); });
  std::vector<char> buffer(kReadChunkBytes);
  for (;;) {
    const ssize_t count = ::read(inputFd, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return StdioLoopEnd::transportFailure;
    }
    if (count == 0) return splitter.finish() ? StdioLoopEnd::endOfInput : StdioLoopEnd::transportFailure;
    if (!splitter.feed(std::string_view(buffer.data(), static_cast<size_t>(count))))
      return StdioLoopEnd::transportFailure;
  }
}

StdioLoopEnd runStdioLoop(std::string_view clientName, std::string serverVersion,
                          agent::MCPConnection::ToolHandler handler, int inputFd, int outputFd) {
  agent::MCPConnection connection(clientName, std::move(serverVersion), std::move(handler));
  return serveLines(connection, inputFd, outputFd);
}

}  // namespace tessaloom::mcp
