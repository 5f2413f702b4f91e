/*
 * Derives the agent socket's path from a user ID, checks the directory that holds it and packs the
 * path into a Unix-domain address. The steps share no state, and socketAddress does not check the
 * directory, so callers must run ensurePrivateDirectory themselves.
 */
#include "agent-protocol/AgentEndpoint.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "agent-protocol/AgentIPCError.h"

namespace tessaloom::agent::AgentEndpoint {

std::string directory(uid_t userID) { return "/tmp/com.tessaloom.agent-" + std::to_string(userID); }

std::string directory() { return directory(::getuid()); }

std::string socketPath(uid_t userID) { return directory(userID) + "/app.sock"; }

std::string socketPath() { return socketPath(::getuid()); }

void ensurePrivateDirectory(const std::string& path, bool create) {
  // Any other mkdir failure surfaces through lstat: a missing parent, for example, gives ENOENT
  // there.
  if (create) ::mkdir(path.c_str(), 0700);  // an existing directory is no error; the checks below decide

  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    throw AgentIPCException(agentIPCErrorForErrno(errno, AgentSystemCallSite::directoryStatus));
  }
  // The 0777 mask ignores the file type and the set-ID and sticky bits, so 01700 passes while 0750
  // fails.
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 0777) != 0700) {
    throw AgentIPCException(AgentIPCError::invalidEndpoint);
  }
}

SocketAddress socketAddress(const std::string& path) {
  SocketAddress result;
  static_assert(sizeof(result.address.sun_path) > kMaxSocketPathBytes);
  // A zero byte inside the path would silently name a different, shorter path.
  if (path.size() > kMaxSocketPathBytes || path.find('\0') != std::string::npos)
    throw AgentIPCException(AgentIPCError::invalidEndpoint);
  result.address.sun_family = AF_UNIX;
  // Copies no terminator; the zero-initialised address supplies it, at index 103 for the longest
  // path.
  std::memcpy(result.address.sun_path, path.data(), path.size());
  result.length = sizeof(result.address);
  return result;
}

}  // namespace tessaloom::agent::AgentEndpoint
