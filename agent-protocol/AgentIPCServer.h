// The application's end of the agent socket: listens in the per-user directory, accepts
// connections from processes of the same user only, authorizes each connection once by the
// client name of its first request, and answers each request line with the handler's reply.
//
// Every connection is served by one blocking thread (at most 8 at once); the owner's
// asynchronous authorize and handler operations are bridged to that thread and awaited
// without a time-out. Stopping retires every connection of the run through a generation
// stamp. The accept loop and the connection threads keep the server alive while they run,
// so the server is always held by a std::shared_ptr (see create).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "agent-protocol/JSONValue.h"

namespace tessaloom::agent {

class AgentIPCServer : public std::enable_shared_from_this<AgentIPCServer> {
 public:
  // Decides whether a connection with this client name may be served. Call `reply` exactly
  // once, from any thread; dropping it uncalled counts as a refusal.
  using Authorize = std::function<void(std::string clientName, std::function<void(bool)> reply)>;
  // Answers one request. Call `reply` exactly once, from any thread; dropping it uncalled
  // ends the connection without a reply.
  using Handler = std::function<void(std::string tool, JSONValue arguments, std::function<void(JSONValue)> reply)>;

  // The server for `directory` (the socket is directory + "/app.sock"). Opens nothing. The
  // application passes AgentEndpoint::directory() and a first-request timeout of 10 s.
  static std::shared_ptr<AgentIPCServer> create(std::string directory, Authorize authorize, Handler handler,
                                                std::chrono::milliseconds firstRequestTimeout);

  ~AgentIPCServer();  // calls didDeinitialize; closes nothing, so stop first
  AgentIPCServer(const AgentIPCServer&) = delete;
  AgentIPCServer& operator=(const AgentIPCServer&) = delete;

  // Vets (and makes) the private directory, replaces a stale socket of this user, binds the
  // socket (mode 0600), listens and starts the accept loop. Does nothing while listening.
  // Throws AgentIPCException; a failed start leaves nothing bound and no socket file of its
  // own, and never disturbs a live server at the path (invalidEndpoint).
  void start();

  // Retires the current run: removes the socket file, closes the listener and shuts down
  // every open connection, whose threads then end on their own. Never fails.
  void stop();

  const std::string& directory() const { return directory_; }
  std::string socketPath() const { return directory_ + "/app.sock"; }

  // Observation points; do nothing by default. Set them before start: they are read from
  // the server's threads without a lock.
  std::function<void()> didScheduleServe;   // after each admitted connection has its thread
  std::function<void()> didExitAcceptLoop;  // when an accept loop ends
  std::function<void()> didDeinitialize;    // when the server object is destroyed
  std::function<void()> didEndConnection;   // after a served connection was closed

 private:
  AgentIPCServer(std::string directory, Authorize authorize, Handler handler,
                 std::chrono::milliseconds firstRequestTimeout);

  void acceptLoop(int descriptor, int listener, uint64_t generation);
  void serveConnection(int descriptor, uint64_t generation);
  void serveRequests(int descriptor, uint64_t generation);
  bool isCurrent(uint64_t generation);
  void endConnection(int descriptor);

  std::mutex lock_;
  int listener_ = -1;
  // Stamp of the current run, changed by every successful start and every stop. A counter
  // rather than a random value: it can neither fail nor repeat.
  uint64_t generation_ = 0;
  std::set<int> connections_;
  Authorize authorize_;
  Handler handler_;
  std::string directory_;
  std::chrono::milliseconds firstRequestTimeout_;
};

}  // namespace tessaloom::agent
