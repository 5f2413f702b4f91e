// The emulated phone behind a usbmuxd socket.
//
// Each accepted connection starts as a usbmux connection (ListDevices, Listen, Connect,
// ReadPairRecord, ReadBUID). After a successful Connect the same socket carries the
// device connection: lockdown on port 62078, a device service on each port StartService
// handed out. After a successful Listen it carries the device events: "Attached" for each
// listed phone at once, "Detached" when the phone detaches (the fault "detach"), until
// the client closes it. Lockdown runs its sessions over TLS (lockdown_channel.h) with the
// pairing's certificates (pairing_credentials.h): the scenario's, else made when the
// server is.
//
// Every request is logged before it is answered, as one JSON line:
//   {"seq": n, "connection": c, "service": "usbmux" | "lockdown" | "springboard" |
//    "installation_proxy", "request": <message type, request or command>,
//    "outcome": "ok" | "error" | "drop" | "stall" | "refuse" | "missing" | "garbage" |
//    "detach" | "unknown", ...}
// with, where they apply, "error" (the word answered), "key" and "domain" (GetValue),
// "id" (ReadPairRecord), "serviceName" (StartService, and a Connect to a service port),
// "port" (Connect, and the port StartService handed out), "bundleId" (getIconPNGData),
// "formatVersion" (getIconState), for setIconState "payload": the base64 of the
// message's exact bytes, and for every lockdown request "channel": "plain" or "tls", how
// it arrived. The TLS of a lockdown session adds its own lines, service "tls":
//   request "handshake": outcome "ok" with "protocol" and "cipher", or "error" with
//   "error"; request "shutdown", outcome "error": something other than the host's
//   close_notify came after StopSession (a clean close is not logged; the next request's
//   "channel" shows it).
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/plist/PlistValue.h"
#include "test-support/device-emulator/lockdown_channel.h"
#include "test-support/device-emulator/pairing_credentials.h"
#include "test-support/device-emulator/scenario.h"

namespace tessaloom::testing::device_emulator {

inline constexpr int LOCKDOWN_PORT = 62078;

class EmulatorServer {
 public:
  // `logFd` is an open descriptor the log lines are appended to. Without the scenario's
  // pairing, the pairing's keys are made in the background; the first request that needs
  // them waits for them.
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
  // The pairing's certificates and the TLS context lockdown serves its sessions with.
  struct Pairing {
    PairingCredentials credentials;
    std::unique_ptr<TlsServerContext> tls;
  };

  void usbmuxLoop(Connection& c);
  // Answers a Listen: the phones attached now, then every detach, until the client leaves.
  void listen(Connection& c, const FaultRule* fault);
  void lockdownLoop(Connection& c);
  void springboardLoop(Connection& c);
  void installationProxyLoop(Connection& c);

  // The phones usbmux lists, as "Attached" messages: none when `missing`, and the
  // scenario's phone no more once it has detached. Call with `devicesMutex_` held.
  plist::Array attachedDevices(bool missing) const;
  // The phone goes away: listeners hear "Detached", its open connections are cut, and
  // usbmux lists it no more.
  void detach();
  // Carries out a fault that ends the connection ("drop", "stall", "detach"); false for
  // any other fault and for none.
  bool endsConnection(const FaultRule* fault, Connection& c);
  const Pairing& pairing();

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
  std::shared_future<std::shared_ptr<const Pairing>> pairing_;

  // What a detach reaches: the Listen connections and the open device connections.
  std::mutex devicesMutex_;
  bool detached_ = false;
  std::set<int> listeners_;
  std::set<int> deviceConnections_;
};

}  // namespace tessaloom::testing::device_emulator
