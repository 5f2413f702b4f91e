// Reads the device emulator's request log (one JSON line per request; the fields are
// described in emulator_server.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/plist/PlistValue.h"

namespace tessaloom::testing::device_emulator {

struct LogEntry {
  int64_t seq = 0;
  int64_t connection = 0;
  std::string service;  // "usbmux", "lockdown", "springboard", "installation_proxy"
  std::string request;  // message type, request or command
  std::string outcome;  // "ok", "error", "drop", "stall", "refuse", "missing", "garbage", "unknown"
  nlohmann::json line;  // the whole line

  // service + "." + request, e.g. "lockdown.StartSession".
  std::string label() const { return service + "." + request; }
  // A text field of the line ("key", "serviceName", "error", "formatVersion", …).
  std::optional<std::string> text(const std::string& field) const;
  // The exact bytes of a write (setIconState), none for other requests.
  std::optional<std::vector<uint8_t>> payloadBytes() const;
  // Those bytes read as a property list.
  std::optional<plist::Value> payload() const;
};

// Throws std::runtime_error on a line that is not a log entry. A missing file reads as
// no entries.
std::vector<LogEntry> readLog(const std::filesystem::path& path);

// The labels of `entries` in order, leaving out those of the services not in `services`
// when it is given (e.g. {"lockdown", "springboard"}).
std::vector<std::string> requestSequence(const std::vector<LogEntry>& entries,
                                         const std::vector<std::string>& services = {});

// The setIconState writes of `entries`, in order.
std::vector<LogEntry> writesOf(const std::vector<LogEntry>& entries);

// Each TLS handshake of `entries`, in order: the protocol it agreed ("TLSv1.3", …), or
// "failed" for one that did not complete.
std::vector<std::string> tlsHandshakes(const std::vector<LogEntry>& entries);

}  // namespace tessaloom::testing::device_emulator
