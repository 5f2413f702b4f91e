/*
 * Drives AgentIPCClient over real Unix sockets against three kinds of peer: a scripted FakeApp,
 * the real server inside ServerHarness, and a forked child that can run as another user. The
 * client keeps one connection between requests, so many tests make a call, disturb that
 * connection, and then check what the next call does. Counts of connections and received lines
 * show whether the client reconnected and whether it sent anything twice. Socket directories are
 * made by the tests, because the client must refuse or fail rather than create one.
 */
#include "agent-protocol/AgentIPCClient.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent-protocol/AgentEndpoint.h"
#include "agent-protocol/AgentIPCError.h"
#include "agent-protocol/JSONValue.h"
#include "agent-protocol/tests/AgentSocketTestSupport.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

using namespace tessaloom::agent;
using namespace tessaloom::agent::testing;
using Status = PeerRead::Status;
using tessaloom::testing::thrownErrorCase;

namespace {

using tessaloom::agent::testing::PrintTo;

// Sends one get_status request and gives the agent error it threw, or nullopt if a reply came
// back. The reply itself is dropped.
std::optional<AgentIPCError> requestError(AgentIPCClient& client, const JSONValue& arguments = JSONObject{},
                                          const std::string& clientName = "Test client") {
  return thrownErrorCase<AgentIPCException>([&] { client.request("get_status", arguments, clientName); });
}

// A stand-in for the application that answers each request line as the test's script says,
// serving one connection at a time. The script gets the line and the connection's index and
// returns the bytes to send back, or none to close the connection.
class FakeApp {
 public:
  using Script = std::function<std::optional<std::string>(const std::string& line, int connection)>;

  // The socket is bound before the thread starts, so a client may connect as soon as the
  // constructor returns. The thread starts in the body, not in the initializer list, because run()
  // uses members declared after thread_ that would not exist yet.
  FakeApp(const std::string& socketPath, Script script) : script_(std::move(script)) {
    listener_ = bindSocket(socketPath, true);
    // A constructor cannot use the ASSERT macros, which return from the function, so the failure
    // is recorded and construction goes on.
    if (!listener_.valid()) ADD_FAILURE() << "cannot listen at " << socketPath;
    thread_ = std::thread([this] { run(); });
  }

  // Both loops wait at most 20 ms at a time before looking at stopping_, so the join is short
  // unless the script itself blocks. Joining here keeps the members alive for as long as the
  // thread uses them.
  ~FakeApp() {
    stopping_ = true;
    thread_.join();
  }

  // Gives a copy, since the serving thread may append while the test is reading.
  std::vector<std::string> lines() {
    std::lock_guard guard(mutex_);
    return lines_;
  }
  int connections() const { return connections_; }
  // Counts connections that the client closed. One closed by the script returning none is not
  // included.
  int endedConnections() const { return ended_; }

  // Sends bytes on the connection being served, outside any request.
  bool sendNow(const std::string& bytes) {
    // Holding the lock for the whole send stops run() from clearing current_ and closing the
    // descriptor in the middle of it. Replies are sent without this lock, so call this only when
    // no reply is being written, or the bytes may mix. Between connections it sends nothing and
    // returns false.
    std::lock_guard guard(mutex_);
    return current_ >= 0 && sendAll(current_, bytes);
  }

