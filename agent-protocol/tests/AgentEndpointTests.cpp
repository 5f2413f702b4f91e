/*
 * Exercises the endpoint helpers that client and server rely on: naming the per-user directory and
 * socket, packing a path into a socket address, checking that the directory is private, and
 * turning errno values into agent errors. The refusal tests run the call through thrownErrorCase
 * and compare the result with an AgentIPCError, or with nullopt where the call must succeed. The
 * directory tests work on real files under a fresh TempDir, and two of them depend on whether the
 * process runs as root.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "agent-protocol/AgentEndpoint.h"
#include "agent-protocol/AgentIPCError.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

using namespace tessaloom::agent;
using tessaloom::testing::TempDir;

namespace {

using tessaloom::testing::thrownErrorCase;

// The umask can clear bits from the mode given to mkdir, so chmod sets the exact mode afterwards.
// A failed ASSERT leaves only this helper: the calling test records the failure and carries on.
void makeDirectory(const std::filesystem::path& path, mode_t mode) {
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << std::strerror(errno);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << std::strerror(errno);
}

}  // namespace

TEST(AgentEndpointPath, DirectoryAndSocketPathFollowTheUserID) {
  EXPECT_EQ(AgentEndpoint::directory(501), "/tmp/com.tessaloom.agent-501");
  EXPECT_EQ(AgentEndpoint::socketPath(501), "/tmp/com.tessaloom.agent-501/app.sock");
  EXPECT_EQ(AgentEndpoint::directory(0), "/tmp/com.tessaloom.agent-0");
  // Without an argument the path belongs to the real user ID, not the effective one.
  EXPECT_EQ(AgentEndpoint::socketPath(), AgentEndpoint::socketPath(::getuid()));
}

// The longest accepted path: 94 letters plus the 9 bytes of "/app.sock" make 103. The limit is
// tighter than Linux's 108-byte sun_path.
TEST(AgentEndpointAddress, PathOfAtMost103BytesFits) {
  const std::string directory(103 - std::strlen("/app.sock"), 'd');
  const std::string path = directory + "/app.sock";
  ASSERT_EQ(path.size(), 103u);

  const AgentEndpoint::SocketAddress address = AgentEndpoint::socketAddress(path);
  EXPECT_EQ(address.address.sun_family, AF_UNIX);
  EXPECT_EQ(std::string(address.address.sun_path, path.size()), path);
  // The rest of the field must be zero, which both terminates the path and keeps stray memory out
  // of the address.
  for (size_t i = path.size(); i < sizeof(address.address.sun_path); ++i) {
    EXPECT_EQ(address.address.sun_path[i], '\0') << "byte " << i;
  }
  // The length covers the whole structure, not just the part the path fills.
  EXPECT_EQ(address.length, sizeof(sockaddr_un));
}

// One byte past the limit is enough: 95 letters plus 9 make 104. The path with a zero inside is
// short enough, but a C reader would stop at "/tmp/a" and use another file. Its length, 17, is
// passed explicitly because the constructor would otherwise stop at that zero too.
TEST(AgentEndpointAddress, LongerPathOrEmbeddedZeroIsInvalidEndpoint) {
  const std::string tooLong = std::string(104 - std::strlen("/app.sock"), 'd') + "/app.sock";
  const std::string cases[] = {
      tooLong,
      std::string(500, 'x'),
      std::string("/tmp/a\0b/app.sock", 17),
  };
  for (const std::string& path : cases) {
    EXPECT_EQ(thrownErrorCase<AgentIPCException>([&] { AgentEndpoint::socketAddress(path); }),
              AgentIPCError::invalidEndpoint)
        << path.size() << " bytes";
  }
}

TEST(AgentEndpointDirectory, PrivateDirectoryIsAcceptedAndCreatedWithMode0700) {
  TempDir temp;
  const auto created = temp / "agent";
  EXPECT_EQ(thrownErrorCase<AgentIPCException>([&] { AgentEndpoint::ensurePrivateDirectory(created, true); }),
            std::nullopt);
  struct stat status {};
  ASSERT_EQ(::lstat(created.c_str(), &status), 0);
  // The mask 07777 also covers the set-ID and sticky bits, so a new directory must have none of
  // them.
  EXPECT_EQ(status.st_mode & 07777, 0700u);

  // Checking an existing private directory again, with or without create, is fine.
  EXPECT_EQ(thrownErrorCase<AgentIPCException>([&] { AgentEndpoint::ensurePrivateDirectory(created, true); }),
            std::nullopt);
  EXPECT_EQ(thrownErrorCase<AgentIPCException>([&] { AgentEndpoint::ensurePrivateDirectory(created, false); }),
            std::nullopt);

  // Set-ID and sticky bits are not examined.
  const auto sticky = temp / "sticky";
  makeDirectory(sticky, 01700);
  EXPECT_EQ(thrownErrorCase<AgentIPCException>([&] { AgentEndpoint::ensurePrivateDirectory(sticky, false); }),
            std::nullopt);
}

// Each path differs from a private directory in one respect, so the expected error can be tied to
// that respect. Permission bits must equal 0700: 0500 shuts out everyone else and is still
// refused, because the owner cannot write.
TEST(AgentEndpointDirectory, AnythingNotPrivateToThisUserIsRefused) {
  TempDir temp;
  const auto open = temp / "open";
  makeDirectory(open, 0755);
  const auto groupOnly = temp / "group";
  makeDirectory(groupOnly, 0710);
  const auto tooStrict = temp / "strict";
  makeDirectory(tooStrict, 0500);
  const auto target = temp / "target";
  makeDirectory(target, 0700);
  const auto link = temp / "link";
  // The target would pass by itself, so a check that followed links would wrongly accept this
  // path.
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  const auto file = temp / "file";
  tessaloom::testing::writeFile(file, "x");
  // With mode 0700 the file's type is the one thing left to refuse.
  ASSERT_EQ(::chmod(file.c_str(), 0700), 0);
  const auto missing = temp / "missing";
  // Looking up a name below a regular file fails with ENOTDIR, which is neither "missing" nor
  // "denied" and so ends as connectionFailed.
  const auto underFile = file / "child";

  struct Case {
    const char* name;
    std::filesystem::path path;
    bool create;
    AgentIPCError expected;
  };
  const Case cases[] = {
      {"mode 0755", open, true, AgentIPCError::invalidEndpoint},
      {"mode 0710", groupOnly, false, AgentIPCError::invalidEndpoint},
      {"mode 0500", tooStrict, false, AgentIPCError::invalidEndpoint},
      {"symbolic link to a 0700 directory", link, true, AgentIPCError::invalidEndpoint},
      {"regular file with mode 0700", file, false, AgentIPCError::invalidEndpoint},
      {"missing without create", missing, false, AgentIPCError::unavailable},
      {"path below a regular file", underFile, true, AgentIPCError::connectionFailed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(thrownErrorCase<AgentIPCException>([&] { AgentEndpoint::ensurePrivateDirectory(c.path, c.create); }),
              c.expected)
        << c.name;
  }
  // Without create, a missing directory is reported and not made.
  EXPECT_FALSE(std::filesystem::exists(missing));
  // The refused directory keeps its mode: the check never repairs it.
  struct stat status {};
  ASSERT_EQ(::lstat(open.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0755u);
}

TEST(AgentEndpointDirectory, DirectoryOwnedByAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing a directory's owner needs root";
  TempDir temp;
  const auto foreign = temp / "foreign";
  makeDirectory(foreign, 0700);
  // Mode and type stay correct, so the refusal can come only from the owner.
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0) << std::strerror(errno);
  EXPECT_EQ(thrownErrorCase<AgentIPCException>([&] { AgentEndpoint::ensurePrivateDirectory(foreign, true); }),
            AgentIPCError::invalidEndpoint);
}

TEST(AgentEndpointDirectory, StatusDeniedByTheSystemIsLocalAccessDenied) {
  TempDir temp;
  const auto locked = temp / "locked";
  makeDirectory(locked, 0700);
  // Without search permission on the parent, even asking for the status of "agent" fails with
  // EACCES, whether or not it exists.
  ASSERT_EQ(::chmod(locked.c_str(), 0000), 0);
  const auto denied = [&] {
    return thrownErrorCase<AgentIPCException>([&] {
             AgentEndpoint::ensurePrivateDirectory(locked / "agent", false);
           }) == AgentIPCError::localAccessDenied;
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(denied());
    return;
  }
  // Permission bits do not stop root: the check runs in a child that is wholly another user,
  // owning the folders as the owner of a real endpoint would.
  constexpr uid_t kNobody = 65534;
  // The child must be able to pass through the temporary directory, so that the denial comes from
  // the locked one inside it.
  ASSERT_EQ(::chown(temp.path().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chown(locked.c_str(), kNobody, kNobody), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first, since giving up root's user ID also gives up the right to change
    // groups. The child leaves with _exit so that it runs none of the exit handlers inherited from
    // the test program.
    if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0) ::_exit(2);
    ::_exit(denied() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the child could not become another user; 1: not localAccessDenied";
}

// The same errno can mean different things at different steps. ENOENT is unavailable when looking
// up the directory or connecting, where it means no endpoint is there, but connectionFailed when
// creating a client socket or setting up the server.
TEST(AgentIPCErrorMapping, ErrorNumbersByCallSite) {
  using Site = AgentSystemCallSite;
  using E = AgentIPCError;
  struct Case {
    Site site;
    E permission;  // EPERM and EACCES
    E noEntry;     // ENOENT
    E refused;     // ECONNREFUSED
    E other;       // e.g. ENOTDIR, EADDRINUSE
  };
  const Case cases[] = {
      {Site::directoryStatus, E::localAccessDenied, E::unavailable, E::unavailable, E::connectionFailed},
      {Site::clientSocket, E::localAccessDenied, E::connectionFailed, E::unavailable, E::connectionFailed},
      {Site::clientConnect, E::localAccessDenied, E::unavailable, E::unavailable, E::connectionFailed},
      {Site::serverSetup, E::localAccessDenied, E::connectionFailed, E::unavailable, E::connectionFailed},
  };
  for (const Case& c : cases) {
    const int site = static_cast<int>(c.site);
    EXPECT_EQ(agentIPCErrorForErrno(EPERM, c.site), c.permission) << site;
    EXPECT_EQ(agentIPCErrorForErrno(EACCES, c.site), c.permission) << site;
    EXPECT_EQ(agentIPCErrorForErrno(ENOENT, c.site), c.noEntry) << site;
    EXPECT_EQ(agentIPCErrorForErrno(ECONNREFUSED, c.site), c.refused) << site;
    EXPECT_EQ(agentIPCErrorForErrno(ENOTDIR, c.site), c.other) << site;
    EXPECT_EQ(agentIPCErrorForErrno(EADDRINUSE, c.site), c.other) << site;
  }
}
