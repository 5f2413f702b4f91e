// The agent protocol end to end and in process. An in-process AgentIPCServer listens on the
// real per-user endpoint and answers every call with a small object; tessaloom-mcp runs as a
// child on pipes, initialized once. Measured:
//   - a small tools/call (get_status, {}) through the helper and the socket, per round trip;
//   - an import_activity call whose MCP line is just under 34 MiB, through the helper and the
//     socket, and the same arguments sent straight over AgentIPCClient (no helper);
//   - in process, JSONValue::parse of that line, the agent-socket encoding of its arguments and
//     MCPConnection::handleLine with a handler that answers at once, so the figures show
//     where the time goes;
//   - a hostile line: a ping whose params hold one array of about 17.8 million zeros, the
//     whole line exactly 34 MiB, parsed in process, answered by a fresh tessaloom-mcp child,
//     and the same array as the arguments of a socket request answered by an AgentIPCServer
//     in a fresh child of this program (on a private directory of its own); each case
//     reports the peak resident set of a fresh process doing that work (peak_rss_MiB).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TessaloomMCP/StdioLoop.h"
#include "agent-protocol/AgentEndpoint.h"
#include "agent-protocol/AgentIPCClient.h"
#include "agent-protocol/AgentIPCServer.h"
#include "agent-protocol/JSONValue.h"
#include "agent-protocol/MCPConnection.h"
#include "test-support/TempDir.h"

#ifndef TESSALOOM_MCP_PATH
#error "TESSALOOM_MCP_PATH must name the tessaloom-mcp program"
#endif

namespace {

using tessaloom::agent::AgentIPCClient;
using tessaloom::agent::AgentIPCServer;
using tessaloom::agent::JSONObject;
using tessaloom::agent::JSONValue;
using tessaloom::agent::JSONWriteOptions;
using tessaloom::agent::MCPConnection;
using tessaloom::agent::AgentProtocolLimits::maxRequestBytes;
using tessaloom::mcp::writeAll;

constexpr std::string_view kInitializeLine =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
    R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
    "\n";
constexpr std::string_view kInitializedLine = R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                                              "\n";
constexpr std::string_view kGetStatusLine =
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_status","arguments":{}}})"
    "\n";

// The records per source the import_activity schema admits.
constexpr size_t kMaxRecordsPerSource = 200000;

// ---------------------------------------------------------------------------------------
// The 34 MiB import_activity call.

struct ImportCall {
  std::string arguments;  // the arguments object as JSON text
  std::string line;       // the whole MCP line, line feed included
  size_t records = 0;
};

// "2024-05-01T12:00:00Z" plus `seconds`.
void appendTimestamp(std::string& out, size_t seconds) {
  seconds += 12 * 3600;
  char text[48];
  std::snprintf(text, sizeof text, "2024-05-%02zuT%02zu:%02zu:%02zuZ", 1 + seconds / 86400, seconds / 3600 % 24,
                seconds / 60 % 60, seconds % 60);
  out += text;
}

// Arguments valid under the catalog's import_activity schema, whose MCP line (without its
// line feed) is exactly maxRequestBytes - 1 bytes. Sources fill up to 200000 records each;
// the last record's bundle identifier is padded to reach the size exactly.
ImportCall makeImportCall() {
  constexpr std::string_view head =
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"import_activity","arguments":)";
  constexpr std::string_view tail = "}}";
  constexpr std::string_view argumentsHead =
      R"({"sessionID":"bench-session","expectedRevision":1,"snapshot":{"schemaVersion":1,)"
      R"("importedAt":"2024-05-08T12:00:00Z","sources":[)";
  constexpr std::string_view sourceClose = "]}";
  constexpr std::string_view argumentsTail = "]}}";
  const size_t target = static_cast<size_t>(maxRequestBytes) - 1 - head.size() - tail.size();

