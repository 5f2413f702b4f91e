// The built Tessaloom program, started as a user of its own on the offscreen platform: the
// time from starting it to its first window on screen (it reports the moment on its
// standard output), and the time an idle program takes to end after SIGTERM, through its
// quit protocol. Every iteration starts a fresh program for a fresh user, so each launch is
// a first launch (with the welcome offer) and each quit finds no Apply and no draft save;
// the quit is asked for a second after the window showed, once the program is idle.
//
// The program is measured from outside, as the owner meets it: process start, Qt, the
// workspace model and its stores, the window and its first layout pass. An in-process
// measure would leave out the process and library start-up, which is much of a launch.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A temporary home, configuration, data and runtime folder; removed on destruction.
class FreshUser {
 public:
  FreshUser() {
    std::string pattern = (fs::temp_directory_path() / "tessaloom-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    for (const char* folder : {"home", "config", "data", "runtime"}) fs::create_directories(root_ / folder);
    ::chmod((root_ / "runtime").c_str(), 0700);
  }
  ~FreshUser() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::vector<std::string> environment() const {
    const auto replaced = [](const std::string& entry) {
      for (const char* name : {"QT_QPA_PLATFORM=", "HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_RUNTIME_DIR="}) {
        if (entry.rfind(name, 0) == 0) return true;
      }
      return false;
    };
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (!replaced(*entry)) entries.emplace_back(*entry);
    }
    entries.push_back("QT_QPA_PLATFORM=offscreen");
    entries.push_back("TESSALOOM_REPORT_WINDOW_SHOWN=1");
    entries.push_back("HOME=" + (root_ / "home").string());
    entries.push_back("XDG_CONFIG_HOME=" + (root_ / "config").string());
    entries.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
    entries.push_back("XDG_RUNTIME_DIR=" + (root_ / "runtime").string());
    return entries;
  }

 private:
  fs::path root_;
};

// One run of the program: started at construction, its output read until its window shows.
class ProgramRun {
 public:
  explicit ProgramRun(const FreshUser& user) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> environment = user.environment();
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = TESSALOOM_APPLICATION_PATH;
    char* argv[] = {program.data(), nullptr};
    started_ = Clock::now();
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    output_ = fds[0];
    if (spawned != 0) throw std::runtime_error("the program did not start");
  }
  ~ProgramRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(output_);
  }

  // Seconds from the start until the window was reported; throws when it never is.
  double secondsUntilShown() {
    std::string seen;
    const Clock::time_point deadline = started_ + std::chrono::seconds(60);
    while (seen.find("Tessaloom window shown") == std::string::npos) {
      if (Clock::now() > deadline) throw std::runtime_error("the window was never reported");
      pollfd readable{output_, POLLIN, 0};
      if (::poll(&readable, 1, 1000) <= 0) continue;
      char buffer[256];
      const ssize_t count = ::read(output_, buffer, sizeof buffer);
      if (count <= 0) throw std::runtime_error("the program ended before its window showed");
      seen.append(buffer, static_cast<size_t>(count));
    }
    return std::chrono::duration<double>(Clock::now() - started_).count();
  }

  // Seconds from SIGTERM until the program has ended; throws unless it ended with 0.
  double secondsToQuit() {
    const Clock::time_point asked = Clock::now();
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - asked).count();
    pid_ = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the program did not end cleanly");
    return seconds;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  Clock::time_point started_;
};

void BM_LaunchToFirstWindow(benchmark::State& state) {
  for (auto _ : state) {
    FreshUser user;
    ProgramRun run(user);
    state.SetIterationTime(run.secondsUntilShown());
    run.secondsToQuit();
  }
}
BENCHMARK(BM_LaunchToFirstWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_IdleQuit(benchmark::State& state) {
  for (auto _ : state) {
    FreshUser user;
    ProgramRun run(user);
    run.secondsUntilShown();
    // The program finishes its first frames and start-up work first: the quit of an idle
    // program, not of one still starting.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    state.SetIterationTime(run.secondsToQuit());
  }
}
BENCHMARK(BM_IdleQuit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
