// device_emulator --scenario FILE --socket PATH --log FILE [--ready-fd N]
//
// Plays the phone of a scenario (scenario.h) behind a usbmuxd socket at PATH, appending
// one JSON line per request to FILE (emulator_server.h). Once it listens it writes
// "ready\n" to descriptor N, if given, and closes it. SIGTERM or SIGINT stop it; it then
// removes its socket. It refuses to replace anything at PATH that is not a socket.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/plist/PlistCodec.h"
#include "test-support/device-emulator/emulator_server.h"
#include "test-support/device-emulator/scenario.h"

namespace {

int stopPipe[2] = {-1, -1};

void onSignal(int) {
  char byte = 's';
  [[maybe_unused]] ssize_t n = ::write(stopPipe[1], &byte, 1);
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "device_emulator: %s\n", message.c_str());
  std::_Exit(2);
}

constexpr size_t MAX_SCENARIO_BYTES = 256 * 1024 * 1024;

}  // namespace

int main(int argc, char** argv) {
  using namespace tessaloom;
  std::string scenarioPath, socketPath, logPath;
  int readyFd = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--scenario")
      scenarioPath = argv[i + 1];
    else if (flag == "--socket")
      socketPath = argv[i + 1];
    else if (flag == "--log")
      logPath = argv[i + 1];
    else if (flag == "--ready-fd")
      readyFd = std::atoi(argv[i + 1]);
    else
      fail("unknown argument " + flag);
  }
  if (argc % 2 == 0 || scenarioPath.empty() || socketPath.empty() || logPath.empty())
    fail("usage: device_emulator --scenario FILE --socket PATH --log FILE [--ready-fd N]");

  std::ifstream in(scenarioPath, std::ios::binary);
  if (!in) fail("cannot read the scenario " + scenarioPath);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  testing::device_emulator::Scenario scenario;
  try {
    scenario = testing::device_emulator::parseScenario(
        plist::read(bytes, plist::ReadLimits::forInput(MAX_SCENARIO_BYTES, 20'000'000, 64)));
  } catch (const std::exception& e) {
    fail(std::string("invalid scenario: ") + e.what());
  }

  int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (logFd < 0) fail("cannot open the log " + logPath + ": " + std::strerror(errno));

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof address.sun_path) fail("socket path too long");
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  struct stat existing {};
  if (::lstat(socketPath.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) fail("something other than a socket is at " + socketPath);
    ::unlink(socketPath.c_str());
  }
  int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd, 64) != 0)
    fail("cannot listen at " + socketPath + ": " + std::strerror(errno));

  if (::pipe2(stopPipe, O_CLOEXEC) != 0) fail("pipe");
  struct sigaction action {};
  action.sa_handler = onSignal;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  if (readyFd >= 0) {
    [[maybe_unused]] ssize_t n = ::write(readyFd, "ready\n", 6);
    ::close(readyFd);
  }

  auto* server = new testing::device_emulator::EmulatorServer(std::move(scenario), logFd);
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    if (fds[0].revents & POLLIN) {
      int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::thread([server, fd] { server->serveConnection(fd); }).detach();
    }
  }
  ::unlink(socketPath.c_str());
  // Connections still open are cut off with the process; every log line is already written.
  std::_Exit(0);
}
