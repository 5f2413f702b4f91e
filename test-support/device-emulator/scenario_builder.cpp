/*
 * Assembles, through chained setters, the property list describing one emulated phone, and
 * translates numeric lockdown error codes into the words that list carries. The constructor fills
 * in a complete default phone; setters then replace or extend private members and return the
 * builder itself. The fault shortcuts all end in fault(), which appends to one array in call
 * order. build() copies the members into a root dictionary and leaves out optional keys that were
 * not set. Values are stored unchecked, except that a lockdown error code without a word throws;
 * parseScenario judges the rest when it reads the list.
 */
#include "test-support/device-emulator/scenario_builder.h"

#include <stdexcept>
#include <utility>

#include "test-support/device-emulator/pairing_credentials.h"

namespace tessaloom::testing::device_emulator {

namespace {

// One table row. The word points at a string literal, which lives as long as the program, so the
// table can be constexpr and owns nothing.
struct CodeWord {
  int code;
  const char* word;
};

// lockdownd's error words and the codes libimobiledevice 1.3 gives them.
constexpr CodeWord LOCKDOWN_WORDS[] = {
    {-10, "InvalidResponse"},
    {-11, "MissingKey"},
    {-12, "MissingValue"},
    {-13, "GetProhibited"},
    {-14, "SetProhibited"},
    {-15, "RemoveProhibited"},
    {-16, "ImmutableValue"},
    {-17, "PasswordProtected"},
    {-18, "UserDeniedPairing"},
    {-19, "PairingDialogResponsePending"},
    {-20, "MissingHostID"},
    {-21, "InvalidHostID"},
    {-22, "SessionActive"},
    {-23, "SessionInactive"},
    {-24, "MissingSessionID"},
    {-25, "InvalidSessionID"},
    {-26, "MissingService"},
    {-27, "InvalidService"},
    {-28, "ServiceLimit"},
    {-29, "MissingPairRecord"},
    {-30, "SavePairRecordFailed"},
    {-31, "InvalidPairRecord"},
    {-32, "InvalidActivationRecord"},
    {-33, "MissingActivationRecord"},
    {-34, "ServiceProhibited"},
    {-35, "EscrowLocked"},
    {-36, "PairingProhibitedOverThisConnection"},
    {-37, "FMiPProtected"},
    {-38, "MCProtected"},
    {-39, "MCChallengeRequired"},
};

// Spells out the integer kind, which matters where one dictionary mixes integers with reals, as
// defaultMetrics() does.
plist::Value integer(int64_t v) { return plist::Value::integer(v); }

// One pairing for every phone this process builds: making its RSA keys takes a while, and
// an emulator left to make its own would do so on every start.
plist::Value processPairing() {
  // A function-local static is initialised on the first call only, and the language makes that
  // safe across threads. If generation throws, the static stays unset and the next call tries
  // again.
  static const PairingCredentials made = generatePairingCredentials();
  // The scenario format wants PEM as data, not text, so the characters are copied into a byte
  // array.
  auto pem = [](const std::string& text) { return plist::Value(plist::Data(text.begin(), text.end())); };
  return plist::Dictionary{
      {"rootCertificate", pem(made.rootCertificate)},     {"rootPrivateKey", pem(made.rootPrivateKey)},
      {"hostCertificate", pem(made.hostCertificate)},     {"hostPrivateKey", pem(made.hostPrivateKey)},
      {"deviceCertificate", pem(made.deviceCertificate)}, {"devicePrivateKey", pem(made.devicePrivateKey)}};
}

}  // namespace

// Scans the table from the top. Codes -10 to -39 each have exactly one row, so the order of rows
// does not affect the answer: -17 gives "PasswordProtected".
std::optional<std::string> lockdownErrorWord(int code) {
  for (const CodeWord& entry : LOCKDOWN_WORDS)
    if (entry.code == code) return std::string(entry.word);
  // Reached for a code outside the table, such as -3; lockdownError() turns this empty result into
  // an exception.
  return std::nullopt;
}

// The bundle identifier goes under both identifier keys, so a lookup by either one finds the same
// app.
plist::Dictionary ScenarioBuilder::appRecord(const std::string& bundleId, const std::string& name) {
  return plist::Dictionary{
      {"displayName", name}, {"displayIdentifier", bundleId}, {"bundleIdentifier", bundleId}, {"bundleVersion", "1.0"}};
}

// The first inner array is the Dock and each later one is a Home page. The three apps must keep
// matching defaultInventory(), or the default phone would show an app it has no record for.
plist::Value ScenarioBuilder::defaultIconState() {
  return plist::Array{
      plist::Array{appRecord("com.example.phone", "Phone")},
      plist::Array{appRecord("com.example.notes", "Notes"), appRecord("com.example.maps", "Maps")},
  };
}

// Counts are integers and sizes are reals. The grid gives 4 x 6 = 24 places on a page and 3 x 3 =
// 9 on a folder page.
plist::Value ScenarioBuilder::defaultMetrics() {
  return plist::Dictionary{{"homeScreenIconColumns", integer(4)},
                           {"homeScreenIconRows", integer(6)},
                           {"homeScreenIconDockMaxCount", integer(4)},
                           {"homeScreenIconMaxPages", integer(15)},
                           {"homeScreenIconFolderColumns", integer(3)},
                           {"homeScreenIconFolderRows", integer(3)},
                           {"homeScreenIconFolderMaxPages", integer(15)},
                           {"homeScreenIconWidth", plist::Value::real(64.0)},
                           {"homeScreenIconHeight", plist::Value::real(64.0)},
                           {"homeScreenWidth", plist::Value::real(402.0)},
                           {"homeScreenHeight", plist::Value::real(874.0)}};
}

plist::Array ScenarioBuilder::defaultInventory() {
  plist::Array records;
  // The pairs deduce to two const char* members whatever the length of each literal, which gives
  // the braced list the single element type it needs.
  for (auto [id, name] : {std::pair{"com.example.phone", "Phone"}, std::pair{"com.example.notes", "Notes"},
                          std::pair{"com.example.maps", "Maps"}})
    records.push_back(plist::Dictionary{{"CFBundleIdentifier", id},
                                        {"CFBundleDisplayName", name},
                                        {"CFBundleShortVersionString", "1.0"},
                                        {"ApplicationType", "User"}});
  return records;
}

ScenarioBuilder::ScenarioBuilder()
    : udid_("00008150-000A1B2C3D4E5F60"),
      hostId_("5E1F6C2A-7B3D-4E8F-9A0B-1C2D3E4F5A6B"),
      iconState_(defaultIconState()),
      metrics_(defaultMetrics()),
      inventory_(defaultInventory()) {
  // Set in the body from udid_, so the identity and the builder's own copy of the identifier start
  // out equal.
  identity_ =
      plist::Dictionary{{"UniqueDeviceID", udid_},     {"ProductType", "iPhone18,1"}, {"ProductVersion", "27.0.1"},
                        {"BuildVersion", "25A101"},    {"DeviceClass", "iPhone"},     {"DeviceName", "Test Phone"},
                        {"SerialNumber", "EMULATED01"}};
}

// Touches identity_ alone. Change the device identifier through udid() instead, because udid_
// would otherwise keep its old value.
ScenarioBuilder& ScenarioBuilder::identityValue(const std::string& key, plist::Value value) {
  identity_.set(key, std::move(value));
  return *this;
}

// Writes both copies: build() takes the identity from identity_, while the udid() getter and the
// "usbmuxIdentifier" entry read udid_.
ScenarioBuilder& ScenarioBuilder::udid(const std::string& udid) {
  udid_ = udid;
  identity_.set("UniqueDeviceID", udid);
  return *this;
}

// Only remembered here and applied in build(), so it may be called before or after udid() with the
// same result.
ScenarioBuilder& ScenarioBuilder::lockdownUniqueDeviceID(const std::string& identifier) {
  lockdownUdid_ = identifier;
  return *this;
}

ScenarioBuilder& ScenarioBuilder::domainValue(const std::string& domain, const std::string& key, plist::Value value) {
  plist::Dictionary values;
  // Starts from the values already stored for this domain, so calls with different keys add up
  // rather than replace each other. The unchecked dereference relies on domains_ being filled only
  // by this method, always with dictionaries.
  if (const plist::Value* existing = domains_.find(domain)) values = *existing->asDictionary();
  values.set(key, std::move(value));
  domains_.set(domain, plist::Value(std::move(values)));
  return *this;
}

ScenarioBuilder& ScenarioBuilder::hostId(const std::string& hostId) {
  hostId_ = hostId;
  return *this;
}

ScenarioBuilder& ScenarioBuilder::iconState(plist::Value state) {
  iconState_ = std::move(state);
  return *this;
}

ScenarioBuilder& ScenarioBuilder::metrics(plist::Value metrics) {
  metrics_ = std::move(metrics);
  return *this;
}

ScenarioBuilder& ScenarioBuilder::inventory(plist::Array records) {
  inventory_ = std::move(records);
  return *this;
}

// With afterBrowses 2, the first two Browses return the ordinary inventory and the third is the
// first to return these records.
ScenarioBuilder& ScenarioBuilder::laterInventory(plist::Array records, int64_t afterBrowses) {
  laterInventory_ = std::move(records);
  laterInventoryAfterBrowses_ = afterBrowses;
  return *this;
}

ScenarioBuilder& ScenarioBuilder::browseChunk(int64_t recordsPerMessage) {
  browseChunk_ = recordsPerMessage;
  return *this;
}

ScenarioBuilder& ScenarioBuilder::icon(const std::string& bundleId, plist::Data png) {
  icons_.set(bundleId, plist::Value(std::move(png)));
  return *this;
}

ScenarioBuilder& ScenarioBuilder::minimumTlsVersion(const std::string& version) {
  minimumTlsVersion_ = version;
  return *this;
}

// Nothing sets the flag back, so this holds for the rest of the builder's life. Scripted states
// still come first; "keep" applies once they are used up.
ScenarioBuilder& ScenarioBuilder::keepStateOnWrite() {
  keepOnWrite_ = true;
  return *this;
}

// Appends, so call order is write order: after A and then B, the first write shows A, the second
// B, and a third falls back to "onWrite".
ScenarioBuilder& ScenarioBuilder::scriptedStateAfterWrite(plist::Value state) {
  scriptedStates_.push_back(std::move(state));
  return *this;
}

ScenarioBuilder& ScenarioBuilder::writeVisibleAfterReads(int64_t reads) {
  writeVisibleAfterReads_ = reads;
  return *this;
}

// Shares one slot with identityChangeAfterConnections() and softwareUpdate(): the last call wins,
// which also keeps "afterReads" and "afterConnections" from appearing together.
ScenarioBuilder& ScenarioBuilder::identityChange(int64_t afterReads, plist::Dictionary values) {
  identityChange_ = plist::Dictionary{{"afterReads", integer(afterReads)}, {"values", plist::Value(std::move(values))}};
  return *this;
}

ScenarioBuilder& ScenarioBuilder::identityChangeAfterConnections(int64_t afterConnections, plist::Dictionary values) {
  identityChange_ =
      plist::Dictionary{{"afterConnections", integer(afterConnections)}, {"values", plist::Value(std::move(values))}};
  return *this;
}

ScenarioBuilder& ScenarioBuilder::softwareUpdate(int64_t afterConnections, const std::string& osVersion,
                                                 const std::string& osBuild) {
  // Version and build travel in one dictionary so that they change on the same connection. With
  // afterConnections 1, the first connection reports the old pair and the second the new one.
  return identityChangeAfterConnections(afterConnections,
                                        plist::Dictionary{{"ProductVersion", osVersion}, {"BuildVersion", osBuild}});
}

// Holds a single change, so a second call replaces the first. An afterReads of 0 makes even the
// first read return the new state.
ScenarioBuilder& ScenarioBuilder::iconStateChange(int64_t afterReads, plist::Value state) {
  iconStateChange_ = plist::Dictionary{{"afterReads", integer(afterReads)}, {"state", std::move(state)}};
  return *this;
}

ScenarioBuilder& ScenarioBuilder::fault(Fault fault) {
  plist::Dictionary d{{"at", fault.at}, {"action", fault.action}, {"occurrence", integer(fault.occurrence)}};
  // An empty error text means none was given. The filters below are likewise written only when
  // present, since an absent filter matches every service, key or port.
  if (!fault.error.empty()) d.set("error", fault.error);
  if (fault.service) d.set("service", *fault.service);
  if (fault.key) d.set("key", *fault.key);
  if (fault.port) d.set("port", integer(*fault.port));
  faults_.push_back(plist::Value(std::move(d)));
  return *this;
}

ScenarioBuilder& ScenarioBuilder::alsoListed(std::vector<std::string> identifiers) {
  alsoListed_ = std::move(identifiers);
  return *this;
}

// Both requests need the fault, as a client may find phones by asking for the list or by
// listening. Occurrence 0 applies it to every such request, not just the first.
ScenarioBuilder& ScenarioBuilder::deviceMissing() {
  fault({.at = "usbmux.ListDevices", .action = "missing", .occurrence = 0});
  return fault({.at = "usbmux.Listen", .action = "missing", .occurrence = 0});
}

ScenarioBuilder& ScenarioBuilder::noPairRecord() {
  return fault({.at = "usbmux.ReadPairRecord", .action = "missing", .occurrence = 0});
}

ScenarioBuilder& ScenarioBuilder::detachAt(const std::string& at, int64_t occurrence) {
  return fault({.at = at, .action = "detach", .occurrence = occurrence});
}

ScenarioBuilder& ScenarioBuilder::lockdownError(const std::string& request, int code, int64_t occurrence) {
  auto word = lockdownErrorWord(code);
  // Thrown before fault() runs, so a refused code leaves the builder as it was.
  if (!word) throw std::invalid_argument("no lockdown error word gives code " + std::to_string(code));
  return fault({.at = "lockdown." + request, .action = "error", .occurrence = occurrence, .error = *word});
}

ScenarioBuilder& ScenarioBuilder::dropAt(const std::string& at, int64_t occurrence) {
  return fault({.at = at, .action = "drop", .occurrence = occurrence});
}

// Unlike dropAt(), the connection stays open, so a test using this ends only when the client under
// test gives up by itself.
ScenarioBuilder& ScenarioBuilder::stallAt(const std::string& at, int64_t occurrence) {
  return fault({.at = at, .action = "stall", .occurrence = occurrence});
}

plist::Value ScenarioBuilder::build() const {
  // Works on a copy, so the lockdown spelling never reaches identity_ and build() can be called
  // again after further setters.
  plist::Dictionary identity = identity_;
  if (lockdownUdid_) identity.set("UniqueDeviceID", *lockdownUdid_);
  plist::Dictionary root{{"identity", identity},
                         {"hostID", hostId_},
                         {"systemBUID", "A1B2C3D4-0000-4000-8000-0123456789AB"},
                         {"pairing", processPairing()},
                         {"minimumTLSVersion", minimumTlsVersion_},
                         {"iconState", iconState_},
                         {"metrics", metrics_},
                         {"inventory", inventory_},
                         {"browseChunk", integer(browseChunk_)},
                         {"icons", icons_},
                         {"onWrite", keepOnWrite_ ? "keep" : "convert"},
                         {"faults", faults_}};
  // Written only when the two spellings were set apart: usbmux then lists udid_ while the identity
  // holds the other one. Otherwise the parser falls back to the identity's identifier.
  if (lockdownUdid_) root.set("usbmuxIdentifier", udid_);
  if (!domains_.empty()) root.set("domains", domains_);
  if (laterInventory_) {
    root.set("laterInventory", *laterInventory_);
    root.set("laterInventoryAfterBrowses", plist::Value::integer(laterInventoryAfterBrowses_));
  }
  if (!scriptedStates_.empty()) root.set("scriptedStates", scriptedStates_);
  // Zero is the format's default and is left out; a negative number is passed on for parseScenario
  // to refuse.
  if (writeVisibleAfterReads_ != 0) root.set("onWriteVisibleAfterReads", integer(writeVisibleAfterReads_));
  if (identityChange_) root.set("identityChange", *identityChange_);
  if (iconStateChange_) root.set("iconStateChange", *iconStateChange_);
  if (!alsoListed_.empty()) {
    plist::Array listed;
    for (const std::string& identifier : alsoListed_) listed.push_back(identifier);
    root.set("alsoListed", std::move(listed));
  }
  return plist::Value(std::move(root));
}

}  // namespace tessaloom::testing::device_emulator
