/*
 * Checks that both ends of a pipe close on exec, and that a drain hands over the bytes it reads
 * until the writer closes, a stop is requested or a read fails. The reading tests drain on a
 * second thread while this one writes, and look at the collected bytes after joining it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/Pipes.h"

using tessaloom::process::drainPipe;
using tessaloom::process::kPipeReadChunkBytes;
using tessaloom::process::makePipe;
using tessaloom::process::Pipe;
using namespace std::chrono_literals;

namespace {

struct Drained {
  std::string bytes;
  std::vector<size_t> chunkSizes;
};

// Everything drainPipe hands over, with each chunk's size.
tessaloom::process::PipeChunkSink collectInto(Drained& drained) {
  return [&drained](std::span<const uint8_t> chunk) {
    drained.bytes.append(chunk.begin(), chunk.end());
    drained.chunkSizes.push_back(chunk.size());
  };
}

// One write may take only part of the bytes, so the loop goes on from where the last one ended.
void writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(n, 0);
    done += static_cast<size_t>(n);
  }
}

// The pattern repeats after 251 bytes, which divides no power of two, so data shifted by such a
// size doesn't match.
std::string patterned(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

TEST(Pipes, BothEndsCloseOnExec) {
  Pipe pipe = makePipe();
  EXPECT_EQ(::fcntl(pipe.read.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_EQ(::fcntl(pipe.write.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST(Pipes, ADrainReadsToTheEndInBoundedChunks) {
  // A default stop token can never be stopped, so this covers draining with and without a possible
  // stop.
  for (bool stoppable : {false, true}) {
    const std::string sent = patterned(3 * kPipeReadChunkBytes + 17);
    Pipe pipe = makePipe();
    Drained drained;
    std::stop_source stop;
    // Reading starts before writing because a pipe holds a limited amount; with no reader, a large
    // write would block.
    std::thread drain(
        [&] { drainPipe(pipe.read.get(), collectInto(drained), stoppable ? stop.get_token() : std::stop_token{}); });
    writeAll(pipe.write.get(), sent);
    // Closing the write end is what gives the reader its end of file; without it the join would
    // not return.
    pipe.write.reset();
    drain.join();
    EXPECT_EQ(drained.bytes, sent) << stoppable;
    for (size_t size : drained.chunkSizes) {
      EXPECT_GT(size, 0u);
      EXPECT_LE(size, kPipeReadChunkBytes);
    }
  }
}

TEST(Pipes, AStopEndsADrainWhoseWriterStaysOpen) {
  Pipe pipe = makePipe();
  std::string bytes;
  // Atomic because this thread polls it while the drain adds to it. The string itself is read
  // after the join.
  std::atomic<size_t> received{0};
  std::jthread drain([&](std::stop_token stop) {
    drainPipe(
        pipe.read.get(),
        [&](std::span<const uint8_t> chunk) {
          bytes.append(chunk.begin(), chunk.end());
          received += chunk.size();
        },
        stop);
  });
  writeAll(pipe.write.get(), "before");
  while (received < 6) std::this_thread::sleep_for(1ms);
  // All six bytes have arrived and the writer is still open, so just the stop can end the drain.
  drain.request_stop();
  drain.join();
  EXPECT_EQ(bytes, "before");

  // A stop requested before the drain starts ends it at once, though data waits.
  writeAll(pipe.write.get(), "waiting");
  std::stop_source stopped;
  stopped.request_stop();
  Drained none;
  drainPipe(pipe.read.get(), collectInto(none), stopped.get_token());
  EXPECT_EQ(none.bytes, "");
}

TEST(Pipes, AReadErrorEndsADrainSilently) {
  Drained drained;
  // No open file has descriptor -1, so the first read fails.
  drainPipe(-1, collectInto(drained));
  EXPECT_EQ(drained.bytes, "");
}

}  // namespace
