// Runs code with the device emulator at the default usbmuxd socket.
//
// Workers get only PATH and LANG in their environment, so libusbmuxd in a worker always
// uses the default socket "/var/run/usbmuxd". These helpers fork a child that makes a
// private mount namespace (as root: a new mount namespace; otherwise a new user namespace
// mapping the caller to root, then the mount namespace), mounts a private tmpfs over
// /var/run, starts the emulator listening at "/var/run/usbmuxd" there and runs the code.
// Nothing outside the child sees the mount. Where no namespace can be made, the result
// says why and nothing ran; tests GTEST_SKIP with that reason.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace tessaloom::testing::device_emulator {

inline constexpr const char* DEFAULT_USBMUXD_SOCKET = "/var/run/usbmuxd";

struct NamespaceRun {
  // Why no private namespace could be made; when set, nothing ran.
  std::optional<std::string> unavailable;
  // The exit status of the code run (128 + the signal when a signal ended it).
  int exitStatus = -1;
};

// Runs `body` in the forked child; its result is the child's exit status. The emulator's
// scenario and log are in `dir` (read the log afterwards with readLog(dir /
// "emulator-log.jsonl")). Throws std::runtime_error when the emulator cannot start.
NamespaceRun runWithEmulatorAtDefaultSocket(const plist::Value& scenario, const std::filesystem::path& dir,
                                            const std::function<int()>& body);

// Runs the program `argv[0]` with arguments `argv` and exactly the environment
// `environment` (default: PATH and LANG, from this process when set).
NamespaceRun runCommandWithEmulatorAtDefaultSocket(
    const plist::Value& scenario, const std::filesystem::path& dir, const std::vector<std::string>& argv,
    std::optional<std::map<std::string, std::string>> environment = std::nullopt);

}  // namespace tessaloom::testing::device_emulator
