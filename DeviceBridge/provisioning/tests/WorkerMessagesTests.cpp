/*
 * Checks how requests and messages are turned into bytes and back, and how framed bytes are read
 * from a pipe. The encoding tests pass values straight from encoder to decoder and feed the
 * decoders malformed bodies. The framing tests use real pipes on a single thread: they write
 * everything first and then read, so the data must fit in the pipe's buffer. Whether the write end
 * is closed or left open decides if a partial frame ends as end of messages or as a passed
 * deadline.
 */
#include "DeviceBridge/provisioning/worker_messages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files/UniqueFd.h"
#include "platform/plist/PlistCodec.h"
#include "platform/time/MonotonicClock.h"
#include "test-support/ThrownError.h"

namespace tessaloom::provisioning {
namespace {

using files::UniqueFd;
using testing::thrownError;

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Pipe makePipe() {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Blocks if the pipe is full, since nobody reads until it returns. The callers send only a few
// bytes.
void put(const Pipe& pipe, const std::vector<uint8_t>& data) { detail::write_all(pipe.write.get(), data); }

// For reads whose outcome is already settled by what the pipe holds. The deadline is there so that
// a reader that waits wrongly fails the test instead of hanging it.
uint64_t soon() { return monotonic::deadlineAfter(30'000'000); }

// One value is an empty array among strings, so a codec that assumes every library entry is text
// would not pass.
plist::Dictionary libraries() {
  return plist::Dictionary{
      {"imobiledevice", "/lib/libimobiledevice-1.0.so.6"}, {"usbmuxd", plist::Array{}}, {"plist", "/lib/libplist.so"}};
}

TEST(WorkerMessages, ARequestArrivesAsItWasSent) {
  // The first request has no identifier and the last has an empty one. The two must stay distinct
  // after decoding.
  const DeviceRequest requests[] = {
      {.action = "discover", .identifier = std::nullopt, .libraries = libraries(), .parent = 4242},
      {.action = "inspect", .identifier = "00008030-001A2B3C4D5E6F70", .libraries = {}, .parent = 1},
      {.action = "", .identifier = "", .libraries = libraries(), .parent = 99},
  };
  for (const DeviceRequest& sent : requests) {
    const DeviceRequest got = detail::decode_request(detail::encode_request(sent));
    EXPECT_EQ(got.action, sent.action);
    EXPECT_EQ(got.identifier, sent.identifier);
    // The map keeps its order, and the empty list stays an empty array.
    EXPECT_EQ(got.libraries.entries(), sent.libraries.entries());
    EXPECT_EQ(got.parent, sent.parent);
  }
}

TEST(WorkerMessages, AMessageCarriesItsPayloadUnchanged) {
  const DeviceMessage messages[] = {
      {true, plist::Value(plist::Array{"a", "b"})},
      {true, plist::Value(plist::Dictionary{{"model", "Phone1,1"}, {"identifier", "x"}})},
      {true, plist::Value(plist::Array{})},
      {false,
       plist::Value(plist::Dictionary{{"stage", "lockdown connection"}, {"nativeCode", plist::Value::integer(-17)}})},
      {false, plist::Value(plist::Dictionary{})},
  };
  for (const DeviceMessage& sent : messages) {
    const DeviceMessage got = detail::decode_message(detail::encode_message(sent));
    EXPECT_EQ(got.success, sent.success);
    EXPECT_EQ(got.payload, sent.payload);
  }
}

TEST(WorkerMessages, RefusesBodiesThatAreNotTheRequestOrThePair) {
  auto binary = [](plist::Value value) { return plist::writeBinary(value); };
  // Has no identifier because a request may lack one. That key is therefore tested only with a
  // wrong type, not by leaving it out.
  const plist::Dictionary good{
      {"action", "discover"}, {"libraries", plist::Dictionary{}}, {"parent", plist::Value::integer(7)}};
  auto without = [&](std::string_view key) {
    plist::Dictionary out;
    for (const auto& [k, v] : good)
      if (k != key) out.set(k, v);
    return plist::Value(out);
  };
  // Replaces the key if it is present and adds it otherwise, so each body differs from the good
  // one in a single entry.
  auto with = [&](const std::string& key, plist::Value value) {
    plist::Dictionary out = good;
    out.set(key, std::move(value));
    return plist::Value(out);
  };
  // The parent must be a positive number that fits a process id. 2^40 does not fit in 32 bits, and
  // its low 32 bits are all zero, so the range has to be checked before the value is narrowed. The
  // string "7" is not converted.
  const std::vector<std::vector<uint8_t>> requests = {
      {},
      bytes("not a property list"),
      plist::writeXml(plist::Value(good)),  // binary only
      binary(plist::Value(plist::Array{})),
      binary(without("action")),
      binary(without("libraries")),
      binary(without("parent")),
      binary(with("action", plist::Value::integer(1))),
      binary(with("identifier", plist::Value(false))),
      binary(with("libraries", plist::Value(plist::Array{}))),
      binary(with("parent", plist::Value::integer(0))),
      binary(with("parent", plist::Value::integer(int64_t{1} << 40))),
      binary(with("parent", "7")),
  };
  for (size_t i = 0; i < requests.size(); ++i) {
    std::optional<MalformedMessage> error = thrownError<MalformedMessage>([&] { detail::decode_request(requests[i]); });
    // Stops the test when nothing was thrown, because the next line dereferences the error.
    ASSERT_TRUE(error) << "request case " << i;
    EXPECT_STREQ(error->what(), REQUEST_MALFORMED_MESSAGE);
  }

  // A message is an array of exactly two items, the first a boolean. One item, three items, or the
  // integer 1 in place of true are all refused.
  const std::vector<std::vector<uint8_t>> messages = {
      bytes("garbage"),
      binary(plist::Value(plist::Dictionary{})),
      binary(plist::Value(plist::Array{true})),
      binary(plist::Value(plist::Array{true, "a", "b"})),
      binary(plist::Value(plist::Array{plist::Value::integer(1), "a"})),
  };
  for (size_t i = 0; i < messages.size(); ++i) {
    std::optional<MalformedMessage> error = thrownError<MalformedMessage>([&] { detail::decode_message(messages[i]); });
    ASSERT_TRUE(error) << "message case " << i;
    EXPECT_STREQ(error->what(), MESSAGE_MALFORMED_MESSAGE);
  }
}

TEST(WorkerMessages, AFrameIsItsBigEndianLengthThenItsBody) {
  // The length counts the body alone, so three bytes give 0, 0, 0, 3 and a frame of seven.
  EXPECT_EQ(detail::framed(bytes("abc")), (std::vector<uint8_t>{0, 0, 0, 3, 'a', 'b', 'c'}));
  const std::vector<uint8_t> longest(MAX_FRAME_BYTES, 'x');
  // The bound also applies to the body alone: the longest permitted frame is four bytes larger
  // than it, and one more body byte is refused.
  EXPECT_EQ(detail::framed(longest).size(), MAX_FRAME_BYTES + 4);
  const std::vector<uint8_t> tooLong(MAX_FRAME_BYTES + 1, 'x');
  EXPECT_TRUE(thrownError<MalformedMessage>([&] { detail::framed(tooLong); }));
}

TEST(WorkerMessages, ReadsOneWholeFrameAndLeavesWhatFollows) {
  Pipe pipe = makePipe();
  std::vector<uint8_t> data = detail::framed(bytes("first"));
  const std::vector<uint8_t> second = detail::framed(bytes("second"));
  data.insert(data.end(), second.begin(), second.end());
  // Both frames are in the pipe before the first read. The first takes 4 + 5 = 9 bytes, and a
  // reader that took more would swallow the start of the second.
  put(pipe, data);
  EXPECT_EQ(detail::read_frame(pipe.read.get(), soon()), bytes("first"));
  EXPECT_EQ(detail::read_frame(pipe.read.get(), std::nullopt), bytes("second"));
}

TEST(WorkerMessages, AFrameCutShortByTheEndOfThePipeIsTheEndOfMessages) {
  // The pipe ends before any byte, inside the length, and after two of five promised body bytes.
  // All three count as the end of messages, not as a malformed one.
  const std::vector<std::vector<uint8_t>> partial = {
      {},
      {0, 0},
      {0, 0, 0, 5, 'a', 'b'},
  };
  for (const auto& data : partial) {
    Pipe pipe = makePipe();
    put(pipe, data);
    // Must come before the read: a reader sees the end of a pipe only once its last write end is
    // closed, and would otherwise wait for the deadline.
    pipe.write.reset();
    EXPECT_TRUE(thrownError<EndOfMessages>([&] { detail::read_frame(pipe.read.get(), soon()); })) << data.size();
  }
}

TEST(WorkerMessages, AFrameNotWholeByTheDeadlineIsNone) {
  const std::vector<std::vector<uint8_t>> partial = {{}, {0, 0, 0}, {0, 0, 0, 5, 'a'}};
  for (const auto& data : partial) {
    // The write end stays open through the read, so no end of pipe arrives and only the deadline
    // can finish it.
    Pipe pipe = makePipe();
    put(pipe, data);
    // Taken before the deadline is computed, so the measured time cannot come out shorter than the
    // wait. A reader that gives up early on a partial frame fails the check below.
    const uint64_t start = monotonic::nowNanoseconds();
    EXPECT_EQ(detail::read_frame(pipe.read.get(), monotonic::deadlineAfter(20'000'000)), std::nullopt) << data.size();
    EXPECT_GE(monotonic::nowNanoseconds() - start, 20'000'000u);
  }
}

TEST(WorkerMessages, ALengthOverTheBoundIsRefusedBeforeItsBodyIsRead) {
  Pipe pipe = makePipe();
  const uint32_t length = MAX_FRAME_BYTES + 1;
  // Sends only the four length bytes, highest first, and keeps the write end open. A reader that
  // waited for the body would run into the deadline and return none, so the expected error shows
  // that the length alone was enough to refuse.
  put(pipe, {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8),
             static_cast<uint8_t>(length)});
  EXPECT_TRUE(thrownError<MalformedMessage>([&] { detail::read_frame(pipe.read.get(), soon()); }));
}

}  // namespace
}  // namespace tessaloom::provisioning
