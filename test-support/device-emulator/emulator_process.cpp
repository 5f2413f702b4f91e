/*
 * Runs the device emulator as a child process for the length of a test. Starting writes the
 * scenario, forks, and waits on a pipe for the child's word that it listens; the returned object
 * then owns the child. Stopping ends the child and reaps it, and the destructor does the same, so
 * a child does not outlive its owner.
 */
#include "test-support/device-emulator/emulator_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

#include "platform/plist/PlistCodec.h"

namespace tessaloom::testing::device_emulator {

namespace {

constexpr int READY_TIMEOUT_MS = 20'000;

void writeScenario(const std::filesystem::path& path, const plist::Value& scenario) {
  std::vector<uint8_t> bytes = plist::writeBinary(scenario);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Flushing here brings out a failed write before any child is started.
  if (!out.flush()) throw std::runtime_error("cannot write the emulator scenario " + path.string());
}

}  // namespace

std::filesystem::path emulatorProgram() { return TESSALOOM_DEVICE_EMULATOR_PROGRAM; }

EmulatorProcess::EmulatorProcess(pid_t pid, std::filesystem::path socketPath, std::filesystem::path logPath)
    : pid_(pid), socketPath_(std::move(socketPath)), logPath_(std::move(logPath)) {}

EmulatorProcess::EmulatorProcess(EmulatorProcess&& other) noexcept
    : pid_(other.pid_), socketPath_(std::move(other.socketPath_)), logPath_(std::move(other.logPath_)) {
  // The moved-from object gives up the child, or its destructor would stop the process the new
  // owner holds.
  other.pid_ = -1;
}

EmulatorProcess::~EmulatorProcess() { stop(); }

EmulatorProcess EmulatorProcess::start(const plist::Value& scenario, const std::filesystem::path& dir,
                                       std::optional<std::filesystem::path> socketPath) {
  ::signal(SIGPIPE, SIG_IGN);
  std::filesystem::path scenarioPath = dir / "scenario.plist";
  std::filesystem::path logPath = dir / "emulator-log.jsonl";
  std::filesystem::path socket = socketPath.value_or(dir / "usbmuxd.sock");
  writeScenario(scenarioPath, scenario);

  // Everything the child needs is made before the fork: it only duplicates a descriptor
  // and runs the program.
  std::string program = emulatorProgram().string();
  // The "3" has to match the descriptor the child duplicates its pipe end to.
  std::vector<std::string> args{program, "--scenario",     scenarioPath.string(), "--socket", socket.string(),
                                "--log", logPath.string(), "--ready-fd",          "3"};
  std::vector<char*> argv;
  // These pointers reach into the strings of `args`, which must not change until execv has run.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe for the emulator");
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    throw std::runtime_error("cannot fork the emulator");
  }
  if (pid == 0) {
    if (::dup2(ready[1], 3) < 0) ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(ready[1]);
  // From here the child has an owner: the throw below destroys `process`, which stops and reaps
  // it.
  EmulatorProcess process(pid, socket, logPath);
  pollfd fd{ready[0], POLLIN, 0};
  int polled;
  do polled = ::poll(&fd, 1, READY_TIMEOUT_MS);
  while (polled < 0 && errno == EINTR);
  char buffer[8] = {};
  // A timeout counts as nothing read. A child that exits early gives end of file, because the
  // parent has closed its own copy of the write end.
  ssize_t got = polled > 0 ? ::read(ready[0], buffer, sizeof buffer) : 0;
  ::close(ready[0]);
  if (got <= 0) throw std::runtime_error("the device emulator did not start (see its standard error)");
  return process;
}

void EmulatorProcess::stop() {
  // A pid of 0 or below would make kill address a group of processes.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the pid may be given to another process, so a second stop must not signal it.
  pid_ = -1;
}

}  // namespace tessaloom::testing::device_emulator
