#include "platform/process/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <system_error>

#include "platform/time/MonotonicClock.h"

namespace tessaloom::process {

namespace {

[[noreturn]] void throwSystemError(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

// A NULL-terminated vector of C strings over `texts`, which must outlive it.
std::vector<char*> cStrings(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& text : texts) out.push_back(const_cast<char*>(text.c_str()));
  out.push_back(nullptr);
  return out;
}

class FileActions {
 public:
  FileActions() {
    if (int error = ::posix_spawn_file_actions_init(&actions_); error != 0)
      throwSystemError(error, "posix_spawn_file_actions_init");
  }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  posix_spawn_file_actions_t* get() { return &actions_; }
  void check(int error, const char* what) {
    if (error != 0) throwSystemError(error, what);
  }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() {
    if (int error = ::posix_spawnattr_init(&attributes_); error != 0) throwSystemError(error, "posix_spawnattr_init");
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// The child starts with no signal blocked and every signal at its default action.
void cleanSignalState(SpawnAttributes& attributes) {
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  int error = ::posix_spawnattr_setsigmask(attributes.get(), &none);
  if (error == 0) error = ::posix_spawnattr_setsigdefault(attributes.get(), &all);
  if (error == 0) error = ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (error != 0) throwSystemError(error, "posix_spawnattr");
}

// The mapped descriptors are first copied above every target number (close-on-exec, so a
// copy never reaches the child by itself), then put in place: a target can then never
// overwrite a source that a later mapping still needs. Every descriptor above 2 that is
// not a target is closed in the child.
std::vector<files::UniqueFd> mapDescriptors(const std::vector<std::pair<int, int>>& descriptors, FileActions& actions) {
  std::set<int> targets;
  for (const auto& [source, target] : descriptors) {
    if (source < 0 || target < 0 || !targets.insert(target).second) throwSystemError(EINVAL, "descriptor mapping");
  }
  const int firstFree = std::max(3, targets.empty() ? 0 : *targets.rbegin() + 1);
  std::vector<files::UniqueFd> copies;
  for (const auto& [source, target] : descriptors) {
    int copy = ::fcntl(source, F_DUPFD_CLOEXEC, firstFree);
    if (copy < 0) throwSystemError(errno, "descriptor mapping");
    copies.emplace_back(copy);
    actions.check(::posix_spawn_file_actions_adddup2(actions.get(), copy, target), "posix_spawn_file_actions_adddup2");
  }
  for (int fd = 3; fd < firstFree; ++fd) {
    if (targets.count(fd) == 0)
      actions.check(::posix_spawn_file_actions_addclose(actions.get(), fd), "posix_spawn_file_actions_addclose");
  }
  actions.check(::posix_spawn_file_actions_addclosefrom_np(actions.get(), firstFree),
                "posix_spawn_file_actions_addclosefrom_np");
  return copies;
}

// Opens the null device on each stream named, after the mappings are in place.
void nullDeviceStreams(const SpawnOptions& options, FileActions& actions) {
  std::set<int> streams;
  for (int stream : options.null_device_streams) {
    const bool mapped = std::any_of(options.descriptors.begin(), options.descriptors.end(),
                                    [stream](const std::pair<int, int>& mapping) { return mapping.second == stream; });
    if (stream < 0 || stream > 2 || mapped || !streams.insert(stream).second)
      throwSystemError(EINVAL, "null device stream");
  }
  for (int stream : streams) {
    actions.check(
        ::posix_spawn_file_actions_addopen(actions.get(), stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0),
        "posix_spawn_file_actions_addopen");
  }
}

// Called through syscall(): glibc 2.36's <sys/pidfd.h> declares its wrappers without C
// linkage, so C++ cannot use them.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)); }
int pidfdSendSignal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u));
}

ExitStatus statusOf(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return ExitStatus{.exited = true, .code = info.si_status, .signal = 0};
  return ExitStatus{.exited = false, .code = 0, .signal = info.si_status};
}

}  // namespace