 private:
  void run() {
    while (!stopping_) {
      pollfd waiting{listener_.get(), POLLIN, 0};
      // A timeout or an interrupted wait just goes round again, which is how the loop gets to see
      // stopping_.
      if (::poll(&waiting, 1, 20) <= 0) continue;
      Peer peer(tessaloom::files::UniqueFd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC)));
      if (!peer.connected()) continue;
      // The first connection gets index 0 while the counter becomes 1; scripts test for an index
      // above 0 to recognise a reconnect.
      const int index = connections_++;
      {
        std::lock_guard guard(mutex_);
        current_ = peer.descriptor();
      }
      serve(peer, index);
      {
        // Cleared before peer goes out of scope, so sendNow cannot write to a descriptor that is
        // closed or already reused for something else.
        std::lock_guard guard(mutex_);
        current_ = -1;
      }
    }
  }

  // Answers lines until the client closes, the script returns none, or the fake is being
  // destroyed. The next connection is not accepted before this returns, so a client that
  // reconnects gets an answer only once its old connection has ended.
  void serve(Peer& peer, int index) {
    while (!stopping_) {
      const PeerRead read = peer.readLine(20);
      if (read.status == Status::silent) continue;
      if (read.status == Status::closed) {
        ++ended_;
        return;
      }
      {
        std::lock_guard guard(mutex_);
        // Recorded before the script runs, so a test that has received a reply will also find its
        // request in lines().
        lines_.push_back(read.line);
      }
      const std::optional<std::string> reply = script_(read.line, index);
      if (!reply) return;  // closes the connection without a reply
      // The result is ignored because the client may hang up early, for instance on an oversized
      // reply. The next read then sees the closed connection.
      sendAll(peer.descriptor(), *reply);
    }
  }

  Script script_;
  tessaloom::files::UniqueFd listener_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> ended_{0};
  std::mutex mutex_;
  std::vector<std::string> lines_;
  // The descriptor being served, or -1 between connections. Guarded by mutex_, as is lines_.
  int current_ = -1;
};

// A private socket directory made by the test (the client never makes it).
class ClientDirectory {
 public:
  ClientDirectory() : directory((temp / "agent").string()), socketPath(directory + "/app.sock") {
    ::mkdir(directory.c_str(), 0700);
  }
  // The order of these members matters: directory is built from temp, and socketPath from
  // directory. Tests declare this object before the FakeApp, so the folder outlives the listener.
  tessaloom::testing::TempDir temp;
  std::string directory;
  std::string socketPath;
};

// The line feed that ends the reply sits in an ordinary literal, because inside the raw string it
// would be a backslash and an n.
const FakeApp::Script kAnswerOK = [](const std::string&, int) -> std::optional<std::string> {
  return std::string(R"({"ok":true})"
                     "\n");
};

// ---------------------------------------------------------------------------------------
// The request line

struct ClientNameCase {
  const char* name;
  std::string given;
  std::string sent;
};

class AgentIPCClientName : public ::testing::TestWithParam<ClientNameCase> {};

// Sends one request through the fake and takes the received line apart. The member count of 3
// ensures that nothing beyond tool, arguments and clientName goes out.
TEST_P(AgentIPCClientName, RequestHoldsToolArgumentsAndFirst128Characters) {
  const ClientNameCase& testCase = GetParam();
  ClientDirectory place;
  FakeApp app(place.socketPath, kAnswerOK);
  AgentIPCClient client(place.directory);

  const JSONValue arguments = JSONObject{{"query", "a/b"}, {"limit", 20}, {"nested", JSONArray{true, nullptr}}};
  EXPECT_EQ(client.request("get_apps", arguments, testCase.given), JSONValue(JSONObject{{"ok", true}}));

  ASSERT_EQ(app.lines().size(), 1u);
  const JSONValue request = JSONValue::parse(app.lines()[0]);
  ASSERT_NE(request.objectValue(), nullptr);
  EXPECT_EQ(request.objectValue()->size(), 3u);
  EXPECT_EQ(request.member("tool"), JSONValue("get_apps"));
  EXPECT_EQ(request.member("arguments"), arguments);
  ASSERT_NE(request.member("clientName").stringValue(), nullptr);
  EXPECT_EQ(*request.member("clientName").stringValue(), testCase.sent);  // byte for byte
}

// U+1F468 U+200D U+1F469 U+200D U+1F467: one character of five scalars.
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";

