// One JSON value per line over a connected stream socket: reading lines with a byte limit
// and an optional deadline, writing one encoded value and its line feed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "agent-protocol/JSONValue.h"

namespace tessaloom::agent {

class AgentLineStream {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Wraps a connected socket; the stream never closes it. `now` is the monotonic clock the
  // read deadline is measured with (tests inject one).
  explicit AgentLineStream(int descriptor, Clock now = std::chrono::steady_clock::now);

  // One stream per connection: a copy would hand out the same pending bytes twice.
  AgentLineStream(const AgentLineStream&) = delete;
  AgentLineStream& operator=(const AgentLineStream&) = delete;
  AgentLineStream(AgentLineStream&&) = default;
  AgentLineStream& operator=(AgentLineStream&&) = default;

  int descriptor() const { return descriptor_; }

  // The bytes of the next line without its line feed (a carriage return before it stays).
  // Bytes after the line feed are kept for the next call. With a timeout, the whole line
  // must arrive before now + timeout, fixed at the start of the call.
  // Throws AgentIPCException: invalidMessage for a line (or an unfinished line) longer than
  // maxBytes; disconnected for end of stream (a partial line is lost), a read or wait
  // failure, or a passed deadline.
  std::string readLine(int64_t maxBytes, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // Writes the value's compact agent-socket encoding and a line feed. Throws
  // JSONEncodeError unchanged for a non-finite number, AgentIPCException requestTooLarge
  // (writing nothing) when the encoding is longer than maxBytes, disconnected when a write
  // fails or accepts nothing. Sends with MSG_NOSIGNAL, so a gone peer gives an error
  // instead of SIGPIPE.
  void writeLine(const JSONValue& value, int64_t maxBytes);

  // Bytes received and not yet returned as a line.
  const std::string& pending() const { return pending_; }

 private:
  int descriptor_;
  Clock now_;
  std::string pending_;
};

}  // namespace tessaloom::agent
