/*
 * Forks a child that hides /var/run behind its own mount, starts the emulator there and runs the
 * caller's code beside it. The child reports over a pipe how the setup went, and its exit status
 * carries the code's result. The parent reads the pipe to its end, reaps the child and turns the
 * two into a NamespaceRun or an exception. The command variant passes a body that forks once more
 * and executes a program.
 */
#include "test-support/device-emulator/private_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "test-support/device-emulator/emulator_process.h"

namespace tessaloom::testing::device_emulator {

namespace {

bool writeText(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Empty on success, else why not.
std::string enterPrivateNamespace() {
  // Both ids are read before unshare, because in a fresh user namespace they are unmapped and read
  // as the overflow id.
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  if (uid == 0) {
    if (::unshare(CLONE_NEWNS) != 0)
      return std::string("unshare of the mount namespace failed: ") + std::strerror(errno);
  } else {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return std::string("unshare of a user and mount namespace failed: ") + std::strerror(errno);
    // An unprivileged process may write gid_map only after setgroups is denied. A map of "0 1000
    // 1" makes outside id 1000 appear as 0 inside, for a range of one id.
    if (!writeText("/proc/self/setgroups", "deny") ||
        !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return std::string("mapping the user into the new namespace failed: ") + std::strerror(errno);
  }
  // Without this step a shared mount tree could pass the tmpfs mounted below on to the parent
  // namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("making the mounts private failed: ") + std::strerror(errno);
  if (::mount("tmpfs", "/var/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
    return std::string("mounting a tmpfs over /var/run failed: ") + std::strerror(errno);
  return {};
}

void report(int fd, const std::string& line) { [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size()); }

// Exit code 3 stays 3; death by signal 9 gives 128 + 9 = 137.
int statusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

NamespaceRun runWithEmulatorAtDefaultSocket(const plist::Value& scenario, const std::filesystem::path& dir,
                                            const std::function<int()>& body) {
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    ::close(channel[0]);
    std::string why = enterPrivateNamespace();
    if (!why.empty()) {
      report(channel[1], "unavailable:" + why);
      ::_exit(0);
    }
    int code;
    try {
      EmulatorProcess emulator = EmulatorProcess::start(scenario, dir, std::filesystem::path(DEFAULT_USBMUXD_SOCKET));
      report(channel[1], "running");
      ::close(channel[1]);
      // Only the low 8 bits of the result reach the parent, so 256 would arrive as 0.
      code = body();
      emulator.stop();
    } catch (const std::exception& e) {
      report(channel[1], std::string("failed:") + e.what());
      ::_exit(125);
    }
    ::_exit(code);
  }
  ::close(channel[1]);
  std::string message;
  char buffer[512];
  ssize_t n;
  // The loop ends when no write end is left open, which is why the parent closes its own copy
  // first.
  while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) message.append(buffer, static_cast<size_t>(n));
  ::close(channel[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  NamespaceRun run;
  if (message.rfind("unavailable:", 0) == 0) {
    // The prefix is 12 characters long. The child exits with 0 in this case, so the message and
    // not the status tells it apart.
    run.unavailable = message.substr(12);
    return run;
  }
  if (message.rfind("failed:", 0) == 0)
    throw std::runtime_error("the device emulator did not start: " + message.substr(7));
  run.exitStatus = statusOf(status);
  return run;
}

NamespaceRun runCommandWithEmulatorAtDefaultSocket(const plist::Value& scenario, const std::filesystem::path& dir,
                                                   const std::vector<std::string>& argv,
                                                   std::optional<std::map<std::string, std::string>> environment) {
  if (argv.empty()) throw std::invalid_argument("no command to run");
  // A given but empty map stays an empty environment; the default applies when no map was given,
  // and a variable unset in this process is left out.
  if (!environment) {
    environment.emplace();
    for (const char* name : {"PATH", "LANG"})
      if (const char* value = std::getenv(name)) (*environment)[name] = value;
  }
  std::vector<std::string> args = argv;
  std::vector<std::string> env;
  for (const auto& [name, value] : *environment) env.push_back(name + "=" + value);
  return runWithEmulatorAtDefaultSocket(scenario, dir, [&args, &env]() -> int {
    std::vector<char*> argp, envp;
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // A second fork is needed because execve replaces the calling process, and this one owns the
    // emulator object. 126 means this fork failed, 127 that execve did; execve searches no PATH,
    // so argv[0] must be a path.
    pid_t pid = ::fork();
    if (pid < 0) return 126;
    if (pid == 0) {
      ::execve(argp[0], argp.data(), envp.data());
      ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return statusOf(status);
  });
}

}  // namespace tessaloom::testing::device_emulator
