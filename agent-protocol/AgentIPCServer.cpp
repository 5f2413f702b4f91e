#include "agent-protocol/AgentIPCServer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <optional>
#include <thread>
#include <utility>

#include "agent-protocol/AgentClientName.h"
#include "agent-protocol/AgentEndpoint.h"
#include "agent-protocol/AgentErrorCodes.h"
#include "agent-protocol/AgentIPCError.h"
#include "agent-protocol/LineFraming.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::agent {

namespace {

constexpr size_t kMaxConnections = 8;
constexpr int kListenBacklog = 4;

[[noreturn]] void failWithErrno(int errorNumber) {
  throw AgentIPCException(agentIPCErrorForErrno(errorNumber, AgentSystemCallSite::serverSetup));
}

// One awaited asynchronous operation: the connection thread blocks until the operation has
// answered, or until every copy of its reply callback is gone without an answer.
template <class T>
class BlockingResult {
 public:
  void finish(std::optional<T> value) {
    std::lock_guard guard(mutex_);
    if (done_) return;
    done_ = true;
    value_ = std::move(value);
    signal_.notify_all();
  }

  std::optional<T> wait() {
    std::unique_lock guard(mutex_);
    signal_.wait(guard, [this] { return done_; });
    return std::move(value_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable signal_;
  bool done_ = false;
  std::optional<T> value_;
};

// Shared by the copies of one reply callback; answers "nothing" when the last copy goes.
template <class T>
class ReplyGuard {
 public:
  explicit ReplyGuard(std::shared_ptr<BlockingResult<T>> result) : result_(std::move(result)) {}
  ~ReplyGuard() { result_->finish(std::nullopt); }
  ReplyGuard(const ReplyGuard&) = delete;
  ReplyGuard& operator=(const ReplyGuard&) = delete;
  void reply(T value) { result_->finish(std::move(value)); }

 private:
  std::shared_ptr<BlockingResult<T>> result_;
};

// Runs `begin` with a reply callback and blocks, without a time-out, until it is answered.
// The calling thread keeps no copy of the callback while it waits.
template <class T, class Begin>
std::optional<T> awaitReply(Begin&& begin) {
  auto result = std::make_shared<BlockingResult<T>>();
  {
    auto guard = std::make_shared<ReplyGuard<T>>(result);
    std::function<void(T)> reply = [guard = std::move(guard)](T value) { guard->reply(std::move(value)); };
    begin(std::move(reply));
  }
  return result->wait();
}

bool isAccessDenied(const JSONValue& reply) {
  const std::string* code = reply.member("error").member("code").stringValue();
  return code != nullptr && *code == AgentErrorCode::kAccessDenied;
}

JSONValue parseRequest(AgentLineStream& stream, std::optional<std::chrono::milliseconds> timeout) {
  return JSONValue::parse(stream.readLine(AgentProtocolLimits::maxRequestBytes, timeout),
                          AgentProtocolLimits::maxNestingDepth);
}

// The client name of a request that is a non-empty object, when it is a string of at most
// 128 characters.
const std::string* validClientName(const JSONValue& request) {
  const JSONObject* members = request.objectValue();
  if (members == nullptr || members->empty()) return nullptr;
  const std::string* name = request.member("clientName").stringValue();
  if (name == nullptr || !clientNameFits(*name)) return nullptr;
  return name;
}

}  // namespace

std::shared_ptr<AgentIPCServer> AgentIPCServer::create(std::string directory, Authorize authorize, Handler handler,
                                                       std::chrono::milliseconds firstRequestTimeout) {
  return std::shared_ptr<AgentIPCServer>(
      new AgentIPCServer(std::move(directory), std::move(authorize), std::move(handler), firstRequestTimeout));
}

AgentIPCServer::AgentIPCServer(std::string directory, Authorize authorize, Handler handler,
                               std::chrono::milliseconds firstRequestTimeout)
    : authorize_(std::move(authorize)),
      handler_(std::move(handler)),
      directory_(std::move(directory)),
      firstRequestTimeout_(firstRequestTimeout) {}

AgentIPCServer::~AgentIPCServer() {
  if (didDeinitialize) didDeinitialize();
}

void AgentIPCServer::start() {
  std::lock_guard guard(lock_);
  if (listener_ >= 0) return;

  AgentEndpoint::ensurePrivateDirectory(directory_, true);
  const std::string path = socketPath();
  const AgentEndpoint::SocketAddress address = AgentEndpoint::socketAddress(path);
  const auto* socketAddress = reinterpret_cast<const sockaddr*>(&address.address);

  // Something at the path: only a socket of this user that nobody answers on is replaced.
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0) {
    // Non-blocking, so a live server with a full backlog cannot hold the start up.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) failWithErrno(errno);
    const int connected = ::connect(probe, socketAddress, address.length);
    const int probeError = connected == 0 ? 0 : errno;
    ::close(probe);
    if (connected == 0 || probeError == EAGAIN) throw AgentIPCException(AgentIPCError::invalidEndpoint);
    if (probeError == EPERM || probeError == EACCES) throw AgentIPCException(AgentIPCError::localAccessDenied);
    if (probeError != ECONNREFUSED) throw AgentIPCException(AgentIPCError::connectionFailed);
    if (::lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode) || status.st_uid != ::getuid() ||
        ::unlink(path.c_str()) != 0) {
      throw AgentIPCException(AgentIPCError::invalidEndpoint);
    }
  }

  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) failWithErrno(errno);
  if (::bind(descriptor, socketAddress, address.length) != 0) {
    const int error = errno;
    ::close(descriptor);
    failWithErrno(error);
  }
  auto abandon = [&](int error) {
    ::close(descriptor);
    ::unlink(path.c_str());
    failWithErrno(error);
  };
  if (::chmod(path.c_str(), 0600) != 0) abandon(errno);
  if (::listen(descriptor, kListenBacklog) != 0) abandon(errno);

  // The accept loop works on its own duplicate, closed when the loop ends: stop closes
  // `listener` at once, and a descriptor number reused by a later start must never be
  // accepted on by an old loop. Shutting the listener down ends the duplicate's accept too.
  const int loopDescriptor = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (loopDescriptor < 0) abandon(errno);

  const uint64_t generation = ++generation_;
  listener_ = descriptor;
  try {
    std::weak_ptr<AgentIPCServer> weakSelf = weak_from_this();
    std::thread([weakSelf, loopDescriptor, descriptor, generation] {
      if (auto self = weakSelf.lock()) {
        self->acceptLoop(loopDescriptor, descriptor, generation);
      } else {
        ::close(loopDescriptor);
      }
    }).detach();
  } catch (const std::system_error&) {
    ++generation_;
    listener_ = -1;
    ::close(loopDescriptor);
    abandon(EAGAIN);
  }
}

