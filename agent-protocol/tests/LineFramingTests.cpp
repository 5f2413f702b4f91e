/*
 * Runs AgentLineStream over a real connected socket pair, with the stream on one end and the test
 * acting as the other side. Read tests push raw bytes in from the peer and check the line that
 * comes back, or the AgentIPCError case. Write tests call writeLine and look at the bytes that
 * reached the peer. Where a transfer may be larger than the socket buffers, a second thread works
 * the other end, since a blocking send and its reader could not share one thread.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "agent-protocol/AgentIPCError.h"
#include "agent-protocol/LineFraming.h"
#include "platform/files/UniqueFd.h"
#include "test-support/ThrownError.h"

using namespace tessaloom::agent;
using tessaloom::files::UniqueFd;
using namespace std::chrono_literals;

namespace {

// A connected pair of stream sockets: `local` for the stream under test, `peer` for the test.
struct SocketPair {
  // Owns both descriptors; streams get only the raw number from get(). Tests therefore declare the
  // pair before the stream, so the stream is destroyed while its descriptor is still open.
  UniqueFd local;
  UniqueFd peer;

  SocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
    local.reset(fds[0]);
    peer.reset(fds[1]);
  }

  // Loops because a stream socket may accept only part of the bytes. It blocks while the buffer is
  // full, so large payloads need a reader running at the same time.
  void send(const std::string& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(peer.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("send");
      done += static_cast<size_t>(n);
    }
  }

  // Everything the peer can read right now, without waiting.
  std::string drain() const {
    std::string out;
    char buffer[65536];
    for (;;) {
      ssize_t n = ::recv(peer.get(), buffer, sizeof buffer, MSG_DONTWAIT);
      // A closed stream (0) and an empty queue or other error (-1) both end the loop. Callers
      // drain after writeLine has returned or thrown, so whatever it wrote is already queued.
      if (n <= 0) return out;
      out.append(buffer, static_cast<size_t>(n));
    }
  }
};

using tessaloom::testing::thrownErrorCase;

}  // namespace

TEST(AgentLineStreamRead, LineLengthAgainstTheLimit) {
  struct Case {
    const char* name;
    std::string sent;
    bool closeAfter;
    std::optional<std::string> line;  // none: the read fails with `error`
    AgentIPCError error;
  };
  // Every case reads with a limit of 8. The line feed does not count towards it but a carriage
  // return does: "1234567\r\n" is 7 + 1 = 8 bytes and passes. The unfinished 9-byte line must fail
  // on size alone, because the peer stays open and no line feed will come.
  const Case cases[] = {
      {"exactly maxBytes", "12345678\n", false, "12345678", {}},
      {"empty line", "\n", false, "", {}},
      {"carriage return stays in the line", "1234567\r\n", false, "1234567\r", {}},
      {"maxBytes plus one", "123456789\n", false, std::nullopt, AgentIPCError::invalidMessage},
      {"unfinished line over the limit", "123456789", false, std::nullopt, AgentIPCError::invalidMessage},
      {"stream ends mid-line", "1234", true, std::nullopt, AgentIPCError::disconnected},
      {"stream ends before any byte", "", true, std::nullopt, AgentIPCError::disconnected},
  };
  for (const Case& c : cases) {
    // A fresh pair per case keeps leftover bytes of a refused line out of the next one.
    SocketPair sockets;
    sockets.send(c.sent);
    // Ends the stream only after the bytes already sent, so the reader sees "1234" first and then
    // end of stream.
    if (c.closeAfter) ::shutdown(sockets.peer.get(), SHUT_WR);
    AgentLineStream stream(sockets.local.get());
    // The timeout only keeps a faulty build from hanging; no case here needs it.
    std::string line;
    auto error = thrownErrorCase<AgentIPCException>([&] { line = stream.readLine(8, 30s); });
    if (c.line) {
      EXPECT_EQ(error, std::nullopt) << c.name;
      EXPECT_EQ(line, *c.line) << c.name;
    } else {
      EXPECT_EQ(error, c.error) << c.name;
    }
  }
}

TEST(AgentLineStreamRead, BackToBackLinesAreServedInOrderFromOneRead) {
  SocketPair sockets;
  sockets.send("{\"a\":1}\n{\"b\":2}\r\n\nrest");
  AgentLineStream stream(sockets.local.get());
  EXPECT_EQ(stream.readLine(100), "{\"a\":1}");
  // The rest arrived with the first read: a zero timeout proves no further wait or read.
  EXPECT_EQ(stream.readLine(100, 0ms), "{\"b\":2}\r");
  EXPECT_EQ(stream.readLine(100, 0ms), "");
  // No line feed follows "rest", so it stays buffered instead of being returned as a line.
  EXPECT_EQ(stream.pending(), "rest");
}

TEST(AgentLineStreamRead, LineSplitOverManyReadsComesBackWhole) {
  SocketPair sockets;
  // 24593 bytes, so the line cannot fit in a single 8192-byte chunk. Its length is also the exact
  // limit passed to readLine.
  const std::string longLine(3 * 8192 + 17, 'x');
  std::thread writer([&] {
    sockets.send(longLine.substr(0, 5));
    sockets.send(longLine.substr(5) + "\nnext\n");
  });
  AgentLineStream stream(sockets.local.get());
  EXPECT_EQ(stream.readLine(static_cast<int64_t>(longLine.size())), longLine);
  EXPECT_EQ(stream.readLine(4), "next");
  writer.join();
}

TEST(AgentLineStreamRead, PeerThatNeverEndsTheLineIsCutOffAfterOneChunkPastTheLimit) {
  SocketPair sockets;
  sockets.send(std::string(30000, 'x'));  // no line feed, and the peer stays open
  AgentLineStream stream(sockets.local.get());
  EXPECT_EQ(thrownErrorCase<AgentIPCException>([&] { stream.readLine(10, 30s); }), AgentIPCError::invalidMessage);
  // At most 10 unfinished bytes may be buffered before another read, and that read adds at most
  // 8192, which gives 8202 of the 30000 sent.
  EXPECT_LE(stream.pending().size(), 10u + 8192u);
}

TEST(AgentLineStreamRead, RequestSizedLineAtTheProtocolLimit) {
  const auto limit = AgentProtocolLimits::maxRequestBytes;
  for (int64_t extra : {0, 1}) {
    SocketPair sockets;
    const std::string line(static_cast<size_t>(limit + extra), 'a');
    std::thread writer([&] {
      try {
        sockets.send(line + "\n");
      } catch (const std::exception&) {
        // the reader refused the line and the test closed the socket
      }
    });
    AgentLineStream stream(sockets.local.get());
    std::string received;
    auto error = thrownErrorCase<AgentIPCException>([&] { received = stream.readLine(limit); });
    if (extra == 0) {
      EXPECT_EQ(error, std::nullopt);
      EXPECT_EQ(received.size(), line.size());
    } else {
      EXPECT_EQ(error, AgentIPCError::invalidMessage);
    }
    ::shutdown(sockets.local.get(), SHUT_RDWR);
    // The shutdown has to come before this join. After a refusal nobody reads any more, so the
    // writer may be blocked in send; the shutdown makes that send fail and lets the thread end.
    writer.join();
  }
}

TEST(AgentLineStreamRead, StalledPeerIsDisconnectedWhenTheTimeoutPasses) {
  SocketPair sockets;
  sockets.send("{\"tool\":");  // half a line, then nothing
  AgentLineStream stream(sockets.local.get());
  EXPECT_EQ(thrownErrorCase<AgentIPCException>([&] { stream.readLine(1000, 50ms); }), AgentIPCError::disconnected);
}

TEST(AgentLineStreamRead, DeadlineIsFixedOnceAtTheStartOfTheCall) {
  // The clock says 10 seconds have passed after the first look. A stream that measured the
  // timeout per wait would now block; the writer then completes the line, which would make
  // the read succeed instead of failing.
  SocketPair sockets;
  sockets.send("half a line");
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  std::atomic<int> clockCalls{0};
  // The first look sets the deadline to start + 10s, and each later look returns exactly that
  // time, leaving nothing to wait for.
  AgentLineStream stream(sockets.local.get(), [&] { return clockCalls++ == 0 ? start : start + 10s; });

  std::atomic<bool> finished{false};
  // Waits about 2 seconds (200 naps of 10 ms) before completing the line, so a stream that blocks
  // ends in a failed expectation and not a long wait.
  std::thread rescuer([&] {
    for (int i = 0; i < 200 && !finished; ++i) std::this_thread::sleep_for(10ms);
    if (!finished) sockets.send(" and the rest\n");
  });
  auto error = thrownErrorCase<AgentIPCException>([&] { stream.readLine(1000, 10s); });
  // Must be set before the join, so the rescuer stops at its next check without sending.
  finished = true;
  rescuer.join();
  EXPECT_EQ(error, AgentIPCError::disconnected);
}

TEST(AgentLineStreamWrite, EncodingAtTheLimitIsWrittenWithItsLineFeed) {
  struct Case {
    const char* name;
    JSONValue value;
    int64_t maxBytes;
    std::optional<std::string> wire;  // none: requestTooLarge and nothing written
  };
  // The limit covers the encoded text with its quotes but not the line feed: "abcdef" encodes to 6
  // + 2 = 8 bytes and goes out as 9, while "abcdefg" needs 9 and is refused.
  const Case cases[] = {
      {"exactly maxBytes", "abcdef", 8, "\"abcdef\"\n"},
      {"one byte over", "abcdefg", 8, std::nullopt},
      {"solidus is escaped on the socket", "a/b", 100, "\"a\\/b\"\n"},
      {"integral number without fraction", 3.0, 100, "3\n"},
      {"object", JSONObject{{"k", JSONArray{1, true}}}, 100, "{\"k\":[1,true]}\n"},
  };
  for (const Case& c : cases) {
    SocketPair sockets;
    AgentLineStream stream(sockets.local.get());
    auto error = thrownErrorCase<AgentIPCException>([&] { stream.writeLine(c.value, c.maxBytes); });
    if (c.wire) {
      EXPECT_EQ(error, std::nullopt) << c.name;
      EXPECT_EQ(sockets.drain(), *c.wire) << c.name;
    } else {
      EXPECT_EQ(error, AgentIPCError::requestTooLarge) << c.name;
      // An empty drain shows the size was checked before the first byte went out, so the peer
      // never sees a truncated line.
      EXPECT_EQ(sockets.drain(), "") << c.name;
    }
  }
}

TEST(AgentLineStreamWrite, NonFiniteNumberPassesTheEncoderFailureOnAndWritesNothing) {
  SocketPair sockets;
  AgentLineStream stream(sockets.local.get());
  const JSONValue value = JSONObject{{"x", std::numeric_limits<double>::infinity()}};
  // JSON has no form for infinity. The encoder's own exception type must arrive unchanged, not
  // turned into an AgentIPCException.
  EXPECT_THROW(stream.writeLine(value, 100), JSONEncodeError);
  EXPECT_EQ(sockets.drain(), "");
}

TEST(AgentLineStreamWrite, GonePeerIsDisconnectedWithoutASignal) {
  SocketPair sockets;
  AgentLineStream stream(sockets.local.get());
  sockets.peer.reset();
  // Without MSG_NOSIGNAL this would raise SIGPIPE and end the test program.
  EXPECT_EQ(thrownErrorCase<AgentIPCException>([&] { stream.writeLine("hello", 100); }), AgentIPCError::disconnected);
}

TEST(AgentLineStreamWrite, LargeValueRoundTripsThroughPartialWrites) {
  SocketPair sockets;
  JSONArray elements;
  // The 50000 objects encode to more than a megabyte, and the path holds a solidus and a non-ASCII
  // character to exercise escaping both ways.
  for (int i = 0; i < 50000; ++i) elements.push_back(JSONObject{{"index", i}, {"path", "a/b\u00e9"}});
  const JSONValue value = std::move(elements);

  AgentLineStream reader(sockets.peer.get());
  std::string line;
  std::thread readerThread([&] { line = reader.readLine(AgentProtocolLimits::maxReplyBytes); });
  AgentLineStream writer(sockets.local.get());
  writer.writeLine(value, AgentProtocolLimits::maxReplyBytes);
  // The join makes `line` safe to read here, since the reader thread assigns it.
  readerThread.join();
  EXPECT_TRUE(JSONValue::parse(line, AgentProtocolLimits::maxNestingDepth) == value);
}
