// tessaloom-mcp's end of the agent socket: sends one tool call at a time to the running
// application as a request line and returns its reply. One connection is kept and reused
// while it stays clean; a new one is opened only after vetting the socket directory and the
// peer's user identity.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "agent-protocol/JSONValue.h"
#include "agent-protocol/LineFraming.h"

namespace tessaloom::agent {

class AgentIPCClient {
 public:
  // A client of the socket directory + "/app.sock"; connects on the first request.
  explicit AgentIPCClient(std::string directory);
  ~AgentIPCClient();  // closes the kept connection
  AgentIPCClient(const AgentIPCClient&) = delete;
  AgentIPCClient& operator=(const AgentIPCClient&) = delete;

  // The process's client of AgentEndpoint::directory(), made once on first use.
  static AgentIPCClient& shared();
  // request on the shared client.
  static JSONValue sharedRequest(const std::string& tool, const JSONValue& arguments, const std::string& clientName);

  // Sends {"tool", "arguments", "clientName"} (the name cut to its first 128 characters)
  // and returns the reply line's value, whatever its shape. Blocks until the reply arrives;
  // there is no reply deadline. One request is in flight per client.
  // Throws AgentIPCException: unavailable, invalidEndpoint, localAccessDenied or
  // connectionFailed while connecting (a peer of another user is invalidEndpoint);
  // requestTooLarge for a request over 34 MiB (nothing is sent); disconnected when the
  // connection ends or fails; invalidMessage for a reply over 8 MiB. A reply that does not
  // parse throws JSONDecodeError. After any failure the kept connection is closed, and the
  // next request connects afresh; nothing is retried.
  JSONValue request(const std::string& tool, const JSONValue& arguments, const std::string& clientName);

  const std::string& directory() const { return directory_; }

 private:
  void dropStream();
  void connect();

  std::mutex lock_;
  std::optional<AgentLineStream> stream_;
  std::string directory_;
};

}  // namespace tessaloom::agent