void AgentIPCServer::stop() {
  std::lock_guard guard(lock_);
  ++generation_;
  const int listener = std::exchange(listener_, -1);
  if (listener >= 0) {
    ::unlink(socketPath().c_str());
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
  }
  // Blocked reads end; each connection's thread removes and closes its own descriptor.
  for (int descriptor : connections_) ::shutdown(descriptor, SHUT_RDWR);
}

bool AgentIPCServer::isCurrent(uint64_t generation) {
  std::lock_guard guard(lock_);
  return generation_ == generation && listener_ >= 0;
}

void AgentIPCServer::acceptLoop(int descriptor, int listener, uint64_t generation) {
  for (;;) {
    {
      std::lock_guard guard(lock_);
      if (generation_ != generation || listener_ < 0) break;
    }
    const int connection = ::accept4(descriptor, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == ENFILE || errno == EMFILE) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      break;
    }

    ucred peer{};
    socklen_t peerLength = sizeof(peer);
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0 || peerLength != sizeof(peer) ||
        peer.uid != ::getuid()) {
      ::close(connection);
      continue;
    }

    {
      std::lock_guard guard(lock_);
      if (generation_ != generation || listener_ != listener || connections_.size() >= kMaxConnections) {
        ::close(connection);
        continue;
      }
      connections_.insert(connection);
    }
    try {
      std::thread([self = shared_from_this(), connection, generation] {
        self->serveConnection(connection, generation);
      }).detach();
    } catch (const std::system_error&) {
      endConnection(connection);
      continue;
    }
    if (didScheduleServe) didScheduleServe();
  }
  ::close(descriptor);
  if (didExitAcceptLoop) didExitAcceptLoop();
}

void AgentIPCServer::serveConnection(int descriptor, uint64_t generation) {
  try {
    serveRequests(descriptor, generation);
  } catch (...) {
    // Every failure on a connection ends it without a reply.
  }
  endConnection(descriptor);
}

void AgentIPCServer::endConnection(int descriptor) {
  {
    std::lock_guard guard(lock_);
    connections_.erase(descriptor);
  }
  ::close(descriptor);
  if (didEndConnection) didEndConnection();
}

void AgentIPCServer::serveRequests(int descriptor, uint64_t generation) {
  AgentLineStream stream(descriptor);

  JSONValue request = parseRequest(stream, firstRequestTimeout_);
  const std::string* firstName = validClientName(request);
  if (firstName == nullptr) return;
  const std::string clientName = *firstName;

  const std::optional<bool> authorized =
      awaitReply<bool>([&](std::function<void(bool)> reply) { authorize_(clientName, std::move(reply)); });
  if (authorized != true) {
    if (isCurrent(generation)) stream.writeLine(makeAccessDisabledError(), AgentProtocolLimits::maxReplyBytes);
    return;
  }
  if (!isCurrent(generation)) return;

  for (;;) {
    if (!isCurrent(generation)) return;

    const std::string* name = validClientName(request);
    const std::string* tool = request.member("tool").stringValue();
    const JSONValue& arguments = request.member("arguments");
    if (name == nullptr || tool == nullptr || arguments.objectValue() == nullptr ||
        !text::canonicallyEqual(*name, clientName)) {
      return;
    }

    {
      const std::optional<JSONValue> result = awaitReply<JSONValue>([&](std::function<void(JSONValue)> reply) {
        if (!isCurrent(generation)) {
          reply(makeConnectionRevokedError());
          return;
        }
        handler_(*tool, arguments, std::move(reply));
      });
      if (!result) return;

      if (isAccessDenied(*result)) {
        stream.writeLine(*result, AgentProtocolLimits::maxReplyBytes);
        return;
      }
      if (!isCurrent(generation)) return;
      try {
        stream.writeLine(*result, AgentProtocolLimits::maxReplyBytes);
      } catch (const AgentIPCException& error) {
        if (error.errorCase() != AgentIPCError::requestTooLarge) throw;
        stream.writeLine(makeResponseTooLargeError(*result, *tool), AgentProtocolLimits::maxReplyBytes);
      }
    }

    // Neither the answered request nor its reply is kept while the next line is read and
    // parsed: a connection holds one request's value at a time.
    request = JSONValue();
    request = parseRequest(stream, std::nullopt);
    if (!isCurrent(generation)) return;
  }
}

}  // namespace tessaloom::agent
