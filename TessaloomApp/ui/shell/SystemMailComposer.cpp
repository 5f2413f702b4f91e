/*
 * Finds out whether the desktop has an application for a link's scheme, and opens links, by
 * running two command-line tools as child processes. systemMailComposer settles the environment
 * once and hands out two callbacks that share it, unchanging, with the timeouts. Both look their
 * tool up on that environment's PATH and report a missing tool, a failed start or a non-zero exit
 * as false. They part on time: a query that overruns counts as false, an opening that overruns
 * counts as true.
 */
#include "TessaloomApp/ui/shell/SystemMailComposer.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "platform/process/ChildProcess.h"
#include "platform/process/Pipes.h"

extern char** environ;

namespace tessaloom::ui::shell {

namespace {

using MailToolClock = std::chrono::steady_clock;

// Used only when the environment has no PATH entry. An entry with an empty value, "PATH=", still
// replaces it, and then no program is found.
constexpr std::string_view kDefaultProgramPath = "/usr/local/bin:/usr/bin:/bin";
// The most of a tool's output that is kept; a handler's name is one short line.
constexpr size_t kMailToolOutputLimit = 64 * 1024;

// Never negative: poll takes a negative timeout as "wait without end", so a deadline already
// passed must give 0.
std::chrono::milliseconds mailToolTimeLeft(MailToolClock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - MailToolClock::now()));
}

// Lets a child that is still running end on its own: a thread of its own waits for it and
// reaps it, without ever signalling it.
void releaseToFinish(process::ChildProcess child) {
  auto owned = std::make_shared<process::ChildProcess>(std::move(child));
  std::thread([owned] {
    while (!owned->wait_for(std::chrono::hours(1))) {
    }
  }).detach();
}

struct MailToolRun {
  process::ExitStatus status;
  std::string output;
};

// Runs the program with `arguments` and its standard output on a pipe; how it ended and what
// it wrote, or none when it could not be started or did not end within `timeout` (it is
// killed then).
std::optional<MailToolRun> runMailTool(const std::string& executable, std::vector<std::string> arguments,
                                       const std::vector<std::string>& environment, std::chrono::milliseconds timeout) {
  // One deadline covers both reading and the wait for exit. If the output ends after 1200 ms of a
  // 3000 ms timeout, about 1800 ms are left for the exit.
  const MailToolClock::time_point deadline = MailToolClock::now() + timeout;
  process::Pipe out = process::makePipe();
  process::SpawnOptions options;
  options.executable = executable;
  options.arguments = std::move(arguments);
  options.environment = environment;
  options.descriptors = {{out.write.get(), 1}};
  options.null_device_streams = {0, 2};
  std::optional<process::ChildProcess> child;
  try {
    child.emplace(process::ChildProcess::spawn(options));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // The parent's copy of the write end must go, or read would never report the end of the output
  // and the loop would run until the deadline.
  out.write.reset();
  std::string output;
  for (;;) {
    pollfd ready{.fd = out.read.get(), .events = POLLIN, .revents = 0};
    const int waited = ::poll(&ready, 1, static_cast<int>(mailToolTimeLeft(deadline).count()));
    if (waited < 0 && errno == EINTR) continue;
    if (waited <= 0) break;
    char buffer[4096];
    const ssize_t count = ::read(out.read.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    // Output past the limit is still read but dropped, so that the tool does not block on a full
    // pipe. With 65000 bytes held and 4096 read, only 536 are added.
    if (output.size() < kMailToolOutputLimit) {
      output.append(buffer, std::min(static_cast<size_t>(count), kMailToolOutputLimit - output.size()));
    }
  }
  const std::optional<process::ExitStatus> status = child->wait_for(mailToolTimeLeft(deadline));
  if (!status) return std::nullopt;
  return MailToolRun{*status, std::move(output)};
}

// The options with the environment settled.
struct MailTools {
  std::vector<std::string> environment;
  std::chrono::milliseconds queryTimeout;
  std::chrono::milliseconds openTimeout;
};

bool hasMailHandler(const MailTools& options, const std::string& url) {
  const std::optional<std::string> scheme = urlScheme(url);
  if (!scheme) return false;
  const std::optional<std::string> tool = findProgramOnPath("xdg-mime", options.environment);
  if (!tool) return false;
  const std::optional<MailToolRun> finished =
      runMailTool(*tool, {"xdg-mime", "query", "default", "x-scheme-handler/" + *scheme}, options.environment,
                  options.queryTimeout);
  // A clean exit is not enough: output that is empty or only white space names no handler.
  if (!finished || finished->status != process::ExitStatus{.exited = true, .code = 0, .signal = 0}) return false;
  return std::any_of(finished->output.begin(), finished->output.end(),
                     [](char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; });
}

bool openLink(const MailTools& options, const std::string& url) {
  const std::optional<std::string> tool = findProgramOnPath("xdg-open", options.environment);
  if (!tool) return false;
  process::SpawnOptions spawn;
  spawn.executable = *tool;
  spawn.arguments = {"xdg-open", url};
  spawn.environment = options.environment;
  spawn.null_device_streams = {0, 1, 2};
  std::optional<process::ChildProcess> child;
  try {
    child.emplace(process::ChildProcess::spawn(spawn));
  } catch (const std::exception&) {
    return false;
  }
  const std::optional<process::ExitStatus> status = child->wait_for(options.openTimeout);
  if (!status) {
    // The child is moved out of this function so that it outlives the call.
    releaseToFinish(std::move(*child));
    return true;
  }
  return *status == process::ExitStatus{.exited = true, .code = 0, .signal = 0};
}

}  // namespace

std::vector<std::string> currentProcessEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) environment.emplace_back(*entry);
  return environment;
}

