/*
 * Parses a record without throwing and tests two of its field forms exactly, leaving it to the
 * caller how a refusal is reported.
 */
#include "DeviceBridge/customization/record_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>

namespace tessaloom::customization::detail {

std::optional<nlohmann::json> parsed_object(std::string_view bytes) {
  // The last argument turns exceptions off: bad text gives a discarded value, checked next.
  nlohmann::json value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

bool is_schema_version_one(const nlohmann::json& object) {
  auto member = object.find("schemaVersion");
  if (member == object.end()) return false;
  // Parsed text holds 1 as unsigned, and a signed 1 set in code takes the last return.
  if (member->is_number_unsigned()) return member->get<uint64_t>() == 1;
  return member->is_number_integer() && member->get<int64_t>() == 1;
}

bool is_sha256_text(std::string_view value) noexcept {
  return value.size() == 64 && std::all_of(value.begin(), value.end(),
                                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace tessaloom::customization::detail
