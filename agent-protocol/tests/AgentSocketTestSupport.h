// Raw socket peers for the agent socket tests: a connection that reads lines with a safety
// bound and tells a closed stream apart from silence, a plain listener, and a forked child
// that runs with another user ID.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "agent-protocol/AgentIPCServer.h"
#include "agent-protocol/JSONValue.h"
#include "platform/files/UniqueFd.h"
#include "test-support/TempDir.h"

namespace tessaloom::agent::testing {

// Table cases show as their names, so test names stay readable and stable. Bring it into
// a test's own namespace with a using-declaration.
template <class Case>
requires requires(const Case& testCase) { std::string_view(testCase.name); }
void PrintTo(const Case& testCase, std::ostream* out) { *out << testCase.name; }

// `piece` written `count` times.
inline std::string repeated(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// Long enough for anything the server does in a test, even a 9 MiB reply built under the
// sanitizers on a loaded machine; only reached when a test fails.
inline constexpr int kSafetyMilliseconds = 30000;

// The user ID the forked child takes on.
inline constexpr uid_t kOtherUserID = 65534;

inline sockaddr_un unixAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof(address.sun_path) - 1));
  return address;
}

// A socket bound (and, when listening, listening) at a path.
inline files::UniqueFd bindSocket(const std::string& path, bool listening) {
  files::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = unixAddress(path);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return {};
  if (listening && ::listen(socket.get(), 16) != 0) return {};
  return socket;
}

// Leaves a socket file behind that nobody listens on, as a crashed server does.
inline void makeStaleSocket(const std::string& path) { bindSocket(path, true); }

// Connects to the path; an invalid descriptor when the connect fails.
inline files::UniqueFd connectTo(const std::string& path) {
  files::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = unixAddress(path);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return {};
  return socket;
}

