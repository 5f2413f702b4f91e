/*
 * Converts identities and states to and from JSON, checks identity lengths and derives a device's
 * directory name. Each decoded field passes through member, directly or by way of textAt and
 * bytesAt, so a missing key and a wrong type end in the same error carrying the key's path. A
 * state is read in a fixed order, identity first and observedAt last, and the first fault in that
 * order is the one reported. Decoding does not call isValidIdentity, so an empty or overlong
 * identity string passes until a caller checks it.
 */
#include "TessaloomLayout/model/DeviceLayoutState.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "platform/crypto/Base64.h"
#include "platform/crypto/Sha256.h"

namespace tessaloom::model {

namespace {

// An empty path stands for the root: "" with "metrics" gives "metrics", and "identity" with
// "osBuild" gives "identity.osBuild".
std::string stateKeyPath(const std::string& path, const char* key) { return path.empty() ? key : path + "." + key; }

// The answer refers into `object`, so it must not outlive it. When `object` is not a JSON object,
// the error names the path of that value instead of the key; at the root this path is empty.
const nlohmann::json& member(const nlohmann::json& object, const char* key, const std::string& path) {
  if (!object.is_object()) throw DeviceLayoutStateDecodeError(path);
  auto found = object.find(key);
  if (found == object.end()) throw DeviceLayoutStateDecodeError(stateKeyPath(path, key));
  return *found;
}

std::string textAt(const nlohmann::json& object, const char* key, const std::string& path) {
  const auto& value = member(object, key, path);
  if (!value.is_string()) throw DeviceLayoutStateDecodeError(stateKeyPath(path, key));
  return value.get<std::string>();
}

Bytes bytesAt(const nlohmann::json& object, const char* key, const std::string& path) {
  const auto& value = member(object, key, path);
  if (!value.is_string()) throw DeviceLayoutStateDecodeError(stateKeyPath(path, key));
  // Text that is not strict Base64 is reported under the same key as a value that is not text at
  // all.
  auto decoded = base64::decodeStrict(value.get_ref<const std::string&>());
  if (!decoded) throw DeviceLayoutStateDecodeError(stateKeyPath(path, key));
  return Bytes(std::move(*decoded));
}

DeviceLayoutIdentity identityAt(const nlohmann::json& json, const std::string& path) {
  DeviceLayoutIdentity identity;
  identity.identifier = textAt(json, "identifier", path);
  identity.model = textAt(json, "model", path);
  identity.osVersion = textAt(json, "osVersion", path);
  identity.osBuild = textAt(json, "osBuild", path);
  return identity;
}

}  // namespace

// The order of the members matters: description_ is declared first and so is built from `key`
// before key_ moves it away.
DeviceLayoutStateDecodeError::DeviceLayoutStateDecodeError(std::string key)
    : description_("The device layout state could not be read at \"" + key + "\"."), key_(std::move(key)) {}

bool isValidIdentity(const DeviceLayoutIdentity& identity) {
  for (const std::string* field : {&identity.identifier, &identity.model, &identity.osVersion, &identity.osBuild}) {
    // The length counts bytes, not characters, and the limit is inclusive: 1024 passes, 1025
    // fails.
    if (field->empty() || field->size() > kMaxIdentityFieldBytes) return false;
  }
  return true;
}

// The digest gives a name of fixed length without path separators, whatever the identifier
// contains.
std::string deviceNamespace(const DeviceLayoutIdentity& identity) { return crypto::sha256Hex(identity.identifier); }

nlohmann::json toJson(const DeviceLayoutIdentity& identity) {
  nlohmann::json json = nlohmann::json::object();
  json["identifier"] = identity.identifier;
  json["model"] = identity.model;
  json["osVersion"] = identity.osVersion;
  json["osBuild"] = identity.osBuild;
  return json;
}

nlohmann::json toJson(const DeviceLayoutState& state) {
  nlohmann::json json = nlohmann::json::object();
  json["identity"] = toJson(state.identity);
  // JSON strings cannot hold arbitrary bytes, hence the Base64 text for both property lists.
  json["iconState"] = base64::encode(state.iconState.span());
  json["metrics"] = base64::encode(state.metrics.span());
  json["observedAt"] = state.observedAt;
  return json;
}

// Here the identity is the root, so a fault is named "model" and not "identity.model" as inside a
// state.
DeviceLayoutIdentity deviceLayoutIdentityFromJson(const nlohmann::json& json) { return identityAt(json, ""); }

DeviceLayoutState deviceLayoutStateFromJson(const nlohmann::json& json) {
  DeviceLayoutState state;
  state.identity = identityAt(member(json, "identity", ""), "identity");
  state.iconState = bytesAt(json, "iconState", "");
  state.metrics = bytesAt(json, "metrics", "");
  const auto& observedAt = member(json, "observedAt", "");
  // Integers are numbers too, so an observedAt of 5 is accepted and read as 5.0.
  if (!observedAt.is_number()) throw DeviceLayoutStateDecodeError("observedAt");
  state.observedAt = observedAt.get<double>();
  return state;
}

}  // namespace tessaloom::model