// The limit counts characters as a reader sees them, not bytes or scalars. In the emoji case 127
// letters are followed by a family of 18 bytes, which is the 128th character: it is sent whole,
// giving 145 bytes, and "bbb" is cut. In the accent case each character is an "e" plus a combining
// mark, 3 bytes, so 130 of them are cut to 128, or 384 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, AgentIPCClientName,
                         ::testing::Values(ClientNameCase{"Short", "Codex", "Codex"},
                                           ClientNameCase{"Exactly128", repeated("a", 128), repeated("a", 128)},
                                           ClientNameCase{"Long200", repeated("a", 200), repeated("a", 128)},
                                           ClientNameCase{"EmojiAt128KeptWhole", repeated("a", 127) + kFamily + "bbb",
                                                          repeated("a", 127) + kFamily},
                                           ClientNameCase{"CombiningMarksCountWithTheirBase",
                                                          repeated("e\xCC\x81", 130), repeated("e\xCC\x81", 128)}),
                         [](const auto& info) { return std::string(info.param.name); });

class AgentIPCClientReply : public ::testing::TestWithParam<std::string> {};

// The client does not interpret a reply. A bare number, null, or an object with an "error" member
// all come back as values, and turning an error object into an exception would break the last
// case.
TEST_P(AgentIPCClientReply, ReplyOfAnyShapeIsReturnedUnchanged) {
  const std::string replyText = GetParam();
  ClientDirectory place;
  FakeApp app(place.socketPath,
              [&](const std::string&, int) -> std::optional<std::string> { return replyText + "\n"; });
  AgentIPCClient client(place.directory);
  EXPECT_EQ(client.request("get_status", JSONObject{}, "Test client"), JSONValue::parse(replyText));
}

INSTANTIATE_TEST_SUITE_P(Cases, AgentIPCClientReply,
                         ::testing::Values("42", R"("text")", "null", R"([1,{"a":"\/"}])",
                                           R"({"error":{"code":"ACCESS_DENIED","message":"m"}})"));

// ---------------------------------------------------------------------------------------
// Connecting

struct ConnectCase {
  const char* name;
  // May create files under the given path, and may return a different directory from the one it
  // was given.
  std::function<std::string(const std::string& directory)> prepare;  // returns the client's directory
  AgentIPCError expected;
};

class AgentIPCClientConnect : public ::testing::TestWithParam<ConnectCase> {};

// Compares the directory's existence before and after the request, so a client that quietly
// created the missing directory would fail even if it reported the right error.
TEST_P(AgentIPCClientConnect, FailsWithoutARunningPrivateServer) {
  const ConnectCase& testCase = GetParam();
  tessaloom::testing::TempDir temp;
  const std::string directory = testCase.prepare((temp / "agent").string());
  struct stat before {};
  const bool existed = ::lstat(directory.c_str(), &before) == 0;

  AgentIPCClient client(directory);
  const std::optional<AgentIPCError> error = requestError(client);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, testCase.expected) << agentIPCErrorName(*error);
  struct stat after {};
  EXPECT_EQ(::lstat(directory.c_str(), &after) == 0, existed) << "the client made the directory";
}