inline bool sendAll(int descriptor, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(descriptor, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// One line from a peer, or what happened instead.
struct PeerRead {
  enum class Status { line, closed, silent };
  Status status;
  std::string line;
};

// One end of a connection, read line by line.
class Peer {
 public:
  Peer() = default;
  explicit Peer(files::UniqueFd socket) : socket_(std::move(socket)) {}
  static Peer connect(const std::string& path) { return Peer(connectTo(path)); }

  bool connected() const { return socket_.valid(); }
  int descriptor() const { return socket_.get(); }
  bool send(const std::string& bytes) { return sendAll(socket_.get(), bytes); }

  // The next line, or closed (end of stream or a reset), or silent when nothing arrives
  // within the safety bound.
  PeerRead readLine(int milliseconds = kSafetyMilliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      if (const size_t end = pending_.find('\n'); end != std::string::npos) {
        PeerRead read{PeerRead::Status::line, pending_.substr(0, end)};
        pending_.erase(0, end + 1);
        return read;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd waiting{socket_.get(), POLLIN, 0};
      const int ready = ::poll(&waiting, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return {PeerRead::Status::silent, {}};
      char chunk[65536];
      const ssize_t n = ::read(socket_.get(), chunk, sizeof(chunk));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return {PeerRead::Status::closed, {}};
      pending_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  files::UniqueFd socket_;
  std::string pending_;
};

// Waits (up to the safety bound) until condition holds; returns whether it did.
template <class Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSafetyMilliseconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Exit status of a child that could not take on the other user ID.
inline constexpr int kChildCannotSwitchUser = 99;

// Forks a child that runs `body` (system calls only: the parent has other threads) and
// exits with its result. Returns the child's pid.
template <class Body>
pid_t forkChild(Body body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  return child;
}

// Forks a child whose real and effective user ID is kOtherUserID while its file-system user
// ID stays 0, so it can still reach the private directory (owned by root, mode 0700) that
// the test made: the kernel's peer credentials then show the other user, and nothing else
// stands in the way. Only for a test running as root. The child runs `body` (system calls
// only: the parent has other threads) and exits with its result. Returns the child's pid.
template <class Body>
pid_t forkAsOtherUser(Body body) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  if (::syscall(SYS_setresuid, kOtherUserID, kOtherUserID, 0) != 0) ::_exit(kChildCannotSwitchUser);
  ::syscall(SYS_setfsuid, 0);
  if (::geteuid() != kOtherUserID) ::_exit(kChildCannotSwitchUser);
  ::_exit(body());
}

// The child's exit status, or -1 when it did not exit normally.
inline int waitForExit(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string requestLine(const std::string& tool, const std::string& clientName = "Test client",
                               const JSONValue& arguments = JSONObject{}) {
  return JSONValue(JSONObject{{"tool", tool}, {"arguments", arguments}, {"clientName", clientName}})
             .encode(JSONWriteOptions::agentSocket()) +
         "\n";
}

inline JSONValue echoOf(const std::string& tool, const JSONValue& arguments = JSONObject{}) {
  return JSONObject{{"tool", tool}, {"arguments", arguments}};
}

// A server in a private temporary directory whose authorize and handler operations the test
// controls. By default every client is authorized and the handler echoes
// {"tool", "arguments"}. The destructor stops the server and waits until its threads are done.
class ServerHarness {
 public:
  explicit ServerHarness(std::chrono::milliseconds firstRequestTimeout = std::chrono::seconds(10))
      : directory((temp / "agent").string()), socketPath(directory + "/app.sock") {
    server = AgentIPCServer::create(
        directory,
        [this](std::string clientName, std::function<void(bool)> reply) {
          {
            std::lock_guard guard(mutex);
            authorizedNames.push_back(clientName);
          }
          authorize(clientName, std::move(reply));
        },
        [this](std::string tool, JSONValue arguments, std::function<void(JSONValue)> reply) {
          {
            std::lock_guard guard(mutex);
            handledTools.push_back(tool);
          }
          handle(tool, arguments, std::move(reply));
        },
        firstRequestTimeout);
    server->didScheduleServe = [this] { ++scheduled; };
    server->didEndConnection = [this] {
      {
        std::lock_guard guard(mutex);
        ++ended;
      }
      endedChanged.notify_all();
    };
    server->didDeinitialize = [this] { gone.set_value(); };
  }

  ~ServerHarness() {
    server->stop();
    std::future<void> done = gone.get_future();
    server.reset();
    if (done.wait_for(std::chrono::milliseconds(kSafetyMilliseconds)) != std::future_status::ready) {
      ADD_FAILURE() << "the server's threads are still running";
      done.wait();
    }
  }

  std::vector<std::string> names() {
    std::lock_guard guard(mutex);
    return authorizedNames;
  }
  std::vector<std::string> tools() {
    std::lock_guard guard(mutex);
    return handledTools;
  }

  tessaloom::testing::TempDir temp;
  std::string directory;
  std::string socketPath;
  std::shared_ptr<AgentIPCServer> server;

  std::function<void(const std::string&, std::function<void(bool)>)> authorize =
      [](const std::string&, std::function<void(bool)> reply) { reply(true); };
  std::function<void(const std::string&, const JSONValue&, std::function<void(JSONValue)>)> handle =
      [](const std::string& tool, const JSONValue& arguments, std::function<void(JSONValue)> reply) {
        reply(JSONObject{{"tool", tool}, {"arguments", arguments}});
      };

  std::atomic<int> scheduled{0};

  // Waits (within the safety bound) until `count` served connections have been closed.
  bool waitForEndedConnections(int count) {
    std::unique_lock guard(mutex);
    return endedChanged.wait_for(guard, std::chrono::milliseconds(kSafetyMilliseconds), [&] { return ended >= count; });
  }
  int ended = 0;
  std::condition_variable endedChanged;

 private:
  std::mutex mutex;
  std::vector<std::string> authorizedNames;
  std::vector<std::string> handledTools;
  std::promise<void> gone;
};

}  // namespace tessaloom::agent::testing
