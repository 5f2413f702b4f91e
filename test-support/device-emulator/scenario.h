// The scenario a device emulator plays: one phone, its answers and its faults.
//
// A scenario file is a property list (XML or binary) whose root dictionary holds:
//   "identity"        dictionary: lockdown's values without a domain ("UniqueDeviceID"
//                     required; a GetValue without a key returns the whole dictionary);
//   "usbmuxIdentifier" text, optional: the identifier usbmux lists the phone under and
//                     keys its pair record by (default: the identity's "UniqueDeviceID"),
//                     for a phone whose lockdown spells its identifier otherwise;
//   "domains"         dictionary, optional: domain name -> dictionary of that domain's values;
//   "deviceID"        integer, optional (1): usbmux's device number;
//   "alsoListed"      array of text, optional: identifiers of further phones usbmux lists
//                     after this one (device numbers deviceID + 1 onwards); they have no
//                     pair record and refuse every connection, enough for a choice of phone;
//   "hostID", "systemBUID"  text: the pair record's host identifier (StartSession must
//                     present it) and the host's BUID (ReadBUID);
//   "pairing"         dictionary, optional: the pairing's certificates and keys as PEM data
//                     under "rootCertificate", "rootPrivateKey", "hostCertificate",
//                     "hostPrivateKey", "deviceCertificate", "devicePrivateKey"
//                     (pairing_credentials.h); without it the emulator makes a fresh set
//                     when it starts;
//   "iconState"       the list-form Home icon state getIconState returns;
//   "metrics"         dictionary getHomeScreenIconMetrics returns;
//   "inventory"       array of installed-app records the first Browse returns;
//   "laterInventory"  array, optional: what every later Browse returns (a second Browse
//                     that differs from the first);
//   "laterInventoryAfterBrowses" integer, optional (1): the Browses answered with
//                     "inventory" before "laterInventory" takes over (2: a phone whose apps
//                     changed between two reads that each browse twice);
//   "browseChunk"     integer, optional (50): records per BrowsingApplications message;
//   "icons"           dictionary, optional: bundle identifier -> PNG data;
//   "minimumTLSVersion" text, optional ("1.2"): the oldest TLS the phone accepts for a
//                     lockdown session, "1.0", "1.2" or "1.3"; "1.0" also accepts OpenSSL's
//                     weakest ciphers, as a host that caps itself at TLS 1.0 needs;
//   "onWrite"         text, optional: "convert" (default: see home_state_conversion.h) or
//                     "keep" (the next read returns the state from before the write);
//   "scriptedStates"  array, optional: each write makes the next of these the state;
//                     once they are used up, "onWrite" applies;
//   "onWriteVisibleAfterReads" integer, optional (0): after a write the next n
//                     getIconState answers still show the state from before it, every later
//                     one the state the write made (scripted, or converted as "onWrite"
//                     "convert" does); a write while an earlier one is not yet visible
//                     starts from the earlier one's state and counts afresh. A phone slow to
//                     show its new Home Screen; with "keep" nothing ever shows;
//   "identityChange"  dictionary, optional: "values" (dictionary) and one of
//                     "afterReads" (integer n): from the (n+1)-th GetValue on, or
//                     "afterConnections" (integer n): on the (n+1)-th lockdown connection
//                     and every later one, these values replace the identity's (usbmux
//                     keeps announcing the original identity). By connections, a phone
//                     updated between two inspections answers each one consistently;
//   "iconStateChange" dictionary, optional: "afterReads" (integer n) and "state": when
//                     the (n+1)-th getIconState arrives, the state becomes this one before
//                     it is answered (the Home screen changed during a read);
//   "faults"          array, optional, of dictionaries:
//       "at"          where: "usbmux.<MessageType>", "lockdown.<Request>",
//                     "springboard.<command>" or "installation_proxy.<Command>";
//       "occurrence"  integer, optional (1): the n-th matching request, 0 for every one;
//       "action"      "error" (lockdown: {"Error": word}; installation_proxy: a Complete
//                     status with that Error), "drop" (close the connection without an
//                     answer), "stall" (leave the request unanswered until the client
//                     gives up and closes the connection), "refuse" (usbmux Connect: result 3, connection refused),
//                     "missing" (usbmux ListDevices and Listen: no device; ReadPairRecord:
//                     no record),
//                     "garbage" (services: bytes that are no property list),
//                     "hangup" (springboard: answer as usual, then close the connection,
//                     so that the client's next request on it cannot be sent),
//                     "detach" (anywhere: the phone is unplugged as the request arrives;
//                     it goes unanswered, every open connection to the phone is cut,
//                     listeners hear "Detached", and usbmux lists it no more (the further
//                     listed phones stay));
//       "error"       text for "error": the word lockdownd uses (e.g. "PasswordProtected");
//       "service", "key", "port"  optional filters: StartService's service name,
//                     GetValue's key, usbmux Connect's port.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/plist/PlistValue.h"
#include "test-support/device-emulator/pairing_credentials.h"

namespace tessaloom::testing::device_emulator {

struct FaultRule {
  std::string at;
  int64_t occurrence = 1;
  std::string action;
  std::string error;
  std::optional<std::string> service;
  std::optional<std::string> key;
  std::optional<int64_t> port;
  int64_t seen = 0;  // matching requests so far
};

struct Scenario {
  plist::Dictionary identity;
  plist::Dictionary domains;
  int64_t deviceId = 1;
  std::vector<std::string> alsoListed;
  std::string hostId;
  std::string systemBuid;
  std::optional<PairingCredentials> pairing;
  std::string minimumTlsVersion = "1.2";
  plist::Value iconState;
  plist::Value metrics;
  plist::Array inventory;
  std::optional<plist::Array> laterInventory;
  int64_t laterInventoryAfterBrowses = 1;
  int64_t browseChunk = 50;
  plist::Dictionary icons;
  bool keepOnWrite = false;
  std::deque<plist::Value> scriptedStates;
  int64_t writeVisibleAfterReads = 0;
  std::optional<std::string> usbmuxIdentifier;
  std::optional<int64_t> identityChangeAfterReads;
  std::optional<int64_t> identityChangeAfterConnections;
  plist::Dictionary changedIdentity;
  std::optional<int64_t> iconStateChangeAfterReads;
  plist::Value changedIconState;
  std::vector<FaultRule> faults;

  // The identifier usbmux lists: "usbmuxIdentifier", else the identity's.
  std::string udid() const;
};

class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws ScenarioError naming the first key that is missing or of the wrong kind.
Scenario parseScenario(const plist::Value& root);

}  // namespace tessaloom::testing::device_emulator
