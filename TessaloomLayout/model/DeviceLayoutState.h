// The phone a Home Screen was read from, and that Home Screen exactly as the phone
// reported it: the unit every Apply and every recovery compares and stores.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "TessaloomLayout/model/Shared.h"
#include "platform/errors/DomainError.h"

namespace tessaloom::model {

struct DeviceLayoutIdentity {
  std::string identifier;  // "UniqueDeviceID" of the capture metadata
  std::string model;       // "ProductType"
  std::string osVersion;   // "ProductVersion"
  std::string osBuild;     // "BuildVersion"

  // All four strings byte for byte.
  bool operator==(const DeviceLayoutIdentity&) const = default;
};

struct DeviceLayoutState {
  DeviceLayoutIdentity identity;
  Bytes iconState;        // the icon-state property list as captured
  Bytes metrics;          // the metrics property list as captured
  double observedAt = 0;  // seconds since 2001-01-01T00:00:00Z

  // Identities equal, both byte strings equal, the same instant. Two readings of an
  // unchanged phone differ by `observedAt`.
  bool operator==(const DeviceLayoutState&) const = default;
};

// Longest identity string, in UTF-8 bytes.
inline constexpr size_t kMaxIdentityFieldBytes = 1024;
// Bounds of a state inside a recovery snapshot.
inline constexpr size_t kMaxStatePropertyListBytes = 16 * 1024 * 1024;
inline constexpr size_t kMaxStateTotalBytes = 32 * 1024 * 1024;

// Every string non-empty and at most kMaxIdentityFieldBytes bytes long.
bool isValidIdentity(const DeviceLayoutIdentity& identity);

// The name of the device's directory in the recovery store: SHA-256 of the UTF-8 of
// `identifier` alone, as 64 lower-case hexadecimal digits. Identities that differ only
// in model or system share it.
std::string deviceNamespace(const DeviceLayoutIdentity& identity);

// Decoding stops at the first key that is missing or of the wrong form; `key()` names
// it as a path such as "identity.osBuild".
class DeviceLayoutStateDecodeError : public DomainError<> {
 public:
  explicit DeviceLayoutStateDecodeError(std::string key);
  const std::string& key() const { return key_; }
  // Names the key in a sentence: The device layout state could not be read at "<key>".
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string description_;
  std::string key_;
};

// JSON objects with the field names as keys; byte strings as standard Base64 with
// padding, `observedAt` as a number. Decoding requires every key, ignores unknown keys
// and checks nothing beyond the form of each value.
nlohmann::json toJson(const DeviceLayoutIdentity& identity);
nlohmann::json toJson(const DeviceLayoutState& state);
DeviceLayoutIdentity deviceLayoutIdentityFromJson(const nlohmann::json& json);
DeviceLayoutState deviceLayoutStateFromJson(const nlohmann::json& json);

}  // namespace tessaloom::model
