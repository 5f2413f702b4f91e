// The emulated phone behind a usbmuxd socket.
//
// Each accepted connection starts as a usbmux connection (ListDevices, Connect,
// ReadPairRecord, ReadBUID). After a successful Connect the same socket carries the
// device connection: lockdown on port 62078, a device service on each port StartService
// handed out. Every request is logged before it is answered, as one JSON line:
//   {"seq": n, "connection": c, "service": "usbmux" | "lockdown" | "springboard" |
//    "installation_proxy", "request": <message type, request or command>,
//    "outcome": "ok" | "error" | "drop" | "stall" | "refuse" | "missing" | "garbage" | "unknown",
//    ...}
// with, where they apply, "error" (the word answered), "key" and "domain" (GetValue),
// "id" (ReadPairRecord), "serviceName" (StartService, and a Connect to a service port),
// "port" (Connect, and the port StartService handed out), "bundleId" (getIconPNGData),
// "formatVersion" (getIconState) and, for setIconState, "payload": the base64 of the
// message's exact bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/plist/PlistValue.h"
#include "test-support/device-emulator/scenario.h"

namespace tessaloom::testing::device_emulator {

inline constexpr int LOCKDOWN_PORT = 62078;

class EmulatorServer {
 public:
  // `logFd` is an open descriptor the log lines are appended to.
  EmulatorServer(Scenario scenario, int logFd);

  // Serves one accepted connection until its peer closes it or a fault drops it, then
  // closes `fd`. Safe to run on several threads at once.
  void serveConnection(int fd);

 private:
  struct Connection {
    int fd;
    int64_t id;
    int64_t lockdownOrdinal = 0;  // 1 for the first connection to lockdown, and so on
  };
  enum class Answer { Proceed, Drop };

  void usbmuxLoop(Connection& c);
  void lockdownLoop(Connection& c);
  void springboardLoop(Connection& c);
  void installationProxyLoop(Connection& c);

  // The first fault that matches this request, counted; null when none applies.
  const FaultRule* matchFault(const std::string& at, const std::string* service, const std::string* key,
                              const int64_t* port);
  void log(const Connection& c, const char* service, const std::string& request, const std::string& outcome,
           const std::map<std::string, std::string>& text, const std::map<std::string, int64_t>& numbers = {});
  // The identity a GetValue on lockdown connection `c` answers from.
  plist::Dictionary currentIdentity(const Connection& c);

  std::mutex mutex_;
  Scenario scenario_;
  int logFd_;
  int64_t seq_ = 0;
  int64_t getValueReads_ = 0;
  int64_t lockdownConnections_ = 0;
  int64_t browses_ = 0;
  int64_t iconStateReads_ = 0;
  // The state the last write made while the phone does not show it yet, and how many
  // more reads still answer the state from before it.
  std::optional<plist::Value> pendingState_;
  int64_t readsBeforeVisible_ = 0;
  std::map<int64_t, std::string> servicePorts_;
  int64_t nextServicePort_ = 49152;
  std::atomic<int64_t> nextConnection_{1};
};

}  // namespace tessaloom::testing::device_emulator
