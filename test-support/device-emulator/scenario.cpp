/*
 * Turns a property list into the Scenario the emulator runs from. parseScenario looks up each
 * top-level key and copies what it finds; optionalKey and requiredKey check kind and presence
 * before a value is unwrapped, and integerOf checks that a number fits 64 bits. The first problem
 * throws ScenarioError, so no half-filled scenario comes back. An absent optional key leaves its
 * field as Scenario initialises it, and a key that no lookup names is ignored.
 */
#include "test-support/device-emulator/scenario.h"

namespace tessaloom::testing::device_emulator {

namespace {

// Null means the key is absent; a value of another kind throws instead of passing for absent.
// Callers rely on this when they dereference asString() and its like without a test.
const plist::Value* optionalKey(const plist::Dictionary& d, const char* key, plist::Kind kind) {
  const plist::Value* v = d.find(key);
  if (v && v->kind() != kind) throw ScenarioError(std::string("scenario key of the wrong kind: ") + key);
  return v;
}

const plist::Value& requiredKey(const plist::Dictionary& d, const char* key, plist::Kind kind) {
  const plist::Value* v = optionalKey(d, key, kind);
  if (!v) throw ScenarioError(std::string("scenario key missing: ") + key);
  return *v;
}

// The caller must have checked that `v` is an Integer, because asInteger() is dereferenced at
// once. `key` serves the error text.
int64_t integerOf(const plist::Value& v, const char* key) {
  auto n = v.asInteger()->asInt64();
  if (!n) throw ScenarioError(std::string("scenario integer out of range: ") + key);
  return *n;
}

FaultRule parseFault(const plist::Value& value) {
  const plist::Dictionary* d = value.asDictionary();
  if (!d) throw ScenarioError("a scenario fault is not a dictionary");
  FaultRule rule;
  rule.at = *requiredKey(*d, "at", plist::Kind::String).asString();
  rule.action = *requiredKey(*d, "action", plist::Kind::String).asString();
  if (auto* v = optionalKey(*d, "occurrence", plist::Kind::Integer)) rule.occurrence = integerOf(*v, "occurrence");
  if (auto* v = optionalKey(*d, "error", plist::Kind::String)) rule.error = *v->asString();
  if (auto* v = optionalKey(*d, "service", plist::Kind::String)) rule.service = *v->asString();
  if (auto* v = optionalKey(*d, "key", plist::Kind::String)) rule.key = *v->asString();
  if (auto* v = optionalKey(*d, "port", plist::Kind::Integer)) rule.port = integerOf(*v, "port");
  // The action is checked against a fixed list, so a misspelt one fails when the scenario is read;
  // `at` is accepted as any text.
  for (const char* known : {"error", "drop", "stall", "refuse", "missing", "garbage", "hangup", "detach"})
    if (rule.action == known) return rule;
  throw ScenarioError("unknown fault action: " + rule.action);
}

PairingCredentials parsePairing(const plist::Dictionary& d) {
  auto pem = [&](const char* key) {
    const plist::Data& bytes = *requiredKey(d, key, plist::Kind::Data).asData();
    return std::string(bytes.begin(), bytes.end());
  };
  // The values fill PairingCredentials by position, in its field order. All six are strings, so
  // reordering the struct would still compile and would mix up keys and certificates.
  return PairingCredentials{pem("rootCertificate"), pem("rootPrivateKey"),    pem("hostCertificate"),
                            pem("hostPrivateKey"),  pem("deviceCertificate"), pem("devicePrivateKey")};
}

}  // namespace

std::string Scenario::udid() const {
  // usbmuxIdentifier wins when set. The unchecked read of UniqueDeviceID holds because
  // parseScenario refuses an identity without text there; a Scenario filled by other means must
  // provide it too.
  return usbmuxIdentifier ? *usbmuxIdentifier : *identity.find("UniqueDeviceID")->asString();
}

Scenario parseScenario(const plist::Value& root) {
  const plist::Dictionary* d = root.asDictionary();
  if (!d) throw ScenarioError("the scenario is not a dictionary");
  Scenario s;
  s.identity = *requiredKey(*d, "identity", plist::Kind::Dictionary).asDictionary();
  // Called for its check alone: udid() later reads this key without testing it.
  requiredKey(s.identity, "UniqueDeviceID", plist::Kind::String);
  if (auto* v = optionalKey(*d, "usbmuxIdentifier", plist::Kind::String)) s.usbmuxIdentifier = *v->asString();
  if (auto* v = optionalKey(*d, "domains", plist::Kind::Dictionary)) s.domains = *v->asDictionary();
  if (auto* v = optionalKey(*d, "deviceID", plist::Kind::Integer)) s.deviceId = integerOf(*v, "deviceID");
  if (auto* v = optionalKey(*d, "alsoListed", plist::Kind::Array)) {
    for (const plist::Value& identifier : *v->asArray()) {
      if (!identifier.asString()) throw ScenarioError("alsoListed must hold text");
      s.alsoListed.push_back(*identifier.asString());
    }
  }
  s.hostId = *requiredKey(*d, "hostID", plist::Kind::String).asString();
  s.systemBuid = *requiredKey(*d, "systemBUID", plist::Kind::String).asString();
  if (auto* v = optionalKey(*d, "pairing", plist::Kind::Dictionary)) s.pairing = parsePairing(*v->asDictionary());
  if (auto* v = optionalKey(*d, "minimumTLSVersion", plist::Kind::String)) {
    // These are the versions TlsServerContext tells apart. It would treat other text, such as
    // "1.1", as 1.2, so such text is stopped here.
    if (*v->asString() != "1.0" && *v->asString() != "1.2" && *v->asString() != "1.3")
      throw ScenarioError("minimumTLSVersion must be \"1.0\", \"1.2\" or \"1.3\"");
    s.minimumTlsVersion = *v->asString();
  }
  const plist::Value* state = d->find("iconState");
  // Looked up directly because the state may be of any kind, where optionalKey would demand a
  // particular one.
  if (!state) throw ScenarioError("scenario key missing: iconState");
  s.iconState = *state;
  s.metrics = requiredKey(*d, "metrics", plist::Kind::Dictionary);
  s.inventory = *requiredKey(*d, "inventory", plist::Kind::Array).asArray();
  if (auto* v = optionalKey(*d, "laterInventory", plist::Kind::Array)) s.laterInventory = *v->asArray();
  if (auto* v = optionalKey(*d, "laterInventoryAfterBrowses", plist::Kind::Integer)) {
    s.laterInventoryAfterBrowses = integerOf(*v, "laterInventoryAfterBrowses");
    if (s.laterInventoryAfterBrowses < 1) throw ScenarioError("laterInventoryAfterBrowses must be positive");
  }
  if (auto* v = optionalKey(*d, "browseChunk", plist::Kind::Integer)) {
    s.browseChunk = integerOf(*v, "browseChunk");
    if (s.browseChunk < 1) throw ScenarioError("browseChunk must be positive");
  }
  if (auto* v = optionalKey(*d, "icons", plist::Kind::Dictionary)) s.icons = *v->asDictionary();
  if (auto* v = optionalKey(*d, "onWrite", plist::Kind::String)) {
    if (*v->asString() != "keep" && *v->asString() != "convert")
      throw ScenarioError("onWrite must be \"keep\" or \"convert\"");
    // "keep" gives true and "convert" false.
    s.keepOnWrite = *v->asString() == "keep";
  }
  if (auto* v = optionalKey(*d, "scriptedStates", plist::Kind::Array))
    s.scriptedStates.assign(v->asArray()->begin(), v->asArray()->end());
  if (auto* v = optionalKey(*d, "onWriteVisibleAfterReads", plist::Kind::Integer)) {
    s.writeVisibleAfterReads = integerOf(*v, "onWriteVisibleAfterReads");
    // Zero is accepted here, unlike for browseChunk and laterInventoryAfterBrowses, which start at
    // 1.
    if (s.writeVisibleAfterReads < 0) throw ScenarioError("onWriteVisibleAfterReads must not be negative");
  }
  if (auto* v = optionalKey(*d, "identityChange", plist::Kind::Dictionary)) {
    const plist::Dictionary& change = *v->asDictionary();
    const plist::Value* reads = optionalKey(change, "afterReads", plist::Kind::Integer);
    const plist::Value* connections = optionalKey(change, "afterConnections", plist::Kind::Integer);
    // The two tests are equal when both keys are absent (true == true) or both present (false ==
    // false), and either case is refused. With afterReads alone the comparison is false == true
    // and parsing goes on.
    if ((reads == nullptr) == (connections == nullptr))
      throw ScenarioError("identityChange needs exactly one of afterReads and afterConnections");
    if (reads) s.identityChangeAfterReads = integerOf(*reads, "afterReads");
    if (connections) s.identityChangeAfterConnections = integerOf(*connections, "afterConnections");
    s.changedIdentity = *requiredKey(change, "values", plist::Kind::Dictionary).asDictionary();
  }
  if (auto* v = optionalKey(*d, "iconStateChange", plist::Kind::Dictionary)) {
    const plist::Dictionary& change = *v->asDictionary();
    // Once iconStateChange is present, both its afterReads and its state are required; the state
    // may again be of any kind.
    s.iconStateChangeAfterReads = integerOf(requiredKey(change, "afterReads", plist::Kind::Integer), "afterReads");
    const plist::Value* state = change.find("state");
    if (!state) throw ScenarioError("scenario key missing: state");
    s.changedIconState = *state;
  }
  // Faults keep the order of the list, and one bad entry rejects the whole scenario.
  if (auto* v = optionalKey(*d, "faults", plist::Kind::Array))
    for (const plist::Value& fault : *v->asArray()) s.faults.push_back(parseFault(fault));
  return s;
}

}  // namespace tessaloom::testing::device_emulator
