// Where the agent socket lives and how its directory is vetted. Both the application and
// tessaloom-mcp compute the path themselves from the real user ID.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <string>

namespace tessaloom::agent::AgentEndpoint {

// "/tmp/com.tessaloom.agent-<real uid>", the uid in decimal.
std::string directory();
std::string directory(uid_t userID);

// directory() + "/app.sock".
std::string socketPath();
std::string socketPath(uid_t userID);

// The longest socket path in bytes (the terminating zero must fit a 104-byte field).
inline constexpr size_t kMaxSocketPathBytes = 103;

// Vets the socket directory. With create, first makes it with mode 0700 (an existing one is
// no error). Then the path, not followed if it is a symbolic link, must be a directory owned
// by the real user ID with exactly 0700 as its permission bits; otherwise throws
// AgentIPCException invalidEndpoint. A failing status maps EPERM/EACCES to
// localAccessDenied, ENOENT/ECONNREFUSED to unavailable and others to connectionFailed.
void ensurePrivateDirectory(const std::string& path, bool create);

// A Unix-domain address for bind and connect; pass `length` (the whole structure) as the
// address length.
struct SocketAddress {
  sockaddr_un address{};
  socklen_t length = 0;
};

// Throws AgentIPCException invalidEndpoint for a path longer than kMaxSocketPathBytes or
// one holding a zero byte.
SocketAddress socketAddress(const std::string& path);

}  // namespace tessaloom::agent::AgentEndpoint
