#include "agent-protocol/LineFraming.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "agent-protocol/AgentIPCError.h"

namespace tessaloom::agent {

namespace {
constexpr size_t kReadChunkBytes = 8192;
// From this many pending bytes on, a line counts as long (see readLine).
constexpr size_t kLongLineBytes = size_t{1} << 20;

[[noreturn]] void fail(AgentIPCError error) { throw AgentIPCException(error); }
}  // namespace

AgentLineStream::AgentLineStream(int descriptor, Clock now) : descriptor_(descriptor), now_(std::move(now)) {}

std::string AgentLineStream::readLine(int64_t maxBytes, std::optional<std::chrono::milliseconds> timeout) {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (timeout) deadline = now_() + *timeout;

  size_t searched = 0;  // bytes of pending_ already searched for a line feed in this call
  for (;;) {
    if (searched < pending_.size()) {
      const void* found = std::memchr(pending_.data() + searched, '\n', pending_.size() - searched);
      if (found != nullptr) {
        const size_t length = static_cast<size_t>(static_cast<const char*>(found) - pending_.data());
        if (static_cast<int64_t>(length) > maxBytes) fail(AgentIPCError::invalidMessage);
        // The line keeps the buffer and the bytes after it are copied out, unless they are
        // the longer part.
        std::string line;
        const size_t restLength = pending_.size() - length - 1;
        if (restLength <= length) {
          std::string rest(pending_, length + 1, restLength);
          line = std::move(pending_);
          line.resize(length);
          pending_ = std::move(rest);
        } else {
          line.assign(pending_, 0, length);
          pending_.erase(0, length + 1);
        }
        return line;
      }
      searched = pending_.size();
    }
    if (static_cast<int64_t>(pending_.size()) > maxBytes) fail(AgentIPCError::invalidMessage);

    if (deadline) {
      const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now_());
      const int64_t milliseconds = std::max<int64_t>(0, remaining.count());
      pollfd descriptor{descriptor_, POLLIN, 0};
      const int ready = ::poll(&descriptor, 1, static_cast<int>(std::min<int64_t>(milliseconds, INT32_MAX)));
      if (ready < 0) {
        if (errno == EINTR) continue;
        fail(AgentIPCError::disconnected);
      }
      if (ready == 0) fail(AgentIPCError::disconnected);  // the deadline passed
    }

    const size_t oldSize = pending_.size();
    if (oldSize >= kLongLineBytes && oldSize + kReadChunkBytes > pending_.capacity()) {
      // A long line: room for the longest one allowed, at once, so that its bytes are not
      // copied again at every doubling; room never touched costs no memory.
      pending_.reserve(static_cast<size_t>(maxBytes) + kReadChunkBytes);
    }
    pending_.resize(oldSize + kReadChunkBytes);
    const ssize_t received = ::read(descriptor_, pending_.data() + oldSize, kReadChunkBytes);
    pending_.resize(oldSize + static_cast<size_t>(std::max<ssize_t>(received, 0)));
    if (received < 0) {
      if (errno == EINTR) continue;
      fail(AgentIPCError::disconnected);
    }
    if (received == 0) {
      pending_.clear();  // the partial line is abandoned
      fail(AgentIPCError::disconnected);
    }
  }
}

void AgentLineStream::writeLine(const JSONValue& value, int64_t maxBytes) {
  std::string text = value.encode(JSONWriteOptions::agentSocket());
  if (static_cast<int64_t>(text.size()) > maxBytes) fail(AgentIPCError::requestTooLarge);
  text.push_back('\n');

  size_t written = 0;
  while (written < text.size()) {
    const ssize_t sent = ::send(descriptor_, text.data() + written, text.size() - written, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) fail(AgentIPCError::disconnected);
    written += static_cast<size_t>(sent);
  }
}

}  // namespace tessaloom::agent