// The first three cases are ways for the application not to be running, and all give unavailable.
// The last two are endpoints that must not be used, whoever might be listening. The 0755 case
// applies its mode with chmod because the umask could narrow the one given to mkdir.
INSTANTIATE_TEST_SUITE_P(Cases, AgentIPCClientConnect,
                         ::testing::Values(ConnectCase{"NoDirectory",
                                                       [](const std::string& directory) { return directory; },
                                                       AgentIPCError::unavailable},
                                           ConnectCase{"NoSocketFile",
                                                       [](const std::string& directory) {
                                                         ::mkdir(directory.c_str(), 0700);
                                                         return directory;
                                                       },
                                                       AgentIPCError::unavailable},
                                           ConnectCase{"NobodyListens",
                                                       [](const std::string& directory) {
                                                         ::mkdir(directory.c_str(), 0700);
                                                         // The socket file exists but has no listener, so
                                                         // connecting is refused, which must look the same to
                                                         // callers as no file at all.
                                                         makeStaleSocket(directory + "/app.sock");
                                                         return directory;
                                                       },
                                                       AgentIPCError::unavailable},
                                           ConnectCase{"DirectoryMode0755",
                                                       [](const std::string& directory) {
                                                         ::mkdir(directory.c_str(), 0700);
                                                         ::chmod(directory.c_str(), 0755);
                                                         return directory;
                                                       },
                                                       AgentIPCError::invalidEndpoint},
                                           ConnectCase{"SocketPathTooLong",
                                                       [](const std::string& directory) {
                                                         // The added 100 letters and the 9 of "/app.sock"
                                                         // already pass the 103-byte limit before the
                                                         // temporary path is counted. The directory is
                                                         // otherwise private, so only the length can be at
                                                         // fault.
                                                         const std::string longer = directory + std::string(100, 'd');
                                                         ::mkdir(longer.c_str(), 0700);
                                                         return longer;
                                                       },
                                                       AgentIPCError::invalidEndpoint}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AgentIPCClientConnect, PeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching the user ID of a child needs root";

  // The first pass is the control: the same server run by this user must be accepted, which shows
  // that the refusal in the second pass comes from the change of user.
  for (const bool otherUser : {false, true}) {
    SCOPED_TRACE(otherUser ? "server of another user" : "server of this user");
    ClientDirectory place;
    const sockaddr_un address = unixAddress(place.socketPath);
    int ready[2];
    // The pipe tells the parent when the child is listening. Without it the client could try to
    // connect too soon and fail with unavailable.
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    // The child listens, says so, and answers one request line with {"ok":true}.
    auto server = [&address, &ready]() -> int {
      ::close(ready[0]);
      const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return 2;
      if (::listen(listener, 4) != 0) return 2;
      if (::write(ready[1], "1", 1) != 1) return 2;
      const int connection = ::accept(listener, nullptr, nullptr);
      char byte;
      // Reads up to the line feed one byte at a time. End of input or an error also ends the loop,
      // so a client that hangs up early does not block the child here.
      while (::read(connection, &byte, 1) == 1 && byte != '\n') {
      }
      const char reply[] = "{\"ok\":true}\n";
      ::send(connection, reply, sizeof(reply) - 1, MSG_NOSIGNAL);
      ::pause();
      return 0;
    };
    const pid_t child = otherUser ? forkAsOtherUser(server) : forkChild(server);
    ::close(ready[1]);
    char byte;
    // The parent has closed its own write end, so a child that dies before listening gives end of
    // file here instead of leaving the test waiting forever.
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);

    std::optional<AgentIPCError> error;
    if (listening) {
      AgentIPCClient client(place.directory);
      error = requestError(client);
    }
    ::kill(child, SIGKILL);
    // Reaps the child before any skip or assertion can leave the loop. A child that had already
    // exited keeps its own exit code despite the kill, so the test can tell a refused user switch
    // from a failure to listen.
    const int status = waitForExit(child);
    if (!listening && status == kChildCannotSwitchUser)
      GTEST_SKIP() << "this system does not let a child switch its user ID";
    ASSERT_TRUE(listening) << "the child could not listen";
    if (otherUser) {
      EXPECT_EQ(error, AgentIPCError::invalidEndpoint);
    } else {
      EXPECT_EQ(error, std::nullopt);
    }
  }
}

// ---------------------------------------------------------------------------------------
// The kept connection

TEST(AgentIPCClientConnection, IsReusedAndReplacedAfterTheServerRestarts) {
  // Two requests over one connection give one scheduled connection and one entry in names(). The
  // restart then closes that connection while the client is idle.
  ServerHarness harness;
  ASSERT_NO_THROW(harness.server->start());
  AgentIPCClient client(harness.directory);

  EXPECT_EQ(client.request("first", JSONObject{}, "Codex"), echoOf("first"));
  EXPECT_EQ(client.request("second", JSONObject{}, "Codex"), echoOf("second"));
  // The server counts a scheduled connection just after its serving thread starts, so the
  // reply can arrive first: wait for the count rather than read it once.
  EXPECT_TRUE(eventually([&] { return harness.scheduled == 1; }));
  EXPECT_EQ(harness.names().size(), 1u);

  harness.server->stop();
  ASSERT_NO_THROW(harness.server->start());
  // The call succeeds without a disconnected error first: the client must notice that the kept
  // connection is dead and open a new one before it sends.
  EXPECT_EQ(client.request("third", JSONObject{}, "Codex"), echoOf("third"));
  EXPECT_TRUE(eventually([&] { return harness.scheduled == 2; }));
  EXPECT_EQ(harness.names().size(), 2u);
}

