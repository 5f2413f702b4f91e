/*
 * Plays usbmuxd and the phone behind it, one serveConnection call per client connection. A
 * connection begins in the usbmux loop; an accepted Connect hands the same socket to the lockdown,
 * SpringBoard or installation proxy loop, and it never goes back. StartService in lockdown
 * registers the port that a later Connect looks up. A loop decodes a request, asks for a scripted
 * fault and logs the request before answering it, so a client holding its answer can already find
 * the line. `mutex_` guards the scenario's changing parts, the counters and the log,
 * `devicesMutex_` the attachment and the open descriptors; neither is taken here while the other
 * is held.
 */
#include "test-support/device-emulator/emulator_server.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "platform/crypto/Base64.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/device-emulator/home_state_conversion.h"
#include "test-support/device-emulator/wire_framing.h"

namespace tessaloom::testing::device_emulator {

namespace {

// The lockdown service type QueryType answers, and the service names StartService knows.
constexpr const char* LOCKDOWN_TYPE = "com.apple.mobile.lockdown";
constexpr const char* SPRINGBOARD_SERVICE = "com.apple.springboardservices";
constexpr const char* INSTALLATION_PROXY_SERVICE = "com.apple.mobile.installation_proxy";
// Every session gets this same identifier, and StopSession does not compare it.
constexpr const char* SESSION_ID = "00000000-0000-4000-8000-00000000E5E5";

// Gives none for bytes that are no property list. The loops treat that like a message without a
// request name: they log it as "unknown" and end the connection.
std::optional<plist::Value> decode(const std::vector<uint8_t>& bytes) {
  try {
    return plist::read(bytes, plist::ReadLimits::forInput(MAX_MESSAGE_BYTES, 4'000'000, 64));
  } catch (const plist::PlistError&) {
    return std::nullopt;
  }
}

// Null both when the key is absent and when its value is not text, so callers handle a wrong type
// as a missing field.
const std::string* textAt(const plist::Dictionary& d, const char* key) {
  const plist::Value* v = d.find(key);
  return v ? v->asString() : nullptr;
}

// A binary request gets a binary reply and anything else gets XML. Only the installation proxy
// answers this way; usbmux and lockdown write XML, SpringBoard binary.
std::vector<uint8_t> encodeLike(const std::vector<uint8_t>& request, const plist::Value& reply) {
  return plist::detectFormat(request) == plist::Format::Binary ? plist::writeBinary(reply) : plist::writeXml(reply);
}

// Reads and discards until the peer closes the connection.
void waitForPeerToClose(int fd) {
  // End of file or a read error other than an interruption ends the wait. The shutdown in detach()
  // also gives end of file, so a stalled device connection is let go then.
  uint8_t sink[4096];
  ssize_t n;
  while ((n = ::read(fd, sink, sizeof sink)) > 0 || (n < 0 && errno == EINTR)) {
  }
}

plist::Data bytesOfText(const std::string& text) { return plist::Data(text.begin(), text.end()); }

// Sent inside a proper frame, so that the client can read the message and fails only when it
// decodes it.
const std::vector<uint8_t> GARBAGE{'n', 'o', 't', ' ', 'a', ' ', 'p', 'l', 'i', 's', 't'};

// Keeps the attributes a Browse asked for, when it named them.
plist::Value filteredRecord(const plist::Value& record, const plist::Value* attributes) {
  // A record that is no dictionary, or a request without an attribute list, passes unchanged.
  // Asked for a and b, a record holding b and c comes back with b alone; an empty list leaves an
  // empty record.
  const plist::Dictionary* d = record.asDictionary();
  if (!d || !attributes || !attributes->isArray()) return record;
  plist::Dictionary out;
  for (const auto& [key, value] : *d)
    for (const plist::Value& wanted : *attributes->asArray())
      if (wanted.asString() && *wanted.asString() == key) out.set(key, value);
  return plist::Value(std::move(out));
}

}  // namespace

// The pairing is made on a thread of its own, so connections can be served while keys are still
// being generated. The task captures copies taken from `scenario_`, the parameter having been
// moved from, which requires `scenario_` to be declared before `pairing_`. The shared future lets
// every connection thread ask for the result.
EmulatorServer::EmulatorServer(Scenario scenario, int logFd)
    : scenario_(std::move(scenario)),
      logFd_(logFd),
      pairing_(std::async(std::launch::async, [given = scenario_.pairing, oldest = scenario_.minimumTlsVersion] {
                 auto made = std::make_shared<Pairing>();
                 made->credentials = given ? *given : generatePairingCredentials();
                 made->tls = std::make_unique<TlsServerContext>(made->credentials, oldest);
                 return std::shared_ptr<const Pairing>(std::move(made));
               }).share()) {}

// Takes over `fd` and closes it once the loops return; the loops themselves only return to end a
// connection.
void EmulatorServer::serveConnection(int fd) {
  Connection c{fd, nextConnection_++};
  usbmuxLoop(c);
  {
    // The descriptor is taken out before it is closed. Otherwise its number could already belong
    // to a new connection when a detach shuts down the ones in the set.
    std::lock_guard lock(devicesMutex_);
    deviceConnections_.erase(fd);
  }
  ::close(fd);
}

// Blocks until the background task is done. The future throws again what the task threw, and that
// ends the whole process with status 3.
const EmulatorServer::Pairing& EmulatorServer::pairing() {
  try {
    return *pairing_.get();
  } catch (const std::exception& e) {
    // Without its pairing the phone cannot answer anyone.
    std::fprintf(stderr, "device_emulator: %s\n", e.what());
    std::_Exit(3);
  }
}

// Carries out the faults that end a connection and tells the caller to return, which is what
// closes the socket. For any other action, and for no fault, it gives false and the caller shapes
// the answer itself.
bool EmulatorServer::endsConnection(const FaultRule* fault, Connection& c) {
  if (!fault) return false;
  if (fault->action == "stall") {
    waitForPeerToClose(c.fd);
    return true;
  }
  if (fault->action == "detach") {
    detach();
    return true;
  }
  return fault->action == "drop";
}

// The caller must hold `devicesMutex_`, since `detached_` is read here. The other listed phones
// are numbered after the scenario's own: with device ID 5 and two more phones, they get 6 and 7.
// They stay listed after a detach, which removes only the scenario's phone.
plist::Array EmulatorServer::attachedDevices(bool missing) const {
  plist::Array devices;
  if (missing) return devices;
  auto attached = [&](int64_t deviceId, const std::string& serial) {
    plist::Dictionary properties{{"ConnectionType", "USB"},
                                 {"DeviceID", plist::Value::integer(deviceId)},
                                 {"LocationID", plist::Value::integer(0)},
                                 {"ProductID", plist::Value::integer(0x12a8)},
                                 {"SerialNumber", serial}};
    devices.push_back(plist::Dictionary{{"DeviceID", plist::Value::integer(deviceId)},
                                        {"MessageType", "Attached"},
                                        {"Properties", plist::Value(std::move(properties))}});
  };
  if (!detached_) attached(scenario_.deviceId, scenario_.udid());
  for (size_t i = 0; i < scenario_.alsoListed.size(); ++i)
    attached(scenario_.deviceId + 1 + static_cast<int64_t>(i), scenario_.alsoListed[i]);
  return devices;
}

void EmulatorServer::detach() {
  std::lock_guard lock(devicesMutex_);
  // A second detach fault finds the phone gone and tells nobody again.
  if (detached_) return;
  detached_ = true;
  // usbmuxd tells its listeners with tag 0.
  const std::vector<uint8_t> detached = plist::writeXml(
      plist::Dictionary{{"DeviceID", plist::Value::integer(scenario_.deviceId)}, {"MessageType", "Detached"}});
  for (int listener : listeners_) writeUsbmuxPacket(listener, 0, detached);
  // Shut down and not closed, because each descriptor still belongs to the thread serving it. That
  // thread's read ends, its loop returns and serveConnection closes the socket.
  for (int connection : deviceConnections_) ::shutdown(connection, SHUT_RDWR);
}

void EmulatorServer::listen(Connection& c, const FaultRule* fault) {
  {
    // Registered in the same step as the attached phones are told, so that a detach
    // comes after them or not at all.
    std::lock_guard lock(devicesMutex_);
    // A client that is gone before it has heard of every phone is never registered as a listener.
    for (const plist::Value& device : attachedDevices(fault && fault->action == "missing"))
      if (!writeUsbmuxPacket(c.fd, 0, plist::writeXml(device))) return;
    listeners_.insert(c.fd);
  }
  // The client sends nothing more; it closes the connection when it stops listening.
  waitForPeerToClose(c.fd);
  std::lock_guard lock(devicesMutex_);
  // Removed before serveConnection closes the descriptor, so that a detach cannot write to a
  // number reused by another connection.
  listeners_.erase(c.fd);
}

// Finds the first rule, in scenario order, that applies to this request. A filter the rule leaves
// unset matches anything, while one it sets fails when the caller passes null for it. The pointer
// stays usable after the lock is released because the list of rules is not changed here, only
// their counts.
const FaultRule* EmulatorServer::matchFault(const std::string& at, const std::string* service, const std::string* key,
                                            const int64_t* port) {
  std::lock_guard lock(mutex_);
  const FaultRule* hit = nullptr;
  for (FaultRule& rule : scenario_.faults) {
    if (rule.at != at) continue;
    if (rule.service && (!service || *rule.service != *service)) continue;
    if (rule.key && (!key || *rule.key != *key)) continue;
    if (rule.port && (!port || *rule.port != *port)) continue;
    // Every matching rule counts the request, even when an earlier rule has already hit. Take two
    // rules for one request, with occurrences 1 and 2: the first request hits the first rule and
    // brings both counts to 1, the second brings them to 2 and hits the second rule. Occurrence 0
    // hits on every match.
    ++rule.seen;
    if (!hit && (rule.occurrence == 0 || rule.occurrence == rule.seen)) hit = &rule;
  }
  return hit;
}

void EmulatorServer::log(const Connection& c, const char* service, const std::string& request,
                         const std::string& outcome, const std::map<std::string, std::string>& text,
                         const std::map<std::string, int64_t>& numbers) {
  // Numbering and writing share one lock, so the lines stand in the file in the order of "seq" and
  // do not mix.
  std::lock_guard lock(mutex_);
  nlohmann::ordered_json line;
  line["seq"] = ++seq_;
  line["connection"] = c.id;
  line["service"] = service;
  line["request"] = request;
  line["outcome"] = outcome;
  for (const auto& [k, v] : text) line[k] = v;
  for (const auto& [k, v] : numbers) line[k] = v;
  // Request names and details come from the client and may not be valid UTF-8; replacing bad bytes
  // keeps dump from throwing.
  std::string out = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // A short write goes on with the rest of the line, and an interrupted one is tried again.
  for (size_t done = 0; done < out.size();) {
    ssize_t n = ::write(logFd_, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

plist::Dictionary EmulatorServer::currentIdentity(const Connection& c) {
  std::lock_guard lock(mutex_);
  // Counts GetValue requests over all connections, those for a domain included; a request ended by
  // a fault does not get here.
  ++getValueReads_;
  plist::Dictionary identity = scenario_.identity;
  // Either condition is enough. With a change after 2 reads, reads 1 and 2 give the old identity
  // and read 3 the new one. With a change after 1 connection, the first lockdown connection keeps
  // the old identity for all its reads, even while a second one is already given the new.
  const bool changed =
      (scenario_.identityChangeAfterReads && getValueReads_ > *scenario_.identityChangeAfterReads) ||
      (scenario_.identityChangeAfterConnections && c.lockdownOrdinal > *scenario_.identityChangeAfterConnections);
  if (changed)
    for (const auto& [key, value] : scenario_.changedIdentity) identity.set(key, value);
  return identity;
}

// Serves any number of requests on one connection until a Listen or an accepted Connect takes it
// over, a fault ends it, or the client leaves.
void EmulatorServer::usbmuxLoop(Connection& c) {
  while (auto packet = readUsbmuxPacket(c.fd)) {
    auto message = decode(packet->payload);
    const plist::Dictionary* request = message ? message->asDictionary() : nullptr;
    const std::string* type = request ? textAt(*request, "MessageType") : nullptr;
    if (!type) {
      log(c, "usbmux", "", "unknown", {});
      return;
    }
    // The reply carries the request's tag, by which the client matches the two.
    auto reply = [&](const plist::Value& v) { return writeUsbmuxPacket(c.fd, packet->header.tag, plist::writeXml(v)); };
    auto result = [&](int64_t number) {
      return reply(plist::Dictionary{{"MessageType", "Result"}, {"Number", plist::Value::integer(number)}});
    };
    if (*type == "ListDevices") {
      const FaultRule* fault = matchFault("usbmux.ListDevices", nullptr, nullptr, nullptr);
      log(c, "usbmux", *type, fault ? fault->action : "ok", {});
      if (endsConnection(fault, c)) return;
      plist::Array devices;
      {
        // The lock covers only the making of the list, so a client slow to take the reply holds up
        // no detach.
        std::lock_guard lock(devicesMutex_);
        devices = attachedDevices(fault && fault->action == "missing");
      }
      if (!reply(plist::Dictionary{{"DeviceList", plist::Value(std::move(devices))}})) return;
    } else if (*type == "Listen") {
      const FaultRule* fault = matchFault("usbmux.Listen", nullptr, nullptr, nullptr);
      log(c, "usbmux", *type, fault ? fault->action : "ok", {});
      if (endsConnection(fault, c)) return;
      // The result must go out before listen() writes its first device, as the client expects the
      // answer to its request first.
      if (!result(0)) return;
      listen(c, fault);
      return;
    } else if (*type == "ReadBUID") {
      const FaultRule* fault = matchFault("usbmux.ReadBUID", nullptr, nullptr, nullptr);
      log(c, "usbmux", *type, fault ? fault->action : "ok", {});
      // Any fault ends the connection here, whatever its action; the call is made for its waiting
      // or detaching, and its result is not needed.
      if (fault) {
        endsConnection(fault, c);
        return;
      }
      if (!reply(plist::Dictionary{{"BUID", scenario_.systemBuid}})) return;
    } else if (*type == "ReadPairRecord") {
      const std::string* id = textAt(*request, "PairRecordID");
      const FaultRule* fault = matchFault("usbmux.ReadPairRecord", nullptr, nullptr, nullptr);
      bool known = id && *id == scenario_.udid();
      log(c, "usbmux", *type, fault ? fault->action : known ? "ok" : "missing", {{"id", id ? *id : ""}});
      if (endsConnection(fault, c)) return;
      if (fault || !known) {
        // A missing record is an answer like any other, and the connection stays open for further
        // requests.
        if (!result(2)) return;
        continue;
      }
      // A host's record: everything of the pairing but the device's own key.
      const PairingCredentials& credentials = pairing().credentials;
      plist::Dictionary record{{"DeviceCertificate", bytesOfText(credentials.deviceCertificate)},
                               {"HostCertificate", bytesOfText(credentials.hostCertificate)},
                               {"HostID", scenario_.hostId},
                               {"HostPrivateKey", bytesOfText(credentials.hostPrivateKey)},
                               {"RootCertificate", bytesOfText(credentials.rootCertificate)},
                               {"RootPrivateKey", bytesOfText(credentials.rootPrivateKey)},
                               {"SystemBUID", scenario_.systemBuid},
                               {"WiFiMACAddress", "00:00:00:00:00:00"}};
      // The record travels as a property list of its own, encoded to bytes inside the reply.
      if (!reply(plist::Dictionary{{"PairRecordData", plist::writeXml(plist::Value(std::move(record)))}})) return;
    } else if (*type == "Connect") {
      const plist::Value* portValue = request->find("PortNumber");
      const plist::Value* device = request->find("DeviceID");
      auto raw = portValue && portValue->asInteger() ? portValue->asInteger()->asInt64() : std::nullopt;
      // The client sends the port in network byte order within a plain integer. On a little-endian
      // machine 32498 (0x7EF2) becomes 62078 (0xF27E). A value that is missing or does not fit 16
      // bits gives -1, which is no open port.
      int64_t port = raw && *raw >= 0 && *raw <= 0xffff ? ntohs(static_cast<uint16_t>(*raw)) : -1;
      bool deviceMatches = device && device->asInteger() && device->asInteger()->asInt64() == scenario_.deviceId;
      {
        std::lock_guard lock(devicesMutex_);
        // A phone that has been detached is refused like one with an unknown device ID.
        deviceMatches = deviceMatches && !detached_;
      }
      std::string service;
      {
        std::lock_guard lock(mutex_);
        // Ports are known only once StartService has given them out. The entry is not used up, so
        // the same port can be connected to again.
        if (auto found = servicePorts_.find(port); found != servicePorts_.end()) service = found->second;
      }
      const FaultRule* fault = matchFault("usbmux.Connect", &service, nullptr, &port);
      bool open = deviceMatches && (port == LOCKDOWN_PORT || !service.empty());
      std::map<std::string, std::string> details;
      if (!service.empty()) details["serviceName"] = service;
      log(c, "usbmux", *type, fault ? fault->action : open ? "ok" : "refuse", details, {{"port", port}});
      if (endsConnection(fault, c)) return;
      if (fault || !open) {
        // 3 tells that the phone is there but the port did not open, 2 that the phone itself is
        // not there.
        if (!result(deviceMatches ? 3 : 2)) return;
        continue;
      }
      {
        // A detach cuts the connection from here on.
        std::lock_guard lock(devicesMutex_);
        // The phone may have gone since the check above. Looking again and registering under one
        // lock means that a detach either finds this descriptor in the set or is noticed here.
        if (detached_) return;
        deviceConnections_.insert(c.fd);
      }
      // This is the last usbmux packet on the socket; what follows is the service's own framing.
      if (!result(0)) return;
      if (port == LOCKDOWN_PORT) {
        {
          std::lock_guard lock(mutex_);
          // The first lockdown connection is number 1; currentIdentity compares this number to
          // decide which identity the connection is given.
          c.lockdownOrdinal = ++lockdownConnections_;
        }
        lockdownLoop(c);
      } else if (service == SPRINGBOARD_SERVICE) {
        springboardLoop(c);
      } else {
        installationProxyLoop(c);
      }
      return;
    } else {
      log(c, "usbmux", *type, "unknown", {});
      if (!result(1)) return;
    }
  }
}

// Answers lockdown requests and switches the stream between plain and TLS. The answer to
// StartSession goes out plain and the handshake opens the next pass; the answer to StopSession
// still goes through TLS, which then ends at the top of the next pass. Switching before the answer
// is sent would put it on a stream the client is not reading yet.
void EmulatorServer::lockdownLoop(Connection& c) {
  LockdownChannel channel(c.fd);
  // Set once StartSession is answered with a session, and when StopSession arrives over
  // TLS: the stream changes before the next request is read.
  bool tlsStarts = false;
  bool tlsEnds = false;
  for (;;) {
    if (tlsEnds) {
      tlsEnds = false;
      // Only a failure is logged: the host sends its close_notify and goes on without
      // waiting, so a line for it could come after the host is done.
      if (!channel.endTls()) {
        log(c, "tls", "shutdown", "error", {});
        return;
      }
    }
    if (tlsStarts) {
      tlsStarts = false;
      // The pairing may still be in the making, in which case this waits for it.
      TlsHandshake handshake = channel.startTls(*pairing().tls);
      if (handshake.completed) {
        log(c, "tls", "handshake", "ok", {{"protocol", handshake.protocol}, {"cipher", handshake.cipher}});
      } else {
        log(c, "tls", "handshake", "error", {{"error", handshake.error}});
        return;
      }
    }
    std::optional<std::vector<uint8_t>> bytes = channel.readMessage();
    if (!bytes) return;
    auto message = decode(*bytes);
    const plist::Dictionary* request = message ? message->asDictionary() : nullptr;
    const std::string* name = request ? textAt(*request, "Request") : nullptr;
    // Tells for each request whether it came through TLS, so a test can check what was sent in the
    // clear.
    std::map<std::string, std::string> details{{"channel", channel.encrypted() ? "tls" : "plain"}};
    if (!name) {
      log(c, "lockdown", "", "unknown", details);
      return;
    }
    const std::string* key = textAt(*request, "Key");
    const std::string* domain = textAt(*request, "Domain");
    const std::string* service = textAt(*request, "Service");
    if (key) details["key"] = *key;
    if (domain) details["domain"] = *domain;
    if (service) details["serviceName"] = *service;
    // libimobiledevice leaves TLS after any answer to StopSession, a refusal included.
    tlsEnds = *name == "StopSession" && channel.encrypted();

    plist::Dictionary answer{{"Request", *name}};
    auto send = [&](plist::Dictionary reply) {
      return channel.writeMessage(plist::writeXml(plist::Value(std::move(reply))));
    };
    // Logs the refusal and answers with an error word; the connection stays open. False means that
    // the answer could not be written.
    auto refuse = [&](const std::string& word) {
      details["error"] = word;
      log(c, "lockdown", *name, "error", details);
      answer.set("Error", word);
      return send(answer);
    };

    const FaultRule* fault = matchFault("lockdown." + *name, service, key, nullptr);
    // Logged before it is carried out, since a stall would hold the line back until the client
    // hangs up.
    if (fault && (fault->action == "drop" || fault->action == "stall" || fault->action == "detach")) {
      log(c, "lockdown", *name, fault->action, details);
      endsConnection(fault, c);
      return;
    }
    if (fault && fault->action == "garbage") {
      log(c, "lockdown", *name, "garbage", details);
      if (!channel.writeMessage(GARBAGE)) return;
      continue;
    }
    // Any action not handled above becomes a refusal with the rule's own error word.
    if (fault) {
      if (!refuse(fault->error)) return;
      continue;
    }

    if (*name == "QueryType") {
      answer.set("Type", LOCKDOWN_TYPE);
    } else if (*name == "GetValue") {
      plist::Dictionary values = currentIdentity(c);
      if (domain) {
        const plist::Value* inDomain = scenario_.domains.find(*domain);
        // An unknown domain reads as an empty one: asking it for a key is refused with
        // "MissingValue", asking it for everything gives an empty dictionary.
        values = inDomain && inDomain->isDictionary() ? *inDomain->asDictionary() : plist::Dictionary{};
        answer.set("Domain", *domain);
      }
      if (key) {
        const plist::Value* value = values.find(*key);
        if (!value) {
          if (!refuse("MissingValue")) return;
          continue;
        }
        answer.set("Key", *key);
        answer.set("Value", *value);
      } else {
        answer.set("Value", plist::Value(std::move(values)));
      }
    } else if (*name == "StartSession") {
      const std::string* hostId = textAt(*request, "HostID");
      if (!hostId) {
        if (!refuse("MissingHostID")) return;
        continue;
      }
      if (*hostId != scenario_.hostId) {
        if (!refuse("InvalidHostID")) return;
        continue;
      }
      answer.set("SessionID", SESSION_ID);
      answer.set("EnableSessionSSL", true);
      // The handshake waits until this answer has been sent. A further StartSession inside TLS is
      // answered but starts no second handshake.
      tlsStarts = !channel.encrypted();
    } else if (*name == "StartService") {
      if (!service || (*service != SPRINGBOARD_SERVICE && *service != INSTALLATION_PROXY_SERVICE)) {
        if (!refuse("InvalidService")) return;
        continue;
      }
      int64_t port;
      {
        std::lock_guard lock(mutex_);
        port = nextServicePort_++;
        // The port is registered before the answer names it, so a client that connects at once
        // finds it open.
        servicePorts_[port] = *service;
      }
      answer.set("Service", *service);
      answer.set("Port", plist::Value::integer(port));
      answer.set("EnableServiceSSL", false);
      // Logged here, and not at the end of the pass, because this line also carries the port.
      log(c, "lockdown", *name, "ok", details, {{"port", port}});
      if (!send(std::move(answer))) return;
      continue;
    } else if (*name == "StopSession" || *name == "Goodbye") {
      // Nothing to do: the answer names the request.
    } else {
      // Pairing and anything else: this phone never pairs.
      if (!refuse("InvalidRequest")) return;
      continue;
    }
    log(c, "lockdown", *name, "ok", details);
    if (!send(std::move(answer))) return;
    if (*name == "Goodbye") return;
  }
}

// Answers SpringBoard requests from the scenario's icon state, which writes on any connection
// change for all of them. Faults are settled first, so a request answered with garbage neither
// reads nor changes the state.
void EmulatorServer::springboardLoop(Connection& c) {
  while (auto bytes = readLengthPrefixed(c.fd)) {
    auto message = decode(*bytes);
    const plist::Dictionary* request = message ? message->asDictionary() : nullptr;
    const std::string* command = request ? textAt(*request, "command") : nullptr;
    if (!command) {
      log(c, "springboard", "", "unknown", {});
      return;
    }
    std::map<std::string, std::string> details;
    if (const std::string* format = textAt(*request, "formatVersion")) details["formatVersion"] = *format;
    if (const std::string* bundleId = textAt(*request, "bundleId")) details["bundleId"] = *bundleId;
    // The whole request message is kept as it was received, the command included, and not only the
    // icon state in it.
    if (*command == "setIconState") details["payload"] = base64::encode(std::span<const uint8_t>(*bytes));

    const FaultRule* fault = matchFault("springboard." + *command, nullptr, nullptr, nullptr);
    log(c, "springboard", *command, fault ? fault->action : "ok", details);
    if (endsConnection(fault, c)) return;
    // A hang-up answers the request as usual and then closes the connection. The phone
    // stops reading before it answers, so that whatever the client sends next on this
    // connection fails, however soon it is sent.
    const bool hangUp = fault && fault->action == "hangup";
    if (hangUp) ::shutdown(c.fd, SHUT_RD);
    if (fault && !hangUp) {
      if (!writeLengthPrefixed(c.fd, GARBAGE)) return;
      continue;
    }
    std::optional<plist::Value> reply;
    if (*command == "getIconState") {
      std::lock_guard lock(mutex_);
      // Compares the number of earlier reads: with a change after 2 reads, reads 1 and 2 give the
      // old state, and read 3 switches to the changed one before it is answered.
      if (++iconStateReads_ - 1 == scenario_.iconStateChangeAfterReads)
        scenario_.iconState = scenario_.changedIconState;
      // A delayed write shows once its count has run out. With a delay of 2, the two reads after
      // the write find 2 and 1 and give the old state; the third finds 0 and gives the new one.
      // The count goes down only while a write is pending.
      if (pendingState_ && readsBeforeVisible_-- == 0) {
        scenario_.iconState = std::move(*pendingState_);
        pendingState_.reset();
      }
      reply = scenario_.iconState;
    } else if (*command == "setIconState") {
      const plist::Value* written = request->find("iconState");
      std::lock_guard lock(mutex_);
      // A write on top of one not yet visible starts from that pending state, so the earlier write
      // is not lost.
      const plist::Value& before = pendingState_ ? *pendingState_ : scenario_.iconState;
      std::optional<plist::Value> after;
      // Scripted states come first: each write uses up one, whatever it contains and even when the
      // scenario keeps its state on writes. Without one, a kept state or a request with no
      // "iconState" changes nothing.
      if (!scenario_.scriptedStates.empty()) {
        after = std::move(scenario_.scriptedStates.front());
        scenario_.scriptedStates.pop_front();
      } else if (!scenario_.keepOnWrite && written) {
        after = stateAfterWrite(before, *written);
      }
      if (after && scenario_.writeVisibleAfterReads > 0) {
        // A later write replaces the pending state and starts the count of reads anew.
        pendingState_ = std::move(after);
        readsBeforeVisible_ = scenario_.writeVisibleAfterReads;
      } else if (after) {
        scenario_.iconState = std::move(*after);
        pendingState_.reset();
      }
      // The phone sends no answer to a write.
    } else if (*command == "getHomeScreenIconMetrics") {
      reply = scenario_.metrics;
    } else if (*command == "getIconPNGData") {
      const std::string* bundleId = textAt(*request, "bundleId");
      const plist::Value* png = bundleId ? scenario_.icons.find(*bundleId) : nullptr;
      // An app without an icon gets empty data, so the client still has an answer to read.
      reply = plist::Dictionary{{"pngData", png ? *png : plist::Value(plist::Data{})}};
    }
    if (reply && !writeLengthPrefixed(c.fd, plist::writeBinary(*reply))) return;
    if (hangUp) return;
  }
}

// Answers Browse with the installed apps, sent in chunks and closed by a "Complete" status. Any
// other command is answered with an error, and the connection stays open.
void EmulatorServer::installationProxyLoop(Connection& c) {
  while (auto bytes = readLengthPrefixed(c.fd)) {
    auto message = decode(*bytes);
    const plist::Dictionary* request = message ? message->asDictionary() : nullptr;
    const std::string* command = request ? textAt(*request, "Command") : nullptr;
    if (!command) {
      log(c, "installation_proxy", "", "unknown", {});
      return;
    }
    const FaultRule* fault = matchFault("installation_proxy." + *command, nullptr, nullptr, nullptr);
    std::map<std::string, std::string> details;
    if (fault && fault->action == "error") details["error"] = fault->error;
    log(c, "installation_proxy", *command, fault ? fault->action : *command == "Browse" ? "ok" : "unknown", details);
    if (endsConnection(fault, c)) return;
    auto send = [&](const plist::Value& v) { return writeLengthPrefixed(c.fd, encodeLike(*bytes, v)); };
    if (fault && fault->action == "garbage") {
      if (!writeLengthPrefixed(c.fd, GARBAGE)) return;
      continue;
    }
    // A fault that neither ends the connection nor sends garbage is answered here with its error
    // word, in the same form as an unknown command.
    if (fault || *command != "Browse") {
      std::string word = fault ? fault->error : "UnknownCommand";
      if (!send(plist::Dictionary{{"Status", "Complete"}, {"Error", word}})) return;
      continue;
    }
    plist::Array records;
    {
      std::lock_guard lock(mutex_);
      ++browses_;
      // With a change after 1 browse, the first Browse gives the usual inventory and the second
      // and later ones the other, provided the scenario has one. Browses are counted over all
      // connections.
      records = browses_ > scenario_.laterInventoryAfterBrowses && scenario_.laterInventory ? *scenario_.laterInventory
                                                                                            : scenario_.inventory;
    }
    const plist::Value* options = request->find("ClientOptions");
    const plist::Dictionary* optionDict = options ? options->asDictionary() : nullptr;
    const plist::Value* attributes = optionDict ? optionDict->find("ReturnAttributes") : nullptr;
    const std::string* appType = optionDict ? textAt(*optionDict, "ApplicationType") : nullptr;
    plist::Array selected;
    for (const plist::Value& record : records) {
      const plist::Dictionary* d = record.asDictionary();
      const std::string* recordType = d ? textAt(*d, "ApplicationType") : nullptr;
      // A type filter drops only records that name a different type; a record without a type
      // passes, and "Any" keeps everything.
      if (appType && *appType != "Any" && recordType && *recordType != *appType) continue;
      selected.push_back(filteredRecord(record, attributes));
    }
    auto total = static_cast<int64_t>(selected.size());
    // Five records in chunks of 2 go out as index 0 with 2, index 2 with 2 and index 4 with 1,
    // each naming a total of 5. The chunk size must be above zero, as it is the step of the loop.
    // With nothing selected, only the closing status is sent.
    for (int64_t index = 0; index < total; index += scenario_.browseChunk) {
      int64_t amount = std::min(scenario_.browseChunk, total - index);
      plist::Array chunk(selected.begin() + index, selected.begin() + index + amount);
      plist::Dictionary status{{"CurrentAmount", plist::Value::integer(amount)},
                               {"CurrentIndex", plist::Value::integer(index)},
                               {"CurrentList", plist::Value(std::move(chunk))},
                               {"Status", "BrowsingApplications"},
                               {"Total", plist::Value::integer(total)}};
      if (!send(plist::Value(std::move(status)))) return;
    }
    if (!send(plist::Dictionary{{"Status", "Complete"}})) return;
  }
}

}  // namespace tessaloom::testing::device_emulator
