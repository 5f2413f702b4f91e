/*
 * Turns the emulator's log into entries that tests can filter and compare. Reading checks each
 * line and lifts the common fields out of its JSON, while the whole line is kept for the fields
 * that only some requests have. The filters work on an entry's label and keep the order of the
 * log.
 */
#include "test-support/device-emulator/emulator_log.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "platform/crypto/Base64.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::testing::device_emulator {

std::optional<std::string> LogEntry::text(const std::string& field) const {
  auto found = line.find(field);
  // A field that is absent or not text gives none, so the numeric "port" cannot be read this way.
  if (found == line.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::vector<uint8_t>> LogEntry::payloadBytes() const {
  auto encoded = text("payload");
  if (!encoded) return std::nullopt;
  return base64::decodeStrict(*encoded);
}

std::optional<plist::Value> LogEntry::payload() const {
  auto bytes = payloadBytes();
  if (!bytes) return std::nullopt;
  // Only a missing payload gives none; bytes that do not parse as a property list throw.
  return plist::read(*bytes, plist::ReadLimits::forInput(bytes->size(), 4'000'000, 64));
}

std::vector<LogEntry> readLog(const std::filesystem::path& path) {
  std::vector<LogEntry> entries;
  std::ifstream in(path);
  std::string raw;
  while (std::getline(in, raw)) {
    LogEntry entry;
    // With exceptions turned off, a parse failure gives a discarded value, which the check below
    // turns into the error naming the line. A blank line or one cut short ends there too.
    entry.line = nlohmann::json::parse(raw, nullptr, false);
    if (entry.line.is_discarded() || !entry.line.is_object() || !entry.line.contains("seq") ||
        !entry.line["seq"].is_number_integer() || !entry.line.contains("service"))
      throw std::runtime_error("not a device emulator log line: " + raw);
    entry.seq = entry.line["seq"].get<int64_t>();
    // Only "seq" and "service" are required; the fields from here on fall back to zero or empty
    // text.
    entry.connection = entry.line.value("connection", int64_t{0});
    entry.service = entry.line.value("service", "");
    entry.request = entry.line.value("request", "");
    entry.outcome = entry.line.value("outcome", "");
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<std::string> requestSequence(const std::vector<LogEntry>& entries,
                                         const std::vector<std::string>& services) {
  std::vector<std::string> labels;
  for (const LogEntry& entry : entries)
    if (services.empty() || std::find(services.begin(), services.end(), entry.service) != services.end())
      labels.push_back(entry.label());
  return labels;
}

std::vector<LogEntry> writesOf(const std::vector<LogEntry>& entries) {
  std::vector<LogEntry> writes;
  for (const LogEntry& entry : entries)
    if (entry.label() == "springboard.setIconState") writes.push_back(entry);
  return writes;
}

std::vector<std::string> tlsHandshakes(const std::vector<LogEntry>& entries) {
  std::vector<std::string> handshakes;
  // A failed TLS shutdown is logged under "tls.shutdown" and so adds nothing here.
  for (const LogEntry& entry : entries)
    if (entry.label() == "tls.handshake")
      handshakes.push_back(entry.outcome == "ok" ? entry.text("protocol").value_or("failed") : "failed");
  return handshakes;
}

}  // namespace tessaloom::testing::device_emulator