TEST(AgentIPCClientConnection, ChangedClientNameLosesTheConnectionOnce) {
  ServerHarness harness;
  ASSERT_NO_THROW(harness.server->start());
  AgentIPCClient client(harness.directory);

  EXPECT_EQ(client.request("first", JSONObject{}, "Codex"), echoOf("first"));
  // The server does not accept a second name on an open connection and drops it. The client
  // reports this instead of retrying by itself, and the following call starts a new connection
  // under the new name.
  EXPECT_EQ(requestError(client, JSONObject{}, "Claude"), AgentIPCError::disconnected);
  EXPECT_EQ(client.request("third", JSONObject{}, "Claude"), echoOf("third"));
  // "Claude" appears once, from the third call; the lost second call added no entry.
  EXPECT_EQ(harness.names(), (std::vector<std::string>{"Codex", "Claude"}));
}

// A refusal arrives as an ordinary reply, so request() returns it and does not throw. Two entries
// in names() show that permission was asked again on the new connection, and the empty tools()
// that no tool ran for either call.
TEST(AgentIPCClientConnection, RefusedAccessIsAValueAndTheNextCallReconnects) {
  ServerHarness harness;
  harness.authorize = [](const std::string&, std::function<void(bool)> reply) { reply(false); };
  ASSERT_NO_THROW(harness.server->start());
  AgentIPCClient client(harness.directory);

  EXPECT_EQ(client.request("get_status", JSONObject{}, "Codex"), makeAccessDisabledError());
  // The server closes the refused connection right after its reply; the next call finds it
  // closed and connects afresh.
  ASSERT_TRUE(harness.waitForEndedConnections(1));
  EXPECT_EQ(client.request("get_status", JSONObject{}, "Codex"), makeAccessDisabledError());
  EXPECT_EQ(harness.names().size(), 2u);
  EXPECT_TRUE(harness.tools().empty());
}

// An unexpected line on the kept connection means it is out of step: the next call must not
// take that line for its reply.
TEST(AgentIPCClientConnection, UnexpectedLineMakesTheNextCallReconnect) {
  // The stray line can arrive together with the reply, so that the client may already hold it in
  // its read buffer, or later, when it is still in the socket. Both places have to be checked
  // before the connection is used again.
  for (const bool sameWrite : {true, false}) {
    SCOPED_TRACE(sameWrite ? "stray line sent with the reply" : "stray line sent after the reply");
    ClientDirectory place;
    FakeApp app(place.socketPath, [&](const std::string&, int connection) -> std::optional<std::string> {
      if (connection > 0) return std::string("{\"connection\":2}\n");
      return std::string("{\"connection\":1}\n") + (sameWrite ? "{\"stray\":true}\n" : "");
    });
    AgentIPCClient client(place.directory);

    EXPECT_EQ(client.request("get_status", JSONObject{}, "Codex"), JSONValue(JSONObject{{"connection", 1}}));
    if (!sameWrite) {
      // Bytes sent on a Unix socket are readable by the peer once the send returns, so the stray
      // line is certain to be waiting when the next request starts.
      ASSERT_TRUE(app.sendNow("{\"stray\":true}\n"));
    }
    // A reply of 2 can come only from the second connection. Taking the stray line as the reply
    // would give {"stray":true} instead.
    EXPECT_EQ(client.request("get_status", JSONObject{}, "Codex"), JSONValue(JSONObject{{"connection", 2}}));
    EXPECT_EQ(app.connections(), 2);
  }
}

struct TransportFailureCase {
  const char* name;
  // Makes the server's reply; none: the server closes without a reply. Made when the case
  // runs: gtest copies every case into each test program's registration, and the largest
  // reply is 8 MiB.
  std::function<std::optional<std::string>()> reply;
  std::optional<AgentIPCError> expected;  // none: the reply does not parse
};

class AgentIPCClientTransport : public ::testing::TestWithParam<TransportFailureCase> {};