  auto sourceOpen = [](size_t index) {
    return R"({"id":"source-)" + std::to_string(index) +
           R"(","completeness":"available","provenance":"Generated for the benchmark.","records":[)";
  };

  ImportCall call;
  std::string& out = call.arguments;
  out.reserve(target + 4096);
  out += argumentsHead;
  size_t sourceIndex = 0;
  size_t inSource = 0;
  out += sourceOpen(sourceIndex);
  size_t lastBundleEnd = 0;  // where padding goes: the end of the last bundle identifier's text
  std::string record;
  for (size_t i = 0;; ++i) {
    record.clear();
    record += R"({"eventID":"event-)";
    record += std::to_string(1000000 + i);
    record += R"(","bundleIdentifier":"com.example.app)";
    record += std::to_string(100 + i % 400);
    const size_t bundleEndInRecord = record.size();
    record += R"(","timestamp":")";
    appendTimestamp(record, i * 2);
    record += R"(","eventKind":")";
    record += i % 2 == 0 ? "gainedFocus" : "lostFocus";
    record += R"("})";

    std::string separator;
    if (inSource == kMaxRecordsPerSource) {
      separator = std::string(sourceClose) + "," + sourceOpen(sourceIndex + 1);
    } else if (inSource > 0) {
      separator = ",";
    }
    if (out.size() + separator.size() + record.size() + sourceClose.size() + argumentsTail.size() > target) break;
    if (inSource == kMaxRecordsPerSource) {
      ++sourceIndex;
      inSource = 0;
    }
    out += separator;
    lastBundleEnd = out.size() + bundleEndInRecord;
    out += record;
    ++inSource;
    ++call.records;
  }
  out += sourceClose;
  out += argumentsTail;
  out.insert(lastBundleEnd, target - out.size(), 'x');

  call.line.reserve(head.size() + out.size() + tail.size() + 1);
  call.line += head;
  call.line += out;
  call.line += tail;
  call.line += '\n';
  return call;
}

const ImportCall& importCall() {
  static const ImportCall call = makeImportCall();
  return call;
}

// The MCP line without its line feed.
std::string_view importLine() {
  const std::string& line = importCall().line;
  return std::string_view(line).substr(0, line.size() - 1);
}

// ---------------------------------------------------------------------------------------
// The server and the helper.

// Lines from a descriptor, scanned with memchr.
class LineReader {
 public:
  explicit LineReader(int descriptor) : descriptor_(descriptor) {}

  // The next line without its line feed; none at end of input or on a read failure.
  std::optional<std::string> readLine() {
    size_t scanned = 0;
    for (;;) {
      if (const void* newline = std::memchr(buffer_.data() + scanned, '\n', buffer_.size() - scanned)) {
        const size_t length = static_cast<size_t>(static_cast<const char*>(newline) - buffer_.data());
        std::string line = buffer_.substr(0, length);
        buffer_.erase(0, length + 1);
        return line;
      }
      scanned = buffer_.size();
      char chunk[65536];
      const ssize_t count = ::read(descriptor_, chunk, sizeof chunk);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(count));
    }
  }

 private:
  int descriptor_;
  std::string buffer_;
};

// The in-process application stand-in and one tessaloom-mcp child talking MCP on pipes.
class Rig {
 public:
  // The rig, started on first use; nullptr with error() set when it could not start.
  static Rig* shared() {
    if (!instance_ && startError_.empty()) {
      auto rig = std::unique_ptr<Rig>(new Rig);
      if (rig->start()) {
        instance_ = std::move(rig);
      } else {
        startError_ = rig->error_;
        rig->shutDown();
      }
    }
    return instance_.get();
  }
  static const std::string& startError() { return startError_; }

  static void release() {
    if (instance_) instance_->shutDown();
    instance_.reset();
  }

  // Writes one MCP line and reads the helper's reply line; none when the helper is gone.
  std::optional<std::string> call(std::string_view line) {
    if (!writeAll(toHelper_, line)) return std::nullopt;
    return reader_->readLine();
  }

  pid_t child() const { return child_; }

  std::atomic<uint64_t> importCalls{0};
  // A client in this process, without the helper; kept, like the helper's, across runs.
  AgentIPCClient directClient{tessaloom::agent::AgentEndpoint::directory()};

 private:
  Rig() = default;

