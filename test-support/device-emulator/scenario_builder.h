// Builds the scenario a device emulator plays (the file format is in scenario.h).
//
// A new builder holds a small, valid phone: identity with software version "27.0.1", a
// Dock of one app and one Home page of two apps, the 4 x 6 grid metrics, an inventory
// record for each of the three apps and no icons or faults. Every phone a process builds
// carries the same pairing, made in memory the first time one is built. Each setter replaces one
// part; `build()` gives the property list to hand to `EmulatorProcess::start`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace tessaloom::testing::device_emulator {

// One fault knob; see scenario.h for what each field means.
struct Fault {
  std::string at;
  std::string action;
  int64_t occurrence = 1;
  std::string error;
  std::optional<std::string> service;
  std::optional<std::string> key;
  std::optional<int64_t> port;
};

// The word lockdownd answers that libimobiledevice 1.3 reports as `code` (a
// lockdownd_error_t value, e.g. -17 -> "PasswordProtected"); none for a code no word
// produces.
std::optional<std::string> lockdownErrorWord(int code);

// The service names StartService knows.
inline constexpr const char* SPRINGBOARD_SERVICE_NAME = "com.apple.springboardservices";
inline constexpr const char* INSTALLATION_PROXY_SERVICE_NAME = "com.apple.mobile.installation_proxy";

class ScenarioBuilder {
 public:
  ScenarioBuilder();

  // Identity: one lockdown value, or the device identifier (also usbmux's serial number).
  ScenarioBuilder& identityValue(const std::string& key, plist::Value value);
  ScenarioBuilder& udid(const std::string& udid);
  // Lockdown answers `identifier` as "UniqueDeviceID" while usbmux keeps listing udid()
  // (a lower-case spelling of it, say).
  ScenarioBuilder& lockdownUniqueDeviceID(const std::string& identifier);
  ScenarioBuilder& domainValue(const std::string& domain, const std::string& key, plist::Value value);
  ScenarioBuilder& hostId(const std::string& hostId);

  ScenarioBuilder& iconState(plist::Value state);
  ScenarioBuilder& metrics(plist::Value metrics);
  ScenarioBuilder& inventory(plist::Array records);
  // What every Browse after the first `afterBrowses` returns.
  ScenarioBuilder& laterInventory(plist::Array records, int64_t afterBrowses = 1);
  ScenarioBuilder& browseChunk(int64_t recordsPerMessage);
  ScenarioBuilder& icon(const std::string& bundleId, plist::Data png);
  // The oldest TLS the phone accepts: "1.2" unless told ("1.0" or "1.3").
  ScenarioBuilder& minimumTlsVersion(const std::string& version);

  // After a write the next read returns the state from before it.
  ScenarioBuilder& keepStateOnWrite();
  // The next write not yet scripted makes `state` the current one.
  ScenarioBuilder& scriptedStateAfterWrite(plist::Value state);
  // After a write the next `reads` reads still return the state from before it; later
  // ones the state the write made.
  ScenarioBuilder& writeVisibleAfterReads(int64_t reads);
  // From the (afterReads+1)-th GetValue on, `values` replace the identity's.
  ScenarioBuilder& identityChange(int64_t afterReads, plist::Dictionary values);
  // On the (afterConnections+1)-th lockdown connection and every later one, `values`
  // replace the identity's.
  ScenarioBuilder& identityChangeAfterConnections(int64_t afterConnections, plist::Dictionary values);
  // A software update: from the (afterConnections+1)-th lockdown connection on, the phone
  // reports `osVersion` and `osBuild`; its identifier and model stay.
  ScenarioBuilder& softwareUpdate(int64_t afterConnections, const std::string& osVersion, const std::string& osBuild);

  // When the (afterReads+1)-th getIconState arrives the state becomes `state`.
  ScenarioBuilder& iconStateChange(int64_t afterReads, plist::Value state);

  ScenarioBuilder& fault(Fault fault);
  // usbmux also lists these phones after this one; they refuse every connection.
  ScenarioBuilder& alsoListed(std::vector<std::string> identifiers);
  // usbmux lists no device, so looking the phone up fails with "no device" (-3), and a
  // Listen announces none.
  ScenarioBuilder& deviceMissing();
  // usbmux holds no pair record for the phone: a phone this computer was never trusted by.
  ScenarioBuilder& noPairRecord();
  // The phone is unplugged when the `occurrence`-th request at `at` arrives (the fault
  // "detach" of scenario.h).
  ScenarioBuilder& detachAt(const std::string& at, int64_t occurrence = 1);
  // Lockdown answers the `occurrence`-th `request` with the word for `code`
  // (lockdownErrorWord); throws std::invalid_argument for a code without a word.
  ScenarioBuilder& lockdownError(const std::string& request, int code, int64_t occurrence = 1);
  // The connection is closed without an answer at `at` ("lockdown.StartService",
  // "springboard.getIconState", "installation_proxy.Browse", …).
  ScenarioBuilder& dropAt(const std::string& at, int64_t occurrence = 1);
  // The request at `at` is never answered: the phone waits until the client gives up
  // and closes the connection (a phone that hangs mid-read).
  ScenarioBuilder& stallAt(const std::string& at, int64_t occurrence = 1);

  const std::string& udid() const { return udid_; }
  const std::string& hostId() const { return hostId_; }
  plist::Value build() const;

  // The defaults, for tests that build on them.
  static plist::Value defaultIconState();
  static plist::Value defaultMetrics();
  static plist::Array defaultInventory();
  static plist::Dictionary appRecord(const std::string& bundleId, const std::string& name);

 private:
  std::string udid_;
  std::optional<std::string> lockdownUdid_;
  std::string hostId_;
  plist::Dictionary identity_;
  plist::Dictionary domains_;
  plist::Value iconState_;
  plist::Value metrics_;
  plist::Array inventory_;
  std::optional<plist::Array> laterInventory_;
  int64_t laterInventoryAfterBrowses_ = 1;
  int64_t browseChunk_ = 50;
  plist::Dictionary icons_;
  bool keepOnWrite_ = false;
  std::string minimumTlsVersion_ = "1.2";
  plist::Array scriptedStates_;
  int64_t writeVisibleAfterReads_ = 0;
  std::optional<plist::Dictionary> identityChange_;
  std::optional<plist::Dictionary> iconStateChange_;
  plist::Array faults_;
  std::vector<std::string> alsoListed_;
};

}  // namespace tessaloom::testing::device_emulator