// The first connection fails in the way the case describes and later ones answer normally. Even
// when the reply was read completely but did not parse, the connection is given up, so each case
// ends with two connections.
TEST_P(AgentIPCClientTransport, FailureIsReportedOnceAndTheNextCallReconnects) {
  const TransportFailureCase& testCase = GetParam();
  // Held in a local declared before the fake, because the script refers to it from the serving
  // thread.
  const std::optional<std::string> reply = testCase.reply();
  ClientDirectory place;
  FakeApp app(place.socketPath, [&](const std::string&, int connection) -> std::optional<std::string> {
    if (connection > 0) return std::string("{\"ok\":true}\n");
    return reply;
  });
  AgentIPCClient client(place.directory);

  if (testCase.expected) {
    EXPECT_EQ(requestError(client), testCase.expected);
  } else {
    EXPECT_THROW(client.request("get_status", JSONObject{}, "Codex"), JSONDecodeError);
  }
  EXPECT_EQ(client.request("get_status", JSONObject{}, "Codex"), JSONValue(JSONObject{{"ok", true}}));
  EXPECT_EQ(app.connections(), 2);
  EXPECT_EQ(app.lines().size(), 2u);  // nothing was sent again
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AgentIPCClientTransport,
    ::testing::Values(
        TransportFailureCase{"ClosedWithoutReply", [] { return std::optional<std::string>(); },
                             AgentIPCError::disconnected},
        TransportFailureCase{"ReplyOver8MiB",
                             [] {
                               // Two quotes around one letter fewer than the limit make a body one
                               // byte too long, before the line feed. The text is valid JSON, so
                               // size is the only reason to refuse it.
                               return std::optional<std::string>(
                                   "\"" + std::string(AgentProtocolLimits::maxReplyBytes - 1, 'x') + "\"\n");
                             },
                             AgentIPCError::invalidMessage},
        TransportFailureCase{"ReplyNotJSON", [] { return std::optional<std::string>("not json\n"); }, std::nullopt},
        TransportFailureCase{"ReplyNestedTooDeep",
                             [] { return std::optional<std::string>(repeated("[", 65) + repeated("]", 65) + "\n"); },
                             std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AgentIPCClientConnection, RequestOver34MiBSendsNothingAndDropsTheConnection) {
  ClientDirectory place;
  FakeApp app(place.socketPath, kAnswerOK);
  AgentIPCClient client(place.directory);
  ASSERT_EQ(client.request("get_status", JSONObject{}, "Codex"), JSONValue(JSONObject{{"ok", true}}));

  // The blob alone has as many bytes as a whole request may have, so the tool name, the client
  // name and the JSON around it push the line over the limit.
  const JSONValue huge = JSONObject{{"blob", std::string(AgentProtocolLimits::maxRequestBytes, 'x')}};
  EXPECT_EQ(requestError(client, huge), AgentIPCError::requestTooLarge);
  // The client gives up its connection although no byte of the request was sent. The fake notices
  // this on its own thread, hence the wait.
  EXPECT_TRUE(eventually([&] { return app.endedConnections() == 1; })) << "the kept connection stayed open";

  EXPECT_EQ(client.request("get_status", JSONObject{}, "Codex"), JSONValue(JSONObject{{"ok", true}}));
  // The two lines are the small requests before and after; the huge one never reached the server,
  // not even in part.
  EXPECT_EQ(app.lines().size(), 2u);
  EXPECT_EQ(app.connections(), 2);
}

// ---------------------------------------------------------------------------------------
// The shared client

TEST(AgentIPCClientShared, IsMadeOnceForThePerUserDirectory) {
  // Eight threads race for the first use of shared(), and all must get the same object. Each
  // writes to its own slot of a vector sized in advance, so no lock is needed, and the slots are
  // read only after the joins.
  std::vector<AgentIPCClient*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &AgentIPCClient::shared(); });
  for (std::thread& thread : threads) thread.join();
  for (AgentIPCClient* client : seen) EXPECT_EQ(client, seen[0]);
  EXPECT_EQ(seen[0]->directory(), AgentEndpoint::directory());
}

}  // namespace