  bool start() {
    server_ = AgentIPCServer::create(
        tessaloom::agent::AgentEndpoint::directory(), [](std::string, std::function<void(bool)> reply) { reply(true); },
        [this](std::string tool, JSONValue, std::function<void(JSONValue)> reply) {
          if (tool == "import_activity") ++importCalls;
          reply(JSONObject{{"sessionID", "bench-session"}, {"revision", 2}, {"phase", "ready"}});
        },
        std::chrono::seconds(60));
    try {
      server_->start();
    } catch (const std::exception& failure) {
      error_ = std::string("cannot serve ") + tessaloom::agent::AgentEndpoint::socketPath() + ": " + failure.what();
      return false;
    }
    serverStarted_ = true;

    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0) return fail("pipe");
    if (::pipe2(output, O_CLOEXEC) != 0) {
      ::close(input[0]);
      ::close(input[1]);
      return fail("pipe");
    }
    child_ = ::fork();
    if (child_ == 0) {
      if (::dup2(input[0], 0) < 0 || ::dup2(output[1], 1) < 0) ::_exit(127);
      char path[] = TESSALOOM_MCP_PATH;
      char* argv[] = {path, nullptr};
      ::execv(path, argv);
      ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    toHelper_ = input[1];
    fromHelper_ = output[0];
    if (child_ < 0) return fail("fork");
    reader_.emplace(fromHelper_);

    const std::optional<std::string> initialized = call(kInitializeLine);
    if (!initialized || initialized->find(R"("protocolVersion":"2025-11-25")") == std::string::npos) {
      error_ = "tessaloom-mcp did not initialize: " + initialized.value_or("(no reply)");
      return false;
    }
    if (!writeAll(toHelper_, kInitializedLine)) return fail("write");
    return true;
  }

  bool fail(const char* what) {
    error_ = std::string(what) + ": " + std::strerror(errno);
    return false;
  }

  void shutDown() {
    // End of input ends the helper; then the server goes.
    if (toHelper_ >= 0) ::close(toHelper_);
    toHelper_ = -1;
    if (child_ > 0) {
      int status = 0;
      while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
      }
      child_ = -1;
    }
    if (fromHelper_ >= 0) ::close(fromHelper_);
    fromHelper_ = -1;
    if (serverStarted_) server_->stop();
    serverStarted_ = false;
  }

  static std::unique_ptr<Rig> instance_;
  static std::string startError_;

  std::shared_ptr<AgentIPCServer> server_;
  bool serverStarted_ = false;
  pid_t child_ = -1;
  int toHelper_ = -1;
  int fromHelper_ = -1;
  std::optional<LineReader> reader_;
  std::string error_;
};

std::unique_ptr<Rig> Rig::instance_;
std::string Rig::startError_;

