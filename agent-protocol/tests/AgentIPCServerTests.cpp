/*
 * Runs a real server on a Unix socket and checks, from the client's side, what a peer can observe:
 * a reply line, a closed connection or a refused connect. The harness supplies the socket path and
 * the authorize and handle callbacks, and it records client names reaching authorization and tools
 * reaching the handler, so a test can tell how far a request got. A connection passes through
 * admission, the first request with its deadline and name check, one authorization, and then
 * requests answered in order. Callbacks must be replaced before start(). Waits on peers and
 * callbacks are bounded, so a server that stays silent fails a test and does not hang it.
 */
#include "agent-protocol/AgentIPCServer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent-protocol/AgentIPCError.h"
#include "agent-protocol/JSONValue.h"
#include "agent-protocol/tests/AgentSocketTestSupport.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

using namespace tessaloom::agent;
using namespace tessaloom::agent::testing;
using namespace std::chrono_literals;
using Status = PeerRead::Status;
using tessaloom::testing::thrownErrorCase;

namespace {

using tessaloom::agent::testing::PrintTo;

// Replies are compared as parsed values, so the expected JSON in these tests may list its members
// in a different order from the one sent.
JSONValue parsed(const PeerRead& read) { return JSONValue::parse(read.line); }

// An empty result means that start() succeeded. A caller can then compare the exact error case and
// not just note that something was thrown.
std::optional<AgentIPCError> startError(AgentIPCServer& server) {
  return thrownErrorCase<AgentIPCException>([&] { server.start(); });
}

// ---------------------------------------------------------------------------------------
// Start, stop and the socket path

TEST(AgentIPCServerLifecycle, StartMakesPrivateSocketServesAndStopRemovesIt) {
  ServerHarness harness;
  ASSERT_NO_THROW(harness.server->start());
  ASSERT_NO_THROW(harness.server->start());  // already listening: nothing changes

  struct stat status {};
  // lstat does not follow links, so a symbolic link to a proper directory would fail the type
  // check below.
  ASSERT_EQ(::lstat(harness.directory.c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  // The mask 07777 keeps the set-ID and sticky bits along with the permission bits, so the mode
  // must be exactly 0700 and not merely include it.
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  ASSERT_EQ(::lstat(harness.socketPath.c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0600u);

  Peer peer = Peer::connect(harness.socketPath);
  ASSERT_TRUE(peer.connected());
  const JSONValue arguments = JSONObject{{"path", "a/b"}, {"count", 3}};
  ASSERT_TRUE(peer.send(requestLine("get_status", "Codex", arguments)));
  const PeerRead reply = peer.readLine();
  // The status has to be checked first, because the line holds a reply to parse only when a whole
  // line arrived.
  ASSERT_EQ(reply.status, Status::line);
  EXPECT_EQ(parsed(reply), echoOf("get_status", arguments));
  EXPECT_EQ(harness.names(), std::vector<std::string>{"Codex"});  // the name goes to authorize only

  // Stopping has three visible effects, checked in turn: the path is gone, the connection already
  // open is closed, and a new connect fails.
  harness.server->stop();
  EXPECT_NE(::lstat(harness.socketPath.c_str(), &status), 0);
  EXPECT_EQ(peer.readLine().status, Status::closed);
  EXPECT_FALSE(Peer::connect(harness.socketPath).connected());
}

TEST(AgentIPCServerLifecycle, StartsAgainAfterStop) {
  ServerHarness harness;
  ASSERT_NO_THROW(harness.server->start());
  harness.server->stop();
  harness.server->stop();  // stopping twice is harmless
  // Stopping removed the socket file, so this start has to create it again. The request below
  // shows that the new socket is served and not merely present.
  ASSERT_NO_THROW(harness.server->start());

  Peer peer = Peer::connect(harness.socketPath);
  ASSERT_TRUE(peer.send(requestLine("get_status")));
  const PeerRead reply = peer.readLine();
  ASSERT_EQ(reply.status, Status::line);
  EXPECT_EQ(parsed(reply), echoOf("get_status"));
}

// What may stand at the directory and at the socket path when the server starts.
struct EndpointCase {
  const char* name;
  // Runs before start() and builds the situation at the path. Descriptors pushed into keep stay
  // open until the test ends, which is what keeps a competing server alive during the start. An
  // empty keep tells the test that there is no live server to probe afterwards.
  std::function<void(const std::string& directory, const std::string& socketPath,
                     std::vector<tessaloom::files::UniqueFd>& keep)>
      prepare;
  // Set for cases that give a file or directory to another user, which an ordinary process may not
  // do. They are skipped without root.
  bool needsRoot;
  std::optional<AgentIPCError> expected;  // none: the start succeeds
};

class AgentIPCServerEndpoint : public ::testing::TestWithParam<EndpointCase> {};

// Prepares the path, starts the server and follows one of two branches. A refused start must
// report the expected error and leave the file at the path untouched. A successful start must
// answer a request.
TEST_P(AgentIPCServerEndpoint, StartsOnlyWhereNothingLiveOrForeignStands) {
  const EndpointCase& testCase = GetParam();
  if (testCase.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "changing file owners needs root";

  ServerHarness harness;
  std::vector<tessaloom::files::UniqueFd> keep;
  testCase.prepare(harness.directory, harness.socketPath, keep);
  struct stat before {};
  // Some refused cases spoil only the directory and leave nothing at the socket path, so the
  // comparison after the start applies only if something stood there before.
  const bool existed = ::lstat(harness.socketPath.c_str(), &before) == 0;

  const std::optional<AgentIPCError> error = startError(*harness.server);
  if (testCase.expected) {
    ASSERT_TRUE(error.has_value()) << "the start succeeded";
    EXPECT_EQ(*error, *testCase.expected) << agentIPCErrorName(*error);
    struct stat after {};
    if (existed) {
      ASSERT_EQ(::lstat(harness.socketPath.c_str(), &after), 0) << "what stood at the path was removed";
      // The inode number shows that it is still the same file. A server that removed the file and
      // put a new one at the path would pass a plain existence check.
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
    // A live server there keeps answering.
    if (!keep.empty()) {
      EXPECT_TRUE(Peer::connect(harness.socketPath).connected());
    }
    // A refused start leaves no server of ours to talk to, so the request below is for the
    // successful cases.
    return;
  }
  ASSERT_FALSE(error.has_value()) << agentIPCErrorName(*error);
  Peer peer = Peer::connect(harness.socketPath);
  ASSERT_TRUE(peer.send(requestLine("get_status")));
  EXPECT_EQ(peer.readLine().status, Status::line);
}

// Returns void because a failing ASSERT leaves the enclosing function with a plain return.
void makeDirectory(const std::string& directory, mode_t mode) {
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
  // mkdir filters its mode through the umask: with a umask of 077, asking for 0755 would give 0700
  // and the wrong-mode case would test nothing. chmod sets the mode exactly.
  ASSERT_EQ(::chmod(directory.c_str(), mode), 0);
}

// Each refused case breaks one condition and keeps the others in order, so the error can be traced
// to that condition. The last argument turns the case name into the test name, and googletest
// accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Cases, AgentIPCServerEndpoint,
    ::testing::Values(EndpointCase{"NothingThere", [](auto&, auto&, auto&) {}, false, std::nullopt},
                      EndpointCase{"StaleSocketOfThisUser",
                                   [](const std::string& directory, const std::string& path, auto&) {
                                     makeDirectory(directory, 0700);
                                     // A socket file that nobody listens on any more, as left by a
                                     // process that ended without removing it. The start must
                                     // replace it, since its owner is this user.
                                     makeStaleSocket(path);
                                   },
                                   false, std::nullopt},
                      EndpointCase{"LiveForeignServer",
                                   [](const std::string& directory, const std::string& path, auto& keep) {
                                     makeDirectory(directory, 0700);
                                     // Without keep the descriptor would close when this lambda
                                     // returns, and the case would turn into the stale-socket
                                     // case, which is expected to succeed.
                                     keep.push_back(bindSocket(path, true));
                                     ASSERT_TRUE(keep.back().valid());
                                   },
                                   false, AgentIPCError::invalidEndpoint},
                      EndpointCase{"RegularFileAtSocketPath",
                                   [](const std::string& directory, const std::string& path, auto&) {
                                     // The directory is acceptable here, so the refusal comes from
                                     // the file at the path, which must survive with its inode
                                     // unchanged.
                                     makeDirectory(directory, 0700);
                                     tessaloom::testing::writeFile(path, "not a socket");
                                   },
                                   false, AgentIPCError::invalidEndpoint},
                      EndpointCase{"StaleSocketOfAnotherUser",
                                   [](const std::string& directory, const std::string& path, auto&) {
                                     makeDirectory(directory, 0700);
                                     makeStaleSocket(path);
                                     // Only the owner differs from the stale socket that may be
                                     // replaced, so this case separates the owner check from the
                                     // liveness check.
                                     ASSERT_EQ(::lchown(path.c_str(), kOtherUserID, kOtherUserID), 0);
                                   },
                                   true, AgentIPCError::invalidEndpoint},
                      EndpointCase{"DirectoryMode0755",
                                   [](const std::string& directory, auto&, auto&) { makeDirectory(directory, 0755); },
                                   false, AgentIPCError::invalidEndpoint},
                      EndpointCase{"DirectoryOfAnotherUser",
                                   [](const std::string& directory, auto&, auto&) {
                                     // The mode is the accepted 0700, which leaves the owner as
                                     // the one thing wrong. The owner is changed last, after the
                                     // mode has been set.
                                     makeDirectory(directory, 0700);
                                     ASSERT_EQ(::chown(directory.c_str(), kOtherUserID, kOtherUserID), 0);
                                   },
                                   true, AgentIPCError::invalidEndpoint},
                      EndpointCase{"DirectoryIsSymbolicLink",
                                   [](const std::string& directory, auto&, auto&) {
                                     // The link's target is a private directory of this user, so a
                                     // check that followed the link would accept it.
                                     makeDirectory(directory + "-target", 0700);
                                     ASSERT_EQ(::symlink((directory + "-target").c_str(), directory.c_str()), 0);
                                   },
                                   false, AgentIPCError::invalidEndpoint}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Admission: peers of other users and the connection limit

TEST(AgentIPCServerAdmission, NinthConnectionIsClosedAndTheFirstEightKeepWorking) {
  ServerHarness harness;
  ASSERT_NO_THROW(harness.server->start());

  std::vector<Peer> peers;
  for (int i = 0; i < 8; ++i) {
    peers.push_back(Peer::connect(harness.socketPath));
    ASSERT_TRUE(peers.back().connected());
  }
  // connect can return as soon as the kernel has queued the connection, before the server has
  // accepted it. Waiting for the count to reach 8 makes sure that the limit is used up before the
  // ninth peer arrives.
  ASSERT_TRUE(eventually([&] { return harness.scheduled == 8; }));

  Peer ninth = Peer::connect(harness.socketPath);
  // The connect itself succeeds, because the limit is applied after the kernel has completed the
  // connection. The refusal shows as a close without a reply.
  ASSERT_TRUE(ninth.connected());
  EXPECT_EQ(ninth.readLine().status, Status::closed);

  for (int i = 0; i < 8; ++i) {
    // A different tool name on each connection shows that every reply went to the peer that asked,
    // and not just that eight replies were sent.
    const std::string tool = "tool_" + std::to_string(i);
    ASSERT_TRUE(peers[i].send(requestLine(tool)));
    const PeerRead reply = peers[i].readLine();
    ASSERT_EQ(reply.status, Status::line) << i;
    EXPECT_EQ(parsed(reply), echoOf(tool));
  }

  // A connection that ends frees its place.
  peers.erase(peers.begin());
  // The server learns of the closed connection at its own pace, so an early attempt may still be
  // refused. Each attempt opens a fresh connection and closes it on return, so failed attempts do
  // not use up places.
  bool served = eventually([&] {
    Peer next = Peer::connect(harness.socketPath);
    return next.send(requestLine("get_status")) && next.readLine().status == Status::line;
  });
  EXPECT_TRUE(served);
}

TEST(AgentIPCServerAdmission, PeerOfAnotherUserIsClosedBeforeAuthorization) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching the user ID of a child needs root";
  ServerHarness harness;
  ASSERT_NO_THROW(harness.server->start());

  const sockaddr_un address = unixAddress(harness.socketPath);
  // The address and the request are built before the fork, so the child only has to make its
  // socket calls and return an exit status.
  const std::string request = requestLine("get_status");
  // Exit status: 0 closed without a reply, 1 a reply arrived, 2 no connection, 3 silence.
  auto client = [&address, &request]() -> int {
    // The child talks through plain system calls and reports only through its return value, which
    // becomes the exit status. MSG_NOSIGNAL matters below: the server may close before the request
    // is sent, and SIGPIPE would then kill the child before it could report. A failed send is not
    // an error here, since the read decides the result.
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return 2;
    ::send(socket, request.data(), request.size(), MSG_NOSIGNAL);
    pollfd waiting{socket, POLLIN, 0};
    // Zero means that the time ran out and a negative value that poll failed. Both count as
    // silence, so a connection left open is not mistaken for a refusal.
    if (::poll(&waiting, 1, kSafetyMilliseconds) <= 0) return 3;
    char byte;
    // End of file and a read error both mean closed. The error can occur when the server closes
    // with the request still unread, because the kernel then resets the connection.
    return ::read(socket, &byte, 1) > 0 ? 1 : 0;
  };

  // The same child as this user is served, so the refusal below is the user check's.
  EXPECT_EQ(waitForExit(forkChild(client)), 1);
  // This is the baseline for the last check: one name from the permitted child, which must not
  // grow when the other user connects.
  EXPECT_EQ(harness.names().size(), 1u);

  const int status = waitForExit(forkAsOtherUser(client));
  // Even root may be unable to switch, for example in a restricted container. The child's special
  // status turns that into a skip and not a failure.
  if (status == kChildCannotSwitchUser) GTEST_SKIP() << "this system does not let a child switch its user ID";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(harness.names().size(), 1u) << "the other user's connection reached authorization";
}

// ---------------------------------------------------------------------------------------
// The first request: its deadline, its client name, its shape

TEST(AgentIPCServerFirstRequest, MustArriveBeforeTheDeadline) {
  // A short deadline keeps the test quick. It is the server's limit for the first request,
  // separate from the much longer limit on the peer's reads.
  ServerHarness harness(200ms);
  ASSERT_NO_THROW(harness.server->start());

  Peer silent = Peer::connect(harness.socketPath);
  Peer halfLine = Peer::connect(harness.socketPath);
  // The first 20 bytes hold no line feed, so the request is never complete. Sending something is
  // not enough to meet the deadline: a whole line has to arrive.
  ASSERT_TRUE(halfLine.send(requestLine("get_status").substr(0, 20)));
  EXPECT_EQ(silent.readLine().status, Status::closed);
  EXPECT_EQ(halfLine.readLine().status, Status::closed);
  EXPECT_TRUE(harness.names().empty());
}

TEST(AgentIPCServerFirstRequest, DeadlineDoesNotApplyAfterTheFirstRequest) {
  ServerHarness harness(200ms);
  ASSERT_NO_THROW(harness.server->start());

  Peer peer = Peer::connect(harness.socketPath);
  ASSERT_TRUE(peer.send(requestLine("first")));
  // Reading this reply makes sure that the first request is finished before the idle time starts.
  ASSERT_EQ(peer.readLine().status, Status::line);
  std::this_thread::sleep_for(400ms);  // idle for twice the first-request deadline
  ASSERT_TRUE(peer.send(requestLine("second")));
  const PeerRead reply = peer.readLine();
  ASSERT_EQ(reply.status, Status::line);
  EXPECT_EQ(parsed(reply), echoOf("second"));
}

struct ClientNameCase {
  const char* name;
  // The limit counts characters as a reader sees them, not bytes or scalars. The Combining128 name
  // has 128 characters but 256 scalars and 384 bytes, and it is served. One more character makes
  // it fail, just as with plain ASCII.
  std::string clientName;
  bool served;
};

class AgentIPCServerClientName : public ::testing::TestWithParam<ClientNameCase> {};

TEST_P(AgentIPCServerClientName, AtMost128CharactersAreAuthorized) {
  const ClientNameCase& testCase = GetParam();
  ServerHarness harness;
  ASSERT_NO_THROW(harness.server->start());

  Peer peer = Peer::connect(harness.socketPath);
  ASSERT_TRUE(peer.send(requestLine("get_status", testCase.clientName)));
  const PeerRead reply = peer.readLine();
  if (testCase.served) {
    ASSERT_EQ(reply.status, Status::line);
    // The name must reach authorization unchanged, neither shortened nor normalised.
    EXPECT_EQ(harness.names(), std::vector<std::string>{testCase.clientName});
  } else {
    EXPECT_EQ(reply.status, Status::closed);
    // A name that is too long ends the connection before authorize is called, so that callback
    // never sees it.
    EXPECT_TRUE(harness.names().empty());
  }
}

// "e" + U+0301 is one character of two scalars.
INSTANTIATE_TEST_SUITE_P(Cases, AgentIPCServerClientName,
                         ::testing::Values(ClientNameCase{"Ascii128", repeated("a", 128), true},
                                           ClientNameCase{"Ascii129", repeated("a", 129), false},
                                           ClientNameCase{"Combining128", repeated("e\xCC\x81", 128), true},
                                           ClientNameCase{"Combining129", repeated("e\xCC\x81", 129), false},
                                           ClientNameCase{"Empty", "", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FirstLineCase {
  const char* name;
  // Written without its line feed, which the test adds when sending.
  std::string line;
  // Differs from served for requests with a usable client name but a bad tool or bad arguments:
  // authorization needs only the name, and the rest is checked after it.
  bool authorizes;  // the authorize operation runs
  bool served;      // a reply comes back
};

class AgentIPCServerFirstLine : public ::testing::TestWithParam<FirstLineCase> {};

TEST_P(AgentIPCServerFirstLine, InvalidRequestsEndTheConnectionWithoutReply) {
  const FirstLineCase& testCase = GetParam();
  ServerHarness harness;
  ASSERT_NO_THROW(harness.server->start());

  Peer peer = Peer::connect(harness.socketPath);
  ASSERT_TRUE(peer.send(testCase.line + "\n"));
  const PeerRead reply = peer.readLine();
  // A refused line gets no error reply at all, just the close.
  EXPECT_EQ(reply.status, testCase.served ? Status::line : Status::closed);
  EXPECT_EQ(harness.names().size(), testCase.authorizes ? 1u : 0u);
  if (!testCase.served) {
    // Whatever stage rejected the line, the handler must not have run.
    EXPECT_TRUE(harness.tools().empty());
  }
}

// The cases fall into two groups. Text that is not a JSON object, lacks a string clientName or
// nests too deeply fails before authorization. A missing or non-string tool, or arguments that are
// absent, null or an array, fails after it. NestedTooDeep has 66 levels: the outer object, the
// arguments object and 64 arrays. A carriage return before the line feed is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, AgentIPCServerFirstLine,
    ::testing::Values(FirstLineCase{"Valid", R"({"tool":"t","arguments":{},"clientName":"c"})", true, true},
                      FirstLineCase{"CarriageReturnBeforeLineFeed",
                                    "{\"tool\":\"t\",\"arguments\":{},\"clientName\":\"c\"}\r", true, true},
                      FirstLineCase{"NotJSON", "hello", false, false}, FirstLineCase{"EmptyLine", "", false, false},
                      FirstLineCase{"Array", R"([{"clientName":"c"}])", false, false},
                      FirstLineCase{"EmptyObject", "{}", false, false},
                      FirstLineCase{"ClientNameNotString", R"({"tool":"t","arguments":{},"clientName":5})", false,
                                    false},
                      FirstLineCase{"NestedTooDeep",
                                    R"({"tool":"t","clientName":"c","arguments":{"a":)" + repeated("[", 64) +
                                        repeated("]", 64) + "}}",
                                    false, false},
                      FirstLineCase{"NoTool", R"({"clientName":"c"})", true, false},
                      FirstLineCase{"ToolNotString", R"({"tool":5,"arguments":{},"clientName":"c"})", true, false},
                      FirstLineCase{"ArgumentsOmitted", R"({"tool":"t","clientName":"c"})", true, false},
                      FirstLineCase{"ArgumentsNull", R"({"tool":"t","arguments":null,"clientName":"c"})", true, false},
                      FirstLineCase{"ArgumentsArray", R"({"tool":"t","arguments":[],"clientName":"c"})", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AgentIPCServerFirstRequest, RefusedAuthorizationAnswersAccessOffThenCloses) {
  ServerHarness harness;
  harness.authorize = [](const std::string&, std::function<void(bool)> reply) { reply(false); };
  ASSERT_NO_THROW(harness.server->start());

  Peer peer = Peer::connect(harness.socketPath);
  // Both requests go out in one write, so the second is probably waiting at the server when the
  // refusal is sent. It must get no reply of its own.
  ASSERT_TRUE(peer.send(requestLine("get_status") + requestLine("get_status")));
  const PeerRead reply = peer.readLine();
  ASSERT_EQ(reply.status, Status::line);
  EXPECT_EQ(parsed(reply),
            JSONValue::parse(R"({"error":{"code":"ACCESS_DENIED",)"
                             R"("message":"Local AI access is disabled in Tessaloom.","retryable":false,)"
                             R"("suggestedAction":"Enable Allow local AI client connections in )"
                             R"(Tessaloom, then reconnect."}})"));
  // The refusal has to be delivered before the close, so the peer reads one line first and the end
  // of the connection after it.
  EXPECT_EQ(peer.readLine().status, Status::closed);
  EXPECT_TRUE(harness.tools().empty());
}

TEST(AgentIPCServerFirstRequest, DroppedAuthorizationCountsAsRefusal) {
  ServerHarness harness;
  // The callback is passed by value, so it is destroyed unused when this lambda returns. That has
  // to count as a false answer, or the peer would wait for a reply that cannot come.
  harness.authorize = [](const std::string&, std::function<void(bool)>) {};  // never answers
  ASSERT_NO_THROW(harness.server->start());

  Peer peer = Peer::connect(harness.socketPath);
  ASSERT_TRUE(peer.send(requestLine("get_status")));
  const PeerRead reply = peer.readLine();
  ASSERT_EQ(reply.status, Status::line);
  EXPECT_EQ(parsed(reply), makeAccessDisabledError());
  EXPECT_EQ(peer.readLine().status, Status::closed);
}

// ---------------------------------------------------------------------------------------
// Serving requests

TEST(AgentIPCServerRequests, BackToBackRequestsAreAnsweredInOrder) {
  ServerHarness harness;
  ASSERT_NO_THROW(harness.server->start());

  Peer peer = Peer::connect(harness.socketPath);
  // One write can put several lines into a single read at the server. The lines after the first
  // must be kept and served in turn, not lost or joined together.
  ASSERT_TRUE(peer.send(requestLine("first") + requestLine("second") + requestLine("third")));
  for (const char* tool : {"first", "second", "third"}) {
    const PeerRead reply = peer.readLine();
    ASSERT_EQ(reply.status, Status::line) << tool;
    EXPECT_EQ(parsed(reply), echoOf(tool));
  }
  EXPECT_EQ(harness.names().size(), 1u);  // authorized once per connection
}

struct LaterNameCase {
  const char* name;
  // Sent with the second request, after the connection was authorized under the precomposed name.
  std::string secondName;
  bool served;
};

class AgentIPCServerLaterName : public ::testing::TestWithParam<LaterNameCase> {};

TEST_P(AgentIPCServerLaterName, LaterRequestsKeepTheAuthorizedName) {
  const LaterNameCase& testCase = GetParam();
  ServerHarness harness;
  ASSERT_NO_THROW(harness.server->start());

  Peer peer = Peer::connect(harness.socketPath);
  ASSERT_TRUE(peer.send(requestLine("first", "Caf\xC3\xA9")));  // precomposed U+00E9
  ASSERT_EQ(peer.readLine().status, Status::line);
  // Names are compared by canonical equivalence and not byte by byte: the 5 bytes with U+00E9 and
  // the 6 bytes with "e" and U+0301 are the same name. A really different name closes the
  // connection.
  ASSERT_TRUE(peer.send(requestLine("second", testCase.secondName)));
  EXPECT_EQ(peer.readLine().status, testCase.served ? Status::line : Status::closed);
  // A changed name is not authorized anew. The count stays at 1 whether the second request is
  // served or refused.
  EXPECT_EQ(harness.names().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, AgentIPCServerLaterName,
                         ::testing::Values(LaterNameCase{"Same", "Caf\xC3\xA9", true},
                                           LaterNameCase{"CanonicallyEquivalent", "Cafe\xCC\x81", true},
                                           LaterNameCase{"Different", "Other client", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AgentIPCServerRequests, InvalidLaterRequestEndsTheConnection) {
  ServerHarness harness;
  ASSERT_NO_THROW(harness.server->start());

  Peer peer = Peer::connect(harness.socketPath);
  ASSERT_TRUE(peer.send(requestLine("first")));
  ASSERT_EQ(peer.readLine().status, Status::line);
  // The client name matches the first request, so the null arguments are what ends the connection.
  // An authorized connection gets no more tolerance for malformed requests than a new one.
  ASSERT_TRUE(peer.send(R"({"tool":"second","arguments":null,"clientName":"Test client"})"
                        "\n"));
  EXPECT_EQ(peer.readLine().status, Status::closed);
  // The rejected request never reached the handler, while the one before it was handled normally.
  EXPECT_EQ(harness.tools(), std::vector<std::string>{"first"});
}

TEST(AgentIPCServerRequests, OversizedReplyBecomesResponseTooLargeAndConnectionStaysOpen) {
  ServerHarness harness;
  harness.handle = [](const std::string& tool, const JSONValue& arguments, std::function<void(JSONValue)> reply) {
    // One handler serves both requests: the flag asks for the oversized reply, and without it the
    // handler echoes the call in the shape that echoOf expects.
    if (arguments.member("large").boolValue() == true) {
      // A string of 9 MiB is over the reply limit by itself, whatever the encoding adds around it.
      reply(JSONObject{{"items", std::string(9 * 1024 * 1024, 'x')}});
    } else {
      reply(JSONObject{{"tool", tool}, {"arguments", arguments}});
    }
  };
  ASSERT_NO_THROW(harness.server->start());

  Peer peer = Peer::connect(harness.socketPath);
  ASSERT_TRUE(peer.send(requestLine("get_status", "Test client", JSONObject{{"large", true}})));
  const PeerRead tooLarge = peer.readLine();
  ASSERT_EQ(tooLarge.status, Status::line);
  // get_status is a read-only tool, hence the outcome "none" and the advice to retry. The revision
  // and sessionID are null because the handler's reply had neither.
  EXPECT_EQ(parsed(tooLarge),
            JSONValue::parse(R"({"error":{"code":"RESPONSE_TOO_LARGE",)"
                             R"("message":"Tessaloom handled this request, but its reply exceeded the local reply )"
                             R"(size limit.","retryable":false,)"
                             R"("suggestedAction":"Request a smaller page or batch, then retry this read.",)"
                             R"("currentRevision":null,"mutationOutcome":"none"},"sessionID":null,"revision":null})"));

  // A second request on the same connection shows that the large reply left no stray bytes behind
  // and did not end the connection.
  ASSERT_TRUE(peer.send(requestLine("get_status")));
  const PeerRead next = peer.readLine();
  ASSERT_EQ(next.status, Status::line);
  EXPECT_EQ(parsed(next), echoOf("get_status"));
}

struct UnwritableReplyCase {
  const char* name;
  // Receives the handler's reply callback and may call it, drop it or throw.
  std::function<void(std::function<void(JSONValue)>)> answer;
};

class AgentIPCServerUnwritableReply : public ::testing::TestWithParam<UnwritableReplyCase> {};

TEST_P(AgentIPCServerUnwritableReply, EndsTheConnectionWithoutReply) {
  ServerHarness harness;
  // The case's function is copied into the handler, which runs later and on the server's side.
  harness.handle = [answer = GetParam().answer](const std::string&, const JSONValue&,
                                                std::function<void(JSONValue)> reply) { answer(std::move(reply)); };
  ASSERT_NO_THROW(harness.server->start());

  Peer peer = Peer::connect(harness.socketPath);
  ASSERT_TRUE(peer.send(requestLine("get_status")));
  // The close is the only signal that the peer gets. Without it, a client would wait for an answer
  // that can no longer arrive.
  EXPECT_EQ(peer.readLine().status, Status::closed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AgentIPCServerUnwritableReply,
    ::testing::Values(UnwritableReplyCase{"NonFiniteNumber",
                                          [](auto reply) {
                                            // JSON has no notation for NaN, so the handler's
                                            // answer is a valid value in memory that cannot be
                                            // written as a line.
                                            reply(JSONObject{{"value", std::numeric_limits<double>::quiet_NaN()}});
                                          }},
                      UnwritableReplyCase{"HandlerDropsItsReply", [](auto) {}},
                      UnwritableReplyCase{"HandlerThrows", [](auto) -> void { throw std::runtime_error("boom"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AgentIPCServerRequests, HandlerRepliesFromAnotherThread) {
  ServerHarness harness;
  std::vector<std::thread> workers;
  // The handler adds to the vector while the server runs it, and the test body reads the vector,
  // so both sides take this lock.
  std::mutex workersMutex;
  harness.handle = [&](const std::string& tool, const JSONValue&, std::function<void(JSONValue)> reply) {
    std::lock_guard guard(workersMutex);
    // The callback moves into the new thread and outlives the handler call. Returning from the
    // handler without having answered is therefore no failure as long as the callback still
    // exists.
    workers.emplace_back([tool, reply = std::move(reply)] { reply(JSONObject{{"from", tool}}); });
  };
  ASSERT_NO_THROW(harness.server->start());

  Peer peer = Peer::connect(harness.socketPath);
  ASSERT_TRUE(peer.send(requestLine("get_status")));
  const PeerRead reply = peer.readLine();
  ASSERT_EQ(reply.status, Status::line);
  EXPECT_EQ(parsed(reply), JSONValue(JSONObject{{"from", "get_status"}}));
  // Workers do not take this lock, so joining while holding it cannot deadlock. The join is
  // required: destroying a std::thread that is still joinable ends the process.
  std::lock_guard guard(workersMutex);
  for (std::thread& worker : workers) worker.join();
}

TEST(AgentIPCServerRequests, AccessDeniedReplyFromTheHandlerEndsTheConnection) {
  ServerHarness harness;
  harness.handle = [](const std::string&, const JSONValue&, std::function<void(JSONValue)> reply) {
    // Authorization has already succeeded here, so the refusal comes from the handler's reply. The
    // server has to recognise it by its content and close after sending it.
    reply(makeConnectionRevokedError());
  };
  ASSERT_NO_THROW(harness.server->start());

  Peer peer = Peer::connect(harness.socketPath);
  // The second request is sent along with the first, so it would be handled if the connection
  // lived on. The single recorded tool at the end shows that it was not.
  ASSERT_TRUE(peer.send(requestLine("get_status") + requestLine("get_status")));
  const PeerRead reply = peer.readLine();
  ASSERT_EQ(reply.status, Status::line);
  EXPECT_EQ(parsed(reply), makeConnectionRevokedError());
  EXPECT_EQ(peer.readLine().status, Status::closed);
  EXPECT_EQ(harness.tools().size(), 1u);
}

// ---------------------------------------------------------------------------------------
// Stopping while operations run

TEST(AgentIPCServerStop, ResultOfHandlerRunningAtStopIsDropped) {
  ServerHarness harness;
  // Carries the reply callback out of the handler, so the test decides when the answer comes. A
  // promise can be set once, which fits the single request sent here.
  std::promise<std::function<void(JSONValue)>> pending;
  harness.handle = [&](const std::string&, const JSONValue&, std::function<void(JSONValue)> reply) {
    pending.set_value(std::move(reply));
  };
  ASSERT_NO_THROW(harness.server->start());

  Peer peer = Peer::connect(harness.socketPath);
  ASSERT_TRUE(peer.send(requestLine("get_status")));
  std::future<std::function<void(JSONValue)>> handlerRunning = pending.get_future();
  // Stopping earlier could end the connection before the handler was called, and the test would
  // pass without covering its case. The time limit turns a handler that is never called into a
  // failure.
  ASSERT_EQ(handlerRunning.wait_for(std::chrono::milliseconds(kSafetyMilliseconds)), std::future_status::ready);

  harness.server->stop();
  // The callback must stay callable after the server has stopped, and its answer must go nowhere.
  // The peer's next read sees the close and not the late line.
  handlerRunning.get()(JSONObject{{"late", true}});
  EXPECT_EQ(peer.readLine().status, Status::closed);
}

TEST(AgentIPCServerStop, AuthorizationFinishingAfterStopNeverReachesTheHandler) {
  ServerHarness harness;
  std::promise<std::function<void(bool)>> pending;
  // Holds authorization open in the same way, so the stop falls between the arrival of the request
  // and the decision on it.
  harness.authorize = [&](const std::string&, std::function<void(bool)> reply) { pending.set_value(std::move(reply)); };
  ASSERT_NO_THROW(harness.server->start());

  Peer peer = Peer::connect(harness.socketPath);
  ASSERT_TRUE(peer.send(requestLine("get_status")));
  std::future<std::function<void(bool)>> authorizing = pending.get_future();
  ASSERT_EQ(authorizing.wait_for(std::chrono::milliseconds(kSafetyMilliseconds)), std::future_status::ready);

  harness.server->stop();
  // The answer is a grant, which would normally start the first request. Coming after the stop, it
  // must have no effect, and the empty list of tools confirms that.
  authorizing.get()(true);
  EXPECT_EQ(peer.readLine().status, Status::closed);
  EXPECT_TRUE(harness.tools().empty());
}

}  // namespace
