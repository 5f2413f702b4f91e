/*
 * Sends JSON-RPC lines through the line splitter and through the loop that serves a pair of
 * descriptors, and compares the replies byte for byte. The split helper records each write as a
 * separate string, so the expected lists check the number and order of replies as well as their
 * text. The splitter tests need no descriptors; the last two tests use real pipes to cover end of
 * input and a failed write.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "TessaloomMCP/StdioLoop.h"

using tessaloom::agent::JSONValue;
using tessaloom::agent::MCPConnection;
using tessaloom::mcp::StdioLineSplitter;

namespace {

// Holds no line feed: the tests add it where they want the line to end, and the length can serve
// directly as a line limit.
const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string kPing2 = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
const std::string kNotification = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

// The connection wants a tool handler, but these tests send only pings and a notification, so its
// value does not matter.
JSONValue noTool(const std::string&, const JSONValue&, const std::string&) { return JSONValue(); }

// Feeds `chunks` one by one, then ends the input; answers everything written.
struct SplitRun {
  std::vector<std::string> writes;
  std::vector<std::string> linesSeen;
};

// Expects each feed and the final finish to succeed. The callback returns true to say that the
// bytes were written; a false there stops the splitter, as a later test checks.
SplitRun split(const std::vector<std::string>& chunks, size_t maxLineBytes = tessaloom::mcp::kMaxLineBytes) {
  SplitRun run;
  MCPConnection connection("tests", "1.0", noTool);
  StdioLineSplitter splitter(
      connection,
      [&run](std::string_view bytes) {
        run.writes.emplace_back(bytes);
        return true;
      },
      maxLineBytes);
  for (const std::string& chunk : chunks) EXPECT_TRUE(splitter.feed(chunk));
  EXPECT_TRUE(splitter.finish());
  return run;
}

// Uses the connection's own encoder, so the expected text does not depend on a key order written
// out by hand.
std::string pingReply(int id) {
  return MCPConnection::encodeReply(
      JSONValue::parse(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{}})"));
}

}  // namespace

TEST(StdioLineSplitter, AnswersEachLineInOrderWhateverTheChunks) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> expected;
  };
  const std::string both = kPing + "\n" + kPing2 + "\n";
  std::vector<std::string> byteByByte;
  // Makes a one-character string of each byte, line feeds included, so each line end arrives as a
  // chunk of its own.
  for (char c : both) byteByByte.emplace_back(1, c);
  const std::vector<Case> cases = {
      {"two requests in one chunk", {both}, {pingReply(1), pingReply(2)}},
      {"a request split across reads", {kPing.substr(0, 10), kPing.substr(10) + "\n"}, {pingReply(1)}},
      {"one byte per read", byteByByte, {pingReply(1), pingReply(2)}},
      {"a notification has no reply", {kNotification + "\n" + kPing + "\n"}, {pingReply(1)}},
      {"end of input inside a line", {kPing + "\n" + kPing2}, {pingReply(1), MCPConnection::missingNewlineReply()}},
      {"end of input right after a line feed", {kPing + "\n"}, {pingReply(1)}},
      {"no input", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split(c.chunks).writes, c.expected);
  }
}

TEST(StdioLineSplitter, DropsLinesLongerThanTheLimitAndGoesOn) {
  // The limit is scaled down here; the full-size case follows.
  const size_t limit = kPing.size();
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> expected;
  };
  // One space more makes 41 bytes. In the case with later chunks, the line grows to 40 + 9 + 6 =
  // 55 bytes, yet only one size-limit reply is due. A dropped line that also lacks its line feed
  // gets that same single reply, not a second one for the missing delimiter.
  const std::string tooLong = kPing + " ";
  const std::vector<Case> cases = {
      {"a line of exactly the limit is handled", {kPing + "\n"}, {pingReply(1)}},
      {"one byte more is answered with the size-limit reply",
       {tooLong + "\n" + kPing2 + "\n"},
       {MCPConnection::sizeLimitReply(), pingReply(2)}},
      {"the overflow may arrive in a later chunk",
       {kPing, " and more", " still\n", kPing2 + "\n"},
       {MCPConnection::sizeLimitReply(), pingReply(2)}},
      {"end of input while dropping", {tooLong}, {MCPConnection::sizeLimitReply()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split(c.chunks, limit).writes, c.expected);
  }
}

TEST(StdioLineSplitter, FullSizeLimitIs34MiB) {
  ASSERT_EQ(tessaloom::mcp::kMaxLineBytes, 35651584u);
  // Exactly 34 MiB of white space before a request is one line of 34 MiB: parsed, not
  // refused for its size.
  std::string atLimit(tessaloom::mcp::kMaxLineBytes - kPing.size(), ' ');
  atLimit += kPing;
  // The cut after 1 MiB makes the splitter join the line from two chunks. The line feed comes on
  // top of the 34 MiB without breaking the limit.
  const SplitRun accepted = split({atLimit.substr(0, 1 << 20), atLimit.substr(1 << 20) + "\n"});
  EXPECT_EQ(accepted.writes, std::vector<std::string>{pingReply(1)});

  // One more space puts the line a single byte over the limit; the ping behind it must still be
  // answered.
  const SplitRun refused = split({" " + atLimit + "\n" + kPing2 + "\n"});
  EXPECT_EQ(refused.writes, (std::vector<std::string>{MCPConnection::sizeLimitReply(), pingReply(2)}));
}

TEST(StdioLineSplitter, LongLinesInManyChunksAreAnsweredWhole) {
  // Lines past 1 MiB get room for the longest line at once and give it back once answered;
  // either way every line comes out whole and in order.
  const std::string longPing = std::string(3 << 20, ' ') + kPing;
  const std::string input = longPing + "\n" + kPing2 + "\n" + longPing + "\n" + longPing;
  std::vector<std::string> chunks;
  // The input has 9,437,347 bytes, which makes 145 chunks. The first line ends 40 bytes into the
  // 49th, so that chunk also carries the whole short ping and the start of the next long line.
  for (size_t offset = 0; offset < input.size(); offset += 65536) chunks.push_back(input.substr(offset, 65536));
  EXPECT_EQ(split(chunks).writes,
            (std::vector<std::string>{pingReply(1), pingReply(2), pingReply(1), MCPConnection::missingNewlineReply()}));
}

TEST(StdioLineSplitter, StopsWhenAWriteFails) {
  MCPConnection connection("tests", "1.0", noTool);
  int writes = 0;
  StdioLineSplitter splitter(connection, [&writes](std::string_view) {
    ++writes;
    return false;
  });
  // Two requests are waiting in this chunk; the count of one write shows that the second is not
  // answered after the first write failed.
  EXPECT_FALSE(splitter.feed(kPing + "\n" + kPing2 + "\n"));
  EXPECT_EQ(writes, 1);
}

TEST(StdioLoop, ServesPipesUntilEndOfInput) {
  int input[2], output[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::pipe(output), 0);
  // Closing the write end gives the loop its end of input. The second ping has no line feed, so it
  // counts as an unfinished line.
  std::thread writer([&] {
    const std::string bytes = kPing + "\n" + kPing2;
    EXPECT_EQ(::write(input[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(input[1]);
  });
  MCPConnection connection("tests", "1.0", noTool);
  // The replies are read only after the loop returns, so together they must fit into the pipe's
  // buffer.
  EXPECT_EQ(tessaloom::mcp::serveLines(connection, input[0], output[1]), tessaloom::mcp::StdioLoopEnd::endOfInput);
  writer.join();
  ::close(output[1]);
  std::string written;
  char buffer[4096];
  // Ends because the test closed its write end just before; with that end open, read would wait
  // for more.
  for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;) written.append(buffer, static_cast<size_t>(n));
  ::close(input[0]);
  ::close(output[0]);
  EXPECT_EQ(written, pingReply(1) + MCPConnection::missingNewlineReply());
}

TEST(StdioLoop, AClosedOutputIsATransportFailure) {
  int input[2], output[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::pipe(output), 0);
  ::close(output[0]);
  // One short line fits into the pipe's buffer, so it can be written before anything reads it.
  const std::string bytes = kPing + "\n";
  ASSERT_EQ(::write(input[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(input[1]);
  // Writing to a pipe without a reader raises SIGPIPE unless it is ignored, as the program does.
  struct sigaction ignore {
  }, previous{};
  // With the signal ignored, write returns an error that the loop can report, where the default
  // action would end the test process. The former action is put back afterwards for the other
  // tests.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  MCPConnection connection("tests", "1.0", noTool);
  EXPECT_EQ(tessaloom::mcp::serveLines(connection, input[0], output[1]),
            tessaloom::mcp::StdioLoopEnd::transportFailure);
  ::sigaction(SIGPIPE, &previous, nullptr);
  ::close(input[0]);
  ::close(output[1]);
}