std::optional<std::string> findProgramOnPath(std::string_view program, const std::vector<std::string>& environment) {
  // A name with a slash is refused, so a result always lies directly in one of the PATH folders.
  if (program.empty() || program.find('/') != std::string_view::npos) return std::nullopt;
  std::string_view path = kDefaultProgramPath;
  for (const std::string& entry : environment) {
    if (entry.starts_with("PATH=")) {
      path = std::string_view(entry).substr(5);
      break;
    }
  }
  size_t start = 0;
  // For "/usr/bin:/bin", 13 characters long, start goes 0, 9, 14, and 14 ends the loop.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view folder = path.substr(start, end - start);
    // Advanced before the checks below, since a skipped folder would otherwise be looked at again
    // forever.
    start = end + 1;
    // Only absolute folders: an empty or relative entry would find programs in whatever the
    // working folder happens to be.
    if (!folder.starts_with('/')) continue;
    std::string candidate(folder);
    if (!candidate.ends_with('/')) candidate += '/';
    candidate += program;
    struct stat info {};
    // stat follows links, so a link to a regular file counts. The file type is checked because
    // folders usually pass X_OK too.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::optional<std::string> urlScheme(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme;
  // The first character must be a letter; digits, "+", "-" and "." may follow. "X-Mail+1:a" gives
  // "x-mail+1", while "1a:b" gives none.
  for (size_t index = 0; index < colon; ++index) {
    const char c = url[index];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && (index == 0 || !other)) return std::nullopt;
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return scheme;
}

SupportMailComposer systemMailComposer(SystemMailComposerOptions options) {
  // The callbacks hold this jointly, so it lives as long as either does. Without a given
  // environment, the process's own is copied here, and later changes to it do not reach the tools.
  auto shared = std::make_shared<const MailTools>(MailTools{
      .environment = options.environment ? std::move(*options.environment) : currentProcessEnvironment(),
      .queryTimeout = options.queryTimeout,
      .openTimeout = options.openTimeout,
  });
  return SupportMailComposer{
      .hasHandler = [shared](const std::string& url) { return hasMailHandler(*shared, url); },
      .open = [shared](const std::string& url) { return openLink(*shared, url); },
  };
}

}  // namespace tessaloom::ui::shell