// CPU seconds (user and system) of the helper child, from /proc; 0 when unreadable.
double processCPUSeconds(pid_t process) {
  std::ifstream file("/proc/" + std::to_string(process) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  unsigned long utime = 0;
  unsigned long stime = 0;
  if (std::sscanf(stat.c_str() + nameEnd + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) !=
      2)
    return 0;
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU seconds of every thread of this process (the benchmark thread and the server's).
double ownCPUSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool isToolSuccess(const std::string& reply) {
  return reply.find(R"("result")") != std::string::npos && reply.find(R"("isError":true)") == std::string::npos;
}

// ---------------------------------------------------------------------------------------
// Benchmarks.

void BM_GetStatusRoundTrip(benchmark::State& state) {
  Rig* rig = Rig::shared();
  if (!rig) return state.SkipWithError(Rig::startError().c_str());
  const std::optional<std::string> first = rig->call(kGetStatusLine);
  if (!first || !isToolSuccess(*first)) return state.SkipWithError("get_status did not succeed");
  for (auto _ : state) {
    std::optional<std::string> reply = rig->call(kGetStatusLine);
    if (!reply) return state.SkipWithError("tessaloom-mcp ended");
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_GetStatusRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Import34MiBThroughHelper(benchmark::State& state) {
  const ImportCall& call = importCall();
  Rig* rig = Rig::shared();
  if (!rig) return state.SkipWithError(Rig::startError().c_str());
  const uint64_t before = rig->importCalls.load();
  const std::optional<std::string> first = rig->call(call.line);
  if (!first || !isToolSuccess(*first) || rig->importCalls.load() != before + 1)
    return state.SkipWithError(("import_activity did not reach the server: " + first.value_or("(no reply)")).c_str());
  const double helperCPUBefore = processCPUSeconds(rig->child());
  const double ownCPUBefore = ownCPUSeconds();
  for (auto _ : state) {
    std::optional<std::string> reply = rig->call(call.line);
    if (!reply) return state.SkipWithError("tessaloom-mcp ended");
    benchmark::DoNotOptimize(reply);
  }
  if (rig->importCalls.load() != before + 1 + state.iterations())
    return state.SkipWithError("some import_activity calls did not reach the server");
  const auto iterations = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * call.line.size()));
  // Where the wall time goes: the helper's CPU, and this process's (mostly the server thread).
  state.counters["helper_cpu_s"] = (processCPUSeconds(rig->child()) - helperCPUBefore) / iterations;
  state.counters["app_cpu_s"] = (ownCPUSeconds() - ownCPUBefore) / iterations;
  state.counters["line_bytes"] = static_cast<double>(call.line.size() - 1);
  state.counters["records"] = static_cast<double>(call.records);
}
BENCHMARK(BM_Import34MiBThroughHelper)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same arguments over the socket alone: AgentIPCClient in this process to the server.
void BM_Import34MiBClientToServer(benchmark::State& state) {
  const ImportCall& call = importCall();
  Rig* rig = Rig::shared();
  if (!rig) return state.SkipWithError(Rig::startError().c_str());
  const JSONValue arguments = JSONValue::parse(call.arguments);
  const std::string socketLine =
      JSONValue(JSONObject{{"tool", "import_activity"}, {"arguments", arguments}, {"clientName", "bench"}})
          .encode(JSONWriteOptions::agentSocket());
  if (socketLine.size() > static_cast<size_t>(maxRequestBytes))
    return state.SkipWithError("the socket request exceeds the server's request limit");
  const uint64_t before = rig->importCalls.load();
  const double ownCPUBefore = ownCPUSeconds();
  for (auto _ : state) {
    JSONValue reply = rig->directClient.request("import_activity", arguments, "bench");
    benchmark::DoNotOptimize(reply);
  }
  if (rig->importCalls.load() != before + state.iterations())
    return state.SkipWithError("some import_activity calls did not reach the server");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (socketLine.size() + 1)));
  // Client encoding and sending plus the server's reading and parsing, all in this process.
  state.counters["app_cpu_s"] = (ownCPUSeconds() - ownCPUBefore) / static_cast<double>(state.iterations());
  state.counters["line_bytes"] = static_cast<double>(socketLine.size());
}
BENCHMARK(BM_Import34MiBClientToServer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Import34MiBParse(benchmark::State& state) {
  const std::string_view line = importLine();
  for (auto _ : state) {
    JSONValue value = JSONValue::parse(line);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_Import34MiBParse)->Unit(benchmark::kMillisecond);

// The helper's side of forwarding: the arguments written as the agent socket encodes them.
void BM_Import34MiBEncode(benchmark::State& state) {
  const JSONValue arguments = JSONValue::parse(importCall().arguments);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = arguments.encode(JSONWriteOptions::agentSocket());
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Import34MiBEncode)->Unit(benchmark::kMillisecond);

// Parse, envelope and schema checks, handler and reply encoding; the handler answers at once.
void BM_Import34MiBHandleLine(benchmark::State& state) {
  const std::string_view line = importLine();
  uint64_t handled = 0;
  MCPConnection connection("bench", "bench", [&handled](const std::string&, const JSONValue&, const std::string&) {
    ++handled;
    return JSONValue(JSONObject{{"sessionID", "bench-session"}, {"revision", 2}, {"phase", "ready"}});
  });
  connection.handleLine(kInitializeLine.substr(0, kInitializeLine.size() - 1));
  connection.handleLine(kInitializedLine.substr(0, kInitializedLine.size() - 1));
  const std::optional<std::string> first = connection.handleLine(line);
  if (!first || !isToolSuccess(*first) || handled != 1)
    return state.SkipWithError(("import_activity was refused: " + first.value_or("(no reply)")).c_str());
  for (auto _ : state) {
    std::optional<std::string> reply = connection.handleLine(line);
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_Import34MiBHandleLine)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------
// The hostile line: one array of zeros filling a whole 34 MiB line.

constexpr std::string_view kHostilePingHead = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"padding":[)";
constexpr std::string_view kHostileSocketHead = R"({"tool":"get_status","clientName":"bench","arguments":{"padding":[)";
constexpr std::string_view kHostileTail = "]}}";
constexpr std::string_view kHostilePingReply = R"({"id":1,"jsonrpc":"2.0","result":{}})";
constexpr std::string_view kSocketServerReply = R"({"phase":"ready"})";

// `head`, as many zeros as fit, `tail`: exactly maxRequestBytes bytes, without a line feed
// (a space after the opening bracket evens out the length).
std::string hostileLine(std::string_view head) {
  const size_t target = static_cast<size_t>(maxRequestBytes);
  const size_t room = target - head.size() - kHostileTail.size();  // 2n - 1 bytes for n zeros
  std::string line;
  line.reserve(target + 1);
  line += head;
  if (room % 2 == 0) line += ' ';
  for (size_t i = 0; i < (room + 1) / 2; ++i) line += i == 0 ? "0" : ",0";
  line += kHostileTail;
  return line;
}

const std::string& hostilePingLine() {
  static const std::string line = hostileLine(kHostilePingHead);
  return line;
}

const std::string& hostileSocketLine() {
  static const std::string line = hostileLine(kHostileSocketHead);
  return line;
}

double zerosIn(const std::string& line) { return static_cast<double>(std::count(line.begin(), line.end(), '0')); }

// The peak resident set of a process in MiB: VmHWM of /proc/<pid>/status; 0 when
// unreadable. Not wait4's ru_maxrss: a child's ru_maxrss keeps the peak of the process it
// was forked from (the kernel carries it over at exec), and this benchmark's own peak is
// large after the 34 MiB cases.
double peakResidentMiB(pid_t process) {
  std::ifstream file("/proc/" + std::to_string(process) + "/status");
  std::string row;
  while (std::getline(file, row)) {
    if (row.starts_with("VmHWM:")) return std::strtod(row.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

// A child on pipes: its standard input and output.
struct Child {
  pid_t pid = -1;
  int input = -1;   // the child's standard input, written here
  int output = -1;  // the child's standard output, read here
};

Child spawnChild(const char* path, std::vector<std::string> arguments) {
  int input[2];
  int output[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return {};
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    return {};
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path));
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::dup2(input[0], 0) < 0 || ::dup2(output[1], 1) < 0) ::_exit(127);
    ::execv(path, argv.data());
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);
  if (pid < 0) {
    ::close(input[1]);
    ::close(output[0]);
    return {};
  }
  return Child{pid, input[1], output[0]};
}

// Ends the child's input and waits for it to exit.
void finishChild(Child& child) {
  if (child.input >= 0) ::close(child.input);
  child.input = -1;
  if (child.pid > 0) {
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    child.pid = -1;
  }
  if (child.output >= 0) ::close(child.output);
  child.output = -1;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// JSONValue::parse of the hostile ping line in this process. peak_rss_MiB is the peak
// resident set of a fresh child of this program that builds the line and parses it once
// (so it counts the 34 MiB line too).
void BM_HostileParse(benchmark::State& state) {
  const std::string& line = hostilePingLine();
  for (auto _ : state) {
    JSONValue value = JSONValue::parse(line);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
  state.counters["zeros"] = zerosIn(line);

  Child child = spawnChild("/proc/self/exe", {"--parse-hostile"});
  if (child.pid < 0) return state.SkipWithError("cannot start the parsing child");
  const std::optional<std::string> peak = LineReader(child.output).readLine();
  finishChild(child);
  if (!peak) return state.SkipWithError("the parsing child failed");
  state.counters["peak_rss_MiB"] = std::strtod(peak->c_str(), nullptr);
}
BENCHMARK(BM_HostileParse)->Unit(benchmark::kMillisecond);

// The parsing child of BM_HostileParse: writes its peak resident set in MiB after the parse.
int parseHostileChild() {
  const JSONValue value = JSONValue::parse(hostilePingLine());
  if (value.member("params").member("padding").arrayValue() == nullptr) return 1;
  return writeAll(1, std::to_string(peakResidentMiB(::getpid())) + "\n") ? 0 : 1;
}

// The hostile ping through a fresh tessaloom-mcp per iteration, timed from the first byte
// written to the reply line; peak_rss_MiB is the helper's peak resident set.
void BM_HostilePingThroughHelper(benchmark::State& state) {
  const std::string line = hostilePingLine() + "\n";
  double peakMiB = 0;
  for (auto _ : state) {
    Child child = spawnChild(TESSALOOM_MCP_PATH, {});
    if (child.pid < 0) return state.SkipWithError("cannot start tessaloom-mcp");
    LineReader reader(child.output);
    const auto start = std::chrono::steady_clock::now();
    const bool written = writeAll(child.input, line);
    const std::optional<std::string> reply = written ? reader.readLine() : std::nullopt;
    state.SetIterationTime(secondsSince(start));
    peakMiB = std::max(peakMiB, peakResidentMiB(child.pid));
    finishChild(child);
    if (!reply || *reply != kHostilePingReply)
      return state.SkipWithError(("unexpected ping reply: " + reply.value_or("(none)").substr(0, 200)).c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
  state.counters["peak_rss_MiB"] = peakMiB;
}
BENCHMARK(BM_HostilePingThroughHelper)->Unit(benchmark::kMillisecond)->UseManualTime();

// The same array as the arguments of the first request on one socket connection, answered
// by an AgentIPCServer in a fresh child of this program that serves a private directory;
// timed from the connect to the reply line; peak_rss_MiB is the serving child's.
void BM_HostileRequestThroughSocketServer(benchmark::State& state) {
  const std::string line = hostileSocketLine() + "\n";
  double peakMiB = 0;
  for (auto _ : state) {
    tessaloom::testing::TempDir folder;
    const std::string directory = (folder / "agent").string();
    Child child = spawnChild("/proc/self/exe", {"--serve-socket", directory});
    if (child.pid < 0) return state.SkipWithError("cannot start the serving child");
    LineReader childOutput(child.output);
    if (childOutput.readLine() != std::optional<std::string>("ready")) {
      finishChild(child);
      return state.SkipWithError("the serving child did not start");
    }
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::string> reply;
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = directory + "/app.sock";
    std::memcpy(address.sun_path, path.c_str(), std::min(path.size(), sizeof address.sun_path - 1));
    if (socket >= 0 && ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        writeAll(socket, line)) {
      reply = LineReader(socket).readLine();
    }
    state.SetIterationTime(secondsSince(start));
    if (socket >= 0) ::close(socket);
    peakMiB = std::max(peakMiB, peakResidentMiB(child.pid));
    finishChild(child);
    if (!reply || *reply != kSocketServerReply)
      return state.SkipWithError(("unexpected server reply: " + reply.value_or("(none)").substr(0, 200)).c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
  state.counters["peak_rss_MiB"] = peakMiB;
}
BENCHMARK(BM_HostileRequestThroughSocketServer)->Unit(benchmark::kMillisecond)->UseManualTime();

// The serving child of BM_HostileRequestThroughSocketServer: answers every request with a
// small object, says "ready" once listening, and ends when its standard input ends.
int serveSocketChild(const std::string& directory) {
  auto server = AgentIPCServer::create(
      directory, [](std::string, std::function<void(bool)> reply) { reply(true); },
      [](std::string, JSONValue, std::function<void(JSONValue)> reply) {
        reply(JSONObject{{"phase", "ready"}});
      },
      std::chrono::seconds(60));
  try {
    server->start();
  } catch (const std::exception&) {
    return 1;
  }
  if (!writeAll(1, "ready\n")) return 1;
  char buffer[256];
  for (;;) {
    const ssize_t count = ::read(0, buffer, sizeof buffer);
    if (count > 0 || (count < 0 && errno == EINTR)) continue;
    break;
  }
  server->stop();
  ::_exit(0);  // connection threads may still be winding down
}

}  // namespace

int main(int argc, char** argv) {
  // The children of the hostile-line cases.
  if (argc == 3 && std::string_view(argv[1]) == "--serve-socket") return serveSocketChild(argv[2]);
  if (argc == 2 && std::string_view(argv[1]) == "--parse-hostile") return parseHostileChild();
  // A helper that has gone must fail a write, not end the benchmark.
  ::signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Rig::release();
  return 0;
}