ChildProcess ChildProcess::spawn(const SpawnOptions& options) {
  if (options.arguments.empty()) throwSystemError(EINVAL, "posix_spawn: no argv[0]");
  FileActions actions;
  SpawnAttributes attributes;
  cleanSignalState(attributes);
  std::vector<files::UniqueFd> copies = mapDescriptors(options.descriptors, actions);
  nullDeviceStreams(options, actions);
  if (options.working_directory) {
    actions.check(::posix_spawn_file_actions_addchdir_np(actions.get(), options.working_directory->c_str()),
                  "posix_spawn_file_actions_addchdir_np");
  }
  std::vector<char*> argv = cStrings(options.arguments);
  std::vector<char*> envp = cStrings(options.environment);

  pid_t pid = -1;
  // glibc reports a failed exec here, and has reaped that child by then.
  if (int error =
          ::posix_spawn(&pid, options.executable.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
      error != 0)
    throwSystemError(error, "posix_spawn");

  // Until it is reaped the child keeps its process id, so the pidfd names this child.
  int pidfd = pidfdOpen(pid);
  if (pidfd < 0) {
    int error = errno;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    throwSystemError(error, "pidfd_open");
  }
  return ChildProcess(pid, files::UniqueFd(pidfd));
}

ChildProcess::ChildProcess(pid_t pid, files::UniqueFd pidfd) noexcept : pid_(pid), pidfd_(std::move(pidfd)) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::move(other.pidfd_)), status_(std::exchange(other.status_, {})) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    reap_and_kill();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    status_ = std::exchange(other.status_, {});
  }
  return *this;
}

ChildProcess::~ChildProcess() { reap_and_kill(); }

void ChildProcess::reap_and_kill() noexcept {
  if (!pidfd_.valid()) return;
  kill();
  const std::lock_guard<std::mutex> guard(mutex_);
  if (status_) return;
  siginfo_t info{};
  while (::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED) < 0 && errno == EINTR) {
  }
  status_ = statusOf(info);
}

std::optional<ExitStatus> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (status_ || !pidfd_.valid()) return status_;
  }
  const uint64_t budget = static_cast<uint64_t>(std::max<int64_t>(0, timeout.count()));
  constexpr uint64_t kNanosecondsPerMillisecond = 1'000'000u;
  const uint64_t budgetNanoseconds =
      budget > UINT64_MAX / kNanosecondsPerMillisecond ? UINT64_MAX : budget * kNanosecondsPerMillisecond;
  const uint64_t deadline = monotonic::deadlineAfter(budgetNanoseconds);
  for (;;) {
    const uint64_t now = monotonic::nowNanoseconds();
    const uint64_t left = now >= deadline ? 0 : deadline - now;
    // Rounded up, so a wait never ends before its budget.
    const uint64_t leftMs = (left + kNanosecondsPerMillisecond - 1) / kNanosecondsPerMillisecond;
    pollfd watched{.fd = pidfd_.get(), .events = POLLIN, .revents = 0};
    int ready = ::poll(&watched, 1, static_cast<int>(std::min<uint64_t>(leftMs, INT32_MAX)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      throwSystemError(errno, "poll");
    }
    if (ready == 0) {
      if (left == 0) return std::nullopt;
      continue;
    }
    // Another thread may have reaped the child meanwhile; its status is then the answer.
    const std::lock_guard<std::mutex> guard(mutex_);
    if (status_) return status_;
    siginfo_t info{};
    if (::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG) < 0) {
      if (errno == EINTR) continue;
      throwSystemError(errno, "waitid");
    }
    if (info.si_pid == 0) continue;
    status_ = statusOf(info);
    return status_;
  }
}

bool ChildProcess::alive() { return !wait_for(std::chrono::milliseconds(0)).has_value(); }

bool ChildProcess::terminate() { return send_signal(SIGTERM); }

bool ChildProcess::kill() { return send_signal(SIGKILL); }

bool ChildProcess::send_signal(int signal) {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (status_ || !pidfd_.valid()) return false;
  // A child that has ended but is not yet reaped may refuse the signal; that is no fault.
  return pidfdSendSignal(pidfd_.get(), signal) == 0;
}

}  // namespace tessaloom::process
