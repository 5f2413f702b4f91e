// Starts the device emulator program with a scenario and stops it again.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/PlistValue.h"
#include "test-support/device-emulator/emulator_log.h"

namespace tessaloom::testing::device_emulator {

// The built device_emulator program.
std::filesystem::path emulatorProgram();

class EmulatorProcess {
 public:
  // Writes `scenario` to `dir`/"scenario.plist" and starts the emulator listening at
  // `socketPath` (default `dir`/"usbmuxd.sock"), logging to `dir`/"emulator-log.jsonl".
  // Returns once the socket accepts connections. Throws std::runtime_error when the
  // program cannot start, refuses the scenario or does not get ready within 20 seconds.
  //
  // It also makes this process ignore SIGPIPE, as the workers' interpreter does:
  // libimobiledevice writes its TLS records with plain writes, so a phone that hangs up
  // mid-session would otherwise end the process instead of failing the call.
  static EmulatorProcess start(const plist::Value& scenario, const std::filesystem::path& dir,
                               std::optional<std::filesystem::path> socketPath = std::nullopt);

  EmulatorProcess(EmulatorProcess&& other) noexcept;
  EmulatorProcess& operator=(EmulatorProcess&&) = delete;
  EmulatorProcess(const EmulatorProcess&) = delete;
  ~EmulatorProcess();

  // Stops the program (SIGTERM) and waits for it; nothing when already stopped.
  void stop();

  const std::filesystem::path& socketPath() const { return socketPath_; }
  const std::filesystem::path& logPath() const { return logPath_; }
  // The value for USBMUXD_SOCKET_ADDRESS that makes libusbmuxd use this emulator.
  std::string socketAddress() const { return "UNIX:" + socketPath_.string(); }
  // Every request logged so far, in order.
  std::vector<LogEntry> log() const { return readLog(logPath_); }
  pid_t pid() const { return pid_; }

 private:
  EmulatorProcess(pid_t pid, std::filesystem::path socketPath, std::filesystem::path logPath);

  pid_t pid_;
  std::filesystem::path socketPath_;
  std::filesystem::path logPath_;
};

}  // namespace tessaloom::testing::device_emulator
