/*
 * Carries tool calls over a local stream socket, one line out and one line back. request holds
 * lock_ for its whole exchange, so threads sharing a client wait for one another and cannot mix up
 * their replies. It tests the kept stream, lets connect replace a dropped one, and drops the
 * stream on any exception, so a later call does not inherit a half-finished exchange.
 */
#include "agent-protocol/AgentIPCClient.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "agent-protocol/AgentClientName.h"
#include "agent-protocol/AgentEndpoint.h"
#include "agent-protocol/AgentIPCError.h"

namespace tessaloom::agent {

AgentIPCClient::AgentIPCClient(std::string directory) : directory_(std::move(directory)) {}

AgentIPCClient::~AgentIPCClient() { dropStream(); }

AgentIPCClient& AgentIPCClient::shared() {
  static AgentIPCClient client(AgentEndpoint::directory());
  return client;
}

JSONValue AgentIPCClient::sharedRequest(const std::string& tool, const JSONValue& arguments,
                                        const std::string& clientName) {
  return shared().request(tool, arguments, clientName);
}

void AgentIPCClient::dropStream() {
  // The descriptor is closed before reset discards the stream that holds its number.
  if (stream_) ::close(stream_->descriptor());
  stream_.reset();
}

void AgentIPCClient::connect() {
  AgentEndpoint::ensurePrivateDirectory(directory_, false);
  const AgentEndpoint::SocketAddress address = AgentEndpoint::socketAddress(directory_ + "/app.sock");

  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) throw AgentIPCException(agentIPCErrorForErrno(errno, AgentSystemCallSite::clientSocket));
  if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
    // close may change errno, so the cause is saved first.
    const int error = errno;
    ::close(descriptor);
    throw AgentIPCException(agentIPCErrorForErrno(error, AgentSystemCallSite::clientConnect));
  }

  ucred peer{};
  socklen_t peerLength = sizeof(peer);
  // The kernel reports the peer's credentials; the descriptor reaches stream_ only when they
  // belong to this user.
  if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0 || peerLength != sizeof(peer) ||
      peer.uid != ::getuid()) {
    ::close(descriptor);
    throw AgentIPCException(AgentIPCError::invalidEndpoint);
  }
  stream_.emplace(descriptor);
}

JSONValue AgentIPCClient::request(const std::string& tool, const JSONValue& arguments, const std::string& clientName) {
  std::lock_guard guard(lock_);

  // Reuse the kept connection only when nothing is waiting on it and it has not ended.
  // Bytes the stream already holds past the last reply count as waiting too: they arrived
  // with that reply in one read, and taking them for the next reply would answer the wrong
  // request.
  if (stream_) {
    char byte;
    // Peeking consumes nothing and returns at once: -1 with EAGAIN means idle, 0 means the peer
    // closed, 1 means an unexpected byte. Only the first can keep the connection.
    const ssize_t peeked = ::recv(stream_->descriptor(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    const bool nothingWaiting = peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    if (!nothingWaiting || !stream_->pending().empty()) dropStream();
  }

  try {
    if (!stream_) connect();
    const JSONValue requestObject = JSONObject{
        {"tool", tool},
        {"arguments", arguments},
        {"clientName", std::string(characterPrefix(clientName, kMaxClientNameCharacters))},
    };
    stream_->writeLine(requestObject, AgentProtocolLimits::maxRequestBytes);
    const std::string line = stream_->readLine(AgentProtocolLimits::maxReplyBytes);
    return JSONValue::parse(line, AgentProtocolLimits::maxNestingDepth);
  } catch (...) {
    // A reply still on its way would otherwise be read as the answer to the next request.
    dropStream();
    throw;
  }
}

}  // namespace tessaloom::agent
